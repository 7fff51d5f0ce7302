/*
 * Checks DevicePage::read, the one-pass reader, against readWithQt, which builds a page through
 * QJsonDocument and DeviceInfo::fromJson. sameAsQt feeds texts that stress escapes, surrogates,
 * repeated keys, unusual numbers, mistyped fields, byte order marks and layout. A row passes only
 * if both readers give the same info list and, device by device, the same == result, JSON text,
 * status, presence and display name. hostile feeds broken or overly deep texts and requires read
 * to return no page at all.
 */
#include "assistant/models/devicepage.h"
#include "tests/support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The one-pass page reader against Qt's parser, which the list read every
// page with before and still reads the texts outside the strict grammar with:
// a page must give the same devices, fields, object texts and tokens either
// way.
class TestDevicePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsQt_data();
    void sameAsQt();
    void hostile_data();
    void hostile();
};

namespace {

DevicePage readWithQt(const QString& text)
{
    // An unreadable text yields an empty object here, so the page comes out with no devices and no
    // info.
    const QJsonObject response = QJsonDocument::fromJson(text.toUtf8()).object();
    DevicePage page;
    // An element that is not an object becomes an empty object through toObject(), so it still
    // counts as a default-parsed device.
    for (const QJsonValue& value : response.value(QLatin1String("data")).toArray())
        page.devices.append(DeviceInfo::fromJson(value.toObject()));
    for (const QJsonValue& value : response.value(QLatin1String("info")).toArray()) {
        // Only string entries of info are kept; numbers, nulls, objects and lists are dropped.
        if (value.isString())
            page.info.append(value.toString());
    }
    return page;
}

QString page(const QString& devices)
{
    // Wraps device objects in a data list next to a pagination object; for example, page("{}")
    // gives {"data":[{}],"pagination":{"itemCount":1}}.
    return QStringLiteral(R"({"data":[%1],"pagination":{"itemCount":1}})").arg(devices);
}

} // namespace

// Repeated keys replace scalars only: Qt 5.15 leaks an array or object that a
// repeated key replaces (the fuzz target covers those, with the leak
// suppressed).
void TestDevicePage::sameAsQt_data()
{
    QTest::addColumn<QString>("text");

    QTest::addRow("full devices") << page(
        R"({"id":11,"id_owner":5,"name":"Front desk","os_type":1,"mdm_token":"tok-a","lock_type":2,)"
        R"("takeover_enable":true,"is_support_new_qel_takeover":true,"friendly_name":"Desk",)"
        R"("agent_version":"7.1","login_on_xmpp":"a@acme.test","owner":{"id":5,"username":"jo",)"
        R"("email":"jo@acme.test"},"company":{"id":3,"name":"Acme","email":"it@acme.test",)"
        R"("subdomain":"acme"},"extra":{"a":[1,{"b":null}],"c":-0.5}},)"
        R"({"id":12,"mdm_token":"tok-b","os_type":4})");
    // With mixed entries in info, only "a" and "b" must come back, in that order.
    QTest::addRow("info tokens") << R"({"data":[{"mdm_token":"x"}],"info":["a",1,null,"b",{"c":"d"},["e"]]})";
    QTest::addRow("escapes") << page(
        R"({"name":"a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00","mdm_token":"t\u0000k","friendly_name":"\u0041"})");
    QTest::addRow("raw text beyond ASCII") << page(QStringLiteral("{\"name\":\"Bürö 名前 😀\",\"mdm_token\":\"ü\"}"));
    QTest::addRow("escaped keys") << page(R"({"mdm\u005ftoken":"t","\u006eame":"n","owner":{"\u0069d":4}})");
    // Unpaired surrogates, whether escaped or raw, must come out exactly as Qt makes them.
    QTest::addRow("lone escaped surrogates") << page(R"({"name":"\ud800","friendly_name":"a\udc00b"})");
    QTest::addRow("lone raw surrogate") << page(QStringLiteral("{\"name\":\"a") + QChar(0xd800) +
                                                QStringLiteral("b\",\"mdm_token\":\"t\"}"));
    QTest::addRow("repeated scalar keys")
        << page(R"({"id":1,"name":"a","id":2,"name":"b","owner":{"id":3,"id":4},"takeover_enable":false,)"
                R"("takeover_enable":true})");
    // Each value is a whole number within int range written in another form, for example 1e2 for
    // 100 and 1E+1 for 10, and must be read as Qt reads it.
    QTest::addRow("whole numbers written otherwise")
        << page(R"({"id":1e2},{"id":-0},{"id":4.0},{"id":2147483647},{"id":-2147483648},{"id_owner":1E+1})");
    // Each value is either not whole or outside int: 2147483648 is one past the int maximum, and
    // -2147483649 is one below the minimum.
    QTest::addRow("numbers that are not ints")
        << page(R"({"id":1.5},{"id":2147483648},{"id":-2147483649},{"id":1e300},{"lock_type":0.1})");
    QTest::addRow("fields of other types")
        << page(R"({"id":"5","name":5,"mdm_token":null,"takeover_enable":1,"is_support_new_qel_takeover":"true",)"
                R"("lock_type":true,"owner":"x","company":[1],"friendly_name":{},"agent_version":[]},)"
                R"({"owner":null,"company":{"id":"3","name":false}})");
    QTest::addRow("os types") << page(
        R"({"os_type":"4"},{"os_type":" 4 "},{"os_type":4.0},{"os_type":4.5},{"os_type":{"a":1}},)"
        R"({"os_type":null},{},{"os_type":"x"},{"os_type":1e10},{"os_type":true},{"os_type":"-3"})");
    // Qt's reading counts non-object elements as devices, so the one-pass reader must produce the
    // same count, seven here.
    QTest::addRow("elements that are not objects") << page(R"(1,"x",null,true,[],[{"id":1}],{"id":2})");
    QTest::addRow("empty objects") << page(R"({},{})");
    // Only the top-level data key is the device list; data keys inside other objects, or inside a
    // device, are ordinary fields.
    QTest::addRow("nested data is not the list")
        << R"({"x":{"data":[{"id":9}]},"data":[{"id":1,"data":[{"id":2}]}],"y":[{"data":[{"id":3}]}]})";
    QTest::addRow("no data") << R"({"pagination":{"itemCount":0},"info":["a"]})";
    QTest::addRow("data not a list") << R"({"data":{"0":{"id":1}},"info":"a"})";
    QTest::addRow("spaces everywhere")
        << " \r\n{ \"data\" : [ { \"id\" : 1 , \"owner\" : { \"id\" : 2 } } , { } ] , \"info\" : [ \"a\" ] }\t";
    QTest::addRow("byte order mark") << QChar(0xfeff) + page(R"({"id":1,"mdm_token":"t"})");
    // Qt reads a string without escapes as UTF-8, which drops one mark at its
    // start: a string with an escape, or an escaped mark, keeps it.
    const QString mark(QChar(0xfeff));
    QTest::addRow("marks starting strings") << page(
        QStringLiteral(R"({"name":"%1Desk","friendly_name":"%1%1Two","mdm_token":"%1",)"
                       R"("agent_version":"%1\n","login_on_xmpp":"\ufeffa","owner":{"username":"%1%2"}},)"
                       R"({"mdm_token":"t","company":{"name":"a%1","email":"%1"},"id":1})")
            .arg(mark, QChar(0xd800)));
    QTest::addRow("marks starting tokens")
        << QStringLiteral(R"({"data":[{"mdm_token":"x"}],"info":["%1a","\ufeffb","%1%1c","%1"]})").arg(mark);
    // A key is another matter: Qt looks keys up with the mark and names and
    // orders them by their UTF-8, mark and all, but writes them without it.
    QTest::addRow("marks starting keys") << page(
        QStringLiteral(R"({"%1name":"n","%1mdm_token":"t","owner":{"%1id":4},"%1%1id":5,"\ufeffname":6},)"
                       R"({"%1company":{"%1name":"Acme"},"%1mdm_token\u0000":"u","mdm_token":"v"})")
            .arg(mark));
    QTest::addRow("mark starting the data key")
        << QStringLiteral(R"({"%1data":[{"id":1}],"%1info":["a"]})").arg(mark);
    QTest::addRow("key of a mark alone") << QStringLiteral(R"({"data":[{"%1":[],"a":{}}]})").arg(mark);
    QTest::addRow("marked keys deep in a device") << page(
        QStringLiteral(R"({"extra":{"%1b":1,"a":2,"c":[{"%1z":0,"y":1}]},"mdm_token":"t"})").arg(mark));
    // An empty data list must still give a page, one with no devices, rather than no page.
    QTest::addRow("empty page") << page(QString());
}

void TestDevicePage::sameAsQt()
{
    QFETCH(QString, text);
    // A missing result fails the row, because every text in sameAsQt_data must be taken by the
    // one-pass reader.
    const std::optional<DevicePage> read = DevicePage::read(text);
    QVERIFY(read.has_value());
    const DevicePage expected = readWithQt(text);

    QCOMPARE(read->info, expected.info);
    QCOMPARE(read->devices.size(), expected.devices.size());
    for (int i = 0; i < expected.devices.size(); ++i) {
        const DeviceInfo& device = read->devices.at(i);
        const DeviceInfo& want = expected.devices.at(i);
        // == covers the portal fields only, so the JSON text, live fields and display name are
        // compared one by one below; on failure the message prints the expected device's JSON to
        // show which device differs.
        QVERIFY2(device == want, qPrintable(QStringLiteral("device %1: %2").arg(i).arg(want.deviceInfoJson())));
        QCOMPARE(device.deviceInfoJson(), want.deviceInfoJson());
        QCOMPARE(device.currentStatus, want.currentStatus);
        QCOMPARE(device.presenceMark, want.presenceMark);
        QCOMPARE(device.displayName(), want.displayName());
    }
}

void TestDevicePage::hostile_data()
{
    QTest::addColumn<QString>("text");
    // Each row is malformed or nests too deeply: a cut-off text, a leading zero as in 01, an
    // invalid escape such as \q, or a stray closing bracket after the page.
    QTest::addRow("cut in a device") << R"({"data":[{"id":1},{"id":2,"name":"ab)";
    QTest::addRow("cut in an owner") << R"({"data":[{"owner":{"id":)";
    QTest::addRow("bad number in a company") << R"({"data":[{"company":{"id":01}}]})";
    QTest::addRow("bad escape in a token") << R"({"data":[{"mdm_token":"\q"}]})";
    QTest::addRow("garbage after the page") << R"({"data":[{"id":1}]}])";
    QTest::addRow("cut in the info") << R"({"data":[],"info":["a)";
    // 100000 opening brackets with no closers go far past any nesting the reader takes.
    QTest::addRow("too deep in a device")
        << QStringLiteral("{\"data\":[{\"extra\":") + QString(100000, QLatin1Char('[')) + QStringLiteral("}]}");
}

void TestDevicePage::hostile()
{
    QFETCH(QString, text);
    // Never a part of a page: the list then asks Qt's parser, which refuses
    // these too or reads them its own way.
    QVERIFY(!DevicePage::read(text).has_value());
}

KESTRANE_TEST_MAIN(TestDevicePage)
#include "tst_devicepage.moc"
