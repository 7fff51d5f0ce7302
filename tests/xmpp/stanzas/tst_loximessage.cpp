/*
 * Tests LoxiMessage, which carries a loxi element inside the message's body element.
 * QXmppMessage::body() is the library's plain body, while LoxiMessage::body() is the inner loxi
 * body. Coverage includes defaults, copying a parsed message, the exact written form, fixture
 * round trips, and parse of look-alike, malformed or huge messages. In every parse row where
 * isLoxi is false, from, command and body all come back empty.
 */
#include "tests/support/testmain.h"
#include "tests/xmpp/stanzas/stanzaxml.h"
#include "xmpp/stanzas/loximessage.h"

class TestLoxiMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void copiesEveryField();
    void writesWireForm_data();
    void writesWireForm();
    void roundTrip_data();
    void roundTrip();
    void parse_data();
    void parse();
};

namespace {

// A malformed string fails the test in stanzaxml::parse first.
LoxiMessage parseMessage(const QString& xml)
{
    LoxiMessage message;
    message.parse(stanzaxml::parse(xml).documentElement());
    return message;
}

} // namespace

void TestLoxiMessage::defaults()
{
    const LoxiMessage message;
    QVERIFY(message.from().isEmpty());
    QVERIFY(message.to().isEmpty());
    // The base class is named to reach the library's plain body, which LoxiMessage::body hides.
    QVERIFY(message.QXmppMessage::body().isEmpty());
    QVERIFY(message.thread().isEmpty());
    QVERIFY(message.command().isEmpty());
    QVERIFY(message.body().isEmpty());
    QVERIFY(!message.isLoxi());
}

void TestLoxiMessage::copiesEveryField()
{
    // The original comes from the wire, so each checked field, and isLoxi, comes from parse.
    const LoxiMessage original = parseMessage(stanzaxml::fixture(QStringLiteral("message-full.xml")));
    QVERIFY(original.isLoxi());

    const auto check = [&original](const LoxiMessage& copy) {
        QCOMPARE(copy.id(), original.id());
        QCOMPARE(copy.from(), original.from());
        QCOMPARE(copy.thread(), original.thread());
        QCOMPARE(copy.command(), original.command());
        QCOMPARE(copy.body(), original.body());
        QCOMPARE(copy.isLoxi(), true);
    };
    const LoxiMessage copied(original);
    check(copied);
    LoxiMessage assigned;
    assigned = original;
    check(assigned);
}

// Expected text uses double quotes and escapes the quotes of the body as &quot;. The third row
// shows that without a command no body element is written at all, even though a body was set.
void TestLoxiMessage::writesWireForm_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("thread");
    QTest::addColumn<QString>("expected");

    QTest::addRow("command and body") << "sonar_ping"
                                      << "{\"a\":1}"
                                      << ""
                                      << "<message id=\"m\" to=\"d@x/r\" type=\"chat\"><body><loxi "
                                         "xmlns=\"urn:xmpp:loxi\" command=\"sonar_ping\">"
                                         "<body>{&quot;a&quot;:1}</body></loxi></body></message>";
    QTest::addRow("thread after the body") << "sonar_echo"
                                           << "{}"
                                           << "t-1"
                                           << "<message id=\"m\" to=\"d@x/r\" type=\"chat\"><body><loxi "
                                              "xmlns=\"urn:xmpp:loxi\" command=\"sonar_echo\">"
                                              "<body>{}</body></loxi></body><thread>t-1</thread></message>";
    QTest::addRow("no command, no body element") << ""
                                                 << "{\"a\":1}"
                                                 << ""
                                                 << "<message id=\"m\" to=\"d@x/r\" type=\"chat\"/>";
}

void TestLoxiMessage::writesWireForm()
{
    QFETCH(QString, command);
    QFETCH(QString, body);
    QFETCH(QString, thread);
    QFETCH(QString, expected);

    LoxiMessage message;
    message.setId(QStringLiteral("m"));
    message.setTo(QStringLiteral("d@x/r"));
    message.setCommand(command);
    message.setBody(body);
    message.setThread(thread);
    // The library's own plain body is never written.
    message.QXmppMessage::setBody(QStringLiteral("plain"));
    QCOMPARE(stanzaxml::serialise(message), expected);
}

// Message types are kept as int, so the column needs no registered enum type.
void TestLoxiMessage::roundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("body");

    QTest::addRow("all parts") << "message-full.xml" << int(QXmppMessage::Headline) << "sonar_echo"
                               << "{\"host\":\"desk-7\"}";
    QTest::addRow("empty body") << "message-empty-body.xml" << int(QXmppMessage::Chat) << "sonar_ping"
                                << "";
    QTest::addRow("error") << "message-error.xml" << int(QXmppMessage::Error) << "sonar_ping"
                           << "{}";
}

// isLoxi must hold for each fixture, and serialising must reproduce its text exactly.
void TestLoxiMessage::roundTrip()
{
    QFETCH(QString, fixture);
    QFETCH(int, type);
    QFETCH(QString, command);
    QFETCH(QString, body);

    const QString xml = stanzaxml::fixture(fixture);
    const LoxiMessage message = parseMessage(xml);
    QVERIFY(message.isLoxi());
    QCOMPARE(int(message.type()), type);
    QCOMPARE(message.command(), command);
    QCOMPARE(message.body(), body);
    QCOMPARE(stanzaxml::serialise(message), xml);
}

// A loxi element is recognised only inside the message's body element and in urn:xmpp:loxi. A loxi
// directly under the message, or in another namespace, is not. A missing command attribute or
// inner body still counts as loxi, with empty values.
void TestLoxiMessage::parse_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("isLoxi");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("bodyLength");

    QTest::addRow("loxi without command")
        << "<message from='d@x/r'><body><loxi xmlns='urn:xmpp:loxi'><body>{}</body></loxi></body></message>"
        << true << "d@x/r"
        << "" << 0;
    QTest::addRow("loxi directly in the message")
        << "<message from='d@x/r'><loxi xmlns='urn:xmpp:loxi' command='c'><body>{}</body></loxi></message>"
        << false << ""
        << "" << 0;
    QTest::addRow("loxi in another namespace") << "<message from='d@x/r'><body><loxi xmlns='urn:other' "
                                                  "command='c'><body>{}</body></loxi></body></message>"
                                               << false << ""
                                               << "" << 0;
    QTest::addRow("plain chat message") << "<message from='d@x/r'><body>hello</body></message>" << false << ""
                                        << "" << 0;
    QTest::addRow("no body at all") << "<message from='d@x/r'/>" << false << ""
                                    << "" << 0;
    QTest::addRow("loxi without inner body")
        << "<message from='d@x/r'><body><loxi xmlns='urn:xmpp:loxi' command='c'/></body></message>" << true
        << "d@x/r"
        << "c" << 0;
    QTest::addRow("body that is not JSON") << "<message from='d@x/r'><body><loxi xmlns='urn:xmpp:loxi' "
                                              "command='c'><body>[[[</body></loxi></body>"
                                              "</message>"
                                           << true << "d@x/r"
                                           << "c" << 3;
    // 1 << 20 = 1048576 'f' characters, which must come back in full as from.
    QTest::addRow("huge from attribute")
        << "<message from='" + QString(1 << 20, QLatin1Char('f')) +
               "'><body><loxi xmlns='urn:xmpp:loxi' command='c'><body>{}</body></loxi></body></message>"
        << true << QString(1 << 20, QLatin1Char('f')) << "c" << 2;
    // Only the "{}" text counts, length 2; the 5000 nested <n> elements add nothing.
    QTest::addRow("markup nested deep inside the inner body")
        << "<message from='d@x/r'><body><loxi xmlns='urn:xmpp:loxi' command='c'><body>{}" +
               QStringLiteral("<n>").repeated(5000) + QStringLiteral("</n>").repeated(5000) +
               "</body></loxi></body></message>"
        << true << "d@x/r"
        << "c" << 2;
}

// After the field checks, the written form is parsed again. A malformed result fails the test
// inside stanzaxml::parse.
void TestLoxiMessage::parse()
{
    QFETCH(QString, xml);
    QFETCH(bool, isLoxi);
    QFETCH(QString, from);
    QFETCH(QString, command);
    QFETCH(int, bodyLength);

    const LoxiMessage message = parseMessage(xml);
    QCOMPARE(message.isLoxi(), isLoxi);
    QCOMPARE(message.from(), from);
    QCOMPARE(message.command(), command);
    QCOMPARE(message.body().size(), bodyLength);

    const QDomElement written = stanzaxml::parse(stanzaxml::serialise(message)).documentElement();
    QCOMPARE(written.tagName(), QStringLiteral("message"));
}

KESTRANE_TEST_MAIN(TestLoxiMessage)
#include "tst_loximessage.moc"
