#include "common/link/iceservers.h"
#include "tests/common/link/backtrackinggrammars.h"
#include "tests/support/testmain.h"

#include <QRandomGenerator>
#include <QRegularExpression>

class TestIceServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void turnEntryReadsLikeTheBacktrackingGrammar();
    void hostileTurnEntry_data();
    void hostileTurnEntry();
    void masked_data();
    void masked();
};

void TestIceServers::parse_data()
{
    QTest::addColumn<int>("kinds");
    QTest::addColumn<QString>("servers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("urls");

    const QString stun = QStringLiteral("stun:stun.example.test:3478");
    const QString turn = QStringLiteral("turn:turn.example.test:3478+[ann|secret]");
    const QString stunUrl = QStringLiteral("stun://stun.example.test:3478");
    const QString turnUrl = QStringLiteral("turn://ann:secret@turn.example.test:3478");

    QTest::addRow("empty list") << 3 << "" << false << QStringList();
    QTest::addRow("stun only, kinds 1") << 1 << stun + "," + turn << true << QStringList{stunUrl};
    QTest::addRow("turn only, kinds 2") << 2 << stun + "," + turn << true << QStringList{turnUrl};
    QTest::addRow("both, kinds 3") << 3 << stun + "," + turn << true << QStringList{stunUrl, turnUrl};
    QTest::addRow("kinds 0") << 0 << stun + "," + turn << true << QStringList();
    QTest::addRow("list order kept") << 3 << turn + "," + stun << true << QStringList{turnUrl, stunUrl};
    QTest::addRow("turns entry") << 2 << "turns:turn.example.test:5349+[ann|secret]" << true
                                 << QStringList{"turns://ann:secret@turn.example.test:5349"};
    QTest::addRow("turn without plus") << 2 << "turn:t.example.test:3478[ann|secret]" << true
                                       << QStringList{"turn://ann:secret@t.example.test:3478"};
    QTest::addRow("empty entries ignored") << 3 << ",," + stun + ",," << true << QStringList{stunUrl};
    QTest::addRow("quoted entries") << 3 << "\"" + stun + "\",\"" + turn + "\"" << true
                                    << QStringList{stunUrl, turnUrl};
    QTest::addRow("only one quote removed each side") << 1 << "\"\"stun:s\"\"" << true << QStringList();
    QTest::addRow("leading space spoils the prefix")
        << 3 << " " + stun + ", " + turn << true << QStringList();
    QTest::addRow("trailing space is kept") << 1 << stun + " " << true << QStringList{stunUrl + " "};
    QTest::addRow("prefix in capitals") << 3 << "STUN:s,TURN:t+[a|b]" << true << QStringList();
    QTest::addRow("stun without server") << 1 << "stun:" << true << QStringList{"stun://"};
    QTest::addRow("turn without closing bracket at the end")
        << 2 << "turn:t+[ann|secret]x" << true << QStringList();
    QTest::addRow("turn without closing bracket") << 2 << "turn:t+[ann|secret" << true << QStringList();
    QTest::addRow("turn with empty user") << 2 << "turn:t+[|secret]" << true << QStringList();
    QTest::addRow("turn with empty password") << 2 << "turn:t+[ann|]" << true << QStringList();
    QTest::addRow("turn with empty server") << 2 << "turn:+[ann|secret]" << true << QStringList();
    QTest::addRow("turn without credentials") << 2 << "turn:t.example.test:3478" << true << QStringList();
    QTest::addRow("bar in the password")
        << 2 << "turn:t+[ann|se|cret]" << true << QStringList{"turn://ann:se|cret@t"};
    QTest::addRow("bracket in the server: the last workable one opens")
        << 2 << "turn:h[x[ann|pw]" << true << QStringList{"turn://ann:pw@h[x"};
    QTest::addRow("a later turn prefix inside the entry")
        << 2 << "turn:a+b+turn:h[ann|pw]" << true << QStringList{"turn://ann:pw@h"};
    QTest::addRow("percent signs are copied as they are")
        << 2 << "turn:t+[%1|%2]" << true << QStringList{"turn://%1:%2@t"};
}

void TestIceServers::parse()
{
    QFETCH(int, kinds);
    QFETCH(QString, servers);
    QFETCH(bool, result);
    QFETCH(QStringList, urls);

    // New URLs follow what the caller had in the list.
    const QStringList before{QStringLiteral("stun://earlier")};
    QStringList output = before;
    QCOMPARE(parseIceServers(output, kinds, servers), result);
    QCOMPARE(output, before + urls);
}

void TestIceServers::turnEntryReadsLikeTheBacktrackingGrammar()
{
    const QRegularExpression& grammar = backtrackinggrammars::turn();
    const QStringList tokens = {"turn:", "+", "[", "]", "|", "h", " ", "\n"};
    const QStringList pieces = {"h", "u", "[", "]", "|", "+", "h:1", "turn:"};
    QRandomGenerator random(2111);
    const auto pick = [&random](const QStringList& from) {
        return from.at(int(random.bounded(from.size())));
    };
    int accepted = 0;
    for (int i = 0; i < 40000; ++i) {
        // A well-formed entry from odd pieces, then a few random edits.
        QString entry = (i % 2 ? QStringLiteral("turn:") : QStringLiteral("turns:")) + pick(pieces) +
                        pick(pieces) + (random.bounded(2) ? "+" : "") + "[" + pick(pieces) + "|" +
                        pick(pieces) + "]";
        const int edits = int(random.bounded(3));
        for (int e = 0; e < edits; ++e) {
            const int at = 5 + int(random.bounded(entry.size() - 4));
            if (random.bounded(2))
                entry.insert(at, pick(tokens));
            else
                entry.remove(at, 1);
        }

        const bool turn = entry.startsWith(QLatin1String("turn:"));
        const bool turns = entry.startsWith(QLatin1String("turns:"));
        const QRegularExpressionMatch match =
            grammar.match(turn ? entry : QStringLiteral("turn:") + entry.mid(6));
        const QStringList expected = (turn || turns) && match.hasMatch()
                                         ? QStringList{QStringLiteral("%1://%2:%3@%4")
                                                           .arg(turn ? "turn" : "turns", match.captured(2),
                                                                match.captured(3), match.captured(1))}
                                         : QStringList();
        QStringList urls;
        QVERIFY(parseIceServers(urls, IceServerTurn, entry));
        QVERIFY2(urls == expected, qPrintable(entry));
        accepted += !expected.isEmpty();
    }
    QVERIFY2(accepted > 5000 && accepted < 35000, qPrintable(QString::number(accepted)));
}

void TestIceServers::hostileTurnEntry_data()
{
    QTest::addColumn<QString>("servers");
    QTest::addColumn<QStringList>("urls");

    // Each of these sends a backtracking search for the grammar through a
    // cubic number of steps; at this length that would never end.
    const int n = 100000;
    QTest::addRow("brackets and bars, no final bracket")
        << "turn:" + QString("[|").repeated(n) << QStringList();
    QTest::addRow("brackets and bars, closing bracket inside the password")
        << "turn:" + QString("[|").repeated(n) + "]x]" << QStringList();
    QTest::addRow("many turn prefixes") << QString("turn:[").repeated(n) + "]" << QStringList();
    QTest::addRow("many openings, the last one works")
        << "turn:" + QString("h[").repeated(n) + "u|p]"
        << QStringList{"turn://u:p@" + QString("h[").repeated(n - 1) + "h"};
    QTest::addRow("long password") << "turn:h+[u|" + QString(n, 'p') + "]"
                                   << QStringList{"turn://u:" + QString(n, 'p') + "@h"};
}

void TestIceServers::hostileTurnEntry()
{
    QFETCH(QString, servers);
    QFETCH(QStringList, urls);

    QStringList output;
    QVERIFY(parseIceServers(output, IceServerTurn, servers));
    QCOMPARE(output, urls);
}

// What logs and telemetry show: every server as parsed, each password by its
// length, whatever characters the user name or the password holds.
void TestIceServers::masked_data()
{
    QTest::addColumn<QString>("servers");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("urls");

    const QString stun = QStringLiteral("stun:stun.example.test:3478");
    const QString stunUrl = QStringLiteral("stun://stun.example.test:3478");
    QTest::addRow("stun and turn") << stun + ",turn:t.example.test:3478+[ann|secret]" << "secret"
                                   << QStringList{stunUrl, "turn://ann:<6 characters masked>@t.example.test:3478"};
    QTest::addRow("turns") << "turns:t.example.test:5349+[ann|secret]" << "secret"
                           << QStringList{"turns://ann:<6 characters masked>@t.example.test:5349"};
    // An address parser would end the address at these and keep the rest.
    for (const char* mark : {"#", "?", "/", "@"})
        QTest::addRow("user with \"%s\"", mark)
            << QStringLiteral("turn:t.example.test:3478+[a%1b|secret]").arg(QLatin1String(mark)) << "secret"
            << QStringList{QStringLiteral("turn://a%1b:<6 characters masked>@t.example.test:3478").arg(QLatin1String(mark))};
    QTest::addRow("password like an address") << "turn:t+[ann|p@ss/w?rd#x:1]" << "p@ss/w?rd#x:1"
                                              << QStringList{"turn://ann:<13 characters masked>@t"};
    // A STUN entry has no credentials of its own, but the portal may write an
    // address with them; its password ends at the last "@" however it is written.
    QTest::addRow("stun with a password") << "stun:ann:secret@s.example.test:3478" << "secret"
                                          << QStringList{"stun://ann:<6 characters masked>@s.example.test:3478"};
    QTest::addRow("stun password like an address")
        << "stun:ann:p@ss/w?rd#x:1@s:3478" << "p@ss/w?rd#x:1" << QStringList{"stun://ann:<13 characters masked>@s:3478"};
    QTest::addRow("stun with a user only") << "stun:ann@s:3478" << "" << QStringList{"stun://ann@s:3478"};
    QTest::addRow("stun password among turn entries")
        << "turn:t+[ann|pw1],stun:u:pw2@s,turns:t+[ann|pw3]" << "pw"
        << QStringList{"turn://ann:<3 characters masked>@t", "stun://u:<3 characters masked>@s",
                       "turns://ann:<3 characters masked>@t"};
    // A TURN server's address may be written with a user and a password of
    // its own, or a user name may hold a ":": whatever stands between the
    // user's ":" and the last "@" is masked as one.
    QTest::addRow("turn password in the server's address")
        << "turn:bob:hunter2@t.example.test:3478+[ann|secret]" << "hunter2"
        << QStringList{"turn://ann:<18 characters masked>@t.example.test:3478"};
    QTest::addRow("turns password in the server's address")
        << "turns:bob:pw@t:5349+[ann|secret]" << "secret" << QStringList{"turns://ann:<13 characters masked>@t:5349"};
    QTest::addRow("turn server with a user only") << "turn:bob@t:3478+[ann|secret]" << "secret"
                                                  << QStringList{"turn://ann:<10 characters masked>@t:3478"};
    QTest::addRow("turn user with a colon") << "turn:t+[a:b|secret]" << "secret"
                                            << QStringList{"turn://a:<8 characters masked>@t"};
    QTest::addRow("empty list") << "" << "secret" << QStringList();
}

void TestIceServers::masked()
{
    QFETCH(QString, servers);
    QFETCH(QString, password);
    QFETCH(QStringList, urls);
    const QStringList masked = maskedIceServers(IceServerStun | IceServerTurn, servers);
    QCOMPARE(masked, urls);
    if (!password.isEmpty())
        QVERIFY(!masked.join(QLatin1Char(',')).contains(password));
    // The same servers the connection is given, in the same order.
    QStringList parsed;
    parseIceServers(parsed, IceServerStun | IceServerTurn, servers);
    QCOMPARE(masked.size(), parsed.size());
}

KESTRANE_TEST_MAIN(TestIceServers)
#include "tst_iceservers.moc"
