/*
 * Tests DeviceInfo, the parsed form of one portal device object. It covers the defaults of a bare
 * device, how fromJson reads a full object and how it copes with missing, null and mistyped
 * fields, and how os_type is taken from numbers or numeric text. It also covers the display-name
 * fallback, which fields operator== compares, and how keepLiveStateOf carries live state from a
 * stored device into a freshly parsed one. Each data-driven slot pairs a _data method that fills
 * QTest rows with a method that reads them through QFETCH and QTEST. The Change metatype lets a
 * row carry a lambda that edits a device.
 */
#include "assistant/models/deviceinfo.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>

#include <functional>

class TestDeviceInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void parseFull();
    void parseMissingAndMistyped_data();
    void parseMissingAndMistyped();
    void mistypedOsTypeLoggedOnce();
    void osType_data();
    void osType();
    void displayName_data();
    void displayName();
    void equality_data();
    void equality();
    void keepLiveState_data();
    void keepLiveState();
};

namespace {

using Change = std::function<void(DeviceInfo&)>;

// Every field fromJson reads is given a non-default value, so a field left unread shows up as a
// mismatch in parseFull; parseFull also compares the device's stored JSON text against this
// object.
const char* const FULL = R"({"id":12,"id_owner":34,"name":"ws-12","os_type":4,"mdm_token":"tok12",
    "lock_type":2,"takeover_enable":true,"is_support_new_qel_takeover":true,"friendly_name":"Front desk",
    "agent_version":"7.1.2","login_on_xmpp":"tok12@acme.example.test/windows",
    "owner":{"id":5,"username":"zoe","email":"zoe@acme.example.test"},
    "company":{"id":7,"name":"Acme","email":"it@acme.example.test","subdomain":"acme"}})";

DeviceInfo parse(const char* json)
{
    // A text that is not valid JSON yields a null document whose object() is empty, so fromJson
    // then sees {}.
    return DeviceInfo::fromJson(QJsonDocument::fromJson(json).object());
}

// Each call parses afresh, so equality can compare an edited copy against an untouched one.
DeviceInfo full()
{
    return parse(FULL);
}

} // namespace

// Registers the std::function type so that equality_data can put lambdas in a QTest column.
Q_DECLARE_METATYPE(Change)

void TestDeviceInfo::defaults()
{
    // A default-constructed device marks its ids with -1, whereas parsing an object that lacks
    // them gives 0 (see the empty-object row of parseMissingAndMistyped).
    const DeviceInfo device;
    QCOMPARE(device.id, -1);
    QCOMPARE(device.idOwner, -1);
    QCOMPARE(device.company.id, -1);
    QCOMPARE(device.owner.id, -1);
    QCOMPARE(device.currentStatus, 0);
    QVERIFY(device.mdmToken.isEmpty());
}

void TestDeviceInfo::parseFull()
{
    const DeviceInfo device = full();
    QCOMPARE(device.id, 12);
    QCOMPARE(device.idOwner, 34);
    QCOMPARE(device.name, QStringLiteral("ws-12"));
    QCOMPARE(device.osType, 4);
    QCOMPARE(device.mdmToken, QStringLiteral("tok12"));
    QCOMPARE(device.lockType, 2);
    QVERIFY(device.takeoverEnable);
    QVERIFY(device.isSupportNewQelTakeover);
    QCOMPARE(device.friendlyName, QStringLiteral("Front desk"));
    QCOMPARE(device.agentVersion, QStringLiteral("7.1.2"));
    QCOMPARE(device.loginOnXmpp, QStringLiteral("tok12@acme.example.test/windows"));
    QCOMPARE(device.owner.id, 5);
    QCOMPARE(device.owner.username, QStringLiteral("zoe"));
    QCOMPARE(device.owner.email, QStringLiteral("zoe@acme.example.test"));
    QCOMPARE(device.company.id, 7);
    QCOMPARE(device.company.name, QStringLiteral("Acme"));
    QCOMPARE(device.company.email, QStringLiteral("it@acme.example.test"));
    QCOMPARE(device.company.subdomain, QStringLiteral("acme"));
    // Status and presence are not part of the portal object, so parsing leaves them at 0.
    QCOMPARE(device.currentStatus, 0);
    QCOMPARE(device.presenceMark, 0);
    // The text is the object itself, whatever the key order.
    QCOMPARE(QJsonDocument::fromJson(device.deviceInfoJson().toUtf8()), QJsonDocument::fromJson(FULL));
    // The kept text is compact JSON on one line.
    QVERIFY(!device.deviceInfoJson().contains(QLatin1Char('\n')));
}

void TestDeviceInfo::parseMissingAndMistyped_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("companyId");
    QTest::addColumn<int>("ownerId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("takeoverEnable");

    // In every row an absent or mistyped field reads as 0, empty or false; it never fails the
    // parse and never keeps the -1 defaults.
    QTest::addRow("empty object: zeros, not the defaults")
        << QByteArray("{}") << 0 << 0 << 0 << QString() << false;
    // Ids given as numeric text are not converted; only os_type accepts text, as osType_data
    // shows.
    QTest::addRow("numbers as texts") << QByteArray(R"({"id":"12","company":{"id":"7"},"owner":{"id":"5"}})")
                                      << 0 << 0 << 0 << QString() << false;
    // 1.5 is not whole and 1e12 exceeds int, so both read as 0; -3 is a whole int and is kept.
    QTest::addRow("fractions and overflow")
        << QByteArray(R"({"id":1.5,"company":{"id":1e12},"owner":{"id":-3}})") << 0 << 0 << -3 << QString()
        << false;
    // A company or owner that is not an object reads as an empty part with id 0, while the
    // device's own id and name still parse.
    QTest::addRow("parts that are not objects")
        << QByteArray(R"({"id":9,"company":"Acme","owner":[1,2],"name":"pc"})") << 9 << 0 << 0
        << QStringLiteral("pc") << false;
    QTest::addRow("texts and booleans of other types")
        << QByteArray(R"({"name":42,"takeover_enable":"true"})") << 0 << 0 << 0 << QString() << false;
    QTest::addRow("null values") << QByteArray(R"({"id":null,"name":null,"takeover_enable":null})") << 0 << 0
                                 << 0 << QString() << false;
}

void TestDeviceInfo::parseMissingAndMistyped()
{
    QFETCH(QByteArray, json);
    const DeviceInfo device = parse(json.constData());
    QTEST(device.id, "id");
    QTEST(device.company.id, "companyId");
    QTEST(device.owner.id, "ownerId");
    QTEST(device.name, "name");
    QTEST(device.takeoverEnable, "takeoverEnable");
}

// First in this file to read a mistyped os_type: the line is logged once per process.
void TestDeviceInfo::mistypedOsTypeLoggedOnce()
{
    const testsupport::LogCapture log;
    // Fifty distinct mistyped values pass through fromJson, each giving osType 0.
    for (int i = 0; i < 50; ++i) {
        const QJsonObject device{{"id", i}, {"os_type", QStringLiteral("mac %1").arg(i)}};
        QCOMPARE(DeviceInfo::fromJson(device).osType, 0);
    }
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("os_type")), 1);
    // The single warning quotes the first value read, "mac 0", so no later value reaches the log.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("\"mac 0\"")), 1);
}

void TestDeviceInfo::osType_data()
{
    QTest::addColumn<QByteArray>("value"); // os_type as the page writes it
    QTest::addColumn<int>("osType");

    // os_type is taken from a whole number, or from text that is a whole number once trimmed, with
    // an optional sign. Anything else gives 0: for example " 3 " gives 3 and "4x" gives 0, while
    // 3.0 gives 3 but 3.5 gives 0.
    QTest::addRow("number") << QByteArray("4") << 4;
    QTest::addRow("whole number with a fraction part") << QByteArray("3.0") << 3;
    QTest::addRow("text") << QByteArray(R"("4")") << 4;
    QTest::addRow("text with spaces") << QByteArray(R"(" 3 ")") << 3;
    QTest::addRow("text with a sign") << QByteArray(R"("+4")") << 4;
    QTest::addRow("text that is no number") << QByteArray(R"("x")") << 0;
    QTest::addRow("text with a number first") << QByteArray(R"("4x")") << 0;
    QTest::addRow("empty text") << QByteArray(R"("")") << 0;
    QTest::addRow("fraction") << QByteArray("3.5") << 0;
    QTest::addRow("fraction as text") << QByteArray(R"("3.5")") << 0;
    // Both 1e12 and 4294967300 lie outside int range, whether written as a number or as text, so
    // both read as 0.
    QTest::addRow("too big") << QByteArray("1e12") << 0;
    QTest::addRow("too big as text") << QByteArray(R"("4294967300")") << 0;
    QTest::addRow("null") << QByteArray("null") << 0;
    QTest::addRow("boolean") << QByteArray("true") << 0;
    QTest::addRow("list") << QByteArray("[4]") << 0;
}

void TestDeviceInfo::osType()
{
    QFETCH(QByteArray, value);
    // The row's bytes are spliced in raw as the os_type literal; QVERIFY2 prints the whole text if
    // a row fails to form an object.
    const QByteArray json = R"({"id":3,"mdm_token":"tok3","os_type":)" + value + "}";
    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY2(document.isObject(), json.constData());
    const DeviceInfo device = DeviceInfo::fromJson(document.object());
    QTEST(device.osType, "osType");
    // The rest of the device is read as ever.
    QCOMPARE(device.id, 3);
    QCOMPARE(device.mdmToken, QStringLiteral("tok3"));
}

void TestDeviceInfo::displayName_data()
{
    QTest::addColumn<QString>("friendlyName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("displayName");

    // A non-empty friendly name wins, then the name; when both are empty, displayName returns the
    // literal text "{name}".
    QTest::addRow("friendly name first") << "Front desk"
                                         << "ws-12"
                                         << "Front desk";
    QTest::addRow("name without friendly name") << ""
                                                << "ws-12"
                                                << "ws-12";
    QTest::addRow("neither") << ""
                             << ""
                             << "{name}";
    QTest::addRow("friendly name alone") << "Front desk"
                                         << ""
                                         << "Front desk";
}

void TestDeviceInfo::displayName()
{
    DeviceInfo device;
    QFETCH(QString, friendlyName);
    QFETCH(QString, name);
    device.friendlyName = friendlyName;
    device.name = name;
    QTEST(device.displayName(), "displayName");
}

void TestDeviceInfo::equality_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("equal");

    // Each portal field, including every owner and company part, takes part in ==, so changing any
    // one of them makes the devices unequal.
    QTest::addRow("id") << Change([](DeviceInfo& d) { d.id = 13; }) << false;
    QTest::addRow("token") << Change([](DeviceInfo& d) { d.mdmToken = "tok13"; }) << false;
    QTest::addRow("owner id") << Change([](DeviceInfo& d) { d.idOwner = 35; }) << false;
    QTest::addRow("name") << Change([](DeviceInfo& d) { d.name = "ws-13"; }) << false;
    QTest::addRow("friendly name") << Change([](DeviceInfo& d) { d.friendlyName = "Back desk"; }) << false;
    QTest::addRow("xmpp login") << Change([](DeviceInfo& d) { d.loginOnXmpp = "x@acme.example.test"; })
                                << false;
    QTest::addRow("os type") << Change([](DeviceInfo& d) { d.osType = 3; }) << false;
    QTest::addRow("lock type") << Change([](DeviceInfo& d) { d.lockType = 0; }) << false;
    QTest::addRow("takeover") << Change([](DeviceInfo& d) { d.takeoverEnable = false; }) << false;
    QTest::addRow("newer viewer") << Change([](DeviceInfo& d) { d.isSupportNewQelTakeover = false; })
                                  << false;
    QTest::addRow("agent version") << Change([](DeviceInfo& d) { d.agentVersion = "7.1.3"; }) << false;
    QTest::addRow("owner part id") << Change([](DeviceInfo& d) { d.owner.id = 6; }) << false;
    QTest::addRow("owner username") << Change([](DeviceInfo& d) { d.owner.username = "ann"; }) << false;
    QTest::addRow("owner email") << Change([](DeviceInfo& d) { d.owner.email = "a@b.test"; }) << false;
    QTest::addRow("company id") << Change([](DeviceInfo& d) { d.company.id = 8; }) << false;
    QTest::addRow("company name") << Change([](DeviceInfo& d) { d.company.name = "Acme B"; }) << false;
    QTest::addRow("company email") << Change([](DeviceInfo& d) { d.company.email = "a@b.test"; }) << false;
    QTest::addRow("company subdomain")
        << Change([](DeviceInfo& d) { d.company.subdomain = "acmeb"; }) << false;

    // Status, presence, the online flag, the rmm host, the viewer version and the kept JSON text
    // are all left out of ==, so two devices with the same portal fields compare equal whatever
    // their live state or source text.
    QTest::addRow("live status ignored") << Change([](DeviceInfo& d) { d.currentStatus = 4; }) << true;
    QTest::addRow("presence ignored") << Change([](DeviceInfo& d) { d.presenceMark = 2; }) << true;
    QTest::addRow("online flag ignored") << Change([](DeviceInfo& d) { d.isOnline = true; }) << true;
    QTest::addRow("rmm host ignored") << Change([](DeviceInfo& d) { d.rmmHost = "h"; }) << true;
    QTest::addRow("viewer version ignored") << Change([](DeviceInfo& d) { d.fennVersion = "2"; }) << true;
    QTest::addRow("json text ignored") << Change([](DeviceInfo& d) {
                                           d.objectSource.clear();
                                           d.objectLength = 0;
                                       }) << true;
}

void TestDeviceInfo::equality()
{
    QFETCH(Change, change);
    QFETCH(bool, equal);
    DeviceInfo changed = full();
    change(changed);
    // Comparing both ways round and with != checks that == is symmetric and that != agrees with
    // it.
    QCOMPARE(changed == full(), equal);
    QCOMPARE(full() == changed, equal);
    QCOMPARE(changed != full(), !equal);
}

void TestDeviceInfo::keepLiveState_data()
{
    QTest::addColumn<QString>("newLogin");
    QTest::addColumn<int>("presenceMark");

    // Presence follows the XMPP address: it is kept when loginOnXmpp matches the stored one and
    // reset to 0 when it differs.
    QTest::addRow("same xmpp address keeps the presence") << "tok12@acme.example.test/windows" << 2;
    QTest::addRow("new xmpp address drops the presence") << "tok12@other.example.test/windows" << 0;
}

void TestDeviceInfo::keepLiveState()
{
    // stored carries live state that parsing never sets; incoming is the fresh portal copy, with a
    // new name.
    DeviceInfo stored = full();
    stored.currentStatus = 4;
    stored.presenceMark = 2;
    stored.isOnline = true;
    stored.rmmHost = "rmm.example.test";
    stored.fennVersion = "3.2";

    DeviceInfo incoming = full();
    incoming.name = "renamed";
    QFETCH(QString, newLogin);
    incoming.loginOnXmpp = newLogin;
    // keepLiveStateOf copies the live fields from stored onto incoming and leaves incoming's
    // portal fields, such as the new name, as they are.
    incoming.keepLiveStateOf(stored);

    QCOMPARE(incoming.currentStatus, 4);
    QTEST(incoming.presenceMark, "presenceMark");
    QVERIFY(incoming.isOnline);
    QCOMPARE(incoming.rmmHost, QStringLiteral("rmm.example.test"));
    QCOMPARE(incoming.fennVersion, QStringLiteral("3.2"));
    QCOMPARE(incoming.name, QStringLiteral("renamed"));
}

KESTRANE_TEST_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
