// One hand-out and release cycle through the request handling, on pools of growing size: a client
// takes a Diablo II pair, then a Steam account (which gives the pair back), then releases all.
// Run with standard error sent elsewhere: every request writes log lines. The files lie in a
// temporary folder: TMPDIR=/dev/shm measures on tmpfs, where a commit costs no disk sync.
#include "common/TickSource.h"
#include "service/Liveness.h"
#include "service/ReplySink.h"
#include "service/RequestHandler.h"
#include "store/Accounts.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class DiscardingReplySink final : public ReplySink
{
public:
    void Process_Ack_CdkeyInfo(const QString &reply) override { benchmark::DoNotOptimize(reply); }
};

void handOutAndReleaseCycle(benchmark::State &state)
{
    const int pool = int(state.range(0));
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("cdset.ini")));
    KeyList list(dir.filePath(QStringLiteral("List.ini")), settings);
    CdKeys cdKeys(list);
    Accounts accounts(list);
    Liveness liveness(list, cdKeys, accounts, TickSource::system());
    DiscardingReplySink sink;
    RequestHandler handler(list, cdKeys, accounts, liveness, sink);

    // Built in one commit per section: this measures the cycle, not the set-up.
    const KeyList::Codec codec = list.codec();
    list.file().update([&](IniDocument &doc) {
        for (int i = 0; i < pool; ++i) {
            const QString n = QString::number(i).rightJustified(6, u'0');
            doc.setValue(QStringLiteral("Diablo2"), codec.encode(u"D2B-" + n), QStringLiteral("1"));
            doc.setValue(QStringLiteral("Diablo2_Exp"), codec.encode(u"D2X-" + n),
                         QStringLiteral("1"));
            doc.setValue(QStringLiteral("Steam"), codec.encode(u"user" + n) + u"_1",
                         codec.encode(u"pw" + n));
        }
    });

    const QString diablo = QStringLiteral(
        R"({"command":"query_cdkey","ip":"10.0.0.2","path":"C:\\D2\\Diablo II.exe"})");
    const QString steam = QStringLiteral(
        R"({"command":"query_cdkey","ip":"10.0.0.2","path":"C:\\Steam\\steam.exe","game":"Steam"})");
    const QString clear = QStringLiteral(R"({"command":"clear_cdkey","ip":"10.0.0.2"})");
    for (auto _ : state) {
        handler.Process_Cdkey(diablo);
        handler.Process_Cdkey(steam);
        handler.Process_Cdkey(clear);
    }
    state.SetComplexityN(pool);
}

} // namespace

BENCHMARK(handOutAndReleaseCycle)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
