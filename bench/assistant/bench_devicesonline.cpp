// The controller signed in with 1000 devices in its list, observing them on a
// real Prosody on loopback, all peers in this process. Each round the devices
// log in at once: the time until the device list shows every one of them
// online, beside the time until the company client itself has seen every
// presence (its own settle time), both measured in the same round. The list
// is fed in batches (2000 ms while warming up, then 5000 ms), so the gap
// between the two is mostly the wait for the next batch.
#include "assistant/assistantwindow.h"
#include "assistant/js.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "bench/support/barecommand.h"
#include "bench/support/warningsonly.h"
#include "common/settings/encryptedsettings.h"
#include "tests/support/companyclients.h"
#include "tests/support/devicepeer.h"
#include "tests/support/testhome.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientaccount.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QXmppUtils.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

namespace {

constexpr int DEVICES = 1000;
const QString COMPANY = QStringLiteral("acme");
// The company client's bare name: the lower-cased prefix followed by ".acme". The subscriptions
// below are made for this name.
const QString COMPANY_CLIENT = loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QStringLiteral(".acme");

// Everything that lives for the whole run, shared by the set-up, the presence handler and the
// benchmark. listMs and observerMs gain one entry per completed round.
struct World
{
    std::unique_ptr<XmppServer> server;
    std::vector<std::unique_ptr<DevicePeer>> devices;
    std::unique_ptr<EncryptedSettings> settings;
    std::unique_ptr<AssistantWindow> window;
    QSet<QString> seenOnline; // by the company client
    std::vector<double> listMs;
    std::vector<double> observerMs;
};

// Set by main before setUpWorld and cleared only after the window is gone, because the presence
// handler reaches the world through it.
World* world = nullptr;

// Scans the whole list model on each call, and waitFor calls it on every poll.
int shownWithStatus(int status)
{
    int count = 0;
    world->window->devicesModel()->forEachDevice([&count, status](const DeviceInfo& device) {
        if (device.currentStatus == status)
            ++count;
    });
    return count;
}

void setUpWorld()
{
    world->server = std::make_unique<XmppServer>();
    testsupport::pointCompanyClientsAt(*world->server, {COMPANY});
    world->devices = DevicePeer::many(*world->server, QStringLiteral("bench"), COMPANY, DEVICES);

    QJsonArray portalDevices;
    QStringList deviceNodes;
    // Portal ids start at 1 and follow the order of the peers.
    int id = 1;
    for (const auto& device : world->devices) {
        deviceNodes << QXmppUtils::jidToUser(device->bareJid());
        portalDevices.append(QJsonObject{{"id", id++},
                                         {"name", device->token()},
                                         {"mdm_token", device->token()},
                                         {"os_type", 3},
                                         {"login_on_xmpp", device->bareJid()},
                                         {"company", QJsonObject{{"id", 1}, {"name", "Acme"}}}});
    }
    // Subscriptions as a long-running installation has them.
    world->server->subscribe(COMPANY_CLIENT, deviceNodes);

    world->settings = std::make_unique<EncryptedSettings>();
    world->settings->setValue("AuthData", QJsonDocument(QJsonObject{{"isLoggedIn", true},
                                                                    {"accountName", "bench@acme"},
                                                                    {"companySubDomain", COMPANY},
                                                                    {"authMode", 2}})
                                              .toJson(QJsonDocument::Compact));
    world->window = std::make_unique<AssistantWindow>(world->settings.get(), true);
    // A device counts as seen only while its presence includes the agent client type. Any other
    // presence removes it, so disconnects empty the set again between rounds.
    QObject::connect(world->window->clientManager(), &XmppClientManager::devicePresencesInfoChanged,
                     [](const QString& bareJid, const LoxiDevicePresencesInfo& info) {
                         if (info.clientTypes & LoxiXmppClientPointInfo::ClientAgent)
                             world->seenOnline.insert(bareJid);
                         else
                             world->seenOnline.remove(bareJid);
                     });
    const QJsonObject login{{"locationName", "ONPREMISE"}, {"morvaDomain", XmppServer::domain()}};
    world->window->onJsEvent("UserLoggedIn", QJsonDocument(login).toJson(QJsonDocument::Compact));
    // The start waits up to 120 s for the first connection-state signal after this point, and
    // qFatal ends the run if none comes.
    bool settled = false;
    QObject::connect(world->window->clientManager(), &XmppClientManager::xmppConnectionStates,
                     [&settled] { settled = true; });
    // The list data has the shape of the portal's answer: a SUCCESS status with the device array.
    world->window->filterModel()->setListData(
        QJsonDocument(QJsonObject{{"status", "SUCCESS"}, {"data", portalDevices}})
            .toJson(QJsonDocument::Compact));
    if (!benchsupport::waitFor([&settled] { return settled; }, 120s))
        qFatal("the company client did not log in");
}

void BM_ListShowsDevicesOnline(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Stays -1 until the first poll that finds every device seen, and is then fixed for the
        // round.
        double observerMs = -1;
        bool ok = DevicePeer::connectAll(world->devices);
        // When connectAll fails, the short-circuit skips the wait and the round is skipped.
        ok = ok && benchsupport::waitFor(
                       [&] {
                           if (observerMs < 0 && world->seenOnline.size() == DEVICES)
                               observerMs = double(clock.nsecsElapsed()) / 1e6;
                           // The round ends only once the company client has seen every device and
                           // all DEVICES rows have status 2.
                           return observerMs >= 0 && shownWithStatus(2) == DEVICES;
                       },
                       120s);
        if (!ok) {
            state.SkipWithError("not every device came online in the list");
            return;
        }
        const double listMs = double(clock.nsecsElapsed()) / 1e6;
        // SetIterationTime takes seconds, so 2345 ms becomes 2.345.
        state.SetIterationTime(listMs / 1e3);
        world->listMs.push_back(listMs);
        world->observerMs.push_back(observerMs);

        // Taking the devices down is left out of the timing. Waiting for every row to return to
        // status 0 means the next round starts from a list with none at 2.
        state.PauseTiming();
        for (const auto& device : world->devices)
            device->disconnectFromServer();
        if (!benchsupport::waitFor([] { return shownWithStatus(0) == DEVICES; }, 120s))
            state.SkipWithError("the devices did not go offline in the list");
        state.ResumeTiming();
    }
    state.counters["devices"] = DEVICES;
}

// Manual time means that only the time set per round counts, and each run has five rounds.
BENCHMARK(BM_ListShowsDevicesOnline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double median(std::vector<double> values)
{
    // Returns -1 when no round completed, and the printout shows it as it is.
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // Takes the upper median: for 5 values index 2, the middle one; for 4 values index 2, the
    // higher of the middle two.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::TestHome home;
    // Offscreen is used only when the caller has not chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchsupport::showWarningsOnly();
    benchmark::Initialize(&argc, argv);
    World instance;
    world = &instance;
    setUpWorld();
    benchmark::RunSpecifiedBenchmarks();
    const double list = median(instance.listMs);
    const double observer = median(instance.observerMs);
    std::printf("\n%d devices coming online, medians of %zu rounds:\n", DEVICES, instance.listMs.size());
    std::printf("  the company client has seen every presence: %.0f ms\n", observer);
    std::printf("  the device list shows every device online:  %.0f ms\n", list);
    // Prints 0 when the observer median is missing or zero, rather than dividing by the -1 marker.
    std::printf("  ratio: %.2fx\n", observer > 0 ? list / observer : 0.0);
    // The window is reset while world still points at instance, so that signals fired during its
    // destruction still reach a valid world.
    instance.window.reset();
    world = nullptr;
    return 0;
}
