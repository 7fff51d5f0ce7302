// A whole takeover through the controller's application object, as the
// product wires it: from openFennLink until the viewer has received CONNECT
// (it answers with a STATUS, which the sessions report), with a real Prosody
// on loopback, a simulated device that answers at once and the scripted viewer
// started as the viewer program. Baseline in the same run: one bare loxi
// command round trip between a company client and the same device.
#include "assistant/assistantwindow.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/sessions/viewersessions.h"
#include "assistant/singleapplication.h"
#include "bench/support/barecommand.h"
#include "bench/support/ratioreporter.h"
#include "bench/support/warningsonly.h"
#include "common/settings/encryptedsettings.h"
#include "tests/support/companyclients.h"
#include "tests/support/devicesim.h"
#include "tests/support/freeport.h"
#include "tests/support/testhome.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using testsupport::DeviceSim;
using testsupport::XmppServer;

namespace {

struct World
{
    SingleApplication* app = nullptr;
    QTemporaryDir dir;
    std::unique_ptr<XmppServer> server;
    std::unique_ptr<DeviceSim> sim;
    std::unique_ptr<LoxiXmppClientObserver> peer;
    QString token;
    QString jid;
    QString link;
};

World* world = nullptr;

void setUpWorld()
{
    world->server = std::make_unique<XmppServer>();
    testsupport::pointCompanyClientsAt(*world->server);
    const QString fixture = world->dir.filePath(QStringLiteral("fixture.json"));
    DeviceSim::generateFixture(fixture, 1, 1);
    const QJsonArray devices = DeviceSim::portalDevices(fixture);
    world->token = devices.at(0).toObject().value(QStringLiteral("mdm_token")).toString();
    world->sim = std::make_unique<DeviceSim>(*world->server, fixture, DeviceSim::Options{});
    if (!world->sim->waitOnline())
        qFatal("the simulated device did not come online");
    world->jid = world->sim->fullJid(world->token);
    world->sim->script(R"({"on": "bench_echo", "body": {}})");
    // Willing at once: "approving", and "ready" right behind it.
    world->sim->script(R"({"on": "start_loxi", "body": {"loxi_status": "approving", "timeout": 60, "session_key": "${session_key}"}, )"
                       R"("then": [{"send": "loxi_status", "body": {"loxi_status": "ready", "session_key": "${session_key}", "loxi_token": "${loxi_token}"}}]})");

    world->peer = std::make_unique<LoxiXmppClientObserver>();
    bool connected = false;
    QObject::connect(world->peer.get(), &LoxiXmppClientBase::xmppConnected, [&connected] { connected = true; });
    world->peer->connectToPoint(controllerPoint(*world->server, QStringLiteral("qel-bench")));
    if (!benchsupport::waitFor([&connected] { return connected; }))
        qFatal("the company client of the baseline did not connect");

    EncryptedSettings().setValue(
        QStringLiteral("AuthData"),
        QJsonDocument(QJsonObject{{QStringLiteral("isLoggedIn"), true},
                                  {QStringLiteral("autoLoginEnabled"), true},
                                  {QStringLiteral("companySubDomain"), QStringLiteral("acme")},
                                  {QStringLiteral("displayName"), QStringLiteral("Bench Tech")}})
            .toJson(QJsonDocument::Compact));
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    world->app->init(QString());
    world->app->sessions()->setViewerFolder(QStringLiteral(VIEWER_DOUBLE_FOLDER));
    AssistantWindow* window = world->app->window();
    // The console reports the login it stored.
    window->onJsEvent(QStringLiteral("UserLoggedIn"), QStringLiteral("{}"));
    window->devicesModel()->setListData(QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("SUCCESS")}, {QStringLiteral("data"), devices}})
            .toJson(QJsonDocument::Compact)));
    if (!benchsupport::waitFor([window] { return window->isReady(); }))
        qFatal("the controller's company client did not connect");

    const QByteArray params = QStringLiteral("token=%1&version=1.0&turnParams=stun:127.0.0.1:3478&os_type=1&loxi_token=x")
                                  .arg(world->token)
                                  .toUtf8()
                                  .toBase64();
    world->link = QStringLiteral("qel://%1.loxi@acme.morva.test/?params=%2")
                      .arg(world->token, QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(params))));
}

// The bare command: a company client sends a command the device answers at once.
void BM_BareCommandRoundTrip(benchmark::State& state)
{
    benchsupport::bareCommandRoundTrips(state, *world->peer, world->jid);
}

// openFennLink until the viewer has CONNECT: check_point, start_loxi, the
// viewer's launch and AUTH, the device's "ready".
void BM_LinkToConnect(benchmark::State& state)
{
    ViewerSessions* sessions = world->app->sessions();
    bool connectHeard = false;
    // The scripted viewer answers CONNECT with a STATUS, which the sessions report as status 4.
    const auto heard = QObject::connect(sessions, &ViewerSessions::sigDeviceCurrentStatusChanged,
                                        [&connectHeard](const QString&, int status) {
                                            if (status == 4)
                                                connectHeard = true;
                                        });
    for (auto _ : state) {
        connectHeard = false;
        QElapsedTimer clock;
        clock.start();
        Q_EMIT world->app->window()->openFennLink(world->link, world->token);
        if (!benchsupport::waitFor([&] { return connectHeard; }))
            state.SkipWithError("the viewer did not hear CONNECT");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Ended from here, the session leaves the device "in session" (4), which refuses a new
        // link: the device gets the status of its presence back first.
        sessions->restoreDeviceStatus(world->token);
        sessions->onClosingSession(world->token);
    }
    QObject::disconnect(heard);
}

BENCHMARK(BM_BareCommandRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_LinkToConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    testsupport::TestHome home;
    const QString transcripts = home.path() + QStringLiteral("/transcripts");
    QDir().mkpath(transcripts);
    qputenv("VIEWER_DOUBLE_TRANSCRIPTS", transcripts.toUtf8());
    qputenv("VIEWER_DOUBLE_SCRIPT", "CONNECT=>STATUS:{\"statusCode\":4}");
    qputenv("KESTRANE_IPC_PORT", QByteArray::number(testsupport::freeTcpPort()));
    qputenv("KESTRANE_FIRST_UPDATE_CHECK_MS", "3600000");
    qputenv("KESTRANE_CONSOLE_URL", QUrl::fromLocalFile(QStringLiteral(CONSOLE_DOCUMENT)).toString().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SingleApplication app(QStringLiteral("bench_takeoverflow"), argc, argv);
    benchsupport::showWarningsOnly();
    World instance;
    instance.app = &app;
    world = &instance;
    setUpWorld();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (lower is better):\n");
    // Two command round trips and a status (about 3), plus the start of a
    // viewer process, its Qt start-up and its connection back, which alone take
    // 15 to 20 bare round trips on this machine.
    reporter.printRatio("openFennLink to CONNECT vs one bare command", "BM_LinkToConnect",
                        "BM_BareCommandRoundTrip", 30.0);
    benchmark::Shutdown();
    app.releaseComponents();
    world->peer.reset();
    world->sim.reset();
    world->server.reset();
    world = nullptr;
    return 0;
}
