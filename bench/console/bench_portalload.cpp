// 6000 devices from the portal stand-in into the device list model through the
// console's portal layer: from the first request until the model holds every
// device (three pages of 3000, the last one empty), and the same load through
// the portal layer alone, which reads what the paging decides by (status,
// item count, record count) and drops the pages. The baseline is the
// stand-in serving the same three pages to a plain request loop of the same
// network class in the same run, bodies read and nothing parsed.

#include "assistant/consolenetworkfactory.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "bench/support/eventwait.h"
#include "bench/support/ratioreporter.h"
#include "bench/support/warningsonly.h"
#include "tests/support/portalstandin.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// DEVICES over PAGE_SIZE gives two full pages of 3000 and a third that comes back empty, which is
// why load() expects a page count of 3 and BM_RawPages requests pages 0, 1 and 2.
constexpr int DEVICES = 6000;
constexpr int PAGE_SIZE = 3000;
// Base of every request URL in this file; main exports the PortalStandIn's CA file and host map
// through the environment before the QML engine exists, so the console's network layer can reach
// this host.
const QString API = QStringLiteral("https://acme.morva.test/api/rest/v1");

// State for one run, owned by main on its stack and reached by the benchmarks through the global
// pointer below.
struct World
{
    std::unique_ptr<testsupport::PortalStandIn> portal;
    QByteArray token;
    DevicesListModel model;
    // Built on model, so model must stay declared before it: members are constructed in
    // declaration order and destroyed in reverse, and the proxy is made after the model and goes
    // before it.
    FilterProxyModel proxy{&model};
    QQmlEngine* engine = nullptr;
    // The created QML document, owned by main's unique_ptr; load() calls its functions and reads
    // its properties.
    QObject* page = nullptr;
};

// Set by main before any benchmark runs and cleared after the last one.
World* world = nullptr;

// Request body for one zero-based page of the device search, in compact JSON; for example, page 2
// asks for currentPage 2 at pageSize 3000.
QByteArray pageBody(int page)
{
    const QJsonObject search{
        {"attributes", QJsonObject{{"os_type", QJsonObject{{"type", "in:enum"}, {"value", QJsonArray{"3", "4"}}}}}},
        {"pagination", QJsonObject{{"pageSize", PAGE_SIZE}, {"currentPage", page}, {"settings", QJsonObject{}}}},
        {"sort", QJsonObject{{"id", "desc"}}}};
    return QJsonDocument(QJsonObject{{"search", search}}).toJson(QJsonDocument::Compact);
}

// Starts the document's load and pumps events for up to 60 seconds until it reports done; the
// wait's own result is not checked, so success rests only on three pages arriving with none
// failed.
bool load(bool fill)
{
    QMetaObject::invokeMethod(world->page, "load", Q_ARG(QVariant, fill));
    benchsupport::waitFor([] { return world->page->property("done").toBool(); }, std::chrono::seconds(60));
    return world->page->property("pageCount").toInt() == 3 && world->page->property("failedPages").toInt() == 0;
}

void BM_ConsoleLoad(benchmark::State& state)
{
    for (auto _ : state) {
        // The row count is checked after every iteration, so a repeated load has to leave exactly
        // 6000 rows; one that added rows to the last load's would show 12000 and stop the
        // benchmark.
        if (!load(true) || world->model.rowCount() != DEVICES) {
            state.SkipWithError("the load did not fill the model");
            return;
        }
    }
}

void BM_PortalLayerOnly(benchmark::State& state)
{
    for (auto _ : state) {
        // With fill false the pages are read but the model is not filled, so this measures the
        // portal layer alone.
        if (!load(false)) {
            state.SkipWithError("the load failed");
            return;
        }
    }
}

void BM_RawPages(benchmark::State& state)
{
    // The sign-in token from main and the same request headers are used for every raw page.
    const QList<QPair<QByteArray, QByteArray>> headers{
        {"X-AUTH-TYPE", "1"}, {"X-AUTH-TOKEN", world->token}, {"X-Requested-With", "XMLHttpRequest"}};
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (int page = 0; page < 3; ++page) {
            const auto reply = world->portal->request("POST", API + QStringLiteral("/device/load-qel"), pageBody(page),
                                                      headers);
            if (reply.status != 200) {
                state.SkipWithError("the stand-in refused a page");
                return;
            }
            bytes += reply.body.size();
        }
        // The summed body sizes are kept so that reading the bodies is not optimised away.
        benchmark::DoNotOptimize(bytes);
    }
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    // Real time is used because the work happens in the event loop and on the network, not in this
    // thread's CPU time alone.
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_RawPages)->Apply(configure);
BENCHMARK(BM_PortalLayerOnly)->Apply(configure);
BENCHMARK(BM_ConsoleLoad)->Apply(configure);

} // namespace

int main(int argc, char* argv[])
{
    // Offscreen unless the caller chose a platform, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchsupport::showWarningsOnly();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    World instance;
    world = &instance;
    instance.portal = std::make_unique<testsupport::PortalStandIn>(testsupport::PortalStandIn::Options{DEVICES, 3});
    // Both variables are set before the engine and its network factory are created.
    qputenv("KESTRANE_EXTRA_CA_FILE", instance.portal->caFile().toLocal8Bit());
    qputenv("KESTRANE_HOST_MAP", instance.portal->hostMap().toLocal8Bit());
    const auto signIn = instance.portal->request(
        "POST", API + QStringLiteral("/auth/authenticate"), R"({"username":"tech","password":"secret"})",
        {{"X-AUTH-TYPE", "1"}});
    // Empty if the reply has no sessionId, which stops the run before any benchmark.
    instance.token = signIn.json().object().value("sessionId").toString().toUtf8();
    if (instance.token.isEmpty()) {
        std::fprintf(stderr, "sign-in on the stand-in failed: %s\n", signIn.body.constData());
        return 1;
    }

    QQmlEngine engine;
    engine.setNetworkAccessManagerFactory(&ConsoleNetworkFactory::instance());
    // The document reaches the filtered model under this name.
    engine.rootContext()->setContextProperty(QStringLiteral("DeviceListModel"), &instance.proxy);
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(LOAD_DOCUMENT)));
    std::unique_ptr<QObject> page(component.create());
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    instance.page = page.get();
    // Hands the document the session token before any load runs.
    QMetaObject::invokeMethod(page.get(), "signIn", Q_ARG(QVariant, QString::fromUtf8(instance.token)));

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatio to the stand-in serving the same pages (lower is better):\n");
    reporter.printRatio("6000 devices, portal layer alone", "BM_PortalLayerOnly", "BM_RawPages", 2.0);
    reporter.printRatio("6000 devices, request to filled model", "BM_ConsoleLoad", "BM_RawPages", 3.0);
    // The document is released explicitly while the engine and World it uses are still alive.
    page.reset();
    world = nullptr;
    return 0;
}
