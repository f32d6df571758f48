// The console with a large pool, on the offscreen platform and with its service not started:
// how long the window takes to show, and how long a hand-out of the service's store takes to
// reach the key view through the console's own store.
#include "app/Server.h"
#include "common/StoredText.h"
#include "console/KeyPage.h"
#include "console/KeyView.h"
#include "console/TfTavroCdkey.h"
#include "link/ConsoleStore.h"
#include "link/LocalService.h"
#include "service/KeyService.h"
#include "ui_KeyPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr quint16 StoreKey = 4660;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString keyName(int i)
{
    return u"KEY-%1"_s.arg(i, 6, 10, QLatin1Char('0'));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int keys = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    writeFile(dir.filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\n");
    QByteArray list;
    for (const char *section : {"Diablo2", "Diablo2_Exp"}) {
        list += QByteArray("[") + section + "]\n";
        for (int i = 0; i < keys; ++i)
            list +=
                EncodeStoredText(QString(keyName(i) + QLatin1String(section)), StoreKey).toLatin1()
                + "=1\n";
    }
    writeFile(dir.filePath(u"List.ini"_s), list);

    QElapsedTimer shown;
    shown.start();
    Server server(dir.path(), QCoreApplication::applicationFilePath()); // never started
    LocalService link(server.service(), server.operations(), server.updates());
    ConsoleStore store(dir.path());
    TfTavroCdkey window(link, store, dir.path());
    const qint64 created = shown.elapsed();
    window.show();
    QCoreApplication::processEvents();
    std::printf("%d keys per pool: window created in %lld ms, shown in %lld ms\n", keys, created,
                shown.elapsed());

    const KeyView *view = window.keyPage().ui().EasyListview;
    CdKeys &cdKeys = server.service().cdKeys();
    constexpr int HandOuts = 20;
    qint64 worst = 0;
    qint64 total = 0;
    qint64 commits = 0;
    for (int i = 0; i < HandOuts; ++i) {
        const int row = (i * 4999) % keys;
        QElapsedTimer reached;
        reached.start();
        cdKeys.Set_Cdkey(u"Diablo2"_s, keyName(row) + u"Diablo2"_s, u"10.0.0.%1"_s.arg(i + 2));
        const qint64 handOut = reached.elapsed();
        while (view->model()->index(row, 2).data().toString().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // From the committed hand-out (when the reply leaves) to the row showing its holder.
        const qint64 toView = reached.elapsed() - handOut;
        worst = std::max(worst, toView);
        total += toView;
        commits += handOut;
    }
    std::printf("hand-out committed in %lld ms (mean); then in the view after a mean %lld ms, "
                "worst %lld ms (refresh delay %d ms included)\n",
                commits / HandOuts, total / HandOuts, worst, TfTavroCdkey::ElsewhereRefreshMs);
    return 0;
}
