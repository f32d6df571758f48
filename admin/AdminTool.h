#pragma once

#include <QString>
#include <QStringList>

class Console;

// The command line of rolvan-admin: picks the command and its files, runs it, and turns failures
// into one line on standard error and an exit code: 0 done, 1 failed, 2 wrong usage.
class AdminTool final
{
public:
    // Without --list, List.ini and cdset.ini are the ones in `folder`, the installation's.
    AdminTool(Console &console, QString folder);
    Q_DISABLE_COPY_MOVE(AdminTool)

    // `arguments` as the program got them, its own name first.
    int run(const QStringList &arguments);

private:
    int execute(const QStringList &arguments);

    Console &m_console;
    QString m_folder;
};
