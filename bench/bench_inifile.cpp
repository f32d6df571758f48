// What one store operation costs on List.ini files of growing size: a read of one entry from an
// unchanged file (the cache answers after a stat), and one committed write (the whole file is
// written to a temporary file and renamed over the old one).
#include "common/StoredText.h"
#include "store/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

QString makeKeyList(const QTemporaryDir &dir, int keys)
{
    QString path = dir.filePath(u"List.ini"_s);
    IniFile file(path);
    file.update([keys](IniDocument &doc) {
        for (int i = 0; i < keys; ++i) {
            const QString key =
                EncodeStoredText(u"KEY-%1"_s.arg(i, 8, 10, QChar(u'0')), DefaultStoreKey);
            doc.setValue(u"Diablo2"_s, key, u"1"_s);
        }
    });
    return path;
}

void readOneEntryOfUnchangedFile(benchmark::State &state)
{
    QTemporaryDir dir;
    IniFile file(makeKeyList(dir, int(state.range(0))));
    const QString key = EncodeStoredText(u"KEY-00000007"_s, DefaultStoreKey);
    file.document();
    for (auto _ : state)
        benchmark::DoNotOptimize(file.document().value(u"Diablo2"_s, key));
}

void commitOneWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    IniFile file(makeKeyList(dir, int(state.range(0))));
    const QString key = EncodeStoredText(u"KEY-00000007"_s, DefaultStoreKey);
    int n = 0;
    for (auto _ : state) {
        const QString ip = u"10.0.%1.%2"_s.arg((n / 250) % 250).arg(n % 250);
        ++n;
        file.update([&](IniDocument &doc) { doc.setValue(u"UseCdkey"_s, key, ip); });
    }
}

void parseFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = makeKeyList(dir, int(state.range(0)));
    for (auto _ : state) {
        IniFile file(path);
        benchmark::DoNotOptimize(file.document().hasSection(u"Diablo2"_s));
    }
}

// A stray byte of a hand edit: each line is then decoded on its own. The document alone, without
// the log line each new IniFile writes about it.
void parseFileWithAnUnreadableLine(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(makeKeyList(dir, int(state.range(0))));
    if (!file.open(QIODevice::ReadOnly))
        state.SkipWithError("cannot read the key list");
    const QByteArray bytes = file.readAll() + "; \xC5\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(IniDocument::fromBytes(bytes).unreadableLines());
}

} // namespace

BENCHMARK(readOneEntryOfUnchangedFile)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(commitOneWrite)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseFile)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseFileWithAnUnreadableLine)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
