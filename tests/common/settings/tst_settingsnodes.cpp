/*
 * Tests the helpers and settings nodes over the per-user store: where the store lives and that its
 * folder and file stay owner-only, how user names and value paths are checked, how environment and
 * location names are normalized, and how EnvSettings, SentrelSettings and TelemetrySettings read,
 * write and convert to JSON. Most tests share the one user store file, so each first clears it or
 * fills it with exactly the values it needs through the two helpers. The last tests feed
 * hand-edited text and check that readBool and readInt fall back to defaults and warn once per key
 * and value.
 */
#include "common/settings/envsettings.h"
#include "common/settings/globalsettings.h"
#include "common/settings/sentrelsettings.h"
#include "common/settings/settingsstore.h"
#include "common/settings/telemetrysettings.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace common::settings;

namespace {

// Empties the shared user store and syncs it, so a test sees no values left by an earlier one.
void clearUserStore()
{
    auto settings = createUserSettings();
    settings->clear();
    settings->sync();
}

// Replaces the whole user store with the given pairs; clearing first means a key missing from the
// map is really absent, which the "nothing stored" row relies on.
void writeUserStore(const QVariantMap& values)
{
    clearUserStore();
    auto settings = createUserSettings();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
}

} // namespace

class TestSettingsNodes : public QObject
{
    Q_OBJECT

private slots:
    void storeIsPrivateToTheUser();
    void userNameFallsBackToUser_data();
    void userNameFallsBackToUser();
    void validValuePath_data();
    void validValuePath();
    void normalizeNames_data();
    void normalizeNames();
    void envSettingsRead_data();
    void envSettingsRead();
    void envSettingsWriteLeavesDefaultLocation();
    void sentrelSettingsRead();
    void sentrelSettingsJson_data();
    void sentrelSettingsJson();
    void telemetrySettingsRoundTrip();
    void handEditedValues_data();
    void handEditedValues();
    void booleanWords_data();
    void booleanWords();
    void badValueWarnsOncePerKeyAndValue();
};

void TestSettingsNodes::storeIsPrivateToTheUser()
{
    // The store is expected under XDG_CONFIG_HOME, in a folder named after the organization and a
    // file named after the application; removing the folder first makes createUserSettings create
    // it anew.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/TARVEX");
    const QString file = folder + QStringLiteral("/Kestrane.conf");
    QDir(folder).removeRecursively();
    {
        auto settings = createUserSettings();
        QCOMPARE(settings->fileName(), file);
        QCOMPARE(settings->format(), QSettings::NativeFormat);
        QCOMPARE(settings->organizationName(), QStringLiteral("TARVEX"));
        QCOMPARE(settings->applicationName(), QStringLiteral("Kestrane"));
        settings->setValue(QStringLiteral("Debug/Level"), 2);
    }
    const auto userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The User flags describe the running user's access and would repeat the Owner flags, so they
    // are masked out; the folder must then be owner read, write and execute only, and the file
    // owner read and write only.
    const auto mask = ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QCOMPARE(QFileInfo(folder).permissions() & mask, userOnly);
    QCOMPARE(QFileInfo(file).permissions() & mask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A file made readable by others (say, by a copy) is made private again on next use.
    QVERIFY(QFile::setPermissions(file,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    // A write through a new store object is the use that must take ReadOther away again, without
    // losing the value written.
    createUserSettings()->setValue(QStringLiteral("Debug/Level"), 3);
    QCOMPARE(QFileInfo(file).permissions() & mask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(createUserSettings()->value(QStringLiteral("Debug/Level")).toInt(), 3);
    clearUserStore();
}

void TestSettingsNodes::userNameFallsBackToUser_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("expected");
    // An empty value in these columns means the variable is unset; USERNAME is preferred, USER is
    // read only when USERNAME is missing, and the result is empty when neither exists.
    QTest::addRow("USERNAME only") << QByteArray("tech") << QByteArray() << "tech";
    QTest::addRow("USERNAME before USER") << QByteArray("tech") << QByteArray("other") << "tech";
    QTest::addRow("USER when USERNAME unset") << QByteArray() << QByteArray("linuxuser") << "linuxuser";
    QTest::addRow("neither") << QByteArray() << QByteArray() << "";
}

void TestSettingsNodes::userNameFallsBackToUser()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, user);
    QFETCH(QString, expected);
    const QByteArray savedUsername = qgetenv("USERNAME");
    const QByteArray savedUser = qgetenv("USER");
    const auto set = [](const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("USERNAME", username);
    set("USER", user);
    // Restoring the saved variables before QCOMPARE matters, because a failed QCOMPARE returns at
    // once and would leave the test's values in the environment.
    const QString actual = readUserNameVariable();
    set("USERNAME", savedUsername);
    set("USER", savedUser);
    QCOMPARE(actual, expected);
}

void TestSettingsNodes::validValuePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::addRow("key") << "Name" << true;
    QTest::addRow("group and key") << "Debug/Level" << true;
    // One leading slash is accepted, but an empty segment anywhere else, a trailing slash or a
    // path with no name is not.
    QTest::addRow("leading slash") << "/Debug/Level" << true;
    QTest::addRow("empty") << "" << false;
    QTest::addRow("slashes only") << "///" << false;
    QTest::addRow("single slash") << "/" << false;
    QTest::addRow("trailing slash") << "Debug/" << false;
    QTest::addRow("double slash") << "Debug//Level" << false;
}

void TestSettingsNodes::validValuePath()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QCOMPARE(isValidValuePath(path), valid);
}

void TestSettingsNodes::normalizeNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("location");
    // Each text goes through both normalizers: both trim and upper-case, an unknown or inner-blank
    // name gives an empty result, and in these rows each known name is accepted by only one of the
    // two.
    QTest::addRow("lower case with blanks") << " staging\t"
                                            << "STAGING"
                                            << "";
    QTest::addRow("location") << "us1 "
                              << ""
                              << "US1";
    QTest::addRow("onpremise") << "OnPremise"
                               << ""
                               << "ONPREMISE";
    QTest::addRow("unknown") << "mars"
                             << ""
                             << "";
    QTest::addRow("empty") << ""
                           << ""
                           << "";
    QTest::addRow("inner blank") << "PRO DUCTION"
                                 << ""
                                 << "";
}

void TestSettingsNodes::normalizeNames()
{
    QFETCH(QString, text);
    QFETCH(QString, environment);
    QFETCH(QString, location);
    QCOMPARE(normalizeEnvironmentName(text), environment);
    QCOMPARE(normalizeLocation(text), location);
}

void TestSettingsNodes::envSettingsRead_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location");
    // The node starts with CURRENT and CURRENTLOC; keys that are absent leave those values in
    // place.
    QTest::addRow("nothing stored keeps name, location from record") << QVariantMap{} << "CURRENT"
                                                                     << "CURRENTLOC";
    // Location takes priority over DefaultLocation, and Name replaces the current name.
    QTest::addRow("Location wins") << QVariantMap{{"Environment/Location", "EUC1"},
                                                  {"Environment/DefaultLocation", "US1"},
                                                  {"Environment/Name", "TEST"}}
                                   << "TEST"
                                   << "EUC1";
    // An empty Location falls back to DefaultLocation as stored: "us1" stays lower case, so
    // reading does not normalize it.
    QTest::addRow("empty Location uses DefaultLocation")
        << QVariantMap{{"Environment/Location", ""}, {"Environment/DefaultLocation", "us1"}} << "CURRENT"
        << "us1";
}

void TestSettingsNodes::envSettingsRead()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, name);
    QFETCH(QString, location);
    writeUserStore(stored);
    EnvSettings env;
    env.name = QStringLiteral("CURRENT");
    env.location = QStringLiteral("CURRENTLOC");
    // read() returns true in every row, including the empty store.
    QVERIFY(env.read(*createUserSettings()));
    QCOMPARE(env.name, name);
    QCOMPARE(env.location, location);
}

void TestSettingsNodes::envSettingsWriteLeavesDefaultLocation()
{
    writeUserStore({{"Environment/DefaultLocation", "US1"}});
    EnvSettings env;
    env.name = QStringLiteral("TEST");
    env.location = QStringLiteral("EUC1");
    auto settings = createUserSettings();
    // write() stores Name and Location but leaves the DefaultLocation that was there before.
    QVERIFY(env.write(*settings));
    QCOMPARE(settings->value("Environment/Name").toString(), QStringLiteral("TEST"));
    QCOMPARE(settings->value("Environment/Location").toString(), QStringLiteral("EUC1"));
    QCOMPARE(settings->value("Environment/DefaultLocation").toString(), QStringLiteral("US1"));
    QJsonObject json;
    // toJson() reports success yet adds no members, so these values do not reach the JSON form.
    QVERIFY(env.toJson(json));
    QVERIFY(json.isEmpty());
}

void TestSettingsNodes::sentrelSettingsRead()
{
    // An empty stored Host and an absent Enabled key leave the node's values, while a non-empty
    // Token replaces them.
    writeUserStore({{"telemetry/Sentrel/Host", ""}, {"telemetry/Sentrel/Token", "t2"}});
    SentrelSettings sentrel;
    sentrel.enabled = true;
    sentrel.host = QStringLiteral("https://h1");
    sentrel.token = QStringLiteral("t1");
    QVERIFY(sentrel.read(*createUserSettings()));
    QCOMPARE(sentrel.enabled, true);
    QCOMPARE(sentrel.host, QStringLiteral("https://h1"));
    QCOMPARE(sentrel.token, QStringLiteral("t2"));

    sentrel.enabled = false;
    sentrel.host = QStringLiteral("https://h3");
    // After write(), a node that starts with enabled true must read false back, so Enabled is
    // written; the token read earlier round-trips too.
    QVERIFY(sentrel.write(*createUserSettings()));
    SentrelSettings back;
    back.enabled = true;
    QVERIFY(back.read(*createUserSettings()));
    QCOMPARE(back.enabled, false);
    QCOMPARE(back.host, QStringLiteral("https://h3"));
    QCOMPARE(back.token, QStringLiteral("t2"));
    // No Url is read or written: url stays empty and the key never appears in the store.
    QVERIFY(back.url.isEmpty());
    QVERIFY(!createUserSettings()->contains(QStringLiteral("telemetry/Sentrel/Url")));
}

void TestSettingsNodes::sentrelSettingsJson_data()
{
    QTest::addColumn<QJsonObject>("input");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("token");
    const QString group = QStringLiteral("telemetry/Sentrel");
    QTest::addRow("no group") << QJsonObject{} << true << "https://h1"
                              << "t1";
    // A group that is not an object is ignored rather than making fromJson fail.
    QTest::addRow("group not an object") << QJsonObject{{group, 5}} << true << "https://h1"
                                         << "t1";
    QTest::addRow("empty group") << QJsonObject{{group, QJsonObject{}}} << true << "https://h1"
                                 << "t1";
    QTest::addRow("all members")
        << QJsonObject{{group, QJsonObject{{"Enabled", false}, {"Host", "https://h2"}, {"Token", "t2"}}}}
        << false << "https://h2"
        << "t2";
    // Empty texts keep the current values, as read() does; a number is converted to its text,
    // while an Enabled that is not a boolean is ignored.
    QTest::addRow("empty texts keep values")
        << QJsonObject{{group, QJsonObject{{"Host", ""}, {"Token", ""}}}} << true << "https://h1"
        << "t1";
    QTest::addRow("number converted to text")
        << QJsonObject{{group, QJsonObject{{"Token", 42}}}} << true << "https://h1"
        << "42";
    QTest::addRow("Enabled not a bool keeps value")
        << QJsonObject{{group, QJsonObject{{"Enabled", "no"}}}} << true << "https://h1"
        << "t1";
}

void TestSettingsNodes::sentrelSettingsJson()
{
    QFETCH(QJsonObject, input);
    QFETCH(bool, enabled);
    QFETCH(QString, host);
    QFETCH(QString, token);
    SentrelSettings sentrel;
    sentrel.enabled = true;
    sentrel.host = QStringLiteral("https://h1");
    sentrel.token = QStringLiteral("t1");
    QVERIFY(sentrel.fromJson(input));
    QCOMPARE(sentrel.enabled, enabled);
    QCOMPARE(sentrel.host, host);
    QCOMPARE(sentrel.token, token);

    QJsonObject out;
    QVERIFY(sentrel.toJson(out));
    // toJson() writes all three members under the group, so the output mirrors the node's fields
    // whatever the input held.
    QCOMPARE(out, (QJsonObject{{"telemetry/Sentrel",
                                QJsonObject{{"Enabled", enabled}, {"Host", host}, {"Token", token}}}}));
}

void TestSettingsNodes::telemetrySettingsRoundTrip()
{
    clearUserStore();
    // Unlike the Sentrel node, reading an empty store resets the proxy fields to empty defaults,
    // discarding the stale host and port.
    TelemetrySettings empty;
    empty.proxyHost = QStringLiteral("stale");
    empty.proxyPort = 99;
    QVERIFY(empty.read(*createUserSettings()));
    QCOMPARE(empty.proxyEnabled, false);
    QCOMPARE(empty.proxyHost, QString());
    QCOMPARE(empty.proxyPort, quint16(0));

    TelemetrySettings written;
    written.proxyEnabled = true;
    written.proxyHost = QStringLiteral("proxy.example");
    // 65535 is the largest quint16 and must survive the round trip unchanged.
    written.proxyPort = 65535;
    written.proxyUser = QStringLiteral("user");
    written.proxyPassword = QStringLiteral("secret");
    QVERIFY(written.write(*createUserSettings()));
    TelemetrySettings back;
    QVERIFY(back.read(*createUserSettings()));
    QCOMPARE(back.proxyEnabled, true);
    QCOMPARE(back.proxyHost, written.proxyHost);
    QCOMPARE(back.proxyPort, written.proxyPort);
    QCOMPARE(back.proxyUser, written.proxyUser);
    QCOMPARE(back.proxyPassword, written.proxyPassword);
}

// Values typed into the INI file by hand come back as texts of any shape.
void TestSettingsNodes::handEditedValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("proxyEnabled");
    QTest::addColumn<int>("proxyPort");
    QTest::addColumn<QString>("warning");
    // Each row gives the expected proxyEnabled and proxyPort after reading, plus the warning if
    // any; rows without a warning either parse cleanly or, like the broken line, yield no usable
    // key.
    QTest::addRow("port text") << QByteArray("[Telemetry]\nProxyPort=abc\n") << false << 0
                               << "Settings value Telemetry/ProxyPort is not a number: abc";
    // 70000 is a number but above 65535, so it gets the port warning, not the number warning; -1
    // fails the same way.
    QTest::addRow("port too large") << QByteArray("[Telemetry]\nProxyPort=70000\n") << false << 0
                                    << "Settings value Telemetry/ProxyPort is not a port number: 70000";
    QTest::addRow("port negative") << QByteArray("[Telemetry]\nProxyPort=-1\n") << false << 0
                                   << "Settings value Telemetry/ProxyPort is not a port number: -1";
    // Blanks around a number are trimmed, giving 8080 with no warning.
    QTest::addRow("port with blanks") << QByteArray("[Telemetry]\nProxyPort= 8080 \n") << false << 8080 << "";
    QTest::addRow("bool as number") << QByteArray("[Telemetry]\nProxyEnabled=1\n") << true << 0 << "";
    QTest::addRow("bool as yes") << QByteArray("[Telemetry]\nProxyEnabled=Yes\n") << true << 0 << "";
    QTest::addRow("bool as on") << QByteArray("[Telemetry]\nProxyEnabled=ON\n") << true << 0 << "";
    QTest::addRow("bool as TRUE with blanks") << QByteArray("[Telemetry]\nProxyEnabled= TRUE \n") << true << 0
                                              << "";
    QTest::addRow("bool as other text") << QByteArray("[Telemetry]\nProxyEnabled=maybe\n") << false << 0
                                        << "Settings value Telemetry/ProxyEnabled is not a boolean: maybe";
    // 1 is accepted as true, but 2 is not a boolean and leaves the default.
    QTest::addRow("bool as 2") << QByteArray("[Telemetry]\nProxyEnabled=2\n") << false << 0
                               << "Settings value Telemetry/ProxyEnabled is not a boolean: 2";
    QTest::addRow("broken line") << QByteArray("[Telemetry\nProxyEnabled\n=\n") << false << 0 << "";
}

void TestSettingsNodes::handEditedValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, proxyEnabled);
    QFETCH(int, proxyPort);
    QFETCH(QString, warning);
    QString fileName;
    {
        // The store is cleared through QSettings to get its file name and an existing file; the
        // object is gone before the file is rewritten, so its own sync cannot overwrite the raw
        // text.
        auto settings = createUserSettings();
        settings->clear();
        settings->sync();
        fileName = settings->fileName();
    }
    QFile file(fileName);
    // Truncate replaces the content entirely, so the store holds only the row's INI text.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
    file.close();
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    TelemetrySettings telemetry;
    // read() still returns true for bad values: they fall back to defaults with a warning rather
    // than failing the node.
    QVERIFY(telemetry.read(*createUserSettings()));
    QCOMPARE(telemetry.proxyEnabled, proxyEnabled);
    QCOMPARE(int(telemetry.proxyPort), proxyPort);
}

void TestSettingsNodes::booleanWords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("warned");

    // Two defaults times 24 words give 48 rows; true and false words win over either default
    // without a warning, while bad words return the default and warn.
    for (const bool defaultValue : {false, true}) {
        const char* name = defaultValue ? "default true" : "default false";
        // " yes " shows that surrounding blanks are trimmed before matching, and the mixed-case
        // words show that case does not matter.
        for (const char* word : {"true", "1", "yes", "on", "True", "YES", "On", " yes "})
            QTest::addRow("%s, \"%s\"", name, word) << QByteArray(word) << defaultValue << true << false;
        // The quoted "no" reads as false, while the quoted empty text counts as bad.
        for (const char* word : {"false", "0", "no", "off", "FALSE", "No", "oFF", "\"no\""})
            QTest::addRow("%s, \"%s\"", name, word) << QByteArray(word) << defaultValue << false << false;
        for (const char* word : {"maybe", "2", "-1", "y", "n", "enabled", "nope", "\"\""})
            QTest::addRow("%s, \"%s\"", name, word) << QByteArray(word) << defaultValue << defaultValue << true;
    }
}

void TestSettingsNodes::booleanWords()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    QFETCH(bool, warned);

    // A bad value is reported once per key and value in the process: a group per default.
    const QByteArray group = defaultValue ? "OnByDefault" : "OffByDefault";
    // Each row writes its own file in a temporary folder, so rows never see one another's values.
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("store.ini"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[" + group + "]\nEnabled=" + text + "\n");
    file.close();
    QSettings settings(fileName, QSettings::IniFormat);
    settings.beginGroup(QString::fromLatin1(group));

    // The capture starts after the file is written, so only messages from readBool are counted.
    testsupport::LogCapture log;
    QCOMPARE(readBool(settings, QStringLiteral("Enabled"), defaultValue), expected);
    QCOMPARE(log.count(QtWarningMsg, "Settings value " + group + "/Enabled is not a boolean: "), warned ? 1 : 0);
    // An absent key returns the default.
    QCOMPARE(readBool(settings, QStringLiteral("Absent"), defaultValue), defaultValue);
}

void TestSettingsNodes::badValueWarnsOncePerKeyAndValue()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat);
    // Counts captured warnings for one message after the common "Settings value " start.
    const auto warnings = [](const testsupport::LogCapture& log, const QString& text) {
        return log.count(QtWarningMsg, QStringLiteral("Settings value ") + text);
    };
    testsupport::LogCapture log;

    // As the log writer re-reads Debug/Enabled on every tick.
    settings.setValue(QStringLiteral("Debug/Enabled"), QStringLiteral("sometimes"));
    // Five reads of the same bad value give one warning, not five.
    for (int tick = 0; tick < 5; ++tick)
        QCOMPARE(readBool(settings, QStringLiteral("Debug/Enabled"), false), false);
    QCOMPARE(warnings(log, QStringLiteral("Debug/Enabled is not a boolean: sometimes")), 1);

    // A new bad value under the same key is reported again, once.
    settings.setValue(QStringLiteral("Debug/Enabled"), QStringLiteral("rarely"));
    QCOMPARE(readBool(settings, QStringLiteral("Debug/Enabled"), true), true);
    QCOMPARE(readBool(settings, QStringLiteral("Debug/Enabled"), true), true);
    QCOMPARE(warnings(log, QStringLiteral("Debug/Enabled is not a boolean: rarely")), 1);

    settings.setValue(QStringLiteral("Telemetry/ProxyEnabled"), QStringLiteral("sometimes"));
    // Inside beginGroup the key is relative, yet the warning names the full path
    // Telemetry/ProxyEnabled; the same text under another key counts as new.
    settings.beginGroup(QStringLiteral("Telemetry"));
    QCOMPARE(readBool(settings, QStringLiteral("ProxyEnabled"), false), false);
    QCOMPARE(readBool(settings, QStringLiteral("ProxyEnabled"), false), false);
    settings.endGroup();
    QCOMPARE(warnings(log, QStringLiteral("Telemetry/ProxyEnabled is not a boolean: sometimes")), 1);

    settings.setValue(QStringLiteral("Debug/Level"), QStringLiteral("high"));
    // readInt follows the same once-per-key-and-value rule.
    QCOMPARE(readInt(settings, QStringLiteral("Debug/Level"), 1), 1);
    QCOMPARE(readInt(settings, QStringLiteral("Debug/Level"), 1), 1);
    QCOMPARE(warnings(log, QStringLiteral("Debug/Level is not a number: high")), 1);
    // Four distinct key and value pairs gave exactly four captured lines, so no other message was
    // logged.
    QCOMPARE(log.lines().size(), 4);
}

KESTRANE_TEST_MAIN(TestSettingsNodes)
#include "tst_settingsnodes.moc"
