#include "tests/support/testmain.h"
#include "xmpp/client/trafficlog.h"

#include <QTest>

using loxixmpp::loggableStanza;
using loxixmpp::redactCredentialFields;
using loxixmpp::redactSaslCredentials;

class TestTrafficLog : public QObject
{
    Q_OBJECT

private slots:
    void redacts_data();
    void redacts();
    void hostileInput_data();
    void hostileInput();
    void credentialFields_data();
    void credentialFields();
    void hostileCredentialText_data();
    void hostileCredentialText();
};

void TestTrafficLog::redacts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::addRow("plain auth")
        << R"(<auth xmlns="urn:ietf:params:xml:ns:xmpp-sasl" mechanism="PLAIN">AHUAc2VjcmV0</auth>)"
        << R"(<auth xmlns="urn:ietf:params:xml:ns:xmpp-sasl" mechanism="PLAIN">[redacted]</auth>)";
    QTest::addRow("response")
        << R"(<response xmlns="urn:ietf:params:xml:ns:xmpp-sasl">Yz1iaXdz</response>)"
        << R"(<response xmlns="urn:ietf:params:xml:ns:xmpp-sasl">[redacted]</response>)";
    QTest::addRow("challenge")
        << R"(<challenge xmlns="urn:ietf:params:xml:ns:xmpp-sasl">cj1meWtvK2QybGJiRmdPTlJ2OXFreGRhd0wzcmZjTkhZSlkxWlZ2V1ZzN2oscz1RU1hDUitRNnNlazhiZjkyLGk9NDA5Ng==</challenge>)"
        << R"(<challenge xmlns="urn:ietf:params:xml:ns:xmpp-sasl">[redacted]</challenge>)";
    QTest::addRow("success with the server signature")
        << R"(<success xmlns="urn:ietf:params:xml:ns:xmpp-sasl">dj1ybUY5cHFWOFM3c3VBb1pXamE0ZEpSa0ZzS1E9</success>)"
        << R"(<success xmlns="urn:ietf:params:xml:ns:xmpp-sasl">[redacted]</success>)";
    QTest::addRow("a whole exchange in one text")
        << "<auth m='S'>a</auth><challenge>b</challenge><response>c</response><success>d</success>"
        << "<auth m='S'>[redacted]</auth><challenge>[redacted]</challenge><response>[redacted]</response>"
           "<success>[redacted]</success>";
    QTest::addRow("two in one text") << "<auth>a</auth><x/><response>b</response>"
                                     << "<auth>[redacted]</auth><x/><response>[redacted]</response>";
    QTest::addRow("self-closing and empty") << "<auth mechanism='X'/><response></response>"
                                            << "<auth mechanism='X'/><response></response>";
    QTest::addRow("similar names untouched") << "<authenticate>a</authenticate><responses>b</responses>"
                                             << "<authenticate>a</authenticate><responses>b</responses>";
    QTest::addRow("similar names of the server's elements untouched")
        << "<challenges>a</challenges><successor>b</successor>"
        << "<challenges>a</challenges><successor>b</successor>";
    QTest::addRow("empty success") << "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
                                   << "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
    QTest::addRow("other stanzas untouched")
        << "<iq type='get' id='1'><query xmlns='jabber:iq:roster'/></iq>"
        << "<iq type='get' id='1'><query xmlns='jabber:iq:roster'/></iq>";
    QTest::addRow("cut off content still hidden") << "<auth>secret"
                                                  << "<auth>[redacted]";
    QTest::addRow("cut off start tag") << "<auth mech"
                                       << "<auth mech";
    QTest::addRow("text around kept") << "x<auth>s</auth>y"
                                      << "x<auth>[redacted]</auth>y";
}

void TestTrafficLog::redacts()
{
    QFETCH(QString, text);
    QTEST(redactSaslCredentials(text), "expected");
}

void TestTrafficLog::hostileInput_data()
{
    QTest::addColumn<QString>("text");
    const int n = 200000;
    QTest::addRow("many open tags") << QStringLiteral("<auth ").repeated(n);
    QTest::addRow("nested unclosed") << QStringLiteral("<auth><response>").repeated(n);
    QTest::addRow("nested unclosed server elements") << QStringLiteral("<challenge><success>").repeated(n);
    QTest::addRow("many near misses") << QStringLiteral("<autx>").repeated(n);
    QTest::addRow("many small elements") << QStringLiteral("<auth>p</auth>").repeated(n);
    QTest::addRow("lone brackets") << QStringLiteral("<").repeated(n);
}

void TestTrafficLog::hostileInput()
{
    // Finishing at all is the point: a quadratic scan of these takes minutes.
    QFETCH(QString, text);
    const QString redacted = redactSaslCredentials(text);
    QVERIFY(!redacted.contains(QStringLiteral(">p<")));
}

// Credentials in command bodies, as the stanza logs write them: JSON inside
// the XML text, and JSON alone.
void TestTrafficLog::credentialFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::addRow("status command in a stanza")
        << R"(<iq type="set"><loxi command="loxi_status"><body>{&quot;loxi_status&quot;:&quot;ready&quot;,&quot;loxi_token&quot;:&quot;t0k3n&quot;,&quot;session_key&quot;:&quot;{ab-cd}&quot;}</body></loxi></iq>)"
        << R"(<iq type="set"><loxi command="loxi_status"><body>{&quot;loxi_status&quot;:&quot;ready&quot;,&quot;loxi_token&quot;:&quot;<5 characters masked>&quot;,&quot;session_key&quot;:&quot;<7 characters masked>&quot;}</body></loxi></iq>)";
    QTest::addRow("plain quotes in a stanza")
        << R"(<body>{"turn": {"user": "u", "password": "s3cret"}}</body>)"
        << R"(<body>{"turn": {"user": "u", "password": "<6 characters masked>"}}</body>)";
    QTest::addRow("body alone, spaces around the colon")
        << R"({"session_key" :  "{1-2}", "timeout": 60})"
        << R"({"session_key" :  "<5 characters masked>", "timeout": 60})";
    QTest::addRow("escaped quote inside the value")
        << R"({"password":"a\"b","x":"y"})"
        << R"({"password":"<4 characters masked>","x":"y"})";
    QTest::addRow("ampersand inside the value")
        << R"(&quot;password&quot;:&quot;a&amp;b&quot;,&quot;x&quot;:1)"
        << R"(&quot;password&quot;:&quot;<7 characters masked>&quot;,&quot;x&quot;:1)";
    QTest::addRow("cut off value hidden to the end") << R"({"loxi_token":"abc)"
                                                     << R"({"loxi_token":"<3 characters masked>)";
    QTest::addRow("empty value") << R"({"password":""})" << R"({"password":"<0 characters masked>"})";
    QTest::addRow("other keys and look-alikes untouched")
        << R"({"loxi_tokens":["a"],"my_password":"b","password_hint":"c","user":"d"})"
        << R"({"loxi_tokens":["a"],"my_password":"b","password_hint":"c","user":"d"})";
    QTest::addRow("a key as a value untouched") << R"({"name":"password","v":"w"})"
                                                 << R"({"name":"password","v":"w"})";
    // The servers a takeover's start command gives the device: a STUN
    // server's address may carry a user and a password.
    QTest::addRow("stun password in a start command")
        << R"(<iq type="get"><loxi command="start_loxi"><body>{&quot;ice_servers&quot;:[&quot;stun://stunUser:StunPw@127.0.0.1:3478&quot;],&quot;session_key&quot;:&quot;k&quot;}</body></loxi></iq>)"
        << R"(<iq type="get"><loxi command="start_loxi"><body>{&quot;ice_servers&quot;:[&quot;stun://stunUser:<6 characters masked>@127.0.0.1:3478&quot;],&quot;session_key&quot;:&quot;<1 characters masked>&quot;}</body></loxi></iq>)";
    QTest::addRow("servers in plain JSON, spaces around")
        << R"({"ice_servers" : [ "stun://a:pw1@h1" , "stun://h2:3478", "stun://b:p@ss/w?rd#x@h3" ], "x":"u:p@h"})"
        << R"({"ice_servers" : [ "stun://a:<3 characters masked>@h1" , "stun://h2:3478", "stun://b:<11 characters masked>@h3" ], "x":"u:p@h"})";
    QTest::addRow("turn password and one in its server's address")
        << R"({"ice_servers":["turn://ann:secret@bob:hunter2@t:3478"]})"
        << R"({"ice_servers":["turn://ann:<18 characters masked>@t:3478"]})";
    QTest::addRow("escaped quote inside a server")
        << R"({"ice_servers":["stun://u:p\"w@h","stun://v:q@h"]})"
        << R"({"ice_servers":["stun://u:<4 characters masked>@h","stun://v:<1 characters masked>@h"]})";
    QTest::addRow("server without scheme slashes")
        << R"({"ice_servers":["stun:u:pw@h"]})" << R"({"ice_servers":["stun:<4 characters masked>@h"]})";
    QTest::addRow("cut off server hidden whole") << R"({"ice_servers":["stun://u:pw)"
                                                 << R"({"ice_servers":["<11 characters masked>)";
    QTest::addRow("two start commands")
        << R"({"ice_servers":["stun://u:p1@h"]} {"ice_servers":["stun://u:p2@h"]})"
        << R"({"ice_servers":["stun://u:<2 characters masked>@h"]} {"ice_servers":["stun://u:<2 characters masked>@h"]})";
    QTest::addRow("empty, other values and look-alikes untouched")
        << R"({"ice_servers":[],"my_ice_servers":["stun://u:p@h"],"ice_servers_x":["u:p@h"],"y":"ice_servers"})"
        << R"({"ice_servers":[],"my_ice_servers":["stun://u:p@h"],"ice_servers_x":["u:p@h"],"y":"ice_servers"})";
    QTest::addRow("a name's closing quote opening the next")
        << R"({"ice_servers"ice_servers":["stun://u:p@h"]})"
        << R"({"ice_servers"ice_servers":["stun://u:<1 characters masked>@h"]})";
    QTest::addRow("the name as a server of broken text")
        << R"({"ice_servers":["ice_servers":["stun://u:p@h"]})"
        << R"({"ice_servers":["ice_servers":["stun://u:<1 characters masked>@h"]})";
    QTest::addRow("not an array of texts untouched") << R"({"ice_servers":"stun://u:p@h","z":[1]})"
                                                     << R"({"ice_servers":"stun://u:p@h","z":[1]})";
}

void TestTrafficLog::credentialFields()
{
    QFETCH(QString, text);
    QTEST(redactCredentialFields(text), "expected");
    // Together with the SASL redaction, the same.
    QTEST(loggableStanza(text), "expected");
}

void TestTrafficLog::hostileCredentialText_data()
{
    QTest::addColumn<QString>("text");
    const int n = 200000;
    QTest::addRow("many keys without values") << QStringLiteral(R"("password":)").repeated(n);
    QTest::addRow("one long cut off value") << R"({"password":")" + QStringLiteral("\\\"x").repeated(n);
    QTest::addRow("many escaped keys") << QStringLiteral("&quot;loxi_token&quot;:&quot;&").repeated(n);
    QTest::addRow("many short values") << QStringLiteral(R"("session_key":"p",)").repeated(n);
    QTest::addRow("many server lists without servers") << QStringLiteral(R"("ice_servers":[)").repeated(n);
    QTest::addRow("one long cut off server") << R"({"ice_servers":[")" + QStringLiteral("\\\"x").repeated(n);
    QTest::addRow("many escaped server lists")
        << QStringLiteral("&quot;ice_servers&quot;:[&quot;&quot;ice_servers&quot;:[&").repeated(n);
    QTest::addRow("many servers") << R"({"ice_servers":[)" + QStringLiteral(R"("s:u:p@h",)").repeated(n) + "]}";
}

void TestTrafficLog::hostileCredentialText()
{
    QFETCH(QString, text);
    const QString redacted = loggableStanza(text);
    QVERIFY(!redacted.contains(QStringLiteral(R"("p")")));
}

KESTRANE_TEST_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
