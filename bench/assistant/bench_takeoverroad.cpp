// The whole road of a takeover as the technician lives it: from the click on a
// device row's takeover button in a running Kestrane to the first picture of
// the device's desktop painted in Ombrel. Every part is a real process on
// loopback: Kestrane and the viewers it starts on a virtual X server, the
// portal stand-in, Prosody, the device simulator (willing devices: "ready" at
// once) and the remoting simulator. The start is the moment the button press
// leaves for the X server; the end is the time stamp of the viewer's log line
// for its first painted picture. Baselines in the same run: one bare loxi
// command round trip between a company client and the same device, and the
// remoting library's connection to the same remoting simulator, until
// connected and until its first picture.
#include "bench/support/barecommand.h"
#include "bench/support/displaypointer.h"
#include "bench/support/ratioreporter.h"
#include "bench/support/warningsonly.h"
#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "remoting/embeddedclient.h"
#include "tests/assistant/consolepage.h"
#include "tests/assistant/kestranerun.h"
#include "tests/support/devicesim.h"
#include "tests/support/freeport.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testhome.h"
#include "tests/support/vantrixsim.h"
#include "tests/support/xdisplay/xserver.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/client/loxixmppclientaccount.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;
using testsupport::DeviceSim;
using testsupport::KestraneRun;
using testsupport::XmppServer;
namespace consolepage = testsupport::consolepage;

namespace {

const QString COMPANY = QStringLiteral("acme");
const QString FIRST_PAINT = QStringLiteral("] First remote frame painted");

// The time stamps (ms since the epoch) of the viewers' first-picture lines, oldest first.
QList<qint64> firstPaints()
{
    QList<qint64> stamps;
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/Kestrane"));
    for (const QString& name : folder.entryList({QStringLiteral("Ombrel-*.log")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (!line.contains(FIRST_PAINT))
                continue;
            QDateTime stamp = QDateTime::fromString(line.mid(1, 23), QStringLiteral("yyyy.MM.dd/HH:mm:ss.zzz"));
            stamp.setTimeSpec(Qt::UTC);
            stamps.append(stamp.toMSecsSinceEpoch());
        }
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

// Runs the event loop until done() holds, looking every few milliseconds
// (files and screens send no signal); false when the limit passed first.
bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s)
{
    QTimer tick;
    tick.start(5);
    return benchsupport::waitFor(done, limit);
}

// A remoting library's view that only notes the connection and the first picture.
class ConnectionView final : public remoting::embedded::ExternalView
{
public:
    void OnConnected() override { note(m_connected); }
    void OnDisconnected(remoting::embedded::RErrorCode) override { note(m_ended); }
    void OnRouteChanged(remoting::embedded::RRouteType) override {}
    void OnFrame(remoting::embedded::DesktopFrame* frame) override
    {
        delete frame;
        note(m_framed);
    }
    void OnCursorShape(remoting::embedded::CursorShape* shape) override { delete shape; }
    void OnClipboardEvent(const remoting::embedded::ClipboardEventParams&) override {}
    void OnDesktopSize(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void OnAudioPlayerReset(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void OnSelectScreen(bool, std::int32_t) override {}

    // Waits until the flag is set or the session ended; true when the flag is set.
    bool waitConnected() { return wait(m_connected); }
    bool waitFramed() { return wait(m_framed); }
    void waitEnded() { wait(m_ended); }

private:
    void note(bool& flag)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }
    bool wait(const bool& flag)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, 30s, [&] { return flag || m_ended; });
        return flag;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    bool m_framed = false;
    bool m_ended = false;
};

struct Road
{
    testsupport::XServer x;
    std::unique_ptr<benchsupport::DisplayPointer> pointer;
    std::unique_ptr<XmppServer> server;
    std::unique_ptr<testsupport::PortalStandIn> portal;
    std::unique_ptr<DeviceSim> devices;
    std::unique_ptr<testsupport::VantrixSim> remoting;
    std::unique_ptr<LoxiXmppClientObserver> peer;
    std::unique_ptr<KestraneRun> kestrane;
    QString token; // the first row's device
    QString jid;
    QString viewerTitle;
    QRect console;
    QPoint button; // the first row's takeover button
};

Road* road = nullptr;

QRgb firstRowStatus()
{
    return road->x.grab().pixel(consolepage::rowPoint(road->console, 0, consolepage::kStatusIconX));
}

void setUpRoad()
{
    if (!road->x.start())
        qFatal("no X server: %s", qPrintable(road->x.error()));
    road->server = std::make_unique<XmppServer>();
    road->server->registerAccount(loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QLatin1Char('.') + COMPANY,
                                  loxixmpp::DEFAULT_PASSWORD);
    testsupport::PortalStandIn::Options world;
    world.devices = 2;
    world.companies = 1;
    world.morvaDomain = XmppServer::domain();
    road->portal = std::make_unique<testsupport::PortalStandIn>(world);
    const QJsonObject first = DeviceSim::portalDevices(road->portal->fixtureFile()).at(0).toObject();
    road->token = first.value(QStringLiteral("mdm_token")).toString();
    road->viewerTitle = first.value(QStringLiteral("friendly_name")).toString() + QStringLiteral(" - ") + PRODUCT_NAME;

    road->devices = std::make_unique<DeviceSim>(*road->server, road->portal->fixtureFile(), DeviceSim::Options{});
    if (!road->devices->waitOnline())
        qFatal("the simulated devices did not come online");
    road->jid = road->devices->fullJid(road->token);
    road->devices->script(R"({"on": "bench_echo", "body": {}})");
    // The newer agent, willing at once: "approving", and "ready" right behind it.
    road->devices->script(R"({"on": "check_point", "body": {"loxi_protocol_ver": "1.0", "features": {"qel": "1.0"}}})");
    road->devices->script(R"({"on": "start_loxi", "body": {"loxi_status": "approving", "timeout": 60, "session_key": "${session_key}"}, )"
                          R"("then": [{"send": "loxi_status", "body": {"loxi_status": "ready", "session_key": "${session_key}", "loxi_token": "${loxi_token}"}}]})");

    road->remoting = std::make_unique<testsupport::VantrixSim>();
    if (!road->remoting->start(road->portal->fixture()))
        qFatal("the remoting simulator did not start: %s", qPrintable(road->remoting->error()));
    qputenv("VANTRIX_ENDPOINT", road->remoting->endpoint().toUtf8());

    road->peer = std::make_unique<LoxiXmppClientObserver>();
    bool connected = false;
    QObject::connect(road->peer.get(), &LoxiXmppClientBase::xmppConnected, [&connected] { connected = true; });
    road->peer->connectToPoint(controllerPoint(*road->server, QStringLiteral("qel-bench")));
    if (!benchsupport::waitFor([&connected] { return connected; }))
        qFatal("the company client of the baseline did not connect");

    // Logging as a support case has it: warnings and the few informational lines.
    const auto settings = KestraneRun::freshTestSettings();
    settings->setValue(QStringLiteral("telemetry/Sentrel/Enabled"), false);
    settings->setValue(QStringLiteral("Debug/Enabled"), true);
    settings->setValue(QStringLiteral("Debug/Level"), int(QtWarningMsg));
    settings->sync();
    EncryptedSettings stored(nullptr);
    stored.setValue(QStringLiteral("AuthData"), KestraneRun::keptMorvaLogin(COMPANY, XmppServer::domain()));
    stored.setValue(QStringLiteral("ENV"), QByteArray(R"({"name":"TEST"})"));

    road->kestrane = std::make_unique<KestraneRun>(testsupport::freeTcpPort());
    road->kestrane->showOn(road->x.environment());
    // Plain widgets in the viewers, as on a machine without a GL driver.
    road->kestrane->setEnvironment(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    road->kestrane->reachPortal(road->portal->caFile(), road->portal->hostMap());
    road->kestrane->reachXmpp(XmppServer::host(), road->server->port(), road->server->caFile());
    road->kestrane->start();
    if (!poll([] { return road->x.windowGeometry(PRODUCT_NAME).size() == QSize(464, 650); }, 60s))
        qFatal("the console did not show");
    road->console = road->x.windowGeometry(PRODUCT_NAME);
    if (!poll([] { return consolepage::isReadyGreen(firstRowStatus()); }, 60s))
        qFatal("the first device did not show as ready");
    road->button = consolepage::rowPoint(road->console, 0, -consolepage::kTakeoverButtonFromRight);
    road->pointer = std::make_unique<benchsupport::DisplayPointer>(road->x.display());
    if (!road->pointer->isOpen())
        qFatal("no connection to the X server for the pointer");
}

void BM_BareCommandRoundTrip(benchmark::State& state)
{
    benchsupport::bareCommandRoundTrips(state, *road->peer, road->jid);
}

// The remoting library on its own: Connect until connected (range 0) or
// until the first picture reached the view (range 1), then a full disconnection.
void BM_VantrixConnect(benchmark::State& state)
{
    const bool untilPicture = state.range(0) == 1;
    remoting::embedded::ConnectionParams params;
    params.server_host = "xmpp." + XmppServer::domain().toStdString();
    params.port = 443;
    params.password = loxixmpp::DEFAULT_PASSWORD.toStdString();
    params.peer_jid = (road->token + QLatin1Char('.') + COMPANY + QLatin1Char('@') + XmppServer::domain())
                          .toLower()
                          .toStdString() +
                      "/loxi-remoting";
    params.token = road->devices->loxiToken(road->token).toStdString();
    for (auto _ : state) {
        ConnectionView view;
        remoting::embedded::EmbeddedClient* client = remoting::embedded::EmbeddedClient::GetInstance();
        QElapsedTimer clock;
        clock.start();
        client->Connect(params, {}, &view);
        if (!(untilPicture ? view.waitFramed() : view.waitConnected()))
            state.SkipWithError("the remoting library did not connect");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        client->Disconnect();
        view.waitEnded();
        delete client;
    }
    state.SetLabel(untilPicture ? "to the first picture" : "to connected");
}

// The click on the first row's takeover button until the viewer painted the
// device's first picture; then the viewer is closed as its window's close
// button does, and the row is ready again before the next click.
void BM_ClickToFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        const int before = int(firstPaints().size());
        const int ended = int(road->remoting->events(QStringLiteral("disconnect")).size());
        road->pointer->moveTo(road->button.x(), road->button.y());
        const qint64 pressed = QDateTime::currentMSecsSinceEpoch();
        road->pointer->click();
        QList<qint64> paints;
        if (!poll([&] { return (paints = firstPaints()).size() > before; })) {
            state.SkipWithError("no picture painted");
            break;
        }
        state.SetIterationTime(double(paints.last() - pressed) / 1e3);

        if (!poll([] { return road->x.closeWindow(road->viewerTitle); }) ||
            !poll([&] { return road->remoting->events(QStringLiteral("disconnect")).size() > ended; }) ||
            !poll([] { return road->x.windowGeometry(road->viewerTitle).isEmpty(); }) ||
            !poll([] { return consolepage::isReadyGreen(firstRowStatus()); })) {
            state.SkipWithError("the session did not end");
            break;
        }
    }
}

BENCHMARK(BM_BareCommandRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_VantrixConnect)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(BM_ClickToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    testsupport::TestHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchsupport::showWarningsOnly();
    Road instance;
    road = &instance;
    setUpRoad();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (lower is better):\n");
    // The road holds the portal's link request, two loxi round trips and a
    // status, the start of a viewer process (its Qt start-up alone is some 50
    // ms here), its connection back and the remoting session up to a painted
    // picture: about ten times the remoting library's own connection to a
    // first picture, twenty times its connection alone. A console request
    // that waits for a delayed acknowledgement (40 ms) shows as 15 and 25
    // times and more.
    reporter.printRatio("click to first painted picture vs bare command", "BM_ClickToFirstPaint",
                        "BM_BareCommandRoundTrip", 150.0);
    reporter.printRatio("click to first painted picture vs remoting connect", "BM_ClickToFirstPaint",
                        "BM_VantrixConnect/0", 22.0);
    reporter.printRatio("... vs remoting connect to its first picture", "BM_ClickToFirstPaint",
                        "BM_VantrixConnect/1", 14.0);
    benchmark::Shutdown();
    road->pointer.reset();
    road->kestrane->terminate();
    road->kestrane.reset();
    road->peer.reset();
    road->remoting.reset();
    road->devices.reset();
    road->portal.reset();
    road->server.reset();
    road = nullptr;
    return 0;
}
