// One observer watching many online devices on a real Prosody on loopback, all
// peers in this process: the time from connecting until every device's
// presence is known (for 100 and 1000 devices: it should grow with the
// devices), and the rate of presence changes the observer absorbs.
// The baseline is the server's own presence fan-out to a plain library client
// logged in to the same account, measured in the same run.
#include "bench/support/eventwait.h"
#include "bench/support/ratioreporter.h"
#include "tests/support/devicepeer.h"
#include "tests/support/testhome.h"
#include "tests/support/xmppserver.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSet>
#include <QSignalSpy>
#include <QXmppConfiguration.h>
#include <QXmppUtils.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

namespace {

// Also the value that pointFor and ObserverRun compare against: any other count selects the
// FEW_DEVICES account and its own devices.
constexpr int DEVICES = 1000;
constexpr int FEW_DEVICES = 100;
// Each timed iteration of presenceChanges sends this many presences from every device, so 3 × 1000
// = 3000 changes are expected per iteration.
constexpr int CHANGE_ROUNDS = 3;

// Built once by setUpWorld before any benchmark runs and reached only through the global pointer,
// so every benchmark shares the same server, devices and accounts.
struct World
{
    std::unique_ptr<XmppServer> server;
    std::vector<std::unique_ptr<DevicePeer>> devices;
    // Filled in the same order as devices; this is the list the large observer is told to watch.
    QStringList bareJids;
    // Devices of their own for the smaller account: a device's roster names one watcher.
    std::vector<std::unique_ptr<DevicePeer>> fewDevices;
    QStringList fewBareJids;
    // An account watching the DEVICES devices, and one watching the FEW_DEVICES ones.
    LoxiXmppClientPointInfo point;
    LoxiXmppClientPointInfo fewPoint;

    // For example, 1000 gives point, while 100 (or any other count) gives fewPoint.
    const LoxiXmppClientPointInfo& pointFor(int count) const { return count == DEVICES ? point : fewPoint; }
};

// Set in main before setUpWorld, which writes through it, and cleared after benchmark::Shutdown.
World* world = nullptr;

// The benchmarks treat a false result as a timeout, skip with an error and return.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s)
{
    return benchsupport::waitFor(done, limit);
}

// An observer that reports when every watched device is online.
struct ObserverRun
{
    // Created unconnected; the caller calls connectToPoint after starting its clock, so building
    // and wiring the observer stays outside the timed span.
    std::unique_ptr<LoxiXmppClientObserver> observer = std::make_unique<LoxiXmppClientObserver>();
    // A set, so repeated reports for one device count once; entries are never removed, so its size
    // only grows until it equals the device count.
    QSet<QString> online;
    // Counts every report, online or not, so presenceChanges can compare it against a snapshot
    // taken before each round.
    int changes = 0;

    explicit ObserverRun(int devices = DEVICES)
    {
        // The items are registered before connecting, so reports for these JIDs can arrive as soon
        // as the login completes.
        observer->addItemsToObservable(devices == DEVICES ? world->bareJids : world->fewBareJids);
        QObject::connect(observer.get(), &LoxiXmppClientObserver::devicePresencesInfoChanged,
                         [this](const QString& bareJid, const LoxiDevicePresencesInfo& info) {
                             ++changes;
                             // A nonzero clientTypes is taken as online; a report with zero adds
                             // nothing but has already been counted above.
                             if (info.clientTypes != 0)
                                 online.insert(bareJid);
                         });
        // What the manager does once the roster is in.
        QObject::connect(observer.get(), &LoxiXmppClientBase::rosterReceived, observer.get(),
                         [this] { observer->addItemsToObservable({}); });
    }
    ~ObserverRun()
    {
        // The spy exists before disconnectClient is called, so a signal emitted during that call
        // is still caught.
        QSignalSpy disconnected(observer.get(), &LoxiXmppClientBase::xmppDisconnected);
        observer->disconnectClient();
        // The result is ignored: after 10 seconds destruction goes on regardless.
        waitFor([&disconnected] { return !disconnected.isEmpty(); }, 10s);
    }
};

// The same account through a plain library client.
struct PlainRun
{
    QXmppClient client;
    // Same names and meaning as in ObserverRun, which is what the presenceChanges template needs
    // from either run type.
    QSet<QString> online;
    int changes = 0;

    PlainRun()
    {
        QObject::connect(&client, &QXmppClient::presenceReceived, [this](const QXmppPresence& presence) {
            // from() carries the resource, so it is cut to the bare JID and several resources of
            // one device count once.
            const QString bareJid = QXmppUtils::jidToBareJid(presence.from());
            // The account's own presence, as the observer ignores it.
            if (bareJid == client.configuration().jidBare())
                return;
            ++changes;
            // Only Available marks a device online; other presences are counted in changes but
            // leave the set as it is.
            if (presence.type() == QXmppPresence::Available)
                online.insert(bareJid);
        });
    }
    void connect(int devices = DEVICES)
    {
        // The account is the one the observer uses for the same count, so both clients see the
        // same roster and subscriptions.
        const LoxiXmppClientPointInfo& point = world->pointFor(devices);
        QXmppConfiguration configuration;
        configuration.setHost(XmppServer::host());
        configuration.setPort(world->server->port());
        configuration.setDomain(XmppServer::domain());
        // Rebuilds the node setUpWorld registered (user + ".acme"), since company is "acme" for
        // both accounts.
        configuration.setUser(point.user + "." + point.company);
        configuration.setPassword(point.password);
        // A resource apart from the observer's point.resource.
        configuration.setResource(QStringLiteral("plain"));
        configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
        configuration.setAutoReconnectionEnabled(false);
        // Returns at once; the presences are delivered while the callers' waitFor runs.
        client.connectToServer(configuration);
    }
    ~PlainRun()
    {
        client.disconnectFromServer();
        // Up to 10 seconds for the client to reach DisconnectedState; the result is ignored.
        waitFor([this] { return client.state() == QXmppClient::DisconnectedState; }, 10s);
    }
};

void setUpWorld()
{
    world->server = std::make_unique<XmppServer>();
    world->devices =
        DevicePeer::many(*world->server, QStringLiteral("bench"), QStringLiteral("acme"), DEVICES);
    QStringList deviceNodes;
    for (const auto& device : world->devices) {
        world->bareJids << device->bareJid();
        // subscribe takes node names, so only the user part of each bare JID is kept.
        deviceNodes << QXmppUtils::jidToUser(device->bareJid());
    }

    world->point.user = world->server->uniqueName(QStringLiteral("tech"));
    world->point.company = QStringLiteral("acme");
    world->point.domain = XmppServer::domain();
    world->point.host = XmppServer::host();
    world->point.port = world->server->port();
    world->point.password = QStringLiteral("controller-secret");
    world->point.resource = QStringLiteral("qel-bench");
    world->point.clientType = LoxiXmppClientPointInfo::ClientCompanyService;
    // The same node form that PlainRun::connect builds from user and company.
    const QString node = world->point.user + ".acme";
    world->server->registerAccount(node, world->point.password);
    // Subscriptions as a long-running installation has them.
    world->server->subscribe(node, deviceNodes);
    // The copy keeps host, port, password, resource and clientType, so only the user, and with it
    // the node and the watched devices, differs.
    world->fewPoint = world->point;
    world->fewPoint.user = world->server->uniqueName(QStringLiteral("tech"));
    const QString fewNode = world->fewPoint.user + ".acme";
    world->server->registerAccount(fewNode, world->fewPoint.password);
    world->fewDevices =
        DevicePeer::many(*world->server, QStringLiteral("few"), QStringLiteral("acme"), FEW_DEVICES);
    QStringList fewNodes;
    for (const auto& device : world->fewDevices) {
        world->fewBareJids << device->bareJid();
        fewNodes << QXmppUtils::jidToUser(device->bareJid());
    }
    world->server->subscribe(fewNode, fewNodes);

    // Only the device logins are timed, after both accounts and their subscriptions exist.
    QElapsedTimer clock;
    clock.start();
    // qFatal aborts the program, because every benchmark waits for all devices to be online.
    if (!DevicePeer::connectAll(world->devices) || !DevicePeer::connectAll(world->fewDevices))
        qFatal("the device peers could not log in");
    std::printf("%d device peers logged in: %.0f ms\n", DEVICES, double(clock.elapsed()));
}

void BM_ObserverSettles(benchmark::State& state)
{
    // The Arg value registered below: 100 or 1000.
    const int devices = int(state.range(0));
    for (auto _ : state) {
        // A fresh observer and login each iteration; its destructor disconnects at the end of the
        // iteration, after SetIterationTime, so logout is not timed.
        ObserverRun run(devices);
        QElapsedTimer clock;
        clock.start();
        run.observer->connectToPoint(world->pointFor(devices));
        // For 100 devices this is done once 100 distinct bare JIDs have reported a nonzero
        // clientTypes.
        if (!waitFor([&run, devices] { return run.online.size() == devices; })) {
            state.SkipWithError("not every presence arrived");
            return;
        }
        // SetIterationTime takes seconds: 850,000,000 ns becomes 0.85 s, shown as 850 ms under the
        // kMillisecond unit.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    // Records the device count beside the timings in the output.
    state.counters["devices"] = devices;
}

void BM_PlainClientSettles(benchmark::State& state)
{
    const int devices = int(state.range(0));
    for (auto _ : state) {
        PlainRun run;
        QElapsedTimer clock;
        clock.start();
        // Unlike the observer, PlainRun is built without a connection, so the login starts here
        // inside the timed span.
        run.connect(devices);
        if (!waitFor([&run, devices] { return run.online.size() == devices; })) {
            state.SkipWithError("not every presence arrived");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["devices"] = devices;
}

// Every device announces CHANGE_ROUNDS new statuses; the time until the client
// has taken every one of them.
template <typename Run>
void presenceChanges(benchmark::State& state, Run& run, const std::function<void()>& connect)
{
    // The login and first settling happen once, outside the measured loop; every iteration reuses
    // this connection and the DEVICES account.
    connect();
    if (!waitFor([&run] { return run.online.size() == DEVICES; })) {
        state.SkipWithError("not every presence arrived");
        return;
    }
    // Keeps rising across iterations, so every presence carries a new status text: iteration 1
    // sends "1", "2", "3", iteration 2 sends "4", "5", "6".
    int round = 0;
    for (auto _ : state) {
        // Snapshot, so changes from the login or earlier iterations do not count toward this one.
        const int before = run.changes;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < CHANGE_ROUNDS; ++i) {
            ++round;
            for (const auto& device : world->devices) {
                QXmppPresence presence(QXmppPresence::Available);
                presence.setStatusText(QString::number(round));
                device->client().setClientPresence(presence);
            }
        }
        // For example, before = 1000 gives 1000 + 1000 × 3 = 4000.
        const int expected = before + DEVICES * CHANGE_ROUNDS;
        // At least rather than equal, since any extra report pushes the count past expected and an
        // exact match could never come.
        if (!waitFor([&run, expected] { return run.changes >= expected; })) {
            state.SkipWithError("not every change arrived");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    // With 3 iterations this is 9000 changes, which the library turns into a rate per second.
    state.SetItemsProcessed(state.iterations() * DEVICES * CHANGE_ROUNDS);
}

void BM_ObserverPresenceChanges(benchmark::State& state)
{
    ObserverRun run;
    // The lambda is called once, inside presenceChanges, while run is still alive.
    presenceChanges(state, run, [&run] { run.observer->connectToPoint(world->point); });
}

void BM_PlainClientPresenceChanges(benchmark::State& state)
{
    PlainRun run;
    presenceChanges(state, run, [&run] { run.connect(); });
}

// Each Arg becomes a name suffix, "/100" and "/1000", which main's ratio and scaling lookups use;
// UseManualTime makes SetIterationTime the measured time.
BENCHMARK(BM_PlainClientSettles)
    ->Arg(FEW_DEVICES)
    ->Arg(DEVICES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ObserverSettles)
    ->Arg(FEW_DEVICES)
    ->Arg(DEVICES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_PlainClientPresenceChanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ObserverPresenceChanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    testsupport::TestHome home;
    QCoreApplication app(argc, argv);
    // The traffic log would be most of the work measured.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    // Declared after app, so the server and devices are destroyed first, while the
    // QCoreApplication still exists.
    World instance;
    world = &instance;
    setUpWorld();
    // The reporter collects each result by benchmark name during the run, so the lookups below
    // must match the registered names with their Arg suffix.
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("observer settles vs plain client, 100 devices", "BM_ObserverSettles/100",
                        "BM_PlainClientSettles/100", 1.5);
    reporter.printRatio("observer settles vs plain client, 1000 devices", "BM_ObserverSettles/1000",
                        "BM_PlainClientSettles/1000", 1.5);
    reporter.printRatio("presence changes, observer vs plain client", "BM_ObserverPresenceChanges",
                        "BM_PlainClientPresenceChanges", 1.5);
    // A negative time is treated as no result, and the line is not printed.
    const double settled = reporter.time("BM_ObserverSettles/1000");
    if (settled >= 0)
        std::printf("  %d devices settled in %.0f ms (target <= 2000 ms) %s\n", DEVICES, settled,
                    settled <= 2000 ? "ok" : "MISSED");
    // Ten times the devices should take about ten times as long, not more.
    for (const char* name : {"BM_ObserverSettles", "BM_PlainClientSettles"}) {
        const double few = reporter.time(std::string(name) + "/100");
        const double many = reporter.time(std::string(name) + "/1000");
        // few > 0 also keeps the division from being by zero; for example 1300 ms / 120 ms =
        // 10.8x, within the 12x target.
        if (few > 0 && many >= 0)
            std::printf("  %-45s %10.1f ms / %8.1f ms = %5.1fx for 10x the devices (target <= 12x) %s\n",
                        name, many, few, many / few, many / few <= 12 ? "ok" : "MISSED");
    }
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}
