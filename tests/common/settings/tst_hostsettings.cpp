/*
 * Tests the mapping between a JSON object of known host-setting groups and the flat settings
 * store. readBack and write reset the user store in this process and read it back through
 * readHostSettings. The fresh-process tests go through ProbeHome and the probe, so the values must
 * survive as INI text. Fifteen keys are known: seven under Debug, Environment/Name, two under
 * Network, one under LOXIViewer/Encoding and four under VNCViewer/Encoding. Each key is either a
 * whole 32-bit number or text, and the rows pin down how each kind treats wrong, null and
 * out-of-range input.
 */
#include "common/settings/hostsettings.h"
#include "common/settings/settingsstore.h"
#include "tests/common/settings/probe.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>

namespace {

// A typo in a JSON literal aborts the run through qFatal, instead of yielding an empty object that
// could match an expected value by chance.
QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s: %s", text, qPrintable(error.errorString()));
    return document.object();
}

// Empties the store that createUserSettings opens and writes the row's keys; sync flushes them
// before the code under test reads.
void resetStore(const QVariantMap& values)
{
    auto settings = common::settings::createUserSettings();
    settings->clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
}

// All seven Debug keys with Level at 0; the write rows change single keys against this baseline.
const QVariantMap kAllDebug{{"Debug/BriselVerboseLevel", 1},
                            {"Debug/VantrixVerboseLevel", 2},
                            {"Debug/WebRtcLogLevel", 3},
                            {"Debug/Enabled", 1},
                            {"Debug/Level", 0},
                            {"Debug/BriselForcedRestart", 0},
                            {"Debug/ForceFenn", 1}};

} // namespace

class TestHostSettings : public QObject
{
    Q_OBJECT

private slots:
    void readBack_data();
    void readBack();
    void write_data();
    void write();
    void groupObject_data();
    void groupObject();
    void typedReadBackInFreshProcess_data();
    void typedReadBackInFreshProcess();
    void handEditedValuesReadAsStored();
};

void TestHostSettings::readBack_data()
{
    QTest::addColumn<QVariantMap>("store");
    QTest::addColumn<QJsonObject>("expected");
    // readHostSettings returns an Environment object even when the store is empty.
    QTest::addRow("empty store") << QVariantMap{} << json(R"({"Environment": {}})");
    QTest::addRow("only NatTraversal") << QVariantMap{{"Network/NatTraversal", 1}}
                                       << json(R"({"Environment": {}, "Network": {"NatTraversal": 1}})");
    // Keys outside the fifteen, including an unknown key inside a known group, are left out.
    QTest::addRow("other keys are not host settings") << QVariantMap{{"Debug/Other", 1},
                                                                     {"Telemetry/ProxyPort", 8080},
                                                                     {"VNCViewer/Other/UseCopyRect", "1"}}
                                                      << json(R"({"Environment": {}})");
    QTest::addRow("all fifteen") << [] {
        QVariantMap all = kAllDebug;
        all.insert({{"Environment/Name", "STAGING"},
                    {"Network/BriselNatTraversal", 0},
                    {"Network/NatTraversal", 1},
                    {"LOXIViewer/Encoding/LosslessQuality", 1},
                    {"VNCViewer/Encoding/ImageCompLevel", 6},
                    {"VNCViewer/Encoding/ImageQualityLevel", 8},
                    {"VNCViewer/Encoding/Use256Colors", "0"},
                    {"VNCViewer/Encoding/UseCopyRect", "1"}});
        return all;
    }() << json(R"({"Debug": {"BriselVerboseLevel": 1, "VantrixVerboseLevel": 2, "WebRtcLogLevel": 3,
                              "Enabled": 1, "Level": 0, "BriselForcedRestart": 0, "ForceFenn": 1},
                    "Environment": {"Name": "STAGING"},
                    "LOXIViewer": {"Encoding": {"LosslessQuality": 1}},
                    "Network": {"BriselNatTraversal": 0, "NatTraversal": 1},
                    "VNCViewer": {"Encoding": {"ImageCompLevel": 6, "ImageQualityLevel": 8,
                                               "Use256Colors": "0", "UseCopyRect": "1"}}})");
}

void TestHostSettings::readBack()
{
    QFETCH(QVariantMap, store);
    QFETCH(QJsonObject, expected);
    resetStore(store);
    QCOMPARE(QJsonObject::fromVariantMap(readHostSettings()), expected);
}

void TestHostSettings::write_data()
{
    QTest::addColumn<QVariantMap>("store");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<int>("warnings"); // "not a whole 32-bit number" lines expected

    // Expected result after changing only Level from 0 to 3; the other six Debug keys keep their
    // kAllDebug values.
    QJsonObject allDebug = json(R"({"Environment": {}})");
    allDebug.insert("Debug", json(R"({"BriselVerboseLevel": 1, "VantrixVerboseLevel": 2, "WebRtcLogLevel": 3,
                                     "Enabled": 1, "Level": 3, "BriselForcedRestart": 0, "ForceFenn": 1})"));
    QTest::addRow("one Debug key leaves the others")
        << kAllDebug << json(R"({"Debug": {"Level": 3}})") << allDebug << 0;
    QTest::addRow("LosslessQuality only")
        << QVariantMap{} << json(R"({"LOXIViewer": {"Encoding": {"LosslessQuality": 1}}})")
        << json(R"({"Environment": {}, "LOXIViewer": {"Encoding": {"LosslessQuality": 1}}})") << 0;
    // Use256Colors is a text key and keeps the boolean as given within one process; ImageCompLevel
    // is numeric, so "7" is rejected, stored as 0 and warned about once.
    QTest::addRow("REG_SZ given a boolean, DWORD given a string")
        << QVariantMap{}
        << json(R"({"VNCViewer": {"Encoding": {"Use256Colors": true, "ImageCompLevel": "7"}}})")
        << json(
               R"({"Environment": {}, "VNCViewer": {"Encoding": {"Use256Colors": true, "ImageCompLevel": 0}}})")
        << 1;
    // Groups that are not objects are skipped whole, so the store stays at kAllDebug; the lambda
    // rebuilds the expected object with Level back at 0.
    QTest::addRow("group not an object") << kAllDebug << json(R"({"Debug": 5, "Network": [1]})") << [&] {
        QJsonObject unchanged = allDebug;
        unchanged.insert("Debug",
                         json(R"({"BriselVerboseLevel": 1, "VantrixVerboseLevel": 2, "WebRtcLogLevel": 3,
                                          "Enabled": 1, "Level": 0, "BriselForcedRestart": 0, "ForceFenn": 1})"));
        return unchanged;
    }() << 0;
    // A number or null where a nested group belongs is skipped the same way, so nothing is
    // written.
    QTest::addRow("nested group not an object")
        << QVariantMap{} << json(R"({"VNCViewer": {"Encoding": 5}, "LOXIViewer": {"Encoding": null}})")
        << json(R"({"Environment": {}})") << 0;
    // A null numeric key stores 0 with one warning; a null text key leaves nothing that reads
    // back, so the stored UseCopyRect "1" disappears.
    QTest::addRow("null DWORD stores 0, null REG_SZ stores nothing readable")
        << QVariantMap{{"VNCViewer/Encoding/UseCopyRect", "1"}}
        << json(R"({"Network": {"NatTraversal": null}, "VNCViewer": {"Encoding": {"UseCopyRect": null}}})")
        << json(R"({"Environment": {}, "Network": {"NatTraversal": 0}})") << 1;
    QTest::addRow("unknown members ignored")
        << QVariantMap{} << json(R"({"Debug": {"Other": 1}, "Other": {"Level": 1}, "Level": 2})")
        << json(R"({"Environment": {}})") << 0;
    // Warned about and stored as 0: 2.5 (not whole), 1e10 and 2147483648 (above 2147483647) and
    // -2147483649 (below -2147483648), four in all; -1 and both 32-bit limits are kept.
    QTest::addRow("numbers out of range or not whole")
        << QVariantMap{}
        << json(R"({"Debug": {"Level": 2.5, "Enabled": 1e10, "ForceFenn": 2147483648, "WebRtcLogLevel": -1,
                              "BriselVerboseLevel": 2147483647, "VantrixVerboseLevel": -2147483648,
                              "BriselForcedRestart": -2147483649}})")
        << json(
               R"({"Environment": {}, "Debug": {"Level": 0, "Enabled": 0, "ForceFenn": 0, "WebRtcLogLevel": -1,
                    "BriselVerboseLevel": 2147483647, "VantrixVerboseLevel": -2147483648,
                    "BriselForcedRestart": 0}})")
        << 4;
    QTest::addRow("environment name")
        << QVariantMap{{"Environment/Name", "TEST"}} << json(R"({"Environment": {"Name": "PREVIEW"}})")
        << json(R"({"Environment": {"Name": "PREVIEW"}})") << 0;
    // Environment/Name is text, so the number 5 is stored as "5", with no warning.
    QTest::addRow("environment name not a string") << QVariantMap{} << json(R"({"Environment": {"Name": 5}})")
                                                   << json(R"({"Environment": {"Name": "5"}})") << 0;
}

void TestHostSettings::write()
{
    QFETCH(QVariantMap, store);
    QFETCH(QJsonObject, request);
    QFETCH(QJsonObject, expected);
    QFETCH(int, warnings);
    resetStore(store);
    // Each ignoreMessage swallows one matching warning, and QTest fails the test if a registered
    // message never arrives, so the count must match the row.
    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Host setting .* is not a whole 32-bit number"));
    writeHostSettings(request);
    QCOMPARE(QJsonObject::fromVariantMap(readHostSettings()), expected);
}

// Every row uses the same root; the last segment of the path is the key, and the segments before
// it name nested groups.
void TestHostSettings::groupObject_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("key");
    QTest::addRow("key only") << "Level" << json(R"({"A": {"B": {"Key": 1}}, "Level": 2})") << "Level";
    QTest::addRow("one group") << "A/Key" << json(R"({"B": {"Key": 1}})") << "Key";
    QTest::addRow("two groups") << "A/B/Key" << json(R"({"Key": 1})") << "Key";
    // A missing group, a non-object on the way, or an empty segment gives an empty object.
    QTest::addRow("missing group") << "A/C/Key" << QJsonObject{} << "Key";
    QTest::addRow("group not an object") << "Level/Key" << QJsonObject{} << "Key";
    QTest::addRow("empty part") << "A//Key" << QJsonObject{} << "Key";
    // A trailing slash leaves an empty key while A is still resolved as the group.
    QTest::addRow("trailing slash") << "A/" << json(R"({"B": {"Key": 1}})") << "";
}

void TestHostSettings::groupObject()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, key);
    QCOMPARE(hostSettingsGroupObject(json(R"({"A": {"B": {"Key": 1}}, "Level": 2})"), path), expected);
    QCOMPARE(hostSettingKeyName(path), key);
}

// Written in one process and read in another, so the values really come from
// the INI file, where everything is text.
void TestHostSettings::typedReadBackInFreshProcess_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QJsonObject>("expected");
    // In a fresh process the numeric keys read back as numbers, even though the file holds them as
    // text.
    QTest::addRow("numbers stay numbers")
        << QByteArray(R"({"Debug": {"Level": 3, "Enabled": 1, "WebRtcLogLevel": -7},
                         "Network": {"NatTraversal": 1}, "Environment": {"Name": "STAGING"}})")
        << json(R"({"Debug": {"Level": 3, "Enabled": 1, "WebRtcLogLevel": -7},
                    "Environment": {"Name": "STAGING"}, "Network": {"NatTraversal": 1}})");
    // Text keys keep digit strings such as "1" and "0" as text; numeric ImageCompLevel given "7"
    // is stored as 0, and its warning goes to the child's stderr, where this test does not see it.
    QTest::addRow("texts stay texts")
        << QByteArray(R"({"VNCViewer": {"Encoding": {"Use256Colors": "1", "UseCopyRect": "yes",
                                                      "ImageCompLevel": "7", "ImageQualityLevel": 9}},
                         "Environment": {"Name": "0"}})")
        << json(R"({"Environment": {"Name": "0"},
                    "VNCViewer": {"Encoding": {"Use256Colors": "1", "UseCopyRect": "yes",
                                               "ImageCompLevel": 0, "ImageQualityLevel": 9}}})");
    // A boolean on a text key is written out as the text true, which is how it reads back in a new
    // process; the null UseCopyRect leaves nothing.
    QTest::addRow("REG_SZ given a boolean reads as text")
        << QByteArray(R"({"VNCViewer": {"Encoding": {"Use256Colors": true, "UseCopyRect": null}}})")
        << json(R"({"Environment": {}, "VNCViewer": {"Encoding": {"Use256Colors": "true"}}})");
}

void TestHostSettings::typedReadBackInFreshProcess()
{
    QFETCH(QByteArray, request);
    QFETCH(QJsonObject, expected);
    ProbeHome home;
    // Two separate probe runs over one ProbeHome, so the read sees only what reached the file.
    home.run({QStringLiteral("hostwrite"), QString::fromUtf8(request)});
    QCOMPARE(home.run({QStringLiteral("hostread")}), expected);
}

// Only texts that are whole 32-bit numbers turn into numbers; anything else a
// hand-edited file holds is handed on as the text it is.
void TestHostSettings::handEditedValuesReadAsStored()
{
    ProbeHome home;
    // Stored directly as INI text: "4294967295" is above the 32-bit range and "1.0" is not whole,
    // so both stay text like "abc"; "-2147483648" is the lower limit and becomes a number, while
    // UseCopyRect is a text key and keeps "12".
    home.writeUserStore({{"Debug/Level", "abc"},
                         {"Debug/Enabled", "4294967295"},
                         {"Debug/ForceFenn", "1.0"},
                         {"Debug/WebRtcLogLevel", "-2147483648"},
                         {"VNCViewer/Encoding/UseCopyRect", "12"}});
    QCOMPARE(home.run({QStringLiteral("hostread")}),
             json(R"({"Debug": {"Level": "abc", "Enabled": "4294967295", "ForceFenn": "1.0",
                                "WebRtcLogLevel": -2147483648},
                      "Environment": {}, "VNCViewer": {"Encoding": {"UseCopyRect": "12"}}})"));
}

KESTRANE_TEST_MAIN(TestHostSettings)
#include "tst_hostsettings.moc"
