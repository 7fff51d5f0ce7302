/*
 * Exercises DevicesListModel through ModelFixture, which pairs the model with a FilterProxyModel,
 * and most tests end by checking that the proxy still shows every source device, online ones first
 * and then by display name. Each data-driven slot has a _data slot that builds rows of inputs and
 * expected results. The test body loads a list with setListData, applies one operation, then
 * compares row order, emitted signals, logged debug lines and kept live status. Live fields
 * (currentStatus, presenceMark) are set before reloads to show which calls keep them. The proxy's
 * deferred signals only arrive after QCoreApplication::processEvents.
 */
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "assistant/models/updateinfocollector.h"
#include "tests/assistant/models/devicefixtures.h"
#include "tests/assistant/models/modelfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <functional>
#include <memory>

using devicefixtures::Device;
using devicefixtures::tokens;
using Fixture = devicefixtures::ModelFixture;
using devicefixtures::named;
using devicefixtures::response;
using testsupport::LogCapture;

// QtTest runs each private slot as a test; a slot whose name ends in _data supplies the rows for
// the slot of the same name without that suffix.
class TestDevicesListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roles_data();
    void roles();
    void invalidRows();
    void setListData_data();
    void setListData();
    void reloadKeepsLiveState();
    void reloadClosesSessionsOfVanishedDevices_data();
    void reloadClosesSessionsOfVanishedDevices();
    void setListDataOnEmptyModel();
    void addDevice_data();
    void addDevice();
    void updateListData_data();
    void updateListData();
    void updateListDataKeepsLiveState();
    void closingReceiverMayChangeTheList();
    void immediateStatusMovesToTop();
    void statusBatchMovesInItsOrder();
    void moves_data();
    void moves();
    void updateDeviceInfoImmediately_data();
    void updateDeviceInfoImmediately();
    void updateDeviceInfoKeepsLiveState();
    void persistentIndexesFollowTheirDevices();
    void orderFollowsChangesOfALongList_data();
    void orderFollowsChangesOfALongList();
    void deferredNotifications_data();
    void deferredNotifications();
    void deferredNotificationAfterDestruction();
    void readJsonObject_data();
    void readJsonObject();
    void hostileLists_data();
    void hostileLists();
    void get();
};

namespace {

using Operation = std::function<void(DevicesListModel&)>;

// "token=display name" per row.
QStringList rows(const QAbstractItemModel& model)
{
    QStringList result;
    // Reads column 0 only, so the same helper serves both the list model and the proxy.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row, 0);
        result.append(at.data(DevicesListModel::MdmTokenRole).toString() + QLatin1Char('=') +
                      at.data(DevicesListModel::DisplayNameRole).toString());
    }
    return result;
}

// Sums the rows announced by a rowsInserted or rowsRemoved spy: arguments 1 and 2 are the first
// and last row of each signal, so a signal for rows 3 to 5 adds 3.
int insertedRows(const QSignalSpy& spy)
{
    int count = 0;
    for (const QList<QVariant>& arguments : spy)
        count += arguments.at(2).toInt() - arguments.at(1).toInt() + 1;
    return count;
}

// Takes the record by value and returns the edited copy, so a test can feed
// slUpdateDeviceInfoImmediately a record whose live fields differ from the loaded one;
// presenceMark defaults to 0.
DeviceInfo withStatus(DeviceInfo device, int status, int presenceMark = 0)
{
    device.currentStatus = status;
    device.presenceMark = presenceMark;
    return device;
}

// The proxy shows exactly the source's devices, online first, then by name.
void checkProxy(const Fixture& f)
{
    // Sorting both token lists compares them as sets, so a proxy row that is missing, doubled or
    // foreign fails even though the proxy's order differs from the source's.
    QStringList shown = tokens(f.proxy);
    QStringList all = tokens(f.model);
    std::sort(shown.begin(), shown.end());
    std::sort(all.begin(), all.end());
    QCOMPARE(shown, all);
    // Checks each neighbouring pair: as bools, true >= false means an online row never follows an
    // offline one, and rows with the same online state must not decrease in case-insensitive
    // display text.
    for (int row = 1; row < f.proxy.rowCount(); ++row) {
        const QModelIndex before = f.proxy.index(row - 1, 0);
        const QModelIndex after = f.proxy.index(row, 0);
        const bool onlineBefore = before.data(DevicesListModel::CurrentStatusRole).toInt() != 0;
        const bool onlineAfter = after.data(DevicesListModel::CurrentStatusRole).toInt() != 0;
        // The message joins the whole proxy order, so a failure shows every row and not just the
        // offending pair.
        QVERIFY2(onlineBefore >= onlineAfter, qPrintable(rows(f.proxy).join(' ')));
        if (onlineBefore == onlineAfter)
            QVERIFY2(before.data().toString().compare(after.data().toString(), Qt::CaseInsensitive) <= 0,
                     qPrintable(rows(f.proxy).join(' ')));
    }
}

// One complete device record shared by roles, invalidRows and get; every expected value in
// roles_data comes from it, and the fields it leaves out read back as empty strings.
const char* const FULL = R"({"status":"SUCCESS","data":[{"id":12,"id_owner":34,"name":"ws-12","os_type":4,
    "mdm_token":"tok12","lock_type":2,"takeover_enable":true,"is_support_new_qel_takeover":false,
    "friendly_name":"Front desk","agent_version":"7.1.2","login_on_xmpp":"tok12@acme.example.test",
    "owner":{"id":5,"username":"zoe","email":"zoe@acme.example.test"},
    "company":{"id":7,"name":"Acme","email":"it@acme.example.test","subdomain":"acme"}}]})";

} // namespace

// Registers the std::function alias so QTest::addColumn<Operation> can store lambdas in data rows.
Q_DECLARE_METATYPE(Operation)

void TestDevicesListModel::roles_data()
{
    // Each row gives a role number, its roleNames entry and the value the FULL device's row must
    // return; role 0 yields the friendly name, not the name.
    QTest::addColumn<int>("role");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QVariant>("value");

    QTest::addRow("display name") << 0 << QByteArray("display_name") << QVariant("Front desk");
    QTest::addRow("name") << 257 << QByteArray("name") << QVariant("ws-12");
    QTest::addRow("online status") << 258 << QByteArray("online_status") << QVariant("");
    QTest::addRow("is online") << 259 << QByteArray("is_online") << QVariant(false);
    QTest::addRow("id") << 261 << QByteArray("id") << QVariant(12);
    QTest::addRow("os version") << 262 << QByteArray("os_version") << QVariant("");
    QTest::addRow("token") << 263 << QByteArray("mdm_token") << QVariant("tok12");
    QTest::addRow("friendly name") << 264 << QByteArray("friendly_name") << QVariant("Front desk");
    QTest::addRow("os type") << 265 << QByteArray("os_type") << QVariant(4);
    QTest::addRow("company name") << 266 << QByteArray("company_name") << QVariant("Acme");
    QTest::addRow("company id") << 267 << QByteArray("company_id") << QVariant(7);
    QTest::addRow("company email") << 268 << QByteArray("company_email") << QVariant("it@acme.example.test");
    QTest::addRow("company subdomain") << 269 << QByteArray("company_subdomain") << QVariant("acme");
    QTest::addRow("rmm host") << 270 << QByteArray("rmm_host") << QVariant("");
    QTest::addRow("takeover") << 271 << QByteArray("takeover_enable") << QVariant(true);
    QTest::addRow("newer viewer") << 272 << QByteArray("is_support_new_qel_takeover") << QVariant(false);
    QTest::addRow("viewer version") << 273 << QByteArray("fenn_version") << QVariant("");
    QTest::addRow("owner id") << 274 << QByteArray("owner_id") << QVariant(5);
    QTest::addRow("owner username") << 275 << QByteArray("owner_username") << QVariant("zoe");
    QTest::addRow("owner email") << 276 << QByteArray("owner_email") << QVariant("zoe@acme.example.test");
    QTest::addRow("current status") << 277 << QByteArray("current_status") << QVariant(0);
    QTest::addRow("agent version") << 278 << QByteArray("agent_version") << QVariant("7.1.2");
    // Role 300 has no name but still answers an empty string, while Qt::SizeHintRole answers an
    // invalid QVariant.
    QTest::addRow("unnamed role of ours") << 300 << QByteArray() << QVariant("");
    QTest::addRow("Qt's size hint") << int(Qt::SizeHintRole) << QByteArray() << QVariant();
}

void TestDevicesListModel::roles()
{
    Fixture f;
    f.model.setListData(FULL);
    QFETCH(int, role);
    QFETCH(QByteArray, name);
    QFETCH(QVariant, value);
    // Role names are checked both ways: the name must lead back to the same role. Unnamed roles
    // skip that step because they have no name to look up.
    QCOMPARE(f.model.roleNames().value(role), name);
    if (!name.isEmpty())
        QCOMPARE(f.model.roleNames().key(name), role);
    QCOMPARE(f.model.index(0).data(role), value);
    // The proxy must return the same value for every role, including the unnamed one.
    QCOMPARE(f.proxy.index(0, 0).data(role), value);
}

void TestDevicesListModel::invalidRows()
{
    Fixture f;
    f.model.setListData(FULL);
    // The model names 23 roles; get() below returns a map of the same size.
    QCOMPARE(f.model.roleNames().size(), 23);
    // Only one device is loaded, so row 1 is past the end. Data there is invalid, and deviceAt(1),
    // deviceAt(-1) and device with an unknown token all return a record with id -1.
    QVERIFY(!f.model.index(1).data(DevicesListModel::MdmTokenRole).isValid());
    QVERIFY(!f.model.data(QModelIndex(), DevicesListModel::DisplayNameRole).isValid());
    QCOMPARE(f.model.deviceAt(1).id, -1);
    QCOMPARE(f.model.deviceAt(-1).id, -1);
    QCOMPARE(f.model.device(QStringLiteral("nope")).id, -1);
    QCOMPARE(f.model.device(QStringLiteral("tok12")).id, 12);
}

void TestDevicesListModel::setListData_data()
{
    QTest::addColumn<QVector<Device>>("devices");
    QTest::addColumn<QStringList>("rows");

    QTest::addRow("order kept") << named({"a", "b", "c"})
                                << QStringList{"a=Device a", "b=Device b", "c=Device c"};
    // A repeated token keeps the row where it first appeared and takes the last record: a, b, a
    // gives a=last, then b.
    QTest::addRow("duplicate token: the last wins at the first place")
        << QVector<Device>{{"a", "first"}, {"b", "bee"}, {"a", "last"}} << QStringList{"a=last", "b=bee"};
    // Null and empty tokens are both dropped.
    QTest::addRow("device without a token skipped")
        << QVector<Device>{{"a", "A"}, {QString(), "lost"}, {"", "lost too"}, {"b", "B"}}
        << QStringList{"a=A", "b=B"};
    // The display text falls back from friendly name to name; an empty name shows as {name}.
    QTest::addRow("display names") << QVector<Device>{{"a", "ws-1", "Front desk"}, {"b", "ws-2"}, {"c", ""}}
                                   << QStringList{"a=Front desk", "b=ws-2", "c={name}"};
    QTest::addRow("empty list") << QVector<Device>() << QStringList();
}

void TestDevicesListModel::setListData()
{
    Fixture f;
    // Two rows are loaded first so every case replaces a list; the removed spy must count exactly
    // these two rows.
    f.model.setListData(response(named({"old1", "old2"})));
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy present(&f.model, &DevicesListModel::sigDataPresent);

    QFETCH(QVector<Device>, devices);
    QFETCH(QStringList, rows);
    // The second argument is a status code; without it, setListDataOnEmptyModel shows the code
    // logged as 0.
    f.model.setListData(response(devices), 200);

    QCOMPARE(::rows(f.model), rows);
    QCOMPARE(f.model.rowCount(), rows.size());
    // The old tokens never reappear, so all old rows are removed, every new row is inserted, and
    // sigDataPresent fires once for the call.
    QCOMPARE(insertedRows(inserted), rows.size());
    QCOMPARE(insertedRows(removed), 2);
    QCOMPARE(present.count(), 1);
    checkProxy(f);
}

void TestDevicesListModel::reloadKeepsLiveState()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b", "c"})));
    // Gives a and c a live status and presenceMark before the reload; b gets none.
    f.model.slUpdateDeviceInfoImmediately(
        {withStatus(f.model.device("a"), 2, 2), withStatus(f.model.device("c"), 4, 2)});
    LogCapture log;

    // The new list reorders the devices, renames a, drops b and adds d. Row order follows the new
    // list, the live fields of a and c survive, and d starts at status 0.
    QVector<Device> again = named({"c", "a", "d"});
    again[1].name = "Renamed a";
    f.model.setListData(response(again));

    QCOMPARE(::rows(f.model), (QStringList{"c=Device c", "a=Renamed a", "d=Device d"}));
    QCOMPARE(f.model.device("a").currentStatus, 2);
    QCOMPARE(f.model.device("a").presenceMark, 2);
    QCOMPARE(f.model.device("c").currentStatus, 4);
    QCOMPARE(f.model.device("d").currentStatus, 0);
    // Each restore and each removal is logged once with the status involved; b was never set, so
    // it is removed at state 0.
    QCOMPARE(log.count(QtDebugMsg, "device a status restored to 2"), 1);
    QCOMPARE(log.count(QtDebugMsg, "device c status restored to 4"), 1);
    QCOMPARE(log.count(QtDebugMsg, "Device b removed while at state: 0"), 1);
    checkProxy(f);
}

void TestDevicesListModel::reloadClosesSessionsOfVanishedDevices_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");

    // As these rows expect, only statuses 3 to 5 close a session when their device vanishes; 0 to
    // 2 only log the removal.
    QTest::addRow("offline") << 0 << false;
    QTest::addRow("online") << 1 << false;
    QTest::addRow("ready") << 2 << false;
    QTest::addRow("connecting") << 3 << true;
    QTest::addRow("in session") << 4 << true;
    QTest::addRow("error") << 5 << true;
}

void TestDevicesListModel::reloadClosesSessionsOfVanishedDevices()
{
    Fixture f;
    QFETCH(int, status);
    QFETCH(bool, closes);
    f.model.setListData(response(named({"a", "b"})));
    f.model.updateCurrentStatus("b", status, false);
    f.model.updateCurrentStatus("a", status, false);
    // The spy is created after the status updates, so only closings caused by the reload are
    // counted.
    QSignalSpy closing(&f.model, &DevicesListModel::sigClosingSession);
    LogCapture log;

    // The reload drops b only. Closing, if any, must name b, and the removal log must carry b's
    // status.
    f.model.setListData(response(named({"a"})));

    QCOMPARE(closing.count(), closes ? 1 : 0);
    if (closes)
        QCOMPARE(closing.first().first().toString(), QStringLiteral("b"));
    QCOMPARE(log.count(QtDebugMsg, QString("Device b removed while at state: %1").arg(status)), 1);
    QCOMPARE(log.count(QtDebugMsg, "Closing session to removed device."), closes ? 1 : 0);
    // The surviving device keeps its status, whatever it was.
    QCOMPARE(f.model.device("a").currentStatus, status);
}

void TestDevicesListModel::setListDataOnEmptyModel()
{
    Fixture f;
    QSignalSpy present(&f.model, &DevicesListModel::sigDataPresent);
    QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
    LogCapture log;
    // An empty model has nothing to remove or restore, yet sigDataPresent still fires and both the
    // start and the end of setListData are logged once.
    f.model.setListData(response(named({"a"})));
    QCOMPARE(present.count(), 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(log.count(QtDebugMsg, "status restored"), 0);
    QCOMPARE(log.count(QtDebugMsg, "removed while at state"), 0);
    QCOMPARE(log.count(QtDebugMsg, "setListData called with statusCode: 0"), 1);
    QCOMPARE(log.count(QtDebugMsg, "DevicesListModel::setListData END"), 1);
}

void TestDevicesListModel::addDevice_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("insertedRows");
    QTest::addColumn<int>("changedRows");

    // Each row holds the JSON text of one device, the expected rows, the number of rows announced
    // by rowsInserted, and the number of dataChanged signals.
    QTest::addRow("new token at the end") << devicefixtures::text(devicefixtures::toJson({"c", "C"}))
                                          << QStringList{"a=Device a", "b=Device b", "c=C"} << 1 << 0;
    // A known token is updated in place with one dataChanged signal; the body also checks that a
    // keeps status 4.
    QTest::addRow("known token keeps its row, takes the record")
        << devicefixtures::text(devicefixtures::toJson({"a", "Renamed"}))
        << QStringList{"a=Renamed", "b=Device b"} << 0 << 1;
    QTest::addRow("no token") << devicefixtures::text(devicefixtures::toJson({QString(), "C"}))
                              << QStringList{"a=Device a", "b=Device b"} << 0 << 0;
    // Text that fails to parse leaves the list untouched and emits nothing.
    QTest::addRow("not JSON") << "{\"mdm_token\":" << QStringList{"a=Device a", "b=Device b"} << 0 << 0;
}

void TestDevicesListModel::addDevice()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b"})));
    // Setting b and then a leaves the rows as a then b, the order every expected row list assumes.
    f.model.updateCurrentStatus("b", 2, false);
    f.model.updateCurrentStatus("a", 4, false);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);

    QFETCH(QString, json);
    // Called on the proxy, yet the result is read from the source model.
    f.proxy.addDevice(json);

    QTEST(rows(f.model), "rows");
    QTEST(insertedRows(inserted), "insertedRows");
    QTEST(changed.count(), "changedRows");
    QCOMPARE(f.model.device("a").currentStatus, 4);
    checkProxy(f);
}

void TestDevicesListModel::updateListData_data()
{
    // changes lists token:kind pairs from the change list sent with sigDataUpdated, in order;
    // closed lists the tokens passed to sigClosingSession.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("closed");

    const QStringList unchanged{"a=Device a", "b=Device b", "c=Device c"};
    QVector<Device> renamedC = named({"c"});
    renamedC[0].name = "Renamed c";

    // Kinds as these rows give them: 1 for a new device, 0 for a changed one, 2 for a removed one.
    QTest::addRow("new device at the end") << response(named({"d"})) << unchanged + QStringList{"d=Device d"}
                                           << QStringList{"d:1"} << QStringList();
    QTest::addRow("equal device skipped")
        << response(named({"b"})) << unchanged << QStringList() << QStringList();
    // A changed record moves its device to the top of the source.
    QTest::addRow("changed device moves to the top")
        << response(renamedC) << QStringList{"c=Renamed c", "a=Device a", "b=Device b"} << QStringList{"c:0"}
        << QStringList();
    // A token in the response's second list that the data does not contain is removed.
    QTest::addRow("requested token missing from data is removed")
        << response({}, {"b"}) << QStringList{"a=Device a", "c=Device c"} << QStringList{"b:2"}
        << QStringList();
    // Only a, set to status 4 in the test body, has a session closed when it is removed.
    QTest::addRow("removed device in a session is closed")
        << response({}, {"a"}) << QStringList{"b=Device b", "c=Device c"} << QStringList{"a:2"}
        << QStringList{"a"};
    QTest::addRow("requested and present stays")
        << response(named({"b"}), {"b"}) << unchanged << QStringList() << QStringList();
    QTest::addRow("unknown requested token ignored")
        << response({}, {"zz"}) << unchanged << QStringList() << QStringList();
    // A token requested twice is removed and reported once.
    QTest::addRow("requested twice, removed once")
        << response({}, {"b", "b"}) << QStringList{"a=Device a", "c=Device c"} << QStringList{"b:2"}
        << QStringList();
    QTest::addRow("duplicate new device: the last wins")
        << response({{"d", "first"}, {"d", "last"}}) << unchanged + QStringList{"d=last"}
        << QStringList{"d:1"} << QStringList();
    // In one call d is added, c is renamed and moves to the top, and b is removed; c is requested
    // but also present in data, so it stays. Changes come in the order d, c, b.
    QTest::addRow("all at once") << response(named({"d"}) + renamedC, {"b", "c"})
                                 << QStringList{"c=Renamed c", "a=Device a", "d=Device d"}
                                 << QStringList{"d:1", "c:0", "b:2"} << QStringList();
    // Broken text and info entries that are not strings change nothing; sigDataUpdated still
    // fires, with an empty list.
    QTest::addRow("not JSON") << "{\"data\":[" << unchanged << QStringList() << QStringList();
    QTest::addRow("info not a list of texts")
        << R"({"data":[],"info":[1,null,{"b":1},["b"]]})" << unchanged << QStringList() << QStringList();
}

void TestDevicesListModel::updateListData()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b", "c"})));
    f.model.updateCurrentStatus("a", 4, false);
    QSignalSpy updated(&f.model, &DevicesListModel::sigDataUpdated);
    QSignalSpy closing(&f.model, &DevicesListModel::sigClosingSession);

    QFETCH(QString, json);
    f.proxy.updateListData(json);

    QTEST(rows(f.model), "rows");
    // sigDataUpdated fires exactly once per call, even when nothing changed.
    QCOMPARE(updated.count(), 1);
    QStringList changes;
    // The signal carries a pointer to the change list. Each change, removed ones included, must
    // carry the device's loginOnXmpp, which the fixtures build from the token.
    for (const ChangedDeviceInfo& change : *updated.first().first().value<ChangedDeviceInfoListPtr>()) {
        changes.append(change.token + QLatin1Char(':') + QString::number(change.kind));
        QCOMPARE(change.loginOnXmpp, change.token + QStringLiteral("@acme.example.test"));
    }
    QTEST(changes, "changes");
    QStringList closed;
    for (const QList<QVariant>& arguments : closing)
        closed.append(arguments.first().toString());
    QTEST(closed, "closed");
    checkProxy(f);
}

void TestDevicesListModel::updateListDataKeepsLiveState()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b"})));
    f.model.slUpdateDeviceInfoImmediately(
        {withStatus(f.model.device("a"), 4, 2), withStatus(f.model.device("b"), 2, 2)});

    // a is renamed and b's login changes. a keeps both its status and its presenceMark, while b
    // keeps its status but its presenceMark reads 0 afterwards.
    QVector<Device> changed = named({"a", "b"});
    changed[0].name = "Renamed a";
    changed[1].login = "b@moved.example.test";
    f.model.updateListData(response(changed));

    QCOMPARE(f.model.device("a").currentStatus, 4);
    QCOMPARE(f.model.device("a").presenceMark, 2);
    QCOMPARE(f.model.device("b").currentStatus, 2);
    QCOMPARE(f.model.device("b").presenceMark, 0);
    checkProxy(f);
}

void TestDevicesListModel::closingReceiverMayChangeTheList()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b"})));
    f.model.updateCurrentStatus("a", 4, false);
    // The session closing sets the device's status back and may drop it, while the
    // model is still at work on the removal.
    connect(&f.model, &DevicesListModel::sigClosingSession, &f.model, [&](const QString& token) {
        f.model.updateCurrentStatus(token, 0, false);
        f.model.removeDevice(token);
    });
    QSignalSpy updated(&f.model, &DevicesListModel::sigDataUpdated);
    // Removing a triggers the receiver above, which resets a and removes it itself. The list must
    // still end with b alone, and the change list must report a once, with its login.
    f.model.updateListData(response({}, {"a"}));
    QCOMPARE(rows(f.model), QStringList{"b=Device b"});
    const ChangedDeviceInfoList changes = *updated.first().first().value<ChangedDeviceInfoListPtr>();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().loginOnXmpp, QStringLiteral("a@acme.example.test"));
    checkProxy(f);
}

void TestDevicesListModel::immediateStatusMovesToTop()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b", "c"})));
    // Through the proxy, c with status 2 moves to source row 0, and the proxy shows it first as
    // the only online device.
    f.proxy.updateCurrentStatus("c", 2);

    QCOMPARE(tokens(f.model), (QStringList{"c", "a", "b"}));
    QCOMPARE(f.model.index(0).data(DevicesListModel::CurrentStatusRole).toInt(), 2);
    QCOMPARE(tokens(f.proxy).first(), QStringLiteral("c"));
    checkProxy(f);

    // An unknown token changes nothing.
    f.model.updateCurrentStatus("zz", 2, false);
    QCOMPARE(tokens(f.model), (QStringList{"c", "a", "b"}));
}

void TestDevicesListModel::statusBatchMovesInItsOrder()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b", "c", "d"})));

    // b and d move to the top in batch order. a already has status 0 and c is not named, so both
    // keep their order behind them, and zz is ignored.
    f.model.slUpdateDeviceCurrentStatus({{"b", 2}, {"d", 1}, {"a", 0}, {"zz", 2}});

    QCOMPARE(tokens(f.model), (QStringList{"b", "d", "a", "c"}));
    QCOMPARE(f.model.device("b").currentStatus, 2);
    QCOMPARE(f.model.device("d").currentStatus, 1);
    checkProxy(f);

    // Nothing differs: nothing moves.
    QSignalSpy moved(&f.model, &QAbstractItemModel::rowsRemoved);
    // c is already 0 and b already 2, so no row is removed or moved.
    f.model.slUpdateDeviceCurrentStatus({{"c", 0}, {"b", 2}});
    QCOMPARE(tokens(f.model), (QStringList{"b", "d", "a", "c"}));
    QCOMPARE(moved.count(), 0);
}

void TestDevicesListModel::moves_data()
{
    QTest::addColumn<int>("count");
    // Batches up to MOVE_RUNS_LIMIT are checked to move row by row; the larger counts check the
    // other path, where persistent indexes follow their rows.
    const int limit = int(DevicesListModel::MOVE_RUNS_LIMIT);
    QTest::addRow("one device") << 1;
    QTest::addRow("as many as move row by row") << limit;
    QTest::addRow("one more") << limit + 1;
    QTest::addRow("many") << 150;
}

void TestDevicesListModel::moves()
{
    Fixture f;
    QStringList all;
    // 500 zero-padded tokens, t000 to t499, whose fixture names sort in list order.
    for (int i = 0; i < 500; ++i)
        all.append(QString::asprintf("t%03d", i));
    f.model.setListData(response(named(all)));
    QFETCH(int, count);
    // Every third device, from the bottom up, so that no two are neighbours.
    DevicesListModel::ScopeOfDevciesStatus batch;
    QStringList moved;
    // Picks t499, t496, t493 and so on, count devices in all, each set to status 2.
    for (int i = 0; i < count; ++i) {
        moved.append(all[all.size() - 1 - 3 * i]);
        batch.append({moved.last(), 2});
    }
    // t498 is never picked, since every pick is 499 minus a multiple of 3, so it stays offline.
    const QString stays = all[all.size() - 2];
    const QPersistentModelIndex sourceMoved(f.model.index(all.indexOf(moved.first())));
    const QPersistentModelIndex sourceStays(f.model.index(all.indexOf(stays)));
    // Before the batch all devices are offline and their names follow token order, so a device's
    // proxy row equals its list position.
    const QPersistentModelIndex proxyStays(f.proxy.index(all.indexOf(stays), 0));
    QCOMPARE(proxyStays.data(DevicesListModel::MdmTokenRole).toString(), stays);
    int resets = 0;
    // Counts full resets: a modelReset, or a layoutChanged without a hint.
    connect(&f.proxy, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
    connect(&f.proxy, &QAbstractItemModel::layoutChanged, this,
            [&](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                resets += hint == QAbstractItemModel::NoLayoutChangeHint;
            });

    f.model.slUpdateDeviceCurrentStatus(batch);

    // The moved devices lead the source in batch order.
    QCOMPARE(tokens(f.model).mid(0, count), moved);
    QCOMPARE(f.model.rowCount(), 500);
    QCOMPARE(sourceStays.data(DevicesListModel::MdmTokenRole).toString(), stays);
    QCOMPARE(proxyStays.data(DevicesListModel::MdmTokenRole).toString(), stays);
    // t499 is always moved online, so t498 has the last name among the offline devices and ends on
    // the proxy's last row.
    QCOMPARE(proxyStays.row(), 499); // now the last offline device
    if (count <= int(DevicesListModel::MOVE_RUNS_LIMIT)) {
        // Views above the proxy keep their place: the proxy removes and inserts rows.
        QCOMPARE(resets, 0);
        // Within the limit, the first moved device's persistent source index does not follow it to
        // the top.
        QVERIFY(!sourceMoved.isValid());
    } else {
        // Past the limit, the persistent index follows the first moved device to row 0.
        QCOMPARE(sourceMoved.row(), 0);
        QCOMPARE(sourceMoved.data(DevicesListModel::MdmTokenRole).toString(), moved.first());
    }
    checkProxy(f);
}

void TestDevicesListModel::updateDeviceInfoImmediately_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("added");

    // given lists tokens of records with status 2 sent in one batch; rows is the expected source
    // order; added is the number of new rows.
    QTest::addRow("known device to the top") << QStringList{"c"} << QStringList{"c", "a", "b", "c2"} << 0;
    QTest::addRow("already on top") << QStringList{"a"} << QStringList{"a", "b", "c", "c2"} << 0;
    QTest::addRow("unknown device added on top")
        << QStringList{"x"} << QStringList{"x", "a", "b", "c", "c2"} << 1;
    QTest::addRow("mixed, in the given order")
        << QStringList{"c", "x", "a", "y"} << QStringList{"c", "x", "a", "y", "b", "c2"} << 2;
    // A repeated token still gives one row, placed by its first occurrence.
    QTest::addRow("duplicates: one row")
        << QStringList{"b", "x", "b"} << QStringList{"b", "x", "a", "c", "c2"} << 1;
    // An empty token is skipped and the rest are applied.
    QTest::addRow("tokenless skipped") << QStringList{"", "c2"} << QStringList{"c2", "a", "b", "c"} << 0;
}

void TestDevicesListModel::updateDeviceInfoImmediately()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b", "c", "c2"})));
    QFETCH(QStringList, given);
    DevicesListModel::ScopeOfDevciesInfo devices;
    for (const QString& token : given) {
        DeviceInfo device;
        device.id = 5;
        device.mdmToken = token;
        device.name = "New " + token;
        device.currentStatus = 2;
        devices.append(device);
    }
    f.model.slUpdateDeviceInfoImmediately(devices);
    QTEST(tokens(f.model), "rows");
    QTEST(f.model.rowCount() - 4, "added");
    // The last given record's name must be stored, unless its token is empty.
    if (!given.last().isEmpty())
        QCOMPARE(f.model.device(given.last()).name, "New " + given.last());
    checkProxy(f);
}

void TestDevicesListModel::updateDeviceInfoKeepsLiveState()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b"})));
    f.model.updateCurrentStatus("b", 4, false);
    f.model.updateCurrentStatus("a", 2, false);
    // Although the first argument names no loaded device, the token in the JSON selects b. b moves
    // to the top, takes the new name and keeps status 4.
    f.model.updateDeviceInfo("ignored", devicefixtures::text(devicefixtures::toJson({"b", "Renamed b"})));
    QCOMPARE(rows(f.model), (QStringList{"b=Renamed b", "a=Device a"}));
    QCOMPARE(f.model.device("b").currentStatus, 4);
    checkProxy(f);
}

void TestDevicesListModel::persistentIndexesFollowTheirDevices()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b", "c", "d", "e"})));
    const QPersistentModelIndex sourceB(f.model.index(1));
    const QPersistentModelIndex proxyC(f.proxy.index(2, 0));
    QCOMPARE(proxyC.data(DevicesListModel::MdmTokenRole).toString(), QStringLiteral("c"));

    // d and e go online and move to the top, so b shifts from source row 1 to row 3 and its
    // persistent index follows.
    f.model.slUpdateDeviceCurrentStatus({{"d", 2}, {"e", 1}});
    QCOMPARE(sourceB.row(), 3);
    QCOMPARE(sourceB.data(DevicesListModel::MdmTokenRole).toString(), QStringLiteral("b"));
    QCOMPARE(proxyC.data(DevicesListModel::MdmTokenRole).toString(), QStringLiteral("c"));
    QCOMPARE(proxyC.row(), 4); // behind the online d and e, and a and b

    // After removing a, and a partial update that adds f and removes e, both indexes still point
    // at their devices; only removing c itself invalidates the proxy index.
    f.model.removeDevice("a");
    f.model.updateListData(response(named({"f"}), {"e"}));
    QCOMPARE(sourceB.data(DevicesListModel::MdmTokenRole).toString(), QStringLiteral("b"));
    QCOMPARE(proxyC.data(DevicesListModel::MdmTokenRole).toString(), QStringLiteral("c"));
    f.model.removeDevice("c");
    QVERIFY(!proxyC.isValid());
    checkProxy(f);
}

// Changes of what orders the list: name, company name, id, or new devices,
// after a load long enough that the list orders itself by kept ranks.
void TestDevicesListModel::orderFollowsChangesOfALongList_data()
{
    QTest::addColumn<Operation>("operation");
    // Builds a record for an existing zero-padded token with a new name.
    const auto renamed = [](int i, const QString& name) {
        Device device(QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')), name);
        return device;
    };
    // Aardvark sorts before every Device name.
    QTest::addRow("renamed to the front") << Operation([=](DevicesListModel& m) {
        m.updateDeviceInfo({}, devicefixtures::text(devicefixtures::toJson(renamed(50, "Aardvark"))));
    });
    // t007 keeps the name Twin given in the test body but changes company, so only the company
    // tie-break can move it among the three Twins.
    QTest::addRow("company renamed, same device name") << Operation([=](DevicesListModel& m) {
        Device device = renamed(7, "Twin");
        device.companyName = "Zeta";
        m.updateDeviceInfo({}, devicefixtures::text(devicefixtures::toJson(device)));
    });
    // t003 keeps its name and company but its id becomes 0, so only the id tie-break can reorder
    // it.
    QTest::addRow("id changed, same name and company") << Operation([=](DevicesListModel& m) {
        Device device = renamed(3, "Twin");
        device.id = 0;
        m.updateDeviceInfo({}, devicefixtures::text(devicefixtures::toJson(device)));
    });
    // Device t040x sorts right after Device t040.
    QTest::addRow("new device in the middle") << Operation([=](DevicesListModel& m) {
        m.addDevice(devicefixtures::text(devicefixtures::toJson(Device("new", "Device t040x"))));
    });
    // Forty even tokens get names from Zz 99 down to Zz 60. This reverses their order among
    // themselves and sends them past every Device name.
    QTest::addRow("many renamed at once") << Operation([=](DevicesListModel& m) {
        QVector<Device> devices;
        for (int i = 0; i < 40; ++i)
            devices.append(renamed(i * 2, QStringLiteral("Zz %1").arg(99 - i)));
        m.updateListData(response(devices));
    });
    // A new list keeps the entries of the devices it names again.
    const auto listName = [](int i) {
        return QStringLiteral("Device t%1").arg(i, 3, 10, QLatin1Char('0'));
    };
    QTest::addRow("list reloaded: kept, renamed, gone and new") << Operation([=](DevicesListModel& m) {
        QVector<Device> devices;
        // Even tokens are kept, with every sixth renamed to an Aa name; odd tokens vanish; twenty
        // new tokens get names that fall between kept ones.
        for (int i = 0; i < 100; i += 2)
            devices.append(renamed(i, i % 6 == 0 ? QStringLiteral("Aa %1").arg(200 - i) : listName(i)));
        for (int i = 0; i < 20; ++i)
            devices.append(Device(QStringLiteral("n%1").arg(i), listName(i * 5) + QLatin1Char('x')));
        m.setListData(response(devices));
    });
    // A short list of ten comes first, then all hundred with their names reversed, so the second
    // load must reorder almost everything.
    QTest::addRow("list reloaded twice, the first time short") << Operation([=](DevicesListModel& m) {
        QVector<Device> few;
        for (int i = 90; i < 100; ++i)
            few.append(renamed(i, QStringLiteral("Ab %1").arg(i)));
        m.setListData(response(few));
        QVector<Device> all;
        for (int i = 0; i < 100; ++i)
            all.append(renamed(i, listName(99 - i)));
        m.setListData(response(all));
    });
}

void TestDevicesListModel::orderFollowsChangesOfALongList()
{
    Fixture f;
    QVector<Device> devices;
    for (int i = 0; i < 100; ++i)
        devices.append({QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')),
                        QStringLiteral("Device t%1").arg(i, 3, 10, QLatin1Char('0'))});
    // Same names: the company, then the id decide.
    devices[3].name = devices[5].name = devices[7].name = "Twin";
    // Gives t003 its own id so the Twins can be told apart by id.
    devices[3].id = 4;
    f.model.setListData(response(devices));
    // Two devices go online so the online-first rule is part of the expected order.
    f.model.slUpdateDeviceCurrentStatus({{"t010", 2}, {"t090", 2}});
    QFETCH(Operation, operation);
    operation(f.model);

    // The expected proxy order is rebuilt from the model's own role values: online first, then
    // case-folded display name, company name, id and finally token.
    QStringList expected = tokens(f.model);
    // Looks up the token's row again on each call, so values are read after the operation has
    // reordered the model.
    const auto field = [&f](const QString& token, int role) {
        const QStringList all = tokens(f.model);
        return f.model.index(all.indexOf(token)).data(role);
    };
    std::sort(expected.begin(), expected.end(), [&field](const QString& l, const QString& r) {
        const bool lOnline = field(l, DevicesListModel::CurrentStatusRole).toInt() != 0;
        const bool rOnline = field(r, DevicesListModel::CurrentStatusRole).toInt() != 0;
        if (lOnline != rOnline)
            return lOnline;
        const QString lName = field(l, DevicesListModel::DisplayNameRole).toString().toCaseFolded();
        const QString rName = field(r, DevicesListModel::DisplayNameRole).toString().toCaseFolded();
        if (lName != rName)
            return lName < rName;
        const QString lCompany = field(l, DevicesListModel::CompanyNameRole).toString();
        const QString rCompany = field(r, DevicesListModel::CompanyNameRole).toString();
        if (lCompany != rCompany)
            return lCompany < rCompany;
        const int lId = field(l, DevicesListModel::IdRole).toInt();
        const int rId = field(r, DevicesListModel::IdRole).toInt();
        return lId != rId ? lId < rId : l < r;
    });
    QCOMPARE(tokens(f.proxy), expected);
}

void TestDevicesListModel::deferredNotifications_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    // inserted, removed and insertedOrRemoved count the proxy's deferred signals after one turn of
    // the event loop.
    QTest::addColumn<int>("insertedOrRemoved");

    // Two removals in one turn give a single removed signal.
    QTest::addRow("two removals") << Operation([](DevicesListModel& m) {
        m.removeDevice("a");
        m.removeDevice("b");
    }) << 0 << 1 << 1;
    // Two insertions and a removal in one turn give one signal of each kind and one combined
    // signal.
    QTest::addRow("an insertion and a removal") << Operation([](DevicesListModel& m) {
        m.addDevice(devicefixtures::text(devicefixtures::toJson({"x", "X"})));
        m.removeDevice("a");
        m.addDevice(devicefixtures::text(devicefixtures::toJson({"y", "Y"})));
    }) << 1 << 1 << 1;
    // Two reloads in one turn are expected to announce one insertion and no removal.
    QTest::addRow("two lists") << Operation([](DevicesListModel& m) {
        m.setListData(response(named({"a"})));
        m.setListData(response(named({"a", "b"})));
    }) << 1 << 0 << 1;
    QTest::addRow("partial refresh adding and removing") << Operation([](DevicesListModel& m) {
        m.updateListData(response(named({"x"}), {"a", "b"}));
    }) << 1 << 1 << 1;
    // An unknown token and a status change announce nothing.
    QTest::addRow("unknown removal") << Operation([](DevicesListModel& m) { m.removeDevice("zz"); }) << 0 << 0
                                     << 0;
    QTest::addRow("status change") << Operation([](DevicesListModel& m) {
        m.updateCurrentStatus("c", 2, false);
    }) << 0 << 0 << 0;
}

void TestDevicesListModel::deferredNotifications()
{
    Fixture f;
    f.model.setListData(response(named({"a", "b", "c"})));
    // Delivers the initial load's notifications so the spies see only the operation's.
    QCoreApplication::processEvents();
    QSignalSpy inserted(&f.proxy, &FilterProxyModel::sigDevicesWereInserted);
    QSignalSpy removed(&f.proxy, &FilterProxyModel::sigDevicesWereRemoved);
    QSignalSpy insertedOrRemoved(&f.proxy, &FilterProxyModel::sigDevicesWereInsertedOrRemoved);
    QFETCH(Operation, operation);

    operation(f.model);
    // Nothing is announced before the event loop runs; the signals arrive on a later turn.
    QCOMPARE(insertedOrRemoved.count(), 0);
    QCoreApplication::processEvents();
    QTEST(inserted.count(), "inserted");
    QTEST(removed.count(), "removed");
    QTEST(insertedOrRemoved.count(), "insertedOrRemoved");
    checkProxy(f);

    // The marks are cleared: a later turn is announced again.
    inserted.clear();
    insertedOrRemoved.clear();
    // The extra device is added after the spies were cleared, so it must be announced again.
    f.model.addDevice(devicefixtures::text(devicefixtures::toJson({"z", "Z"})));
    QCoreApplication::processEvents();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(insertedOrRemoved.count(), 1);
}

void TestDevicesListModel::deferredNotificationAfterDestruction()
{
    // A model without the fixture removes a device and is destroyed before events are processed.
    // There are no checks: the test passes if processEvents returns once the model is gone.
    auto model = std::make_unique<DevicesListModel>();
    model->setListData(response(named({"a", "b"})));
    model->removeDevice("a");
    model.reset();
    QCoreApplication::processEvents();
}

void TestDevicesListModel::readJsonObject_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    // text is the input, logged is the warning expected once (empty for none), and members is the
    // size of the returned object.
    QTest::addColumn<int>("members");

    QTest::addRow("object") << R"({"data":[],"x":1})" << QString() << 2;
    QTest::addRow("empty text") << ""
                                << "Invalid JSON...\n"
                                << 0;
    QTest::addRow("not JSON") << "data=1"
                              << "Invalid JSON...\n"
                              << 0;
    QTest::addRow("cut short") << R"({"data":[{"id":1)"
                               << "Invalid JSON...\n"
                               << 0;
    QTest::addRow("trailing garbage") << R"({"data":[]} x)"
                                      << "Invalid JSON...\n"
                                      << 0;
    QTest::addRow("array") << "[1,2]"
                           << "Document is not an object" << 0;
    // 100000 opening brackets are rejected as invalid JSON.
    QTest::addRow("nested past any limit") << QString(100000, '[') << "Invalid JSON...\n" << 0;
    // A lone surrogate escape is accepted: one member, no warning.
    QTest::addRow("lone surrogate escape") << R"({"name":"\udc00"})" << QString() << 1;
    // The nine characters include a NUL after the object, which makes the whole text invalid.
    QTest::addRow("NUL character") << QString::fromUtf8("{\"a\":1}\0x", 9) << "Invalid JSON...\n" << 0;
}

void TestDevicesListModel::readJsonObject()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    LogCapture log;
    // Called without any model; failures return an empty object, so members is 0 for every
    // rejected row.
    QTEST(DevicesListModel::readJsonObject(text).size(), "members");
    // Rows with no expected message require a zero count for an empty pattern; the others require
    // the expected warning exactly once.
    if (logged.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, QString()), 0);
    else
        QCOMPARE(log.count(QtWarningMsg, logged), 1);
}

void TestDevicesListModel::hostileLists_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("rows");

    // data as an object instead of a list gives no rows.
    QTest::addRow("data not a list") << R"({"data":{"mdm_token":"a"}})" << QStringList();
    // Only the object element b is used; scalars, null and nested arrays are skipped, and b has no
    // name, so it shows as {name}.
    QTest::addRow("elements not objects")
        << R"({"data":[1,"a",null,[{"mdm_token":"a"}],{"mdm_token":"b"}]})" << QStringList{"b={name}"};
    // Tokens that are not strings count as missing.
    QTest::addRow("token not a text") << R"({"data":[{"mdm_token":7},{"mdm_token":["a"]}]})" << QStringList();
    // A name of 1 << 20 characters passes through unchanged.
    QTest::addRow("a long name")
        << QString(R"({"data":[{"mdm_token":"a","name":"%1"}]})").arg(QString(1 << 20, 'n'))
        << QStringList{"a=" + QString(1 << 20, 'n')};
    // A thousand copies of one device collapse into one row.
    QTest::addRow("a thousand copies of one device")
        << response(QVector<Device>(1000, {"a", "A"})) << QStringList{"a=A"};
}

void TestDevicesListModel::hostileLists()
{
    Fixture f;
    // Starts with x so the hostile text must replace it; x is gone from every expected row list.
    f.model.setListData(response(named({"x"})));
    QFETCH(QString, json);
    f.model.setListData(json);
    QTEST(rows(f.model), "rows");
    checkProxy(f);
    // updateListData gets the same text and must leave the same rows that setListData produced.
    f.model.updateListData(json);
    QTEST(rows(f.model), "rows");
    checkProxy(f);
}

void TestDevicesListModel::get()
{
    Fixture f;
    f.model.setListData(FULL);
    // get returns the row's role values keyed by role name.
    const QVariantMap values = f.model.get(0);
    QCOMPARE(values.size(), 23);
    QCOMPARE(values.value("display_name"), QVariant("Front desk"));
    QCOMPARE(values.value("company_id"), QVariant(7));
    QCOMPARE(values.value("current_status"), QVariant(0));
    // A row past the end still returns all 23 keys, each with an invalid value.
    const QVariantMap outside = f.model.get(1);
    QCOMPARE(outside.size(), 23);
    QVERIFY(!outside.value("mdm_token").isValid());
}

KESTRANE_TEST_MAIN(TestDevicesListModel)
#include "tst_deviceslistmodel.moc"
