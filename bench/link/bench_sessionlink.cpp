// Parsing a takeover link whose user part is a long run of dotted labels, at
// 1 MiB and 2 MiB, against matching the same text with the link grammar alone
// (the one step that must look at every character). Both should double with
// the length; the complexity lines show the fitted growth of each.

#include "common/link/linkpatterns.h"
#include "common/link/sessionlink.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

QString longLink(qsizetype bytes)
{
    const QString tail = QStringLiteral("@portal.example.test/?params=") +
                         QString::fromLatin1(QByteArrayLiteral("token=t&version=1.0").toBase64());
    return QStringLiteral("qel://dev42") + QStringLiteral(".a").repeated(int((bytes - 11) / 2)) + tail;
}

void BM_ParseLink(benchmark::State& state)
{
    const QString text = longLink(state.range(0));
    for (auto _ : state) {
        SessionLink link;
        benchmark::DoNotOptimize(link.parse(text));
    }
    state.SetComplexityN(state.range(0));
}

void BM_MatchGrammarOnly(benchmark::State& state)
{
    const QString text = longLink(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(linkgrammar::linkPattern().match(text).hasMatch());
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_MatchGrammarOnly)
    ->Arg(1 << 20)
    ->Arg(2 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ParseLink)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
