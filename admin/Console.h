#pragma once

#include <QFile>
#include <QTextStream>

// The tool's standard streams. Input is read as UTF-8; so is the output written.
class Console final
{
public:
    Console();
    Q_DISABLE_COPY_MOVE(Console)

    QTextStream &out() { return m_out; }
    QTextStream &err() { return m_err; }

    // Everything on standard input, up to its end.
    QString readAll();
    // The first line of standard input without its line end. On a terminal the user is asked
    // for it with echo switched off, so that nobody looking on sees it.
    QString readPassword();

private:
    QFile &input();

    QFile m_in;
    QTextStream m_out;
    QTextStream m_err;
};
