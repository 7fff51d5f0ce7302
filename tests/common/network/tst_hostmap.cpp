/*
 * Checks HostMap::parse, which turns comma-separated name=port items into entries plus a list of
 * problems, and portFor, which finds the port for a host. The parse rows give the patterns that
 * survive, trimmed and lowercased, and how many items were rejected. The portFor rows fix the
 * lookup rules: an exact name beats a wildcard, a longer suffix beats a shorter one, and a suffix
 * must begin at a dot and end the host. A miss gives 0, and the first of two equal names wins.
 */
#include "common/network/hostmap.h"
#include "tests/support/testmain.h"

#include <QtTest>

using common::network::HostMap;

class TestHostMap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void portFor_data();
    void portFor();
};

void TestHostMap::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<int>("problems");

    QTest::addRow("one exact") << "acme.morva.test=8443" << QStringList{"acme.morva.test"} << 0;
    // Blanks are trimmed and names lowercased. Ports 1 and 65535 are the edges of the accepted
    // range.
    QTest::addRow("wildcard and exact, blanks and case")
        << " *.Test = 1 ,Zelo.test=65535" << QStringList{"*.test", "zelo.test"} << 0;
    // Empty items between commas are skipped without counting as problems.
    QTest::addRow("empty items skipped") << ",,a.test=2," << QStringList{"a.test"} << 0;
    QTest::addRow("no port") << "a.test,b.test=3" << QStringList{"b.test"} << 1;
    // Ports 0 and 65536 fall outside 1–65535, so each is counted as one problem.
    QTest::addRow("port 0 and too large") << "a.test=0,b.test=65536" << QStringList{} << 2;
    QTest::addRow("port not a number") << "a.test=80x,b.test=-1" << QStringList{} << 2;
    QTest::addRow("wildcard inside a name") << "a.*.test=1" << QStringList{} << 1;
    QTest::addRow("bare star") << "*=1" << QStringList{} << 1;
    QTest::addRow("url instead of name") << "https://a.test=1" << QStringList{} << 1;
    QTest::addRow("address with port") << "a.test=127.0.0.1:8443" << QStringList{} << 1;
    QTest::addRow("name too long") << QString(QString(300, QLatin1Char('a')) + QStringLiteral("=1"))
                                   << QStringList{} << 1;
    // Empty text gives no entries and no problems.
    QTest::addRow("nothing") << "" << QStringList{} << 0;
}

void TestHostMap::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, patterns);
    QFETCH(int, problems);

    const HostMap::Parsed parsed = HostMap::parse(text);
    QStringList got;
    // Entries are compared in the order of the input text.
    for (const HostMap::Entry& entry : parsed.map.entries())
        got << entry.pattern;
    QCOMPARE(got, patterns);
    QCOMPARE(parsed.problems.size(), problems);
}

void TestHostMap::portFor_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    const QString map = QStringLiteral("*.test=1,*.morva.test=2,acme.morva.test=3");
    QTest::addRow("exact wins") << map << "acme.morva.test" << 3;
    QTest::addRow("exact ignores case") << map << "ACME.Morva.Test" << 3;
    QTest::addRow("longer suffix wins") << map << "globex.morva.test" << 2;
    QTest::addRow("shorter suffix") << map << "zelo.test" << 1;
    // A wildcard covers names below its suffix, not the suffix name itself.
    QTest::addRow("suffix itself is not under it") << "*.morva.test=2"
                                                   << "morva.test" << 0;
    QTest::addRow("suffix must start at a dot") << "*.test=1"
                                                << "latest" << 0;
    QTest::addRow("suffix in the middle") << "*.test=1"
                                          << "a.test.example" << 0;
    QTest::addRow("not named") << map << "example.org" << 0;
    QTest::addRow("empty map") << ""
                               << "a.test" << 0;
    QTest::addRow("first of two exact entries") << "a.test=5,a.test=6"
                                                << "a.test" << 5;
}

void TestHostMap::portFor()
{
    QFETCH(QString, map);
    QFETCH(QString, host);
    QFETCH(int, port);
    // portFor gives 0 when no entry matches.
    QCOMPARE(int(HostMap::parse(map).map.portFor(host)), port);
}

KESTRANE_TEST_MAIN(TestHostMap)
#include "tst_hostmap.moc"
