#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Whether the server can use its files: cdset.ini read, List.ini read and written, the lock file
// of List.ini opened. A look costs a few system calls and parses nothing, so a scrape may ask for
// it. Each problem is logged once when a look first finds it and once when it is over; a missing
// file is none (the store then finds nothing).
class StoreHealth final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StoreHealth)

public:
    StoreHealth(QString listPath, QString settingsPath, QObject *parent = nullptr);

    // Looks at the files now: one text a problem, naming the file and the reason ("cannot read
    // /x/List.ini: Permission denied"), none when all is well. Emits changed() when they differ
    // from the last look's.
    QStringList check();
    // What the last look found.
    const QStringList &problems() const { return m_problems; }

Q_SIGNALS:
    void changed(const QStringList &problems);

private:
    QString m_listPath;
    QString m_settingsPath;
    QStringList m_problems;
};
