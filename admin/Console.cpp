#include "admin/Console.h"

#include "admin/AdminErrors.h"

#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Switches off the echo of the terminal on standard input for its lifetime.
class EchoOff final
{
public:
    EchoOff()
    {
        const bool saved = ::tcgetattr(STDIN_FILENO, &m_saved) == 0;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Reading on with the echo on would show the password: refuse instead.
        if (!saved || ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
            throw CommandError(u"Cannot switch off the echo of the terminal"_s);
    }
    ~EchoOff() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved); }
    Q_DISABLE_COPY_MOVE(EchoOff)

private:
    termios m_saved{};
};

QString withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

Console::Console()
    : m_out(stdout)
    , m_err(stderr)
{}

QFile &Console::input()
{
    // Unbuffered: a terminal hands over one line per read, and no more may be taken from it.
    if (!m_in.isOpen() && !m_in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw CommandError(u"Cannot read standard input: %1"_s.arg(m_in.errorString()));
    return m_in;
}

QString Console::readAll()
{
    return QString::fromUtf8(input().readAll());
}

QString Console::readPassword()
{
    QFile &in = input();
    if (!::isatty(STDIN_FILENO))
        return withoutLineEnd(in.readLine());
    QByteArray line;
    {
        // The prompt comes once the echo is off, so that no answer to it can show.
        const EchoOff echoOff;
        m_err << "Password: " << Qt::flush;
        line = in.readLine();
    }
    // The user's Enter was not echoed either.
    m_err << '\n' << Qt::flush;
    return withoutLineEnd(line);
}
