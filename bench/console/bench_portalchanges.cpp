// A change of the technician's roles applied to the company tree (the whole
// portal tree compared with the one shown: groups gone, renamed and new,
// companies gone and new), beside reading the same portal tree into tree
// nodes in the same run, at two sizes: the ratio staying put from 10 000 to
// 40 000 groups shows the work growing with the tree, not faster.

#include "bench/support/ratioreporter.h"
#include "bench/support/warningsonly.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int GROUPS_PER_COMPANY = 20;
QObject* document = nullptr;

void prepare(const benchmark::State& state)
{
    QMetaObject::invokeMethod(document, "prepare", Q_ARG(QVariant, int(state.range(0))),
                              Q_ARG(QVariant, GROUPS_PER_COMPANY));
}

int call(const char* function)
{
    QVariant result;
    QMetaObject::invokeMethod(document, function, Q_RETURN_ARG(QVariant, result));
    return result.toInt();
}

void BM_ReadPortalTree(benchmark::State& state)
{
    prepare(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(call("readReply"));
}

void BM_ApplyUserRoles(benchmark::State& state)
{
    prepare(state);
    for (auto _ : state) {
        if (call("applyUserRoles") != state.range(0)) {
            state.SkipWithError("the change was not applied");
            return;
        }
    }
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(
        true);
}

BENCHMARK(BM_ReadPortalTree)->Apply(configure);
BENCHMARK(BM_ApplyUserRoles)->Apply(configure);

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    benchsupport::showWarningsOnly();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(CHANGES_DOCUMENT)));
    std::unique_ptr<QObject> created(component.create());
    if (!created) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    document = created.get();

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatio to reading the same portal tree (lower is better):\n");
    reporter.printRatio("10 000 groups", "BM_ApplyUserRoles/500", "BM_ReadPortalTree/500", 50.0);
    reporter.printRatio("40 000 groups", "BM_ApplyUserRoles/2000", "BM_ReadPortalTree/2000", 50.0);
    document = nullptr;
    return 0;
}
