// Round trip of a loxi command through a real Prosody on loopback: controller
// client -> server -> device peer -> server -> controller client, all in this
// process's event loop. The baseline is the server's own answer to an XMPP
// ping from the same client, measured in the same run.
#include "tests/support/devicepeer.h"
#include "tests/support/testhome.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientbase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QXmppPingIq.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

namespace {

constexpr int DEVICES = 50;

struct World
{
    std::unique_ptr<XmppServer> server;
    std::unique_ptr<LoxiXmppClientBase> controller;
    std::vector<std::unique_ptr<DevicePeer>> devices;
    QHash<QString, qint64> sentAt;
    std::vector<double> roundTripsMs;
    int answered = 0;
    QElapsedTimer clock;
};

World* world = nullptr;

bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(30s);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

void setUpWorld()
{
    world->server = std::make_unique<XmppServer>();
    world->controller = std::make_unique<LoxiXmppClientBase>();
    LoxiXmppClientPointInfo point;
    point.user = world->server->uniqueName(QStringLiteral("bench"));
    point.company = QStringLiteral("acme");
    point.domain = XmppServer::domain();
    point.host = XmppServer::host();
    point.port = world->server->port();
    point.password = QStringLiteral("bench-secret");
    point.resource = QStringLiteral("qel-bench");
    world->server->registerAccount(point.user + QStringLiteral(".acme"), point.password);
    bool connected = false;
    QObject::connect(world->controller.get(), &LoxiXmppClientBase::xmppConnected,
                     [&connected] { connected = true; });
    world->controller->connectToPoint(point);
    if (!waitFor([&connected] { return connected; }))
        qFatal("controller did not connect");
    for (int i = 0; i < DEVICES; ++i) {
        world->devices.push_back(std::make_unique<DevicePeer>(*world->server, QStringLiteral("dev%1").arg(i),
                                                              QStringLiteral("acme")));
        if (!world->devices.back()->connectAndWait())
            qFatal("device %d did not connect", i);
    }
    QObject::connect(world->controller.get(), &LoxiXmppClientBase::sigLoxiCommandResponse,
                     [](const LoxiCommandIq& iq) {
                         const qint64 sent = world->sentAt.take(iq.id());
                         if (iq.internalError() != 0)
                             qFatal("command %s came back with internal error %d", qPrintable(iq.id()),
                                    iq.internalError());
                         world->roundTripsMs.push_back(double(world->clock.nsecsElapsed() - sent) / 1e6);
                         ++world->answered;
                     });
    world->clock.start();
}

void sendCommand(int device)
{
    LoxiCommandIq command;
    command.setTo(world->devices[size_t(device)]->fullJid());
    command.setCommand(QStringLiteral("check_point"));
    command.setBody(QStringLiteral(R"({"loxi_protocol_ver":"1.0","features":["a","b"]})"));
    world->sentAt.insert(command.id(), world->clock.nsecsElapsed());
    world->controller->sendLoxiCommand(command, 10s);
}

void report(benchmark::State& state, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_ms"] = samples.back();
    state.counters["over_30ms"] =
        double(std::count_if(samples.begin(), samples.end(), [](double ms) { return ms > 30; }));
}

void BM_ServerPingBaseline(benchmark::State& state)
{
    QXmppClient* client = world->controller->client();
    std::vector<double> samples;
    for (auto _ : state) {
        QXmppPingIq ping;
        ping.setTo(XmppServer::domain());
        bool answered = false;
        const QString id = ping.id();
        auto connection =
            QObject::connect(client, &QXmppClient::iqReceived, [&answered, &id](const QXmppIq& iq) {
                if (iq.id() == id)
                    answered = true;
            });
        QElapsedTimer timer;
        timer.start();
        client->sendPacket(ping);
        if (!waitFor([&answered] { return answered; }))
            state.SkipWithError("no ping answer");
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    report(state, samples);
}

void BM_CommandRoundTripOneDevice(benchmark::State& state)
{
    world->roundTripsMs.clear();
    for (auto _ : state) {
        const int before = world->answered;
        sendCommand(0);
        if (!waitFor([before] { return world->answered > before; }))
            state.SkipWithError("no answer");
        state.SetIterationTime(world->roundTripsMs.back() / 1e3);
    }
    report(state, world->roundTripsMs);
}

void BM_CommandRoundTrip50InFlight(benchmark::State& state)
{
    world->roundTripsMs.clear();
    for (auto _ : state) {
        const int before = world->answered;
        QElapsedTimer batch;
        batch.start();
        for (int device = 0; device < DEVICES; ++device)
            sendCommand(device);
        if (!waitFor([before] { return world->answered >= before + DEVICES; }))
            state.SkipWithError("answers missing");
        state.SetIterationTime(double(batch.nsecsElapsed()) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * DEVICES);
    report(state, world->roundTripsMs);
}

BENCHMARK(BM_ServerPingBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_CommandRoundTripOneDevice)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_CommandRoundTrip50InFlight)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    testsupport::TestHome home;
    QCoreApplication app(argc, argv);
    // The traffic log would dominate the figures.
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type >= QtWarningMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    World instance;
    world = &instance;
    setUpWorld();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}
