// Round trip of a loxi command through a real Prosody on loopback: controller
// client -> server -> device peer -> server -> controller client, all in this
// process's event loop, which waits as an application's does (the thread
// sleeps until there is something to do). Two baselines in the same run: the
// server's own answer to an XMPP ping from the same client, and the same
// command on the same path between two bare QXmpp clients with none of our
// code. The ratios and the answers slower than 40 ms are printed at the end.
#include "bench/support/ratioreporter.h"
#include "bench/support/warningsonly.h"
#include "tests/support/devicepeer.h"
#include "tests/support/testhome.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientbase.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QXmppClientExtension.h>
#include <QXmppElement.h>
#include <QXmppPingIq.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

namespace {

// The number of device peers connected during setup. The fan-out benchmark sends one command to
// each of them per iteration.
constexpr int DEVICES = 50;

// report() counts an answer as slow when it takes longer than this many ms; main prints those
// counts per benchmark.
constexpr double SLOW_MS = 40;

// The device side of the bare baseline: answers every IQ that carries the
// command's element with a result carrying the same element.
class BareDevice final : public QXmppClientExtension
{
public:
    explicit BareDevice(QString elementName) : m_elementName(std::move(elementName)) {}

    // Answers only IQs of type "set" that carry the command's element as a child. Returning false
    // leaves every other stanza to the client and its other extensions.
    bool handleStanza(const QDomElement& stanza) override
    {
        if (stanza.tagName() != QLatin1String("iq") ||
            stanza.attribute(QStringLiteral("type")) != QLatin1String("set"))
            return false;
        const QDomElement payload = stanza.firstChildElement(m_elementName);
        if (payload.isNull())
            return false;
        // The result reuses the request's id and goes back to its sender, since roundTrip matches
        // answers on that id. The payload element is echoed unchanged.
        QXmppIq result(QXmppIq::Result);
        result.setId(stanza.attribute(QStringLiteral("id")));
        result.setTo(stanza.attribute(QStringLiteral("from")));
        result.setExtensions({QXmppElement(payload)});
        client()->sendPacket(result);
        return true;
    }

private:
    QString m_elementName;
};

// All state shared by the benchmarks and the Qt handlers, set up once in main before any benchmark
// runs: the server, the controller under test with its device peers, and the bare pair of clients
// for the baseline.
struct World
{
    std::unique_ptr<XmppServer> server;
    std::unique_ptr<LoxiXmppClientBase> controller;
    std::vector<std::unique_ptr<DevicePeer>> devices;
    // Send times in clock nanoseconds, keyed by command id. The response handler takes each one
    // out when its answer arrives.
    QHash<QString, qint64> sentAt;
    // Round trips in ms, appended by the response handler. Each command benchmark clears this list
    // at its start and reports it at its end.
    std::vector<double> roundTripsMs;
    // The number of responses so far. Waits compare it with the value read before sending.
    int answered = 0;
    QElapsedTimer clock;
    // The bare baseline.
    std::unique_ptr<QXmppClient> bareController;
    std::unique_ptr<QXmppClient> bareDevice;
    // The command's payload as the stanza class writes it, so the bare baseline sends the same
    // element as the controller does.
    QXmppElement commandElement;
    // The number of slow answers per benchmark name, filled by report() and printed by main.
    std::map<std::string, int> slowAnswers;
};

// Points to main's World while the benchmarks run.
World* world = nullptr;
// Called by every handler after a change that a wait may be waiting for.
std::function<void()> wake = [] {
};

// Runs the event loop until done() holds, as an application waits: the thread
// sleeps between events. False after 30 s.
bool waitFor(const std::function<bool()>& done)
{
    // Checking first avoids entering a loop that could only end at the limit, because no handler
    // would call wake to quit it.
    if (done())
        return true;
    QEventLoop loop;
    // The loop quits only through this callback or through the 30 s timer. A condition that
    // changes without a handler calling wake therefore shows up only as a timeout.
    wake = [&] {
        if (done())
            loop.quit();
    };
    // Exit code 1 marks the timeout; a quit from wake gives 0.
    QTimer::singleShot(30s, &loop, [&loop] { loop.exit(1); });
    const bool finished = loop.exec() == 0;
    // Reset to a no-op, because the callback above captures this call's loop and done by
    // reference, and both die on return.
    wake = [] {
    };
    // Succeeds only when wake quit the loop and the condition still holds.
    return finished && done();
}

// The command's element as our stanza class writes it, for the bare clients
// to send as a plain QXmpp element.
QXmppElement commandElement(const LoxiCommandIq& command)
{
    // Serializes the command and parses it back with namespaces, then returns the first child of
    // the root element, which is the payload without its IQ wrapper. A parse failure aborts the
    // program.
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    command.toXml(&writer);
    QDomDocument document;
    if (!document.setContent(xml, true))
        qFatal("cannot read back the command stanza");
    return QXmppElement(document.documentElement().firstChildElement());
}

QXmppConfiguration bareConfiguration(const QString& user)
{
    QXmppConfiguration configuration;
    configuration.setHost(XmppServer::host());
    configuration.setPort(world->server->port());
    configuration.setDomain(XmppServer::domain());
    configuration.setUser(user);
    configuration.setPassword(QStringLiteral("bench-secret"));
    configuration.setResource(QStringLiteral("bare"));
    // No automatic reconnection, so a dropped connection is not reopened in the middle of a
    // measurement.
    configuration.setAutoReconnectionEnabled(false);
    return configuration;
}

// Registers the account, then connects and blocks in the event loop until the client reports that
// it is connected. A client that does not connect within 30 s aborts the program.
std::unique_ptr<QXmppClient> connectBare(const QString& user)
{
    world->server->registerAccount(user, QStringLiteral("bench-secret"));
    auto client = std::make_unique<QXmppClient>();
    bool connected = false;
    QObject::connect(client.get(), &QXmppClient::connected, [&connected] {
        connected = true;
        wake();
    });
    client->connectToServer(bareConfiguration(user));
    if (!waitFor([&connected] { return connected; }))
        qFatal("bare client %s did not connect", qPrintable(user));
    return client;
}

// The server is created first, because every client takes its port from it. Then the controller
// and the device peers connect, then the response handler is attached and the clock started. The
// bare pair connects last.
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
    // Registered under the user name followed by a dot and the company.
    world->server->registerAccount(point.user + QStringLiteral(".acme"), point.password);
    bool connected = false;
    QObject::connect(world->controller.get(), &LoxiXmppClientBase::xmppConnected, [&connected] {
        connected = true;
        wake();
    });
    world->controller->connectToPoint(point);
    if (!waitFor([&connected] { return connected; }))
        qFatal("controller did not connect");
    for (int i = 0; i < DEVICES; ++i) {
        world->devices.push_back(std::make_unique<DevicePeer>(*world->server, QStringLiteral("dev%1").arg(i),
                                                              QStringLiteral("acme")));
        if (!world->devices.back()->connectAndWait())
            qFatal("device %d did not connect", i);
    }
    // Each response is timed against the send time stored under its id. An answer carrying an
    // internal error aborts the run, so only round trips without one enter the samples.
    QObject::connect(world->controller.get(), &LoxiXmppClientBase::sigLoxiCommandResponse,
                     [](const LoxiCommandIq& iq) {
                         // take removes the entry, so sentAt does not grow over many iterations.
                         const qint64 sent = world->sentAt.take(iq.id());
                         if (iq.internalError() != 0)
                             qFatal("command %s came back with internal error %d", qPrintable(iq.id()),
                                    iq.internalError());
                         // Nanoseconds to ms: 2500000 ns since sending gives 2.5.
                         world->roundTripsMs.push_back(double(world->clock.nsecsElapsed() - sent) / 1e6);
                         ++world->answered;
                         wake();
                     });
    // The clock starts once; both send times and answer times are offsets from it.
    world->clock.start();

    LoxiCommandIq command;
    command.setCommand(QStringLiteral("check_point"));
    command.setBody(QStringLiteral(R"({"loxi_protocol_ver":"1.0","features":["a","b"]})"));
    world->commandElement = commandElement(command);
    world->bareController = connectBare(world->server->uniqueName(QStringLiteral("bare-controller")));
    world->bareDevice = connectBare(world->server->uniqueName(QStringLiteral("bare-device")));
    // The bare device answers only IQs carrying an element with this tag name.
    world->bareDevice->addExtension(new BareDevice(world->commandElement.tagName()));
}

// Stores the send time under the command's id before sending, so the response handler can match
// the answer to it. The 10 s is passed to sendLoxiCommand as its limit.
void sendCommand(int device)
{
    LoxiCommandIq command;
    command.setTo(world->devices[size_t(device)]->fullJid());
    command.setCommand(QStringLiteral("check_point"));
    command.setBody(QStringLiteral(R"({"loxi_protocol_ver":"1.0","features":["a","b"]})"));
    world->sentAt.insert(command.id(), world->clock.nsecsElapsed());
    world->controller->sendLoxiCommand(command, 10s);
}

// Sorts a copy of the samples. The median is the element at size/2: with 5 samples, index 2. The
// p99 is at size*99/100, capped at the last index: with 50 samples that is index 49, the maximum,
// and with 1000 samples index 990.
void report(benchmark::State& state, std::vector<double> samples, const char* name)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_ms"] = samples.back();
    // An answer counts as slow only when it is strictly over SLOW_MS.
    const auto slow = std::count_if(samples.begin(), samples.end(), [](double ms) { return ms > SLOW_MS; });
    state.counters["over_40ms"] = double(slow);
    world->slowAnswers[name] = int(slow);
}

// Sends iq from client and waits for the answer with its id; the time in ms,
// or a negative value when none came.
double roundTrip(QXmppClient& client, const QXmppIq& iq)
{
    // Every IQ the client receives passes through the lambda, but only one with the sent id ends
    // the wait.
    bool answered = false;
    const QString id = iq.id();
    const auto connection =
        QObject::connect(&client, &QXmppClient::iqReceived, [&answered, &id](const QXmppIq& answer) {
            if (answer.id() == id) {
                answered = true;
                wake();
            }
        });
    QElapsedTimer timer;
    timer.start();
    client.sendPacket(iq);
    const bool ok = waitFor([&answered] { return answered; });
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    // Returns -1 when no answer came before the limit.
    return ok ? ms : -1;
}

// The server's own answer to a ping, sent through the controller's QXmpp client: the least any
// round trip through the server can take.
void BM_ServerPingBaseline(benchmark::State& state)
{
    std::vector<double> samples;
    for (auto _ : state) {
        QXmppPingIq ping;
        ping.setTo(XmppServer::domain());
        const double ms = roundTrip(*world->controller->client(), ping);
        if (ms < 0)
            state.SkipWithError("no ping answer");
        samples.push_back(ms);
        // The library counts this measured round trip, converted from ms to seconds, as the
        // iteration's time.
        state.SetIterationTime(ms / 1e3);
    }
    report(state, samples, "BM_ServerPingBaseline");
}

// The same command on the same path (client, server, device, server, client)
// between bare QXmpp clients.
void BM_BareCommandRoundTrip(benchmark::State& state)
{
    std::vector<double> samples;
    // The full JID from the configuration, so the IQ reaches the bare device's connected resource.
    const QString device = world->bareDevice->configuration().jid();
    for (auto _ : state) {
        QXmppIq command(QXmppIq::Set);
        command.setTo(device);
        command.setExtensions({world->commandElement});
        const double ms = roundTrip(*world->bareController, command);
        if (ms < 0)
            state.SkipWithError("no answer");
        samples.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    report(state, samples, "BM_BareCommandRoundTrip");
}

void BM_CommandRoundTripOneDevice(benchmark::State& state)
{
    // Cleared so that samples from an earlier benchmark stay out of this one's report.
    world->roundTripsMs.clear();
    for (auto _ : state) {
        const int before = world->answered;
        sendCommand(0);
        if (!waitFor([before] { return world->answered > before; }))
            state.SkipWithError("no answer");
        // The iteration's time is the round trip measured by the response handler, which leaves
        // out the time the wait takes to return.
        state.SetIterationTime(world->roundTripsMs.back() / 1e3);
    }
    report(state, world->roundTripsMs, "BM_CommandRoundTripOneDevice");
}

// Sends all the commands back to back before waiting, so they are all in flight together. The
// iteration's time runs from the first send to the last answer, while each command's own round
// trip still goes into the samples.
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
    // One item per command, so the library's items per second reads as commands answered per
    // second.
    state.SetItemsProcessed(state.iterations() * DEVICES);
    report(state, world->roundTripsMs, "BM_CommandRoundTrip50InFlight");
}

// All four benchmarks use manual time, so each one counts only the time it measured itself, over
// at least 2 s.
BENCHMARK(BM_ServerPingBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_BareCommandRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_CommandRoundTripOneDevice)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_CommandRoundTrip50InFlight)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    testsupport::TestHome home;
    QCoreApplication app(argc, argv);
    benchsupport::showWarningsOnly();
    World instance;
    // world is set before setUpWorld and the benchmarks, which reach the shared state only through
    // it.
    world = &instance;
    setUpWorld();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (lower is better):\n");
    // Neither benchmark takes arguments, so each is looked up by its function name alone.
    reporter.printRatio("one command vs bare QXmpp, same path", "BM_CommandRoundTripOneDevice",
                        "BM_BareCommandRoundTrip", 1.5);
    std::printf("\nAnswers over %.0f ms:\n", SLOW_MS);
    for (const auto& [name, count] : instance.slowAnswers)
        std::printf("  %-60s %d\n", name.c_str(), count);
    benchmark::Shutdown();
    // Cleared before instance goes out of scope, so the global never points to a destroyed World.
    world = nullptr;
    return 0;
}
