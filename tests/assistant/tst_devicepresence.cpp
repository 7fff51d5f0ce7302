/*
 * Checks how presence reports and session status reports change a device's status in the
 * assistant's device list. A fresh window per test row is loaded with one fixture device. Presence
 * reports then go through onDevicePresencesInfoChanged, and session statuses through
 * onDeviceCurrentStatusChanged. tick() runs the update collector's timer slot directly, so each
 * row can compare the status both before and after the batch that applies pending presence
 * changes.
 */
#include "assistant/assistantwindow.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "assistant/models/updateinfocollector.h"
#include "common/settings/encryptedsettings.h"
#include "tests/assistant/models/devicefixtures.h"
#include "tests/support/testmain.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

#include <QApplication>
#include <QSignalSpy>

// What a device's presence makes of its status in the device list: presence
// changes wait for the next batch, session statuses are kept while the device
// stays and end at once when it goes.
namespace {

const QString TOKEN = QStringLiteral("d1");
const QString ADDRESS = QStringLiteral("d1.acme@morva.test");

LoxiDevicePresencesInfo presenceOf(int clientTypes, const QString& bareJid = ADDRESS)
{
    LoxiDevicePresencesInfo info;
    info.bareJid = bareJid;
    info.user = bareJid.section(QLatin1Char('.'), 0, 0);
    info.clientTypes = clientTypes;
    return info;
}

// Client-type bit flags, combined with | in the rows. Only the agent bit decides whether presence
// alone marks a device as 2.
constexpr int AGENT = LoxiXmppClientPointInfo::ClientAgent;
constexpr int VIEWER = LoxiXmppClientPointInfo::ClientViewer;
constexpr int REMOTING = LoxiXmppClientPointInfo::ClientRemoting;

} // namespace

class TestDevicePresence final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void presence_data();
    void presence();
    void staleBatchedStatus_data();
    void staleBatchedStatus();
    void addressMatching_data();
    void addressMatching();
    void sessionStatus_data();
    void sessionStatus();

private:
    // Always reads the fixture device with token "d1".
    int status() const { return m_window->deviceInfo(TOKEN).currentStatus; }
    // Calls the collector's timer slot directly, so the batch runs at once instead of waiting for
    // the timer.
    void tick() { m_window->devicesModel()->collector()->slTimerTic(); }
    void loadDevice(const QString& token, const QString& login, int status);

    EncryptedSettings m_settings;
    std::unique_ptr<AssistantWindow> m_window;
};

void TestDevicePresence::init()
{
    // A new window per row keeps pending batched statuses from leaking into the next row;
    // m_settings lives across rows.
    m_window = std::make_unique<AssistantWindow>(&m_settings, true);
}

void TestDevicePresence::cleanup()
{
    m_window.reset();
}

void TestDevicePresence::loadDevice(const QString& token, const QString& login, int status)
{
    devicefixtures::Device device(token, QStringLiteral("Device"));
    device.login = login;
    // Replaces the whole list with this single device, then sets its starting status.
    m_window->devicesModel()->setListData(devicefixtures::response({device}));
    m_window->devicesModel()->updateCurrentStatus(token, status, false);
}

void TestDevicePresence::presence_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("clientTypes");
    QTest::addColumn<int>("atOnce");     // the status right after the presence
    QTest::addColumn<int>("afterBatch"); // and after the next batch

    // Columns: status before, client types, status at once, status after the batch. An agent
    // coming online shows as 2 only after the tick.
    QTest::addRow("offline device comes online") << 0 << AGENT << 0 << 2;
    QTest::addRow("with more than its agent") << 0 << (AGENT | REMOTING) << 0 << 2;
    // A viewer alone lacks the agent bit, so the device stays 0.
    QTest::addRow("only a viewer online") << 0 << VIEWER << 0 << 0;
    QTest::addRow("ready device goes offline") << 2 << 0 << 2 << 0;
    QTest::addRow("online without user goes offline") << 1 << 0 << 1 << 0;
    QTest::addRow("online without user, agent seen") << 1 << AGENT << 1 << 2;
    QTest::addRow("ready stays ready") << 2 << AGENT << 2 << 2;
    // Statuses 3 to 5 are session states, and an online report leaves them untouched.
    QTest::addRow("connecting, online") << 3 << AGENT << 3 << 3;
    QTest::addRow("in session, online") << 4 << AGENT << 4 << 4;
    QTest::addRow("failed session, online") << 5 << AGENT << 5 << 5;
    // Going offline during a session ends it at once: 3 drops to 0 before any tick.
    QTest::addRow("connecting, offline") << 3 << 0 << 0 << 0;
    QTest::addRow("in session, offline") << 4 << 0 << 0 << 0;
    QTest::addRow("failed session, offline") << 5 << 0 << 0 << 0;
}

void TestDevicePresence::presence()
{
    QFETCH(int, before);
    QFETCH(int, clientTypes);
    QFETCH(int, atOnce);
    QFETCH(int, afterBatch);
    loadDevice(TOKEN, ADDRESS, before);
    QSignalSpy told(m_window->filterModel(), &FilterProxyModel::modelChanged);

    // The address is passed both as the key and inside the report.
    m_window->onDevicePresencesInfoChanged(ADDRESS, presenceOf(clientTypes));
    QCOMPARE(status(), atOnce);
    tick();
    QCOMPARE(status(), afterBatch);
    // What presence alone would show, kept for the end of a session.
    QCOMPARE(m_window->deviceInfo(TOKEN).presenceMark, (clientTypes & AGENT) ? 2 : 0);
    QCOMPARE(told.count(), 0); // one device's presence: the list shows it with the batch
}

void TestDevicePresence::staleBatchedStatus_data()
{
    QTest::addColumn<QList<int>>("presences"); // client types, in order, before the batch
    QTest::addColumn<int>("sessionStatus");    // applied before the batch, -1 for none
    QTest::addColumn<int>("afterBatch");

    QTest::addRow("online, then offline again") << QList<int>{AGENT, 0} << -1 << 0;
    QTest::addRow("offline, online, offline") << QList<int>{0, AGENT, 0} << -1 << 0;
    // Two online reports still give one pending 2, while the rows above show that a later offline
    // report cancels a pending 2.
    QTest::addRow("online twice") << QList<int>{AGENT, AGENT} << -1 << 2;
    // A session status that arrives before the batch wins over the pending 2, leaving 3.
    QTest::addRow("online, then a session starts") << QList<int>{AGENT} << 3 << 3;
}

// A status waiting for the batch must not overwrite what the device did since.
void TestDevicePresence::staleBatchedStatus()
{
    QFETCH(QList<int>, presences);
    QFETCH(int, sessionStatus);
    QFETCH(int, afterBatch);
    // Each row starts offline with no pending status.
    loadDevice(TOKEN, ADDRESS, 0);
    for (const int clientTypes : presences)
        m_window->onDevicePresencesInfoChanged(ADDRESS, presenceOf(clientTypes));
    if (sessionStatus >= 0)
        m_window->onDeviceCurrentStatusChanged(TOKEN, sessionStatus);
    tick();
    QCOMPARE(status(), afterBatch);
}

void TestDevicePresence::addressMatching_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("bareJid");
    QTest::addColumn<bool>("found");

    QTest::addRow("same address") << "d1"
                                  << "d1.acme@morva.test"
                                  << "d1.acme@morva.test" << true;
    // A resource after "/" in the stored login is ignored when matching the bare address.
    QTest::addRow("stored with a resource") << "d1"
                                            << "d1.acme@morva.test/windows"
                                            << "d1.acme@morva.test" << true;
    QTest::addRow("server lowered the node") << "D1"
                                             << "D1.acme@morva.test"
                                             << "d1.acme@morva.test" << true;
    // The node matches, but the domain part after it differs, so no device is found.
    QTest::addRow("token known, address another") << "d1"
                                                  << "d1.acme@morva.test"
                                                  << "d1.other@morva.test" << false;
    QTest::addRow("address of no device") << "d1"
                                          << "d1.acme@morva.test"
                                          << "d2.acme@morva.test" << false;
}

void TestDevicePresence::addressMatching()
{
    QFETCH(QString, token);
    QFETCH(QString, login);
    QFETCH(QString, bareJid);
    QFETCH(bool, found);
    loadDevice(token, login, 0);
    m_window->onDevicePresencesInfoChanged(bareJid, presenceOf(AGENT, bareJid));
    tick();
    // A match shows up as 2 after the batch; a miss leaves 0.
    QCOMPARE(m_window->deviceInfo(token).currentStatus, found ? 2 : 0);
}

void TestDevicePresence::sessionStatus_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("notified");
    // Columns: status before, reported status, expected number of modelChanged signals. Unlike
    // presence, session statuses notify the list at once.
    QTest::addRow("session starts") << 2 << 3 << 1;
    QTest::addRow("session runs") << 3 << 4 << 1;
    // Reporting the status the device already has emits nothing.
    QTest::addRow("same status") << 4 << 4 << 0;
}

void TestDevicePresence::sessionStatus()
{
    QFETCH(int, before);
    QFETCH(int, reported);
    QFETCH(int, notified);
    loadDevice(TOKEN, ADDRESS, before);
    QSignalSpy told(m_window->filterModel(), &FilterProxyModel::modelChanged);
    m_window->onDeviceCurrentStatusChanged(TOKEN, reported);
    QCOMPARE(status(), reported);
    QCOMPARE(told.count(), notified);
    // A token with no device changes neither the count nor, by the check above, the known device.
    m_window->onDeviceCurrentStatusChanged(QStringLiteral("unknown"), reported);
    QCOMPARE(told.count(), notified);
}

// Runs the tests under a QApplication instance.
KESTRANE_TEST_MAIN_WITH(QApplication, TestDevicePresence)
#include "tst_devicepresence.moc"
