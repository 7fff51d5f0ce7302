// The device part of a takeover through a real Prosody on loopback and a
// simulated device that answers at once: check_point, then start_loxi built
// from the settings and the link, each answer turned into the session's
// record. Baseline in the same run: one bare loxi command round trip on the
// same client, server and device. Printed as ratios at the end.
#include "assistant/takeover/deviceaddress.h"
#include "assistant/takeover/takeovermessenger.h"
#include "bench/support/barecommand.h"
#include "bench/support/ratioreporter.h"
#include "bench/support/warningsonly.h"
#include "common/link/sessionlink.h"
#include "common/settings/settingsstore.h"
#include "tests/support/devicesim.h"
#include "tests/support/takeoverwiring.h"
#include "tests/support/testhome.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using testsupport::DeviceSim;
using testsupport::XmppServer;

namespace {

// Everything the two benchmarks share. setUpWorld fills it once before any benchmark runs, and
// main releases its members in reverse order of dependence.
struct World
{
    QTemporaryDir dir;
    std::unique_ptr<XmppServer> server;
    std::unique_ptr<DeviceSim> sim;
    // The company client that carries both the baseline commands and the messenger's requests,
    // once wireToObserver has joined them.
    std::unique_ptr<LoxiXmppClientObserver> observer;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<TakeoverMessenger> messenger;
    QString token;
    QString jid;
    QString link;
};

// Points at main's World instance. The capture-free lambdas in the messenger's context reach the
// jid through it, so it must stay set while the messenger lives.
World* world = nullptr;

void setUpWorld()
{
    world->server = std::make_unique<XmppServer>();
    const QString fixture = world->dir.filePath(QStringLiteral("fixture.json"));
    DeviceSim::generateFixture(fixture, 1, 1);
    // The fixture file is read directly to get the first device's portal record, whose token,
    // login and os type build the jid below.
    QFile file(fixture);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture");
    const QJsonObject portal = QJsonDocument::fromJson(file.readAll())
                                   .object()
                                   .value(QStringLiteral("devices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QStringLiteral("portal"))
                                   .toObject();
    world->token = portal.value(QStringLiteral("mdm_token")).toString();
    // The jid is built by the takeover code's own deviceJid, so requests go where the product
    // would send them for company "acme".
    world->jid = takeover::deviceJid(portal.value(QStringLiteral("login_on_xmpp")).toString(), world->token,
                                     portal.value(QStringLiteral("os_type")).toInt(), QStringLiteral("acme"),
                                     XmppServer::domain());
    world->sim = std::make_unique<DeviceSim>(*world->server, fixture, DeviceSim::Options{});
    if (!world->sim->waitOnline())
        qFatal("the simulated device did not come online");
    world->sim->script(R"({"on": "bench_echo", "body": {}})");
    // start_loxi is answered at once with status "ok". BM_CheckAndStart counts only that status,
    // so any other answer would make its iterations wait out the limit.
    world->sim->script(R"({"on": "start_loxi", "body": {"loxi_status": "ok", "session_key": "${session_key}", "loxi_token": "${loxi_token}", "loxi_protocol_ver": "1.0"}})");

    world->observer = std::make_unique<LoxiXmppClientObserver>();
    bool connected = false;
    // The flag is a local captured by reference. The loop below polls it until xmppConnected
    // fires, and the process stops if it never does.
    QObject::connect(world->observer.get(), &LoxiXmppClientBase::xmppConnected, [&connected] { connected = true; });
    world->observer->connectToPoint(controllerPoint(*world->server, QStringLiteral("qel-bench")));
    if (!benchsupport::waitFor([&connected] { return connected; }))
        qFatal("the company client did not connect");

    world->settings = common::settings::createUserSettings();
    TakeoverMessenger::Context context;
    // The token is ignored, so every request goes to the one simulated device.
    context.deviceJid = [](const QString&) { return world->jid; };
    context.morvaUserName = [] { return QStringLiteral("Bench Tech"); };
    world->messenger = std::make_unique<TakeoverMessenger>(*world->settings, context);
    testsupport::wireToObserver(*world->messenger, *world->observer);
    // The query string is Base64-encoded, then percent-encoded in the link below, because Base64
    // output can hold '+', '/' and '='.
    const QByteArray params =
        QStringLiteral("token=%1&version=1.0&turnParams=stun:127.0.0.1:3478&os_type=3&loxi_token=x")
            .arg(world->token)
            .toUtf8()
            .toBase64();
    world->link = QStringLiteral("qel://%1.loxi@acme.morva.test/?params=%2")
                      .arg(world->token, QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(params))));
}

// The bare command: the client sends a command the device answers at once.
void BM_BareCommandRoundTrip(benchmark::State& state)
{
    benchsupport::bareCommandRoundTrips(state, *world->observer, world->jid);
}

// check_point, then start_loxi on its verdict, until the start result is in.
void BM_CheckAndStart(benchmark::State& state)
{
    // Counts "ok" start results. Each iteration compares against its own starting count, so
    // answers from earlier iterations are not mistaken for its own.
    int results = 0;
    // Every check result, whatever its verdict, sends start_loxi for the same token. This chains
    // both round trips inside one timed iteration.
    const auto checked = QObject::connect(world->messenger.get(), &TakeoverMessenger::checkConnectionResult,
                                          [](const QString& token, LoxiCheckResult, const QJsonObject&) {
                                              world->messenger->sendStartRemoteSession(
                                                  token, SessionLink(world->link), QStringLiteral("bench-key"));
                                          });
    const auto started = QObject::connect(world->messenger.get(), &TakeoverMessenger::startLoxiResult,
                                          [&results](const StartRdpData& data) {
                                              if (data.status == QLatin1String("ok"))
                                                  ++results;
                                          });
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int before = results;
        world->messenger->checkDeviceConnection(world->token);
        // On timeout the iteration is marked skipped, but its elapsed time is still recorded.
        if (!benchsupport::waitFor([&] { return results > before; }))
            state.SkipWithError("no start result");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    // Both connections are dropped here so that the lambdas, one of which captures the local
    // counter, cannot fire after this function returns.
    QObject::disconnect(checked);
    QObject::disconnect(started);
}

// Manual time is used, so only the span each iteration measures itself counts. Each repetition
// runs for at least one second, and the reporter finds results by these names.
BENCHMARK(BM_BareCommandRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1)->Repetitions(7);
BENCHMARK(BM_CheckAndStart)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1)->Repetitions(7);

} // namespace

int main(int argc, char** argv)
{
    // Declared first so that it outlives the application and the world, which are destroyed before
    // it.
    testsupport::TestHome home;
    QCoreApplication app(argc, argv);
    benchsupport::showWarningsOnly();
    World instance;
    world = &instance;
    // The world is set up before benchmark::Initialize, so the server, device and client are ready
    // whichever benchmarks the flags select.
    setUpWorld();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (lower is better):\n");
    // Two round trips against one (at most 1.5 each, as for a single command),
    // plus the body from the settings store and the link.
    reporter.printRatio("check_point + start_loxi vs one bare command", "BM_CheckAndStart",
                        "BM_BareCommandRoundTrip", 3.0);
    benchmark::Shutdown();
    // The messenger goes first, since it is wired to the observer. The observer goes before the
    // device and the server it is connected through.
    world->messenger.reset();
    world->observer.reset();
    world->sim.reset();
    world->server.reset();
    world = nullptr;
    return 0;
}
