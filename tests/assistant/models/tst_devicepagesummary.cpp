/*
 * Tests DevicePageSummary::read, a quick pass over a page text. The pass reports how many records
 * the top-level data list holds, the pagination itemCount when it is a number, and how many
 * records carry a token the list would keep. read checks these counts, and checks that a text is
 * taken exactly when Qt's parser yields an object. readable checks the token count against the
 * devices DevicePage::read keeps. hostile checks that malformed, non-object and over-deep texts
 * are refused, and notes the few that Qt itself still accepts. DevicePageSummary::MAX_DEPTH sets
 * the nesting the boundary rows probe.
 */
#include "assistant/models/devicepage.h"
#include "assistant/models/devicepagesummary.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

class TestDevicePageSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void readable_data();
    void readable();
    void hostile_data();
    void hostile();
};

namespace {

// What the model's own parser makes of the text: a JSON object or not.
bool qtReadsObject(const QString& text)
{
    // Both conditions are needed: an array or a bare number parses without error but is not an
    // object.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && document.isObject();
}

QString nested(int depth)
{
    // The total nesting equals depth, counting the outer object plus depth-1 lists; for example,
    // nested(3) is {"a":[[]]}.
    return QStringLiteral("{\"a\":") + QString(depth - 1, QLatin1Char('[')) +
           QString(depth - 1, QLatin1Char(']')) + QLatin1Char('}');
}

} // namespace

void TestDevicePageSummary::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("object");
    QTest::addColumn<int>("records");
    QTest::addColumn<QVariant>("itemCount");
    // Qt 5.15's parser leaks what a repeated key replaces: those rows are not
    // held against it here (the fuzz target does, with the leak suppressed).
    QTest::addColumn<bool>("repeatedKey");
    // An invalid QVariant marks rows in which itemCount must be absent.
    const QVariant none;

    // records counts only the top-level data elements, so the inner data list of the second record
    // adds nothing; itemCount is compared as a double.
    QTest::addRow("page") << R"({"data":[{"id":1},{"id":2,"data":[1,2,3]}],"pagination":{"itemCount":6000}})"
                          << true << 2 << QVariant(6000.0) << false;
    QTest::addRow("empty page") << R"({"data":[],"pagination":{"itemCount":0}})" << true << 0 << QVariant(0.0)
                                << false;
    QTest::addRow("spaces everywhere") << " \r\n\t{ \"data\" : [ 1 , \"x\" , null ] , \"pagination\" : { "
                                          "\"itemCount\" : 5 } } \n"
                                       << true << 3 << QVariant(5.0) << false;
    // -1 records means there is no top-level data list, either absent or not an array, as distinct
    // from 0 for an empty list.
    QTest::addRow("no data") << R"({"pagination":{"itemCount":3}})" << true << -1 << QVariant(3.0) << false;
    QTest::addRow("data not a list") << R"({"data":{"0":1}})" << true << -1 << none << false;
    QTest::addRow("nested data only")
        << R"({"x":{"data":[1,2]},"y":[{"data":[1]}]})" << true << -1 << none << false;
    // With a repeated key the last value decides; if that last value is not a list, records is -1
    // even though an earlier value was one.
    QTest::addRow("repeated data, last wins") << R"({"data":[1,2],"data":[3]})" << true << 1 << none << true;
    QTest::addRow("repeated data, last not a list")
        << R"({"data":[1,2],"data":"x"})" << true << -1 << none << true;
    // Text is not a number, so itemCount is absent even though the page reads; the fraction -2.5e1
    // is kept as -25.
    QTest::addRow("count as text") << R"({"data":[],"pagination":{"itemCount":"6000"}})" << true << 0 << none
                                   << false;
    QTest::addRow("count fraction") << R"({"pagination":{"itemCount":-2.5e1}})" << true << -1
                                    << QVariant(-25.0) << false;
    // Only an itemCount inside pagination counts, so one at the top level is ignored; replacing
    // pagination with a non-object also drops the count.
    QTest::addRow("count outside pagination")
        << R"({"itemCount":7,"pagination":{}})" << true << -1 << none << false;
    QTest::addRow("pagination replaced")
        << R"({"pagination":{"itemCount":7},"pagination":1})" << true << -1 << none << true;
    QTest::addRow("escaped key") << R"({"d\u0061ta":[1],"pagin\u0061tion":{"item\u0043ount":4}})" << true << 1
                                 << QVariant(4.0) << false;
    QTest::addRow("escapes in values")
        << R"({"data":["a\"b\\c\/\b\f\n\r\t\u00e9"]})" << true << 1 << none << false;
    QTest::addRow("empty object") << "{}" << true << -1 << none << false;
    QTest::addRow("byte order mark") << QChar(0xfeff) + QStringLiteral(R"({"data":[1]})") << true << 1 << none
                                     << false;
    // Qt looks keys up as they stand, also one starting with a mark that it
    // drops from a key's name.
    QTest::addRow("marks starting keys")
        << QStringLiteral(R"({"%1data":[1],"%1pagination":{"%1itemCount":2},"%1%1data":[1,2]})")
               .arg(QChar(0xfeff))
        << true << -1 << none << false;
    // Exactly MAX_DEPTH levels are still taken; the "too deep" row in hostile adds one level more
    // and must be refused.
    QTest::addRow("deepest nesting Qt takes")
        << nested(DevicePageSummary::MAX_DEPTH) << true << -1 << none << false;
}

void TestDevicePageSummary::read()
{
    QFETCH(QString, text);
    QFETCH(bool, object);
    QFETCH(int, records);
    QFETCH(QVariant, itemCount);
    QFETCH(bool, repeatedKey);
    // For repeated-key rows only the summary's own verdict is checked, not Qt's.
    if (!repeatedKey)
        QCOMPARE(qtReadsObject(text), object);
    const std::optional<DevicePageSummary> summary = DevicePageSummary::read(text);
    QCOMPARE(summary.has_value(), object);
    if (!summary)
        return;
    QCOMPARE(summary->records, records);
    // An invalid itemCount column means the summary must have no count; otherwise its count must
    // equal the column's double.
    QCOMPARE(summary->itemCount.has_value(), itemCount.isValid());
    if (itemCount.isValid())
        QCOMPARE(*summary->itemCount, itemCount.toDouble());
}

// The records the list takes, as the paging counts them before the list
// reads the page: a page of records it takes none of is refused.
void TestDevicePageSummary::readable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("readable");
    QTest::addRow("devices") << R"({"data":[{"mdm_token":"a"},{"id":2,"mdm_token":"b","name":"x"}]})" << 2;
    // Only an object element whose own mdm_token is a non-empty string counts. Numbers, null,
    // lists, objects and "" do not, nor does a token inside a nested list, so this row gives 0.
    QTest::addRow("no device has a token")
        << R"({"data":[1,"mdm_token",null,true,[{"mdm_token":"a"}],{},{"mdm_token":""},{"mdm_token":5},)"
           R"({"mdm_token":null},{"mdm_token":["a"]},{"mdm_token":{"a":1}},{"id":1,"name":"x"}]})"
        << 0;
    QTest::addRow("some devices have a token") << R"({"data":[{"id":1},{"mdm_token":"a"},2]})" << 1;
    // Tokens in owner, company, nested lists or an inner data list belong to other objects and are
    // not counted.
    QTest::addRow("tokens elsewhere in a device")
        << R"({"data":[{"owner":{"mdm_token":"a"},"company":{"mdm_token":"b"},"x":[{"mdm_token":"c"}],)"
           R"("data":[{"mdm_token":"d"}]}]})"
        << 0;
    QTest::addRow("tokens outside the data")
        << R"({"x":{"data":[{"mdm_token":"a"}]},"data":[],"info":["a"]})" << 0;
    QTest::addRow("no data") << R"({"info":[{"mdm_token":"a"}]})" << 0;
    QTest::addRow("escaped tokens") << R"({"data":[{"mdm\u005ftoken":"a"},{"mdm_token":"\u0000"}]})" << 2;
    // With repeated token keys the last value decides: "a" then "" counts none, and "" then "b"
    // counts one.
    QTest::addRow("repeated token keys, last wins")
        << R"({"data":[{"mdm_token":"a","mdm_token":""},{"mdm_token":"","mdm_token":"b"}]})" << 1;
    QTest::addRow("repeated data, last wins") << R"({"data":[{"mdm_token":"a"}],"data":[{"id":1}]})" << 0;
    // Qt drops a mark starting a text without escapes.
    QTest::addRow("marks as tokens")
        << QStringLiteral(R"({"data":[{"mdm_token":"%1"},{"mdm_token":"%1%1"},{"mdm_token":"\ufeff"}]})")
               .arg(QChar(0xfeff))
        << 2;
}

void TestDevicePageSummary::readable()
{
    QFETCH(QString, text);
    QFETCH(int, readable);
    const std::optional<DevicePageSummary> summary = DevicePageSummary::read(text);
    QVERIFY(summary.has_value());
    QCOMPARE(summary->readable, readable);
    // The devices the list makes of the page and keeps.
    const std::optional<DevicePage> page = DevicePage::read(text);
    QVERIFY(page.has_value());
    // The full reader must keep exactly as many devices with a non-empty token as the summary
    // counted, so the paging and the list agree on a page.
    const auto withToken = std::count_if(page->devices.cbegin(), page->devices.cend(),
                                         [](const DeviceInfo& device) { return !device.mdmToken.isEmpty(); });
    QCOMPARE(int(withToken), readable);
}

void TestDevicePageSummary::hostile_data()
{
    QTest::addColumn<QString>("text");
    // Qt's parser takes a few texts outside the grammar that the script's
    // JSON.parse refused; the paging keeps refusing them.
    QTest::addColumn<bool>("qtTakes");
    // Three rows have qtTakes true, texts Qt accepts as an object though the summary refuses them:
    // the bad escape \x, a raw tab inside a string, and 1. with no fraction digits.
    QTest::addRow("empty") << QString() << false;
    QTest::addRow("spaces") << "  \n" << false;
    QTest::addRow("list") << "[1,2]" << false;
    QTest::addRow("number") << "3" << false;
    QTest::addRow("text") << "\"x\"" << false;
    QTest::addRow("not JSON") << "<html>502</html>" << false;
    QTest::addRow("cut off") << R"({"data":[{"id":1},)" << false;
    QTest::addRow("cut in a string") << R"({"data":["ab)" << false;
    QTest::addRow("cut in an escape") << R"({"data":["\u00)" << false;
    QTest::addRow("bad escape") << R"({"data":["\x"]})" << true;
    QTest::addRow("bad unicode escape") << R"({"data":["\u12g4"]})" << false;
    QTest::addRow("raw control character") << QStringLiteral("{\"data\":[\"a\tb\"]}") << true;
    QTest::addRow("garbage after") << R"({"data":[]} x)" << false;
    QTest::addRow("two objects") << R"({}{})" << false;
    QTest::addRow("trailing comma in list") << R"({"data":[1,]})" << false;
    QTest::addRow("trailing comma in object") << R"({"data":[1],})" << false;
    QTest::addRow("missing colon") << R"({"data" [1]})" << false;
    QTest::addRow("unquoted key") << R"({data:[1]})" << false;
    QTest::addRow("single quotes") << R"({'data':[1]})" << false;
    QTest::addRow("leading zero") << R"({"data":[01]})" << false;
    QTest::addRow("bare minus") << R"({"data":[-]})" << false;
    QTest::addRow("dot without digits") << R"({"data":[1.]})" << true;
    QTest::addRow("exponent without digits") << R"({"data":[1e+]})" << false;
    // Numbers beyond a double's range are refused, both inside data and as itemCount.
    QTest::addRow("number beyond a double") << R"({"data":[-1.5e999]})" << false;
    QTest::addRow("count beyond a double") << R"({"pagination":{"itemCount":1e400}})" << false;
    QTest::addRow("misspelt literal") << R"({"data":[tru]})" << false;
    QTest::addRow("unclosed list") << R"({"data":[[[]]})" << false;
    // One level past MAX_DEPTH is refused, as is a million unclosed brackets.
    QTest::addRow("too deep") << nested(DevicePageSummary::MAX_DEPTH + 1) << false;
    QTest::addRow("far too deep") << QStringLiteral("{\"a\":") + QString(1000000, QLatin1Char('[')) << false;
}

void TestDevicePageSummary::hostile()
{
    QFETCH(QString, text);
    QFETCH(bool, qtTakes);
    // Otherwise the same verdict as the model's parser, so that a page the
    // paging takes is a page the list takes.
    QCOMPARE(qtReadsObject(text), qtTakes);
    // Every row here must be refused by the summary, whatever Qt makes of it.
    QVERIFY(!DevicePageSummary::read(text).has_value());
}

KESTRANE_TEST_MAIN(TestDevicePageSummary)
#include "tst_devicepagesummary.moc"
