/*
 * Checks the parsing of an update version file and two decisions built on it: how strongly an
 * update is urged against the installed version, and which installer URL a location gets.
 * parseFile reads up to three lines: a dotted version, a text and a protocol number. toString
 * prints four parts in every row here. Each test slot reads its rows from the matching _data slot,
 * so new cases go in the data table.
 */
#include "assistant/updater/versioninfo.h"
#include "tests/support/testmain.h"

#include <QtTest>

class TestVersionInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionFile_data();
    void versionFile();
    void majority_data();
    void majority();
    void installer_data();
    void installer();
};

void TestVersionInfo::versionFile_data()
{
    // Lines may end in LF, CRLF or a lone CR, and each line is trimmed. A missing or non-numeric
    // third line leaves protocol at -1, and a missing second line leaves the text empty.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("protocol");

    QTest::addRow("three lines") << QByteArray("6.22.100.5\nrelease notes\n2\n") << "6.22.100.5" << "release notes" << 2;
    QTest::addRow("CRLF and spaces") << QByteArray(" 6.22.1.0 \r\n  text  \r\n1") << "6.22.1.0" << "text" << 1;
    QTest::addRow("bare CR") << QByteArray("7.0.0.0\rx\r3") << "7.0.0.0" << "x" << 3;
    QTest::addRow("empty line kept") << QByteArray("7.1.2.3\n\n4") << "7.1.2.3" << "" << 4;
    QTest::addRow("only a version") << QByteArray("6.21.14300.0") << "6.21.14300.0" << "" << -1;
    QTest::addRow("protocol not a number") << QByteArray("6.21.1.0\nt\nnew") << "6.21.1.0" << "t" << -1;
    QTest::addRow("short version") << QByteArray("6.22") << "6.22.0.0" << "" << -1;
    QTest::addRow("five parts") << QByteArray("1.2.3.4.5") << "1.2.3.4" << "" << -1;
    // Reading stops at the first part that has letters, is empty, has a sign or is out of range.
    // That part and the rest read as 0, so '6.2x.3.4' gives 6.0.0.0.
    QTest::addRow("letters end the reading") << QByteArray("6.2x.3.4") << "6.0.0.0" << "" << -1;
    QTest::addRow("empty part ends the reading") << QByteArray("6..3.4") << "6.0.0.0" << "" << -1;
    QTest::addRow("signs are not digits") << QByteArray("6.+2.3.4") << "6.0.0.0" << "" << -1;
    QTest::addRow("number too large") << QByteArray("6.99999999999.3.4") << "6.0.0.0" << "" << -1;
    QTest::addRow("html page") << QByteArray("<html><body>not found</body></html>") << "0.0.0.0"
                               << "" << -1;
    QTest::addRow("empty") << QByteArray() << "0.0.0.0" << "" << -1;
}

void TestVersionInfo::versionFile()
{
    QFETCH(QByteArray, contents);
    const VersionInfo info = VersionInfo::parseFile(QString::fromUtf8(contents));
    QFETCH(QString, version);
    QCOMPARE(info.toString(), version);
    QFETCH(QString, text);
    QCOMPARE(info.text, text);
    QFETCH(int, protocol);
    QCOMPARE(info.protocol, protocol);
}

void TestVersionInfo::majority_data()
{
    // The expected level is 0 for no update, 1 when only the third number is higher, and 2 for a
    // higher major or minor. It is 3 when the remote protocol is newer, whatever the version.
    QTest::addColumn<QString>("remoteFile");
    QTest::addColumn<int>("level");

    // Against the running program, 6.21.14273.18080 with protocol 0.
    QTest::addRow("higher third number") << "6.21.14300.0" << 1;
    QTest::addRow("higher minor, lower third") << "6.22.100.0" << 2;
    QTest::addRow("higher major") << "7.0.0.0" << 2;
    // The fourth number never raises the level.
    QTest::addRow("only the fourth higher") << "6.21.14273.99999" << 0;
    QTest::addRow("same version, newer protocol") << "6.21.14273.18080\n\n1" << 3;
    QTest::addRow("older version, newer protocol") << "5.0.0.0\n\n1" << 3;
    QTest::addRow("same protocol") << "6.21.14273.18080\n\n0" << 0;
    QTest::addRow("older") << "5.99.99999.0" << 0;
    // Numbers compare in order, major, minor, third. So 6.20.99999 stays older than 6.21.14273
    // despite its larger third number.
    QTest::addRow("lower minor, higher third") << "6.20.99999.0" << 0;
    QTest::addRow("same") << "6.21.14273.18080" << 0;
    QTest::addRow("unreadable") << "garbage" << 0;
}

void TestVersionInfo::majority()
{
    // parse takes only a version, so protocol is set by hand to have something to compare the
    // remote protocol line against.
    VersionInfo installed = VersionInfo::parse(QStringLiteral("6.21.14273.18080"));
    installed.protocol = 0;
    QFETCH(QString, remoteFile);
    QFETCH(int, level);
    QCOMPARE(majorityLevel(installed, VersionInfo::parseFile(remoteFile)), level);
}

void TestVersionInfo::installer_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("url");

    // EUC1 and an empty location share the plain installer name, and other locations get a
    // lower-case suffix. The match against EUC1 is case-sensitive, so 'euc1' gets a suffix of its
    // own.
    QTest::addRow("EUC1") << "EUC1" << "https://download.a.test/download/TarvexRemoteControl.exe";
    QTest::addRow("no location") << "" << "https://download.a.test/download/TarvexRemoteControl.exe";
    QTest::addRow("US1") << "US1" << "https://download.a.test/download/TarvexRemoteControl_us1.exe";
    QTest::addRow("ONPREMISE") << "ONPREMISE"
                               << "https://download.a.test/download/TarvexRemoteControl_onpremise.exe";
    QTest::addRow("lower-case euc1 is another name") << "euc1"
                                                     << "https://download.a.test/download/TarvexRemoteControl_euc1.exe";
}

void TestVersionInfo::installer()
{
    QFETCH(QString, location);
    QFETCH(QString, url);
    QCOMPARE(installerUrl(QStringLiteral("https://download.a.test"), location), url);
}

KESTRANE_TEST_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"
