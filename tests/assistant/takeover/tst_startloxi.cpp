#include "assistant/takeover/startloxicommand.h"
#include "assistant/takeover/takeoverreplies.h"
#include "common/link/sessionlink.h"
#include "common/settings/settingsstore.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

using namespace takeover;

namespace {

using Values = QList<QPair<QString, QVariant>>;

bool logged(const testsupport::LogCapture& log, const QString& text)
{
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
        if (log.count(type, text) > 0)
            return true;
    }
    return false;
}

QString linkWithTurnParams(const QString& turnParams)
{
    const QByteArray params = QStringLiteral("token=t1&version=1.0&turnParams=%1&os_type=3&loxi_token=abc")
                                  .arg(turnParams)
                                  .toUtf8()
                                  .toBase64();
    return QStringLiteral("qel://dev1.loxi@acme.morva.test/?params=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(params)));
}

} // namespace

// The "start_loxi" body from the settings store and the link, and what the
// controller makes of the device's answers.
class TestStartLoxi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void settingsKeys_data();
    void settingsKeys();
    void iceServers_data();
    void iceServers();
    void identityAndVersions();
    void approvalCancel();
    void startResults_data();
    void startResults();
    void statusRecords();

private:
    std::unique_ptr<QSettings> m_settings;
};

void TestStartLoxi::init()
{
    m_settings = common::settings::createUserSettings();
    m_settings->clear();
}

void TestStartLoxi::settingsKeys_data()
{
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QJsonObject>("expected"); // keys that must be there with these values
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("warning");

    const QJsonObject defaults{{"verbose_level", 0}, {"forced_restart", 0}, {"enable_vp9", false},
                               {"enable_curtain", false}};
    const QStringList optional{"network_settings_flags", "udp_port_min", "udp_port_max"};
    QTest::addRow("nothing stored") << Values{} << defaults << optional << "";
    QTest::addRow("nat traversal 0x107")
        << Values{{"Network/BriselNatTraversal", "263"}} << QJsonObject{{"network_settings_flags", 263}}
        << QStringList{} << "";
    QTest::addRow("nat traversal 0x108 has a bit outside")
        << Values{{"Network/BriselNatTraversal", "264"}} << QJsonObject{} << QStringList{"network_settings_flags"}
        << "Invalid value BriselNatTraversal: 264";
    QTest::addRow("nat traversal 0") << Values{{"Network/BriselNatTraversal", "0"}} << QJsonObject{}
                                     << QStringList{"network_settings_flags"} << "";
    QTest::addRow("nat traversal negative") << Values{{"Network/BriselNatTraversal", "-3"}} << QJsonObject{}
                                            << QStringList{"network_settings_flags"} << "";
    QTest::addRow("both ports") << Values{{"Network/BriselUdpPortMin", "40000"}, {"Network/BriselUdpPortMax", "40100"}}
                                << QJsonObject{{"udp_port_min", 40000}, {"udp_port_max", 40100}} << QStringList{}
                                << "";
    QTest::addRow("one port only") << Values{{"Network/BriselUdpPortMin", "40000"}} << QJsonObject{}
                                   << QStringList{"udp_port_min", "udp_port_max"} << "";
    QTest::addRow("a port that is no number counts as 0")
        << Values{{"Network/BriselUdpPortMin", "low"}, {"Network/BriselUdpPortMax", "40100"}}
        << QJsonObject{{"udp_port_min", 0}, {"udp_port_max", 40100}} << QStringList{} << "";
    QTest::addRow("booleans") << Values{{"Brisel/EnableVp9", "true"}, {"Brisel/EnableCurtain", "1"}}
                              << QJsonObject{{"enable_vp9", true}, {"enable_curtain", true}} << QStringList{} << "";
    QTest::addRow("verbose level") << Values{{"Debug/BriselVerboseLevel", "3"}} << QJsonObject{{"verbose_level", 3}}
                                   << QStringList{} << "";
    QTest::addRow("verbose level no number") << Values{{"Debug/BriselVerboseLevel", "loud"}}
                                             << QJsonObject{{"verbose_level", 0}} << QStringList{} << "";
    QTest::addRow("forced restart as a number") << Values{{"Debug/BriselForcedRestart", "2"}}
                                                << QJsonObject{{"forced_restart", 2}} << QStringList{} << "";
    QTest::addRow("forced restart as text") << Values{{"Debug/BriselForcedRestart", "always"}}
                                            << QJsonObject{{"forced_restart", "always"}} << QStringList{} << "";
}

void TestStartLoxi::settingsKeys()
{
    QFETCH(Values, stored);
    QFETCH(QJsonObject, expected);
    QFETCH(QStringList, absent);
    QFETCH(QString, warning);
    for (const auto& [key, value] : stored)
        m_settings->setValue(key, value);
    m_settings->sync();

    testsupport::LogCapture log;
    const QJsonObject body = startLoxiBody(*m_settings, SessionLink(linkWithTurnParams("stun:1.2.3.4:3478")), "K",
                                           Technician{"Tech", "me", "box"});
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QVERIFY2(body.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(body.value(it.key()), it.value()); // JSON types included
    }
    for (const QString& key : absent)
        QVERIFY2(!body.contains(key), qPrintable(key));
    if (!warning.isEmpty())
        QVERIFY(log.count(QtWarningMsg, warning) == 1);
    else
        QVERIFY(!logged(log, "Invalid value"));
}

void TestStartLoxi::iceServers_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QJsonValue>("expected"); // undefined: no key
    QTest::addColumn<QString>("line");        // the servers as the log shows them
    QTest::addColumn<QString>("stunPassword"); // the device may get it, the log never

    QTest::addRow("stun and turn") << linkWithTurnParams("stun:1.2.3.4:3478,turn:1.2.3.4:3478+[user|secret]")
                                   << QJsonValue(QJsonArray{"stun://1.2.3.4:3478"}) << "(stun://1.2.3.4:3478)"
                                   << "";
    QTest::addRow("turn only") << linkWithTurnParams("turn:1.2.3.4:3478+[user|secret]")
                               << QJsonValue(QJsonArray{}) << "()" << "";
    QTest::addRow("no turnParams") << linkWithTurnParams("") << QJsonValue(QJsonValue::Undefined) << "()" << "";
    QTest::addRow("invalid link") << "qel://broken" << QJsonValue(QJsonValue::Undefined) << "()" << "";
    // The portal may write a STUN server with a user and a password.
    QTest::addRow("stun with a password")
        << linkWithTurnParams("stun:stunUser:StunPw@127.0.0.1:3478,turn:1.2.3.4:3478+[user|secret]")
        << QJsonValue(QJsonArray{"stun://stunUser:StunPw@127.0.0.1:3478"})
        << "(stun://stunUser:<6 characters masked>@127.0.0.1:3478)" << "StunPw";
    QTest::addRow("stun password like an address")
        << linkWithTurnParams("stun:u:Pa@ss/w?rd:1@h:3478") << QJsonValue(QJsonArray{"stun://u:Pa@ss/w?rd:1@h:3478"})
        << "(stun://u:<12 characters masked>@h:3478)" << "Pa@ss/w?rd:1";
    QTest::addRow("two stun servers with passwords")
        << linkWithTurnParams("stun:a:StunPw1@h1,stun:b:StunPw2@h2")
        << QJsonValue(QJsonArray{"stun://a:StunPw1@h1", "stun://b:StunPw2@h2"})
        << "(stun://a:<7 characters masked>@h1, stun://b:<7 characters masked>@h2)" << "StunPw";
}

void TestStartLoxi::iceServers()
{
    QFETCH(QString, link);
    QFETCH(QJsonValue, expected);
    QFETCH(QString, line);
    QFETCH(QString, stunPassword);
    testsupport::LogCapture log;
    const QJsonObject body = startLoxiBody(*m_settings, SessionLink(link), "K", Technician{});
    QCOMPARE(body.value("ice_servers"), expected);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("iceServers: ") + line), 1);
    // The technician's TURN password reaches neither the device nor the log,
    // and a STUN password, which the device needs, is kept from the log.
    QVERIFY(!QJsonDocument(body).toJson().contains("secret"));
    QVERIFY(!logged(log, "secret"));
    if (!stunPassword.isEmpty())
        QVERIFY(!logged(log, stunPassword));
}

void TestStartLoxi::identityAndVersions()
{
    const QJsonObject body = startLoxiBody(*m_settings, SessionLink(linkWithTurnParams("")), "K-1",
                                           Technician{"usr: box/me", "me", "box"});
    QCOMPARE(body.value("morva_user").toString(), "usr: box/me");
    QCOMPARE(body.value("user").toString(), "me");
    QCOMPARE(body.value("host").toString(), "box");
    QCOMPARE(body.value("session_key").toString(), "K-1");
    QCOMPARE(body.value("loxi_protocol_ver"), QJsonValue("1.0"));
    QCOMPARE(body.value("fenn_protocol_ver"), QJsonValue("0.0"));

    const LoxiCommandIq iq = startLoxiCommand("dev1.acme@morva.test/windows", body);
    QCOMPARE(iq.type(), QXmppIq::Get);
    QCOMPARE(iq.command(), "start_loxi");
    QCOMPARE(iq.to(), "dev1.acme@morva.test/windows");
    QCOMPARE(iq.jsonBody(), body);
}

void TestStartLoxi::approvalCancel()
{
    testsupport::LogCapture log;
    const LoxiCommandIq iq = approvalCancelCommand("dev1.acme@morva.test/windows", "", "Tech");
    QCOMPARE(log.count(QtWarningMsg, "Empty sessionKey"), 1);
    QCOMPARE(iq.type(), QXmppIq::Set);
    QCOMPARE(iq.command(), "action_loxi");
    QCOMPARE(iq.jsonBody(), (QJsonObject{{"action", "approval_cancel"}, {"session_key", ""}, {"morva_user", "Tech"}}));
}

void TestStartLoxi::startResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("version"); // text of the protocol version
    QTest::addColumn<QString>("warning"); // message of the Sentrel warning, "-" for none

    const QJsonObject approving{{"loxi_status", "approving"}, {"session_key", "K"}, {"loxi_token", "T"},
                                {"timeout", 30}, {"loxi_protocol_ver", "1.2"}};
    QTest::addRow("approving") << 0 << approving << "approving" << "" << "1.2" << "-";
    QTest::addRow("without a version") << 0 << QJsonObject{{"loxi_status", "ok"}} << "ok" << "" << "0.0" << "-";
    QTest::addRow("error answer") << 1 << QJsonObject{{"id", "q1"}, {"error", "gone"}, {"error_condition", 3}}
                                  << "error" << "gone" << "" << "gone";
    QTest::addRow("time-out") << 2 << QJsonObject{} << "error"
                              << "Timeout. Can not delivery command by xmpp to dev1.acme@morva.test/windows" << ""
                              << "timeout";
}

void TestStartLoxi::startResults()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, json);
    QFETCH(QString, expectedStatus);
    QFETCH(QString, errorText);
    QFETCH(QString, version);
    QFETCH(QString, warning);
    const StartResult result = startResult(
        CommandResponse{"dev1.acme@morva.test/windows", json, static_cast<LoxiCommandResponseStatus>(status)});
    QCOMPARE(result.data.deviceToken, "dev1");
    QCOMPARE(result.data.status, expectedStatus);
    QCOMPARE(result.data.errorText, errorText);
    QCOMPARE(result.data.protocolVersion.text, version);
    QCOMPARE(result.data.sessionKey, json.value("session_key").toString());
    QCOMPARE(result.data.timeout, json.value("timeout").toInt());
    if (warning == "-")
        QVERIFY(result.warning.isEmpty());
    else
        QCOMPARE(result.warning, (QJsonObject{{"name", "xmpperror"}, {"message", warning}}));
}

void TestStartLoxi::statusRecords()
{
    const StartRdpData data = statusRecord(
        "dev1.acme@morva.test/windows",
        {{"loxi_status", "denied"}, {"status_reason", "by_timeout"}, {"session_key", "K"}, {"loxi_token", "T"}});
    QCOMPARE(data.deviceToken, "dev1");
    QCOMPARE(data.status, "denied");
    QCOMPARE(data.statusReason, "by_timeout");
    QCOMPARE(data.sessionKey, "K");
    QCOMPARE(data.loxiToken, "T");
    QCOMPARE(data.timeout, 0);
    QVERIFY(data.protocolVersion.text.isEmpty());
    // An unreadable body: every field empty.
    const StartRdpData empty = statusRecord("dev1.acme@morva.test/windows", {});
    QVERIFY(empty.status.isEmpty() && empty.sessionKey.isEmpty());
}

KESTRANE_TEST_MAIN(TestStartLoxi)
#include "tst_startloxi.moc"
