/*
 * Tests ProtocolVersion parsing, the normalised text it keeps, the result of
 * checkLoxiProtocolCompatibility for peer versions, and the two versions this program announces.
 * parse fills major and minor but leaves text empty, while the constructor and toString yield a
 * normalised "major.minor" text. A part that cannot be read becomes -1 and is printed that way.
 */
#include "common/protocol/protocolversion.h"
#include "tests/support/testmain.h"

class TestProtocolVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void compatibility_data();
    void compatibility();
    void ownVersions();
};

void TestProtocolVersion::parse_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("normalised");

    QTest::addRow("major.minor") << "1.0" << 1 << 0 << "1.0";
    QTest::addRow("major only") << "2" << 2 << 0 << "2.0";
    // A missing minor reads as 0 only when there is no dot. "3." gives -1 for the minor, as an
    // empty or unreadable part does.
    QTest::addRow("empty text") << "" << -1 << 0 << "-1.0";
    QTest::addRow("letters") << "a.b" << -1 << -1 << "-1.-1";
    QTest::addRow("three parts") << "3.4.5" << 3 << 4 << "3.4";
    QTest::addRow("empty minor") << "3." << 3 << -1 << "3.-1";
    QTest::addRow("leading zeros") << "01.02" << 1 << 2 << "1.2";
    // A major too large for int reads as -1, while the minor still parses.
    QTest::addRow("overflowing number") << "99999999999.1" << -1 << 1 << "-1.1";
}

void TestProtocolVersion::parse()
{
    QFETCH(QString, input);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, normalised);

    const ProtocolVersion parsed = ProtocolVersion::parse(input);
    QCOMPARE(parsed.major, major);
    QCOMPARE(parsed.minor, minor);
    QVERIFY(parsed.text.isEmpty());

    ProtocolVersion built(input);
    QCOMPARE(built.text, normalised);
    QCOMPARE(built.toString(), normalised);

    ProtocolVersion fromParse = ProtocolVersion::parse(input);
    QCOMPARE(fromParse.toString(), normalised);
    QCOMPARE(fromParse.text, normalised);
}

// The results are compared as plain ints: 0 for the same, newer minor and newer major peers, 3 for
// an older major, and 4 whenever any part cannot be read.
void TestProtocolVersion::compatibility_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("result");

    QTest::addRow("same") << "1.0" << 0;
    QTest::addRow("major only") << "1" << 0;
    QTest::addRow("older major") << "0.9" << 3;
    QTest::addRow("newer minor") << "1.5" << 0;
    QTest::addRow("newer major") << "2.0" << 0;
    QTest::addRow("empty") << "" << 4;
    QTest::addRow("letters in major") << "x.1" << 4;
    QTest::addRow("letters in minor") << "1.x" << 4;
}

void TestProtocolVersion::compatibility()
{
    QFETCH(QString, peer);
    QFETCH(int, result);
    QCOMPARE(int(checkLoxiProtocolCompatibility(ProtocolVersion(peer))), result);
}

void TestProtocolVersion::ownVersions()
{
    QCOMPARE(loxiProtocolVersion().text, QStringLiteral("1.0"));
    QCOMPARE(fennProtocolVersion().text, QStringLiteral("0.0"));
}

KESTRANE_TEST_MAIN(TestProtocolVersion)
#include "tst_protocolversion.moc"
