#include "admin/AdminTool.h"
#include "admin/Console.h"
#include "common/DataFolder.h"

#include <QCoreApplication>

// rolvan-admin: the pools of List.ini kept from a shell, for servers without a display.
int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    Console console;
    return AdminTool(console, dataFolder(QCoreApplication::applicationDirPath()))
        .run(QCoreApplication::arguments());
}
