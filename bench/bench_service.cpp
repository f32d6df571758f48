// One hand-out and release cycle through the request handling, on pools of growing size: a client
// takes a Diablo II pair, then a Steam account (which gives the pair back), then releases all;
// each message read from its text as the intake reads it, each reply made into its text as the
// wire takes it. And the first request of a server just started on a large List.ini.
// Run with standard error sent elsewhere: every request writes log lines. The files lie in a
// temporary folder: TMPDIR=/dev/shm measures on tmpfs, where a commit costs no disk sync.
#include "common/TickSource.h"
#include "service/Liveness.h"
#include "service/ReplySink.h"
#include "service/RequestHandler.h"
#include "service/SenderLog.h"
#include "service/TRecvData.h"
#include "store/Store.h"

#include <QTemporaryDir>

#include <memory>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

class DiscardingReplySink final : public ReplySink
{
public:
    void answer(const Reply &reply) override { benchmark::DoNotOptimize(reply.text()); }
};

const QString Diablo =
    uR"({"command":"query_cdkey","ip":"10.0.0.2","path":"C:\\D2\\Diablo II.exe"})"_s;
const QString Steam =
    uR"({"command":"query_cdkey","ip":"10.0.0.2","path":"C:\\Steam\\steam.exe","game":"Steam"})"_s;
const QString Clear = uR"({"command":"clear_cdkey","ip":"10.0.0.2"})"_s;

TRecvData received(const QString &text)
{
    return *TRecvData::read(ServiceStatus::Endpoint::Udp, text);
}

// The store and the request handling of one server on the files of `folder`.
struct Server
{
    explicit Server(const QString &folder)
        : store(folder)
        , liveness(store.list(), store.cdKeys(), store.accounts(), TickSource::system())
        , log(TickSource::system())
        , handler(store.list(), store.cdKeys(), store.accounts(), liveness, sink, log)
    {}

    // Built in one commit per section: the benchmarks measure requests, not the set-up.
    void fill(int pool)
    {
        const KeyList::Codec codec = store.list().codec();
        store.list().file().update([&](IniDocument &doc) {
            for (int i = 0; i < pool; ++i) {
                const QString n = QString::number(i).rightJustified(6, u'0');
                doc.setValue(u"Diablo2"_s, codec.encode(u"D2B-" + n), u"1"_s);
                doc.setValue(u"Diablo2_Exp"_s, codec.encode(u"D2X-" + n), u"1"_s);
                doc.setValue(u"Steam"_s, codec.encode(u"user" + n) + u"_1",
                             codec.encode(u"pw" + n));
            }
        });
    }

    Store store;
    Liveness liveness;
    DiscardingReplySink sink;
    SenderLog log;
    RequestHandler handler;
};

void handOutAndReleaseCycle(benchmark::State &state)
{
    const int pool = int(state.range(0));
    QTemporaryDir dir;
    Server server(dir.path());
    server.fill(pool);
    for (auto _ : state) {
        server.handler.Process_Cdkey(received(Diablo));
        server.handler.Process_Cdkey(received(Steam));
        server.handler.Process_Cdkey(received(Clear));
    }
    state.SetComplexityN(pool);
}

// The first hand-out of a server just started on a List.ini of `pool` keys per section, with
// and without the store prepared as the service's start prepares it.
void firstRequestAfterStart(benchmark::State &state)
{
    const int pool = int(state.range(0));
    const bool prepared = state.range(1) != 0;
    QTemporaryDir dir;
    Server(dir.path()).fill(pool);
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto server = std::make_unique<Server>(dir.path());
            if (prepared)
                server->store.prepare();
            state.ResumeTiming();
            server->handler.Process_Cdkey(received(Diablo));
            state.PauseTiming();
            server->handler.Process_Cdkey(received(Clear));
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(handOutAndReleaseCycle)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(firstRequestAfterStart)
    ->ArgNames({"keys", "prepared"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
