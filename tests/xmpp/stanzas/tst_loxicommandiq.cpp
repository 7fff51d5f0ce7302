/*
 * Tests LoxiCommandIq as a value and on the wire: default fields, copy and assignment, exact
 * serialised text against fixtures, and which loxi child and body parse picks. They also cover
 * survival of missing, huge or deeply nested input, removal of characters XML cannot carry, and
 * reading the body as JSON with its text masked in the log. Input always goes through
 * stanzaxml::parse, so parse sees a namespace-aware DOM element. Output is compared as exact text,
 * so attribute order and escaping are pinned too.
 */
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/xmpp/stanzas/stanzaxml.h"
#include "xmpp/stanzas/loxicommandiq.h"

#include <QJsonArray>

class TestLoxiCommandIq : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void copiesEveryField();
    void serialisesBuiltStanza();
    void roundTrip_data();
    void roundTrip();
    void parseChild_data();
    void parseChild();
    void hostileInput_data();
    void hostileInput();
    void dropsCharactersXmlCannotCarry();
    void jsonBody_data();
    void jsonBody();
    void setJsonBodyIsCompact();
};

namespace {

// Malformed text fails the test inside stanzaxml::parse before LoxiCommandIq sees it.
LoxiCommandIq parseIq(const QString& xml)
{
    LoxiCommandIq iq;
    iq.parse(stanzaxml::parse(xml).documentElement());
    return iq;
}

// Depth 3 gives "<n><n><n></n></n></n>"; the hostile rows use 5000 levels.
QString nestedElements(int depth)
{
    return QStringLiteral("<n>").repeated(depth) + QStringLiteral("</n>").repeated(depth);
}

} // namespace

// secondaryStatus starts at -1 while internalError starts at 0, so a parsed stanza can be told
// apart from one given status 0.
void TestLoxiCommandIq::defaults()
{
    const LoxiCommandIq iq;
    QCOMPARE(iq.type(), QXmppIq::Get);
    QCOMPARE(iq.internalError(), 0);
    QVERIFY(iq.body().isEmpty());
    QVERIFY(iq.command().isEmpty());
    QCOMPARE(iq.secondaryStatus(), -1);
}

// Nine fields are set, and both copy construction and assignment must carry every one over. The
// check compares internalError with 1, which pins the value of NoAnswer. For the stanza error it
// compares the condition only.
void TestLoxiCommandIq::copiesEveryField()
{
    LoxiCommandIq original;
    original.setId(QStringLiteral("cmd-9"));
    original.setTo(QStringLiteral("a@b/c"));
    original.setFrom(QStringLiteral("d@e/f"));
    original.setType(QXmppIq::Error);
    original.setError(QXmppStanza::Error(QXmppStanza::Error::Wait, QXmppStanza::Error::ResourceConstraint));
    original.setInternalError(LoxiCommandIq::NoAnswer);
    original.setBody(QStringLiteral("{\"a\":1}"));
    original.setCommand(QStringLiteral("check_turn"));
    original.setSecondaryStatus(7);

    const auto check = [&original](const LoxiCommandIq& copy) {
        QCOMPARE(copy.id(), original.id());
        QCOMPARE(copy.to(), original.to());
        QCOMPARE(copy.from(), original.from());
        QCOMPARE(copy.type(), original.type());
        QCOMPARE(copy.error().condition(), QXmppStanza::Error::ResourceConstraint);
        QCOMPARE(copy.internalError(), 1);
        QCOMPARE(copy.body(), original.body());
        QCOMPARE(copy.command(), original.command());
        QCOMPARE(copy.secondaryStatus(), 7);
    };

    const LoxiCommandIq copied(original);
    check(copied);
    LoxiCommandIq assigned;
    assigned = original;
    check(assigned);

    // body() hands out a copy: changing it leaves the stanza alone.
    QString body = copied.body();
    body.append(QLatin1Char('x'));
    QCOMPARE(copied.body(), original.body());
}

// The same fixture serves the "get with command" roundTrip row, which parses back with
// internalError 0 and secondaryStatus -1.
void TestLoxiCommandIq::serialisesBuiltStanza()
{
    LoxiCommandIq iq;
    iq.setId(QStringLiteral("cmd-1"));
    iq.setTo(QStringLiteral("a1b2c3@xmpp.example.test/qel-7"));
    iq.setFrom(QStringLiteral("tech@xmpp.example.test/qel-desk"));
    iq.setCommand(QStringLiteral("check_point"));
    // The body holds & and <, so the fixture also fixes how they are escaped inside the loxi body.
    iq.setBody(QStringLiteral("{\"loxi_protocol_ver\":\"1.0\",\"user\":\"Ann & Bob <ops>\"}"));
    iq.setInternalError(LoxiCommandIq::NotConnected);
    iq.setSecondaryStatus(3);

    // Neither status field is on the wire.
    QCOMPARE(stanzaxml::serialise(iq), stanzaxml::fixture(QStringLiteral("iq-get-command.xml")));
}

// The type column is an int, so it needs no registered enum type for QFETCH.
void TestLoxiCommandIq::roundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("body");

    QTest::addRow("get with command") << "iq-get-command.xml" << int(QXmppIq::Get) << "check_point"
                                      << "{\"loxi_protocol_ver\":\"1.0\",\"user\":\"Ann & Bob <ops>\"}";
    // The fixture has no command attribute, and parse then yields an empty command rather than
    // failing.
    QTest::addRow("result without command attribute")
        << "iq-result-no-command.xml" << int(QXmppIq::Result) << ""
        << "{\"loxi_status\":\"ok\"}";
    QTest::addRow("set with empty body") << "iq-set-empty-body.xml" << int(QXmppIq::Set) << "host_info"
                                         << "";
    QTest::addRow("error with stanza error") << "iq-error.xml" << int(QXmppIq::Error) << "log_event"
                                             << "{}";
}

// Parse a fixture, check its fields, then serialise and expect the fixture text back exactly. For
// these four shapes, parse followed by toXml loses nothing.
void TestLoxiCommandIq::roundTrip()
{
    QFETCH(QString, fixture);
    QFETCH(int, type);
    QFETCH(QString, command);
    QFETCH(QString, body);

    const QString xml = stanzaxml::fixture(fixture);
    const LoxiCommandIq iq = parseIq(xml);
    QCOMPARE(int(iq.type()), type);
    QCOMPARE(iq.command(), command);
    QCOMPARE(iq.body(), body);
    // The two status fields are not on the wire, so a parsed stanza always has their defaults.
    QCOMPARE(iq.internalError(), 0);
    QCOMPARE(iq.secondaryStatus(), -1);
    // The check is made on a fresh DOM of the same text, independent of the parsed object.
    QVERIFY(LoxiCommandIq::isLoxiCommandIq(stanzaxml::parse(xml).documentElement()));

    QCOMPARE(stanzaxml::serialise(iq), xml);
}

// parse reads the first element named loxi and its first body, whatever the namespace.
// isLoxiCommandIq accepts only urn:xmpp:loxi, with or without a prefix. So the "other namespace"
// and "no namespace" rows still yield command c and body b, but isLoxi is false.
void TestLoxiCommandIq::parseChild_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("isLoxi");

    QTest::addRow("loxi after another child")
        << "<iq id='1' type='set'><query xmlns='x'/><loxi xmlns='urn:xmpp:loxi' "
           "command='c'><body>b</body></loxi></iq>"
        << "c"
        << "b" << true;
    QTest::addRow("only the first loxi counts")
        << "<iq id='1' type='set'><loxi xmlns='urn:xmpp:loxi' command='one'><body>1</body></loxi>"
           "<loxi xmlns='urn:xmpp:loxi' command='two'><body>2</body></loxi></iq>"
        << "one"
        << "1" << true;
    QTest::addRow("only the first body counts") << "<iq id='1' type='set'><loxi xmlns='urn:xmpp:loxi' "
                                                   "command='c'><body>1</body><body>2</body></loxi></iq>"
                                                << "c"
                                                << "1" << true;
    // The CDATA section comes out as plain text, with the <> inside kept as characters.
    QTest::addRow("body in CDATA") << "<iq id='1' type='set'><loxi xmlns='urn:xmpp:loxi' "
                                      "command='c'><body><![CDATA[{\"a\":\"<>\"}]]></body>"
                                      "</loxi></iq>"
                                   << "c"
                                   << "{\"a\":\"<>\"}" << true;
    QTest::addRow("other namespace parses but is no command")
        << "<iq id='1' type='set'><loxi xmlns='urn:example:other' command='c'><body>b</body></loxi></iq>"
        << "c"
        << "b" << false;
    QTest::addRow("no namespace parses but is no command")
        << "<iq id='1' type='get'><loxi command='c'><body>b</body></loxi></iq>"
        << "c"
        << "b" << false;
    QTest::addRow("prefixed loxi in its namespace")
        << "<iq id='1' type='get'><l:loxi xmlns:l='urn:xmpp:loxi' command='c'><body>b</body></l:loxi></iq>"
        << "c"
        << "b" << true;
}

void TestLoxiCommandIq::parseChild()
{
    QFETCH(QString, xml);
    QFETCH(QString, command);
    QFETCH(QString, body);
    QFETCH(bool, isLoxi);

    const QDomElement element = stanzaxml::parse(xml).documentElement();
    LoxiCommandIq iq;
    iq.parse(element);
    QCOMPARE(iq.command(), command);
    QCOMPARE(iq.body(), body);
    QCOMPARE(LoxiCommandIq::isLoxiCommandIq(element), isLoxi);
}

// Lengths are compared instead of text so that the 1 MiB row stays cheap to report.
void TestLoxiCommandIq::hostileInput_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("bodyLength");

    QTest::addRow("no loxi child") << "<iq id='1' type='get'/>"
                                   << "" << 0;
    QTest::addRow("loxi without body")
        << "<iq id='1' type='get'><loxi xmlns='urn:xmpp:loxi' command='c'/></iq>"
        << "c" << 0;
    QTest::addRow("body that is not JSON")
        << "<iq id='1' type='get'><loxi xmlns='urn:xmpp:loxi' command='c'><body>not json</body></loxi></iq>"
        << "c" << 8;
    // An unknown type value still leaves the command and the one-character body readable.
    QTest::addRow("unknown IQ type")
        << "<iq id='1' type='bogus'><loxi xmlns='urn:xmpp:loxi' command='c'><body>b</body></loxi></iq>"
        << "c" << 1;
    // 1 << 20 = 1048576 'c' characters, which must come back in full.
    QTest::addRow("huge command attribute")
        << "<iq id='1' type='get'><loxi xmlns='urn:xmpp:loxi' command='" +
               QString(1 << 20, QLatin1Char('c')) + "'><body>b</body></loxi></iq>"
        << QString(1 << 20, QLatin1Char('c')) << 1;
    // Only the "{}" text counts as body, length 2; the 5000 nested <n> elements add nothing.
    QTest::addRow("markup nested deep inside body")
        << "<iq id='1' type='get'><loxi xmlns='urn:xmpp:loxi' command='c'><body>{}" + nestedElements(5000) +
               "</body></loxi></iq>"
        << "c" << 2;
    // 5000 levels of <n> with no loxi anywhere, so nothing is read.
    QTest::addRow("loxi nested deep below the IQ")
        << "<iq id='1' type='get'>" + nestedElements(5000) + "</iq>"
        << "" << 0;
}

// The second half re-parses the written text. stanzaxml::parse fails the test if any input led to
// malformed output.
void TestLoxiCommandIq::hostileInput()
{
    QFETCH(QString, xml);
    QFETCH(QString, command);
    QFETCH(int, bodyLength);

    const LoxiCommandIq iq = parseIq(xml);
    QCOMPARE(iq.command(), command);
    QCOMPARE(iq.body().size(), bodyLength);

    // Whatever arrived, writing it again gives one well-formed IQ with one loxi child.
    const QDomElement written = stanzaxml::parse(stanzaxml::serialise(iq)).documentElement();
    QCOMPARE(written.tagName(), QStringLiteral("iq"));
    QVERIFY(LoxiCommandIq::isLoxiCommandIq(written));
}

void TestLoxiCommandIq::dropsCharactersXmlCannotCarry()
{
    LoxiCommandIq iq;
    iq.setId(QStringLiteral("1"));
    iq.setCommand(QStringLiteral("host\u0001_info"));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    iq.setBody(QStringLiteral("{\"a\":\"") + QChar(0) + QChar(0xD800) + QStringLiteral("x") + emoji +
               QStringLiteral("\t\"}"));

    QTest::ignoreMessage(QtWarningMsg, "loxi command: dropped 1 characters that XML cannot carry");
    QTest::ignoreMessage(QtWarningMsg, "loxi body: dropped 2 characters that XML cannot carry");
    const QString xml = stanzaxml::serialise(iq);
    const LoxiCommandIq readBack = parseIq(xml);
    QCOMPARE(readBack.command(), QStringLiteral("host_info"));
    QCOMPARE(readBack.body(), QStringLiteral("{\"a\":\"x") + emoji + QStringLiteral("\t\"}"));
    // The stanza itself keeps what it was given.
    QCOMPARE(iq.command(), QStringLiteral("host\u0001_info"));
}

// An empty logLine means jsonBody must log nothing. The count in the masked line is the body
// length: the credential row has 45 characters, and the "cut short" row 5.
void TestLoxiCommandIq::jsonBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("logLine");

    QTest::addRow("object") << "{\"loxi_status\":\"ok\",\"timeout\":30}"
                            << QJsonObject{{"loxi_status", "ok"}, {"timeout", 30}} << "";
    QTest::addRow("indented object") << "{\n    \"a\": [1, 2]\n}\n"
                                     << QJsonObject{{"a", QJsonArray{1, 2}}} << "";
    QTest::addRow("empty object") << "{}" << QJsonObject() << "";
    // A body that does not parse is logged by its length only: it may hold credentials.
    QTest::addRow("empty body") << "" << QJsonObject()
                                << "json error: illegal value body:<0 characters masked>";
    QTest::addRow("not JSON") << "not json" << QJsonObject()
                              << "json error: illegal value body:<8 characters masked>";
    QTest::addRow("cut short") << "{\"a\":" << QJsonObject()
                               << "json error: unterminated object body:<5 characters masked>";
    QTest::addRow("cut short after a credential")
        << "{\"session_key\":\"k-123\",\"loxi_token\":\"t-secret" << QJsonObject()
        << "json error: unterminated string body:<45 characters masked>";
    QTest::addRow("credential after a syntax error")
        << "{\"a\":1,,\"password\":\"pw-secret\"}" << QJsonObject()
        << "json error: unterminated object body:<31 characters masked>";
    // An array parses without error but is no object, so jsonBody returns an empty object and logs
    // nothing.
    QTest::addRow("array") << "[1,2]" << QJsonObject() << "";
    // The JSON parser takes only an object or an array as a whole document.
    QTest::addRow("bare string") << "\"text\"" << QJsonObject()
                                 << "json error: illegal value body:<6 characters masked>";
}

// The capture starts after setBody and just before jsonBody, so only jsonBody's own warnings are
// counted.
void TestLoxiCommandIq::jsonBody()
{
    QFETCH(QString, body);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, logLine);

    LoxiCommandIq iq;
    iq.setBody(body);
    testsupport::LogCapture log;
    QCOMPARE(iq.jsonBody(), expected);
    const QList<testsupport::LogCapture::Line> lines = log.lines();
    QCOMPARE(lines.size(), logLine.isEmpty() ? 0 : 1);
    if (!logLine.isEmpty()) {
        QCOMPARE(lines.first().type, QtWarningMsg);
        QCOMPARE(lines.first().text, logLine);
    }
}

// QJsonObject keeps its keys sorted, so "list" is written before "user" in the compact text.
// Reading it back gives the same object.
void TestLoxiCommandIq::setJsonBodyIsCompact()
{
    LoxiCommandIq iq;
    const QJsonObject object{{"user", "ann"}, {"list", QJsonArray{1, "two"}}};
    iq.setJsonBody(object);
    QCOMPARE(iq.body(), QStringLiteral("{\"list\":[1,\"two\"],\"user\":\"ann\"}"));
    QCOMPARE(iq.jsonBody(), object);
}

KESTRANE_TEST_MAIN(TestLoxiCommandIq)
#include "tst_loxicommandiq.moc"
