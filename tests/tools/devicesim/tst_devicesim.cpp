/*
 * End-to-end tests of the simulator (DeviceSim) against a real XmppServer, with a DevicePeer
 * acting as the company client. initTestCase makes one fixture, reads each device's token in
 * fixture order, and starts a simulator for all but the twelfth device, which remotingResource
 * later runs in a second simulator of its own. Scripted rules are tied to a device token, so rows
 * mostly use different device indexes to keep one row's rule from affecting another's. Most checks
 * search the simulator's JSON record from an index taken at the start of the test, so events from
 * earlier tests are not matched.
 */
#include "tests/support/devicepeer.h"
#include "tests/support/devicesim.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QXmppPresence.h>
#include <QXmppRosterManager.h>
#include <QtTest>

#include <memory>

using testsupport::DevicePeer;
using testsupport::DeviceSim;
using testsupport::XmppServer;

namespace {

// A missing key or a non-string value gives an empty string, so a comparison against it simply
// fails.
QString field(const QJsonObject& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

} // namespace

// The simulator against a real XMPP server, seen from a company client: its
// answers, its own status commands, subscriptions and its record.
class TestDeviceSim : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answers_data();
    void answers();
    void statusCommands();
    void subscriptionApproved();
    void badScriptLinesAreSkipped();
    void remotingResource();

private:
    QString token(int index) const { return m_tokens.at(index); }
    // Replaces every TOKEN in the JSON with the mdm token of device index, so a rule addresses
    // that device.
    QByteArray rule(int index, const QByteArray& json) const
    {
        QByteArray line = json;
        return line.replace("TOKEN", token(index).toUtf8());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<DeviceSim> m_sim;
    std::unique_ptr<DevicePeer> m_company;
    QStringList m_tokens;
};

void TestDeviceSim::initTestCase()
{
    m_server = std::make_unique<XmppServer>();
    const QString fixture = m_dir.filePath("fixture.json");
    DeviceSim::generateFixture(fixture, 12, 2);
    QFile file(fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // token(i) is therefore the portal mdm_token of the i-th device in the fixture.
    for (const QJsonValue& device : QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray())
        m_tokens << device.toObject().value("portal").toObject().value("mdm_token").toString();
    // Only tokens 0 to 10 are simulated here. token(11) is kept free for the simulator that
    // remotingResource starts with the second option set to true.
    m_sim = std::make_unique<DeviceSim>(*m_server, fixture,
                                        DeviceSim::Options{m_tokens.mid(0, 11), false, {}});
    QVERIFY(m_sim->waitOnline());
    m_company = std::make_unique<DevicePeer>(*m_server, "covejobwbtfmnoezqcheyulmyc915215", "acme", "qel-test");
    QVERIFY(m_company->connectAndWait());
}

void TestDeviceSim::cleanupTestCase()
{
    // Torn down in reverse order of creation: the client and the simulator before the server they
    // connect to.
    m_company.reset();
    m_sim.reset();
    m_server.reset();
}

void TestDeviceSim::answers_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("type");      // "result", "error", or "" for no answer
    QTest::addColumn<bool>("withLoxi");
    QTest::addColumn<QString>("condition"); // of an error
    QTest::addColumn<QString>("body");      // "key=value" of the answer's JSON, or its whole text

    // Rows with an empty script rely on the simulator's default rules. Row 5 appears twice: its
    // rule covers check_point only, so host_info still gets the default bare
    // feature-not-implemented error.
    QTest::addRow("check_point as a willing device") << 0 << QByteArray() << "check_point" << "result" << true
                                                     << "" << "loxi_protocol_ver=1.0";
    QTest::addRow("start_loxi as a willing device") << 1 << QByteArray() << "start_loxi" << "result" << true << ""
                                                    << "loxi_status=approving";
    // The command body always carries session_key K-123 (see answers), so this row checks that the
    // key comes back in the answer.
    QTest::addRow("start_loxi echoes the session key") << 1 << QByteArray() << "start_loxi" << "result" << true
                                                       << "" << "session_key=K-123";
    QTest::addRow("busy") << 2 << rule(2, R"({"device": "TOKEN", "on": "start_loxi", "body": {"loxi_status": "busy"}})")
                          << "start_loxi" << "result" << true << "" << "loxi_status=busy";
    // The rule names no condition, yet the error must carry service-unavailable, which answers
    // checks whenever a LOXI answer has a condition.
    QTest::addRow("error with payload")
        << 3 << rule(3, R"({"device": "TOKEN", "on": "start_loxi", "answer": "error", "body": {"loxi_status": "denied"}})")
        << "start_loxi" << "error" << true << "service-unavailable" << "loxi_status=denied";
    QTest::addRow("error without payload")
        << 4 << rule(4, R"({"device": "TOKEN", "on": "start_loxi", "answer": "bare-error", "condition": "item-not-found"})")
        << "start_loxi" << "error" << false << "item-not-found" << "";
    QTest::addRow("feature-not-implemented to check_point")
        << 5 << rule(5, R"({"device": "TOKEN", "on": "check_point", "answer": "bare-error", "condition": "feature-not-implemented"})")
        << "check_point" << "error" << false << "feature-not-implemented" << "";
    QTest::addRow("unknown command") << 5 << QByteArray() << "host_info" << "error" << false
                                     << "feature-not-implemented" << "";
    // A body that is not JSON, with XML-special characters in it, must arrive as the same text.
    QTest::addRow("body that is not JSON")
        << 6 << rule(6, R"({"device": "TOKEN", "on": "check_point", "body": "{not json <&>"})") << "check_point"
        << "result" << true << "" << "{not json <&>";
    QTest::addRow("no answer") << 7 << rule(7, R"({"device": "TOKEN", "on": "start_loxi", "answer": "none"})")
                               << "start_loxi" << "" << false << "" << "";
    // "LOXI" is replaced in answers by the simulator's loxi token for this device, which this
    // table cannot know. The 50 ms delay must still yield the answer.
    QTest::addRow("delayed loxi token")
        << 8 << rule(8, R"({"device": "TOKEN", "on": "start_loxi", "delayMs": 50, "body": {"loxi_token": "${loxi_token}"}})")
        << "start_loxi" << "result" << true << "" << "loxi_token=LOXI";
}

void TestDeviceSim::answers()
{
    QFETCH(int, device);
    QFETCH(QByteArray, script);
    QFETCH(QString, command);
    QFETCH(QString, type);
    QFETCH(bool, withLoxi);
    QFETCH(QString, condition);
    QFETCH(QString, body);

    // The record index before this row acts; every waitFor below searches only from here.
    const int from = m_sim->records().size();
    if (!script.isEmpty()) {
        m_sim->script(script);
        // The rule is in place once a later line has been read: a bad line is recorded at once.
        m_sim->script("not a rule");
        QVERIFY(!m_sim->waitFor([](const QJsonObject& r) { return field(r, "event") == "script-error"; }, from)
                     .isEmpty());
    }
    // loxiAnswers catches answers the peer parses. anyIq catches every IQ, including bare errors,
    // which must never show up as answerReceived (checked at the end).
    QSignalSpy loxiAnswers(m_company.get(), &DevicePeer::answerReceived);
    QList<QXmppIq> anyIq;
    const auto collecting = connect(&m_company->client(), &QXmppClient::iqReceived, this,
                                    [&](const QXmppIq& iq) { anyIq.append(iq); });
    // The scope guard removes the lambda that captures the local anyIq on every return, including
    // the early returns made by a failed QVERIFY or QCOMPARE.
    const auto disconnecting = qScopeGuard([&] { disconnect(collecting); });
    const QString to = m_sim->fullJid(token(device));
    const QString id = m_company->sendCommand(to, command, R"({"session_key":"K-123","loxi_protocol_ver":"1.0"})");

    // The simulator's record of the incoming command: same id, body parsed under "json", and a
    // sender that is the company's bare JID plus a resource.
    const QJsonObject received = m_sim->waitFor(
        [&](const QJsonObject& r) { return field(r, "event") == "received" && field(r, "id") == id; }, from);
    QCOMPARE(field(received, "command"), command);
    QCOMPARE(received.value("json").toObject().value("session_key").toString(), "K-123");
    QVERIFY(field(received, "from").startsWith(m_company->bareJid()));

    if (type.isEmpty()) {
        // Asked again with another command: that answer comes, the first never does.
        const QString later = m_company->sendCommand(to, "check_point", "{}");
        QTRY_VERIFY(!loxiAnswers.isEmpty());
        // Exactly one answer, and its id is the later one's, so start_loxi got nothing even after
        // check_point was answered.
        QCOMPARE(loxiAnswers.size(), 1);
        QCOMPARE(loxiAnswers.at(0).at(0).value<LoxiCommandIq>().id(), later);
        return;
    }
    if (withLoxi) {
        QTRY_VERIFY(!loxiAnswers.isEmpty());
        const auto answer = loxiAnswers.at(0).at(0).value<LoxiCommandIq>();
        QCOMPARE(answer.id(), id);
        QCOMPARE(answer.command(), command);
        QCOMPARE(answer.type(), type == "result" ? QXmppIq::Result : QXmppIq::Error);
        QCOMPARE(answer.from(), to);
        // "key=value" compares one JSON key. Example: "loxi_protocol_ver=1.0" gives key
        // loxi_protocol_ver and value "1.0". Bodies without "=", or starting with "{", are
        // compared as whole text.
        if (body.contains('=') && !body.startsWith('{')) {
            const QString key = body.section('=', 0, 0);
            QString expected = body.section('=', 1);
            if (expected == "LOXI")
                expected = m_sim->loxiToken(token(device));
            QCOMPARE(answer.jsonBody().value(key).toString(), expected);
        } else {
            QCOMPARE(answer.body(), body);
        }
        if (!condition.isEmpty())
            QCOMPARE(answer.error().condition(), QXmppStanza::Error::ServiceUnavailable);
        return;
    }
    QTRY_VERIFY(!anyIq.isEmpty());
    const QXmppIq bare = anyIq.at(0);
    QCOMPARE(bare.id(), id);
    QCOMPARE(bare.type(), QXmppIq::Error);
    // Only these two bare conditions appear in the rows, so any other value maps to
    // FeatureNotImplemented.
    const auto expected = condition == "item-not-found" ? QXmppStanza::Error::ItemNotFound
                                                        : QXmppStanza::Error::FeatureNotImplemented;
    QCOMPARE(bare.error().condition(), expected);
    QVERIFY(loxiAnswers.isEmpty());
}

void TestDeviceSim::statusCommands()
{
    const int from = m_sim->records().size();
    // The multi-line raw string is flattened with spaces, so the rule reaches the simulator as one
    // script line.
    m_sim->script(rule(9, R"({"device": "TOKEN", "on": "start_loxi", "body": {"loxi_status": "ok"},
        "then": [{"send": "loxi_status", "body": {"loxi_status": "ready", "session_key": "${session_key}",
                  "loxi_token": "${loxi_token}"}}]})")
                      .replace('\n', ' '));
    // The rule is in place once a later line has been read: a bad line is recorded at once.
    m_sim->script("rule read");
    QVERIFY(!m_sim->waitFor([](const QJsonObject& r) { return field(r, "event") == "script-error"; }, from)
                 .isEmpty());
    // Only this device's traffic: the willing devices of earlier rows still send their "ready".
    const QString device = m_sim->fullJid(token(9));
    QList<LoxiCommandIq> commands;
    QList<LoxiCommandIq> answers;
    // Both lambdas keep only IQs from device 9's full JID and append to local lists, so they must
    // be disconnected before this function returns.
    connect(m_company.get(), &DevicePeer::commandReceived, this, [&](const LoxiCommandIq& iq) {
        if (iq.from() == device)
            commands << iq;
    });
    connect(m_company.get(), &DevicePeer::answerReceived, this, [&](const LoxiCommandIq& iq) {
        if (iq.from() == device)
            answers << iq;
    });
    // Removes every connection from the peer to this object at scope exit, both lambdas included.
    const auto disconnecting = qScopeGuard([&] { disconnect(m_company.get(), nullptr, this, nullptr); });
    m_company->sendCommand(device, "start_loxi", R"({"session_key":"S9"})");

    // One "loxi_status" command sent by the rule's "then", and one answer to start_loxi.
    QTRY_COMPARE(commands.size(), 1);
    QTRY_COMPARE(answers.size(), 1);
    const LoxiCommandIq ready = commands.at(0);
    QCOMPARE(ready.command(), "loxi_status");
    QCOMPARE(ready.type(), QXmppIq::Set);
    // ${session_key} is filled with S9 from the start_loxi that fired the rule, and ${loxi_token}
    // with the device's own loxi token.
    QCOMPARE(ready.jsonBody(), (QJsonObject{{"loxi_status", "ready"}, {"session_key", "S9"},
                                            {"loxi_token", m_sim->loxiToken(token(9))}}));

    // A status sent from the script as it runs, to the party that commanded the device last.
    m_sim->script(rule(9, R"({"device": "TOKEN", "send": "loxi_status", "type": "get", "body": {"loxi_status": "denied", "status_reason": "by_timeout", "session_key": "${session_key}"}})"));
    // No command is needed this time: the send line goes out as soon as it is read, and its "get"
    // type overrides the default "set".
    QTRY_COMPARE(commands.size(), 2);
    const LoxiCommandIq denied = commands.at(1);
    QCOMPARE(denied.type(), QXmppIq::Get);
    QCOMPARE(denied.jsonBody().value("status_reason").toString(), "by_timeout");
    QCOMPARE(denied.jsonBody().value("session_key").toString(), "S9");

    // The company client's answers to both are in the record.
    const auto answered = [&](const QString& id) {
        return !m_sim->waitFor([&](const QJsonObject& r) {
                   return field(r, "event") == "received" && field(r, "type") == "result" && field(r, "id") == id;
               }, from).isEmpty();
    };
    QVERIFY(answered(ready.id()));
    QVERIFY(answered(denied.id()));
}

void TestDeviceSim::subscriptionApproved()
{
    const QString device = m_sim->fullJid(token(10));
    // The bare JID is the part before the first "/"; the subscription goes to it, but the presence
    // must come from the full JID.
    const QString bare = device.section('/', 0, 0);
    QList<QXmppPresence> presences;
    connect(&m_company->client(), &QXmppClient::presenceReceived, this,
            [&](const QXmppPresence& presence) { presences.append(presence); });
    auto* roster = m_company->client().findExtension<QXmppRosterManager>();
    QVERIFY(roster);
    roster->subscribe(bare);
    // No start index is given, so the whole record is searched for a subscription from the
    // company.
    QVERIFY(!m_sim->waitFor([&](const QJsonObject& r) {
                       return field(r, "event") == "subscription" && field(r, "from").startsWith(m_company->bareJid());
                   }).isEmpty());
    QTRY_VERIFY(std::any_of(presences.begin(), presences.end(), [&](const QXmppPresence& presence) {
        return presence.from() == device && presence.type() == QXmppPresence::Available;
    }));
    // Removes the lambda that captures the local presences list before it goes out of scope.
    disconnect(&m_company->client(), &QXmppClient::presenceReceived, this, nullptr);
}

void TestDeviceSim::badScriptLinesAreSkipped()
{
    const int from = m_sim->records().size();
    // Four errors are expected: broken JSON, 2 MiB of 'x' (2097152 bytes), a send to the unknown
    // device "nobody", and the trailing "rule read". The valid rule between them adds none.
    m_sim->script("{\"on\": ");
    m_sim->script(QByteArray(2 * 1024 * 1024, 'x'));
    m_sim->script(R"({"device": "nobody", "send": "loxi_status"})");
    m_sim->script(rule(0, R"({"device": "TOKEN", "on": "check_point", "body": "after the garbage"})"));
    m_sim->script("rule read"); // a fourth error, recorded once the rule before it is in place
    const auto errors = [&] {
        int count = 0;
        // Counts only records from this test onward, since earlier tests already left script-error
        // events.
        for (int i = from; i < m_sim->records().size(); ++i)
            count += field(m_sim->records().at(i), "event") == "script-error";
        return count;
    };
    QTRY_COMPARE(errors(), 4);
    QSignalSpy answers(m_company.get(), &DevicePeer::answerReceived);
    m_company->sendCommand(m_sim->fullJid(token(0)), "check_point", "{}");
    QTRY_VERIFY(!answers.isEmpty());
    // The rule read after the garbage is in force, and the simulator process survived all four bad
    // lines.
    QCOMPARE(answers.at(0).at(0).value<LoxiCommandIq>().body(), "after the garbage");
    QVERIFY(m_sim->isRunning());
}

void TestDeviceSim::remotingResource()
{
    // A second simulator, for device 11 only, with the second option true; it is destroyed when
    // this test returns.
    DeviceSim sim(*m_server, m_dir.filePath("fixture.json"), DeviceSim::Options{{token(11)}, true, {}});
    QVERIFY(sim.waitOnline());
    QStringList jids;
    for (const QJsonObject& record : sim.records()) {
        if (field(record, "event") == "online")
            jids << field(record, "jid").section('/', 1);
    }
    // Sorting makes the check independent of which resource came online first.
    jids.sort();
    QCOMPARE(jids, (QStringList{"loxi-remoting", sim.fullJid(token(11)).section('/', 1)}));
}

KESTRANE_TEST_MAIN(TestDeviceSim)
#include "tst_devicesim.moc"
