/*
 * Exercises TakeoverMessenger end to end through a live XmppServer, a LoxiXmppClientObserver
 * connected as the controller point, and DeviceSim devices whose answers are scripted per device.
 * initTestCase reads the generated fixture so that token(i) and the deviceJid callback agree on
 * each device's token, login and OS type, then wires the messenger to the observer. Each check
 * sends one command through the messenger, then reads the messenger's signals and the simulator's
 * records after an offset taken before the command. The test functions address different device
 * indexes, so a rule scripted for one leaves the others' answers alone.
 */
#include "assistant/takeover/deviceaddress.h"
#include "assistant/takeover/takeovermessenger.h"
#include "common/link/sessionlink.h"
#include "common/settings/settingsstore.h"
#include "tests/support/devicesim.h"
#include "tests/support/logcapture.h"
#include "tests/support/takeoverwiring.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using testsupport::DeviceSim;
using testsupport::XmppServer;

namespace {

// Returns a record member as text; a missing or non-string member gives an empty string, so a
// predicate comparing it just does not match.
QString field(const QJsonObject& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

QString qelLink(const QString& token, const QString& turnParams)
{
    const QByteArray params = QStringLiteral("token=%1&version=1.0&turnParams=%2&os_type=3&loxi_token=x")
                                  .arg(token, turnParams)
                                  .toUtf8()
                                  .toBase64();
    // Base64 output can hold '+', '/' and '=', so the params value is percent-encoded to survive
    // as one query item; a '+' becomes %2B, for example.
    return QStringLiteral("qel://%1.loxi@acme.morva.test/?params=%2")
        .arg(token, QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(params))));
}

} // namespace

// The device side of a takeover through a real company client, a real XMPP
// server and simulated devices: what each kind of answer and status becomes.
class TestTakeoverMessenger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void checkPoint_data();
    void checkPoint();
    void startBody();
    void startResults_data();
    void startResults();
    void statusCommands_data();
    void statusCommands();
    void approvalCancel_data();
    void approvalCancel();
    void deviceAddresses_data();
    void deviceAddresses();

private:
    // Index into the fixture's tokens, in the order of the fixture's devices array; QList::at
    // asserts on an index outside it in debug builds.
    QString token(int index) const { return m_tokens.at(index); }
    void setRule(int device, const QByteArray& json);

    // Owns the fixture file for the whole run; the file and its directory go away with the test
    // object.
    QTemporaryDir m_dir;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<DeviceSim> m_sim;
    std::unique_ptr<LoxiXmppClientObserver> m_observer;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TakeoverMessenger> m_messenger;
    // Filled in fixture order, so m_tokens.at(i) is device i; m_logins is keyed by the same
    // tokens.
    QStringList m_tokens;
    QHash<QString, QPair<QString, int>> m_logins; // token -> login_on_xmpp, os_type
};

void TestTakeoverMessenger::initTestCase()
{
    // QSignalSpy and QVariant::value need the type registered to keep and return the
    // LoxiCheckResult argument of checkConnectionResult.
    qRegisterMetaType<LoxiCheckResult>();
    m_server = std::make_unique<XmppServer>();
    const QString fixture = m_dir.filePath("fixture.json");
    DeviceSim::generateFixture(fixture, 16, 1);
    QFile file(fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each device's portal object gives its token, XMPP login and OS type; together they drive
    // both token(i) and the deviceJid callback.
    for (const QJsonValue& item : QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray()) {
        const QJsonObject portal = item.toObject().value("portal").toObject();
        m_tokens << portal.value("mdm_token").toString();
        m_logins.insert(m_tokens.last(), {portal.value("login_on_xmpp").toString(), portal.value("os_type").toInt()});
    }
    m_sim = std::make_unique<DeviceSim>(*m_server, fixture, DeviceSim::Options{});
    // Waits until the simulated devices report online before the controller side connects.
    QVERIFY(m_sim->waitOnline());

    m_observer = std::make_unique<LoxiXmppClientObserver>();
    // The spy is attached before connecting so an early xmppConnected is not missed; the wait
    // allows 30 s.
    QSignalSpy connected(m_observer.get(), &LoxiXmppClientBase::xmppConnected);
    m_observer->connectToPoint(controllerPoint(*m_server));
    QVERIFY(connected.wait(30000));

    m_settings = common::settings::createUserSettings();
    // Clears values left from earlier runs, because startBody shows these settings turning into
    // start_loxi fields.
    m_settings->clear();
    TakeoverMessenger::Context context;
    // Looks the token up in m_logins; an unknown token gets an empty login and OS type 0 from
    // QHash::value, and deviceAddresses shows an empty login falling back to
    // device.company@domain.
    context.deviceJid = [this](const QString& device) {
        const auto login = m_logins.value(device);
        return takeover::deviceJid(login.first, device, login.second, "acme", XmppServer::domain());
    };
    context.morvaUserName = [] { return QStringLiteral("Nora Tech"); };
    // Three 1500 ms timeouts make each 'none' rule time out well inside the 10 s waits used by the
    // checks.
    context.timeouts = {1500ms, 1500ms, 1500ms};
    m_messenger = std::make_unique<TakeoverMessenger>(*m_settings, context);
    testsupport::wireToObserver(*m_messenger, *m_observer);
}

// Resets in the reverse of creation: the messenger before the observer it is wired to, the
// simulator before the server it runs on.
void TestTakeoverMessenger::cleanupTestCase()
{
    m_messenger.reset();
    m_observer.reset();
    m_sim.reset();
    m_server.reset();
}

// Scripts a rule for one device and waits until the simulator has taken it. TOKEN in the rule
// becomes that device's token, then a 'rule read' line follows, and its script-error record,
// searched for after the offset taken here, shows the rule line was processed. A failed QVERIFY
// returns only from this helper; the caller goes on with the failure already recorded.
void TestTakeoverMessenger::setRule(int device, const QByteArray& json)
{
    QByteArray line = json;
    line.replace("TOKEN", token(device).toUtf8());
    const int from = m_sim->records().size();
    m_sim->script(line);
    m_sim->script("rule read"); // recorded as a script error once the line before it is in place
    QVERIFY(!m_sim->waitFor([](const QJsonObject& r) { return field(r, "event") == "script-error"; }, from)
                 .isEmpty());
}

// One row per kind of check_point answer; rows with an empty rule leave the device's default
// answer in place.
void TestTakeoverMessenger::checkPoint_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("version"); // loxi_protocol_ver of the answer's JSON
    QTest::addRow("willing") << 0 << QByteArray() << int(Reachable) << "1.0";
    // A bare error with feature-not-implemented still counts as reachable because the device did
    // answer; such answers carry no JSON, so the version column is empty.
    QTest::addRow("does not know the command")
        << 1 << QByteArray(R"({"device": "TOKEN", "on": "check_point", "answer": "bare-error", "condition": "feature-not-implemented"})")
        << int(Reachable) << "";
    QTest::addRow("other error")
        << 1 << QByteArray(R"({"device": "TOKEN", "on": "check_point", "answer": "error"})") << int(NotReachable) << "";
    // No answer at all: the verdict only comes after the context's 1500 ms timeout.
    QTest::addRow("silent") << 1 << QByteArray(R"({"device": "TOKEN", "on": "check_point", "answer": "none"})")
                            << int(NotReachable) << "";
}

// Sends check_point and checks the single verdict: its token, its LoxiCheckResult and the answer
// JSON's loxi_protocol_ver.
void TestTakeoverMessenger::checkPoint()
{
    QFETCH(int, device);
    QFETCH(QByteArray, rule);
    QFETCH(int, result);
    QFETCH(QString, version);
    if (!rule.isEmpty())
        setRule(device, rule);
    QSignalSpy verdicts(m_messenger.get(), &TakeoverMessenger::checkConnectionResult);
    m_messenger->checkDeviceConnection(token(device));
    // Up to 10 s, enough to cover the 1500 ms timeout of the silent row.
    QTRY_COMPARE_WITH_TIMEOUT(verdicts.size(), 1, 10000);
    QCOMPARE(verdicts.at(0).at(0).toString(), token(device));
    QCOMPARE(verdicts.at(0).at(1).value<LoxiCheckResult>(), LoxiCheckResult(result));
    QCOMPARE(verdicts.at(0).at(2).toJsonObject().value("loxi_protocol_ver").toString(), version);
}

// Settings are stored as text yet arrive in start_loxi as JSON numbers and a boolean, so '263'
// becomes 263 and 'true' becomes true; keys left unset give enable_curtain false and verbose_level
// 0.
void TestTakeoverMessenger::startBody()
{
    m_settings->setValue("Network/BriselNatTraversal", "263");
    m_settings->setValue("Network/BriselUdpPortMin", "40000");
    m_settings->setValue("Network/BriselUdpPortMax", "40010");
    m_settings->setValue("Brisel/EnableVp9", "true");
    m_settings->setValue("Debug/BriselForcedRestart", "1");
    // Clears the settings even when a comparison returns early, so later tests see none of these
    // values.
    const auto cleanup = qScopeGuard([this] { m_settings->clear(); });
    const int from = m_sim->records().size();
    // Captures logs from before the send, so nothing logged while the request is built escapes the
    // secret check at the end.
    testsupport::LogCapture log;
    QSignalSpy results(m_messenger.get(), &TakeoverMessenger::startLoxiResult);
    // The link's turnParams hold one STUN server and one TURN server with bracketed credentials.
    m_messenger->sendStartRemoteSession(
        token(2), SessionLink(qelLink(token(2), "stun:127.0.0.1:3478,turn:127.0.0.1:3478+[kestrane|turnsecret]")),
        "S-body");
    const QJsonObject received = m_sim->waitFor(
        [](const QJsonObject& r) { return field(r, "event") == "received" && field(r, "command") == "start_loxi"; },
        from);
    const QJsonObject body = received.value("json").toObject();
    // Only the STUN server becomes an ice server; neither the TURN entry nor its secret appears in
    // the body.
    QCOMPARE(body.value("ice_servers").toArray(), QJsonArray{"stun://127.0.0.1:3478"});
    QCOMPARE(body.value("network_settings_flags"), QJsonValue(263));
    QCOMPARE(body.value("udp_port_min"), QJsonValue(40000));
    QCOMPARE(body.value("udp_port_max"), QJsonValue(40010));
    QCOMPARE(body.value("enable_vp9"), QJsonValue(true));
    QCOMPARE(body.value("enable_curtain"), QJsonValue(false));
    QCOMPARE(body.value("forced_restart"), QJsonValue(1));
    QCOMPARE(body.value("verbose_level"), QJsonValue(0));
    QCOMPARE(body.value("session_key"), QJsonValue("S-body"));
    QCOMPARE(body.value("morva_user"), QJsonValue("Nora Tech"));
    QCOMPARE(body.value("loxi_protocol_ver"), QJsonValue("1.0"));
    QCOMPARE(body.value("fenn_protocol_ver"), QJsonValue("0.0"));
    // Checks the raw body text as well as the parsed fields.
    QVERIFY(!field(received, "body").contains("turnsecret"));
    // The result signal still arrives for device 2's default answer.
    QTRY_COMPARE(results.size(), 1);
    // The secret must appear in no captured debug, info or warning line.
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg})
        QCOMPARE(log.count(type, "turnsecret"), 0);
}

// Each row fixes what one start_loxi answer becomes in StartRdpData, and whether a Sentrel warning
// goes with it.
void TestTakeoverMessenger::startResults_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("sessionKey");
    QTest::addColumn<bool>("withLoxiToken");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("errorText"); // a prefix
    QTest::addColumn<QString>("warning");   // message of the Sentrel "xmpperror" warning; "-" for none

    // Builds a rule answering start_loxi with a status word; the simulator fills ${session_key}
    // and ${loxi_token}, which is why these rows expect the sent key S and the device's own loxi
    // token.
    const auto answer = [](const char* status) {
        return QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "body": {"loxi_status": ")") + status +
               R"(", "session_key": "${session_key}", "loxi_token": "${loxi_token}", "loxi_protocol_ver": "1.0"}})";
    };
    // Status words pass through unchanged in case: 'OK' stays 'OK'.
    QTest::addRow("ok") << 3 << answer("ok") << "ok" << "S" << true << 0 << "1.0" << "" << "-";
    QTest::addRow("OK") << 3 << answer("OK") << "OK" << "S" << true << 0 << "1.0" << "" << "-";
    // With no rule, device 4 answers approving, and that result comes with a 60 s timeout.
    QTest::addRow("approving") << 4 << QByteArray() << "approving" << "S" << true << 60 << "1.0" << "" << "-";
    QTest::addRow("busy") << 3 << answer("busy") << "busy" << "S" << true << 0 << "1.0" << "" << "-";
    QTest::addRow("denied") << 3 << answer("denied") << "denied" << "S" << true << 0 << "1.0" << "" << "-";
    QTest::addRow("error") << 3 << answer("error") << "error" << "S" << true << 0 << "1.0" << "" << "-";
    // A word the messenger does not know still passes through as the status.
    QTest::addRow("unknown word") << 3 << answer("maybe") << "maybe" << "S" << true << 0 << "1.0" << "" << "-";
    // Without loxi_protocol_ver the version text is 0.0, and without loxi_token the token stays
    // empty.
    QTest::addRow("without a version")
        << 3 << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "body": {"loxi_status": "ok", "session_key": "${session_key}"}})")
        << "ok" << "S" << false << 0 << "0.0" << "" << "-";
    // The session key is kept as the device returns it, even when it differs from the one sent.
    QTest::addRow("wrong key")
        << 3 << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "body": {"loxi_status": "ok", "session_key": "other"}})")
        << "ok" << "other" << false << 0 << "0.0" << "" << "-";
    // Any XMPP error answer gives status error and an empty version, whatever payload it has. It
    // also brings a Sentrel xmpperror warning whose message is empty, since the warning column is
    // empty rather than '-'.
    QTest::addRow("error answer with payload")
        << 5 << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "answer": "error", "body": {"loxi_status": "busy"}})")
        << "error" << "S" << false << 0 << "" << "" << "";
    QTest::addRow("error answer without payload")
        << 5 << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "answer": "bare-error", "condition": "item-not-found"})")
        << "error" << "S" << false << 0 << "" << "" << "";
    // No answer within 1500 ms gives status error, an error text starting with this prefix, and a
    // warning whose message is timeout.
    QTest::addRow("time-out") << 6 << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "answer": "none"})")
                              << "error" << "S" << false << 0 << ""
                              << "Timeout. Can not delivery command by xmpp to " << "timeout";
}

// Sends start_loxi with an empty turnParams, then compares the single result field by field and
// checks the warnings emitted with it.
void TestTakeoverMessenger::startResults()
{
    QFETCH(int, device);
    QFETCH(QByteArray, rule);
    QFETCH(QString, status);
    QFETCH(QString, sessionKey);
    QFETCH(bool, withLoxiToken);
    QFETCH(int, timeout);
    QFETCH(QString, version);
    QFETCH(QString, errorText);
    QFETCH(QString, warning);
    if (!rule.isEmpty())
        setRule(device, rule);
    QSignalSpy results(m_messenger.get(), &TakeoverMessenger::startLoxiResult);
    QSignalSpy warnings(m_messenger.get(), &TakeoverMessenger::sentrelWarning);
    m_messenger->sendStartRemoteSession(token(device), SessionLink(qelLink(token(device), "")), "S");
    // 10 s covers the 1500 ms timeout of the time-out row.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
    const auto data = results.at(0).at(0).value<StartRdpData>();
    QCOMPARE(data.deviceToken, token(device));
    QCOMPARE(data.status, status);
    QCOMPARE(data.sessionKey, sessionKey);
    // Rows whose answer carries ${loxi_token} expect the simulator's token for this device; the
    // others expect none.
    QCOMPARE(data.loxiToken, withLoxiToken ? m_sim->loxiToken(token(device)) : QString());
    QCOMPARE(data.timeout, timeout);
    QCOMPARE(data.protocolVersion.text, version);
    // errorText is a prefix; a row with an empty one requires no error text at all.
    QVERIFY2(errorText.isEmpty() ? data.errorText.isEmpty() : data.errorText.startsWith(errorText),
             qPrintable(data.errorText));
    if (warning == "-") {
        QCOMPARE(warnings.size(), 0);
    } else {
        QCOMPARE(warnings.size(), 1);
        // The warning payload is exactly the name xmpperror plus the message.
        QCOMPARE(warnings.at(0).at(0).toJsonObject(), (QJsonObject{{"name", "xmpperror"}, {"message", warning}}));
    }
}

// Each row is the body of a loxi_status command the device sends unasked.
void TestTakeoverMessenger::statusCommands_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sessionKey");
    // Fills in status, reason and key, and leaves loxi_token for the simulator to fill.
    const auto send = [](const char* status, const char* reason, const char* key) {
        return QByteArray(R"({"loxi_status": ")") + status + R"(", "status_reason": ")" + reason +
               R"(", "session_key": ")" + key + R"(", "loxi_token": "${loxi_token}"})";
    };
    QTest::addRow("ready approved") << send("ready", "approved", "K7") << "ready" << "approved" << "K7";
    QTest::addRow("ready by rules") << send("ready", "by_rules", "K7") << "ready" << "by_rules" << "K7";
    QTest::addRow("restart") << send("restart", "", "K7") << "restart" << "" << "K7";
    QTest::addRow("busy") << send("busy", "", "K7") << "busy" << "" << "K7";
    QTest::addRow("denied by user") << send("denied", "by_user", "K7") << "denied" << "by_user" << "K7";
    QTest::addRow("denied by_timeout") << send("denied", "by_timeout", "K7") << "denied" << "by_timeout" << "K7";
    QTest::addRow("start") << send("start", "", "K7") << "start" << "" << "K7";
    QTest::addRow("wrong key") << send("ready", "", "nope") << "ready" << "" << "nope";
    // A JSON string instead of an object: every field of the result stays empty, yet the command
    // is still answered.
    QTest::addRow("unreadable body") << QByteArray(R"("{oops")") << "" << "" << "";
}

// Device 7 sends loxi_status unasked; the messenger must turn it into one sigLoxiStatus and answer
// the device.
void TestTakeoverMessenger::statusCommands()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QFETCH(QString, reason);
    QFETCH(QString, sessionKey);
    const int device = 7;
    // The device learns who commands it from a first command.
    QSignalSpy verdicts(m_messenger.get(), &TakeoverMessenger::checkConnectionResult);
    m_messenger->checkDeviceConnection(token(device));
    QTRY_COMPARE(verdicts.size(), 1);

    const int from = m_sim->records().size();
    // Only this device's: the willing device of the start results still sends its "ready".
    QList<StartRdpData> statuses;
    // Collects by reference into statuses. The guard below is declared later, so it is destroyed
    // first and disconnects before the list goes away.
    connect(m_messenger.get(), &TakeoverMessenger::sigLoxiStatus, this, [&](const StartRdpData& record) {
        if (record.deviceToken == token(device))
            statuses << record;
    });
    const auto disconnecting =
        qScopeGuard([this] { disconnect(m_messenger.get(), &TakeoverMessenger::sigLoxiStatus, this, nullptr); });
    // Splices the row's body into a send rule for this device.
    m_sim->script(R"({"device": ")" + token(device).toUtf8() + R"(", "send": "loxi_status", "body": )" + body + "}");
    QTRY_COMPARE(statuses.size(), 1);
    const StartRdpData data = statuses.at(0);
    QCOMPARE(data.deviceToken, token(device));
    QCOMPARE(data.status, status);
    QCOMPARE(data.statusReason, reason);
    QCOMPARE(data.sessionKey, sessionKey);
    // Only a readable body carries the token the simulator filled in.
    QCOMPARE(data.loxiToken, status.isEmpty() ? QString() : m_sim->loxiToken(token(device)));
    // Unasked statuses carry no timeout.
    QCOMPARE(data.timeout, 0);

    // Every status command is answered {"result":"ok"}, under its own id.
    const QJsonObject sent = m_sim->waitFor(
        [](const QJsonObject& r) { return field(r, "event") == "sent" && field(r, "command") == "loxi_status"; },
        from);
    // The answer is matched by the id of the command the device sent, searched for after the same
    // offset.
    const QJsonObject answer = m_sim->waitFor(
        [&](const QJsonObject& r) { return field(r, "event") == "received" && field(r, "id") == field(sent, "id"); },
        from);
    QCOMPARE(field(answer, "type"), "result");
    QCOMPARE(answer.value("json").toObject(), (QJsonObject{{"result", "ok"}}));
}

// Each row gives the scripted action_loxi answer and the log line its handling writes.
void TestTakeoverMessenger::approvalCancel_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QString>("logged");
    QTest::addRow("answered") << QByteArray() << "action_result: ok";
    // The error's payload is replaced by {"id", "error", "error_condition"}: no action in it.
    QTest::addRow("error answer") << QByteArray(R"({"device": "TOKEN", "on": "action_loxi", "answer": "error"})")
                                  << "Unexpected action type: ''";
    // A time-out reports the request itself, whose action is the cancel.
    QTest::addRow("no answer") << QByteArray(R"({"device": "TOKEN", "on": "action_loxi", "answer": "none"})")
                               << "approval cancel answered";
}

// Sends approval_cancel to device 8, then checks the set request's body and the single log line
// produced by its answer, error or timeout.
void TestTakeoverMessenger::approvalCancel()
{
    QFETCH(QByteArray, rule);
    QFETCH(QString, logged);
    const int device = 8;
    if (!rule.isEmpty())
        setRule(device, rule);
    const int from = m_sim->records().size();
    testsupport::LogCapture log;
    m_messenger->sendApprovalCancel(token(device), "K8");
    const QJsonObject received = m_sim->waitFor(
        [](const QJsonObject& r) { return field(r, "event") == "received" && field(r, "command") == "action_loxi"; },
        from);
    QCOMPARE(field(received, "type"), "set");
    // The body holds exactly the action, the session key and the context's user name.
    QCOMPARE(received.value("json").toObject(),
             (QJsonObject{{"action", "approval_cancel"}, {"session_key", "K8"}, {"morva_user", "Nora Tech"}}));
    // The line may be logged as info or as warning; exactly one match is required within 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QtInfoMsg, logged) + log.count(QtWarningMsg, logged) == 1, 10000);
}

// Expected JIDs: a login with a domain keeps it, a login without one gets the server's, and an
// empty login becomes device.company@domain. The resource follows the OS type, windows for 3 and
// osx-client for 4, and replaces any resource the login had.
void TestTakeoverMessenger::deviceAddresses_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("osType");
    QTest::addColumn<QString>("jid");
    QTest::addRow("full login") << "dev1.globex@other.test" << 3 << "dev1.globex@other.test/windows";
    QTest::addRow("mac") << "dev1.acme@morva.test/whatever" << 4 << "dev1.acme@morva.test/osx-client";
    QTest::addRow("no domain") << "dev1.globex" << 3 << "dev1.globex@morva.test/windows";
    QTest::addRow("empty login") << "" << 3 << "dev1.acme@morva.test/windows";
}

// Checks the pure address helpers without involving the server.
void TestTakeoverMessenger::deviceAddresses()
{
    QFETCH(QString, login);
    QFETCH(int, osType);
    QFETCH(QString, jid);
    QCOMPARE(takeover::deviceJid(login, "dev1", osType, "acme", "morva.test"), jid);
    QCOMPARE(takeover::morvaUserName("Nora", "BOX", "me"), "Nora");
    // An empty name falls back to 'usr: ', then the second argument in lower case, '/', and the
    // third.
    QCOMPARE(takeover::morvaUserName("", "BOX", "me"), "usr: box/me");
}

KESTRANE_TEST_MAIN(TestTakeoverMessenger)
#include "tst_takeovermessenger.moc"
