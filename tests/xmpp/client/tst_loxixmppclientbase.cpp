/*
 * Runs LoxiXmppClientBase against a real test XMPP server, which is started once in initTestCase
 * and dropped in cleanupTestCase. Most tests log in a fresh controller account through
 * connectedClient and a scripted DevicePeer through connectedDevice. They then drive commands,
 * messages, presence and roster traffic between the two and watch the client's signals with
 * QSignalSpy. Other tests need no server: they build a client alone and check its extensions, its
 * host info, its offline command replies or its presence filtering, fed in directly. Failure tests
 * start extra servers with wrong certificates or aim at a closed port, and log captures check what
 * the client writes.
 */
#include "controllerpoint.h"
#include "tests/support/devicepeer.h"
#include "tests/support/freeport.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loximessageextention.h"
#include "xmpp/client/loxixmppclientbase.h"
#include "xmpp/client/loxixmppcommandextention.h"
#include "xmpp/client/loxixmpprostermanager.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QSslError>
#include <QSslSocket>
#include <QTest>
#include <QXmppDiscoveryManager.h>
#include <QXmppTransferManager.h>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

// Lets DevicePeer::Answer be a column in the QTest data table of commandAnswers_data.
Q_DECLARE_METATYPE(DevicePeer::Answer)

namespace {

// Takes the commands named in its list and answers them with its name.
class AnsweringHandler final : public LoxiXmpp::ICommandHandler
{
public:
    AnsweringHandler(QString name, QStringList commands)
        : m_name(std::move(name)), m_commands(std::move(commands))
    {}

    // Records every offered command before deciding, so a test can see which handlers were
    // consulted. Returning false leaves the command to the next handler, and after the last one it
    // goes to sigLoxiCommand, as incomingCommandsGoToHandlers expects.
    bool handleCommand(const LoxiCommandIq& iq) override
    {
        seen << iq.command();
        if (!m_commands.contains(iq.command()))
            return false;
        // The reply body is the handler's own name, so the device can tell which handler answered.
        m_client->sendLoxiCommandResponse(iq, m_name);
        return true;
    }

    // Every command offered to this handler, claimed or not, in the order it arrived.
    QStringList seen;
    // Count the attachClient and detachClient calls; the tests check them after registering
    // handlers and after destroying the client.
    int attached = 0;
    int detached = 0;

    void attachClient(LoxiXmppClientBase* client) override
    {
        ++attached;
        m_client = client;
    }
    void detachClient() override
    {
        ++detached;
        m_client.clear();
    }

private:
    // A QPointer, so it reads null once the client object is destroyed.
    QPointer<LoxiXmppClientBase> m_client;
    QString m_name;
    QStringList m_commands;
};

// Takes presences straight from the test: the server never sends some of
// them (an empty sender, a sender without a node). Presence of "hidden.acme"
// is not watched.
class PresenceClient final : public LoxiXmppClientBase
{
public:
    using LoxiXmppClientBase::onPresenceReceived;

    // Every bare JID not starting with "hidden.acme@" counts as watched, and the second argument
    // plays no part.
    bool isWatched(const QString& bareJid, const QString&) override
    {
        return !bareJid.startsWith(QLatin1String("hidden.acme@"));
    }
};

} // namespace

// QTest runs the private slots in declaration order, and all of them share the one server in
// m_server.
class TestLoxiXmppClientBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void extensions();
    void connects();
    void connectFails_data();
    void connectFails();
    void disconnectWhileConnecting_data();
    void disconnectWhileConnecting();
    void commandAnswers_data();
    void commandAnswers();
    void commandWhileDisconnected();
    void pendingCommands();
    void destroyedWithTimedCommand();
    void loxiMessageArrivesIntact();
    void incomingCommandsGoToHandlers();
    void subscriptionsAndPresence();
    void presenceReported_data();
    void presenceReported();
    void trafficLogHidesCredentials();
    void hostInfo();
    void hostInfoUser_data();
    void hostInfoUser();

private:
    // A client of our own logged in on the server, or a failed test.
    std::unique_ptr<LoxiXmppClientBase> connectedClient();
    // Connects a device account "dev" of company "acme" with the given resource, and returns null
    // if it cannot connect.
    std::unique_ptr<DevicePeer> connectedDevice(const QString& resource = QStringLiteral("windows"));

    // Created in initTestCase and reset in cleanupTestCase; every account the tests use is
    // registered on it.
    std::unique_ptr<XmppServer> m_server;
};

void TestLoxiXmppClientBase::initTestCase()
{
    // QSignalSpy can only store xmppError arguments of a registered type, and connectFails reads
    // them back with value<QXmppClient::Error>().
    qRegisterMetaType<QXmppClient::Error>();
    m_server = std::make_unique<XmppServer>();
}

void TestLoxiXmppClientBase::cleanupTestCase()
{
    m_server.reset();
}

std::unique_ptr<LoxiXmppClientBase> TestLoxiXmppClientBase::connectedClient()
{
    auto client = std::make_unique<LoxiXmppClientBase>();
    QSignalSpy connected(client.get(), &LoxiXmppClientBase::xmppConnected);
    client->connectToPoint(controllerPoint(*m_server));
    // Returns null rather than failing here, because QVERIFY can only return from a void function;
    // callers check the pointer with QVERIFY.
    if (!connected.wait(20000))
        return nullptr;
    return client;
}

std::unique_ptr<DevicePeer> TestLoxiXmppClientBase::connectedDevice(const QString& resource)
{
    auto device =
        std::make_unique<DevicePeer>(*m_server, QStringLiteral("dev"), QStringLiteral("acme"), resource);
    if (!device->connectAndWait())
        return nullptr;
    return device;
}

// Works without a connection: it requires exactly one roster manager, the one rosterManager()
// returns, and the command and transfer extensions among the library's extensions.
void TestLoxiXmppClientBase::extensions()
{
    LoxiXmppClientBase client;
    const QList<QXmppClientExtension*> extensions = client.client()->extensions();
    int rosterManagers = 0;
    for (QXmppClientExtension* extension : extensions)
        rosterManagers += qobject_cast<QXmppRosterManager*>(extension) ? 1 : 0;
    QCOMPARE(rosterManagers, 1);
    QCOMPARE(client.client()->findExtension<QXmppRosterManager>(), client.rosterManager());
    QVERIFY(extensions.contains(client.commandExtension()));
    QVERIFY(extensions.contains(client.transferManager()));
    // The rest of the library's own extensions stay.
    QVERIFY(client.client()->findExtension<QXmppDiscoveryManager>());
}

void TestLoxiXmppClientBase::connects()
{
    LoxiXmppClientBase client;
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    // The server folds the node to lower case; our own JID is what it bound.
    point.user = point.user.toUpper();
    QVERIFY(client.connectToPoint(point));
    // State 1 and the point as given are in place right after connectToPoint, before the server
    // has answered anything.
    QCOMPARE(client.currentConnectionState().state, 1);
    QCOMPARE(client.currentConnectionState().point.user, point.user);
    QVERIFY(connected.wait(20000));
    QCOMPARE(client.currentConnectionState().state, 2);
    QCOMPARE(client.currentConnectionState().error, 0);
    QCOMPARE(client.ownBareJid(), (point.user + ".acme@" + XmppServer::domain()).toLower());
    QCOMPARE(client.client()->configuration().resource(), QStringLiteral("qel-test"));

    QSignalSpy disconnected(&client, &LoxiXmppClientBase::xmppDisconnected);
    QVERIFY(client.disconnectClient());
    // The signal may already have fired inside disconnectClient, so the count is checked first; a
    // wait alone would miss an emission that came before it.
    QVERIFY(disconnected.count() == 1 || disconnected.wait(10000));
    QCOMPARE(client.currentConnectionState().state, 0);
}

void TestLoxiXmppClientBase::connectFails_data()
{
    // Each row gives a failure kind, the QXmppClient::Error expected in xmppError, the warning
    // line to match and the SSL error that must be logged.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>(
        "logLine"); // a line that starts so; the whole line when it names the socket error
    // The SSL error the library must report for the refusal; NoError where TLS is not the cause.
    QTest::addColumn<int>("sslError");
    QTest::addRow("untrusted certificate")
        << "untrusted" << int(QXmppClient::SocketError)
        << "Xmpp Error: 1 socket error: " << int(QSslError::UnableToGetLocalIssuerCertificate);
    QTest::addRow("trusted certificate for another host")
        << "another host" << int(QXmppClient::SocketError)
        << "Xmpp Error: 1 socket error: " << int(QSslError::HostNameMismatch);
    // A refused login ends as a stream error, with no SSL error behind it.
    QTest::addRow("wrong password") << "password" << int(QXmppClient::XmppStreamError)
                                    << "Xmpp Error: 3 socket error: " << int(QSslError::NoError);
    // Only this row gives a whole log line, so it is compared for equality rather than by prefix.
    QTest::addRow("closed port") << "port" << int(QXmppClient::SocketError)
                                 << "Xmpp Error: 1 socket error: Connection refused"
                                 << int(QSslError::NoError);
}

void TestLoxiXmppClientBase::connectFails()
{
    QFETCH(QString, failure);
    QFETCH(int, error);
    QFETCH(QString, logLine);
    QFETCH(int, sslError);

    // Stays null except in the two certificate rows, and lives to the end of the test so that the
    // client can reach that server.
    std::unique_ptr<XmppServer> untrusted;
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    if (failure == "untrusted" || failure == "another host") {
        // Everything right but the certificate: the same account on a server of its own.
        XmppServer::Options options;
        // trusted is false only in the untrusted row; the another-host row gets a trusted
        // certificate issued for elsewhere.test, so only the host name check can fail.
        options.trusted = failure != "untrusted";
        if (failure == "another host")
            options.certificateName = QStringLiteral("elsewhere.test");
        untrusted = std::make_unique<XmppServer>(options);
        // Registered under the same node and password as on the shared server, so the certificate
        // is the only thing the client finds different.
        untrusted->registerAccount(point.user + ".acme", point.password);
        point.port = untrusted->port();
    } else if (failure == "password") {
        point.password = "not-the-password";
    } else {
        // freeTcpPort is taken to give a port nothing listens on, so the connection is refused.
        point.port = testsupport::freeTcpPort();
    }

    // The capture starts before the client exists, so every warning of the attempt is recorded.
    testsupport::LogCapture log;
    LoxiXmppClientBase client;
    QSignalSpy errors(&client, &LoxiXmppClientBase::xmppError);
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    client.connectToPoint(point);
    // Each failure must be reported through xmppError within 20 s; a missing signal fails here
    // rather than hanging.
    QVERIFY(errors.wait(20000));
    QCOMPARE(errors.first().first().value<QXmppClient::Error>(), QXmppClient::Error(error));
    QStringList errorLines;
    for (const testsupport::LogCapture::Line& line : log.lines()) {
        if (line.type == QtWarningMsg && line.text.startsWith(QLatin1String("Xmpp Error:")))
            errorLines.append(line.text);
    }
    // Exactly one "Xmpp Error:" warning is allowed per failed attempt; a second one means the
    // failure was reported twice.
    QCOMPARE(errorLines.size(), 1);
    // A closed port gives a socket error as well: the certificate is the cause
    // only when the library names its SSL error.
    const QString sslText = QSslError(QSslError::SslError(sslError)).errorString();
    // Matches only line endings, since the SSL text is checked as the tail of a longer log line.
    const auto logged = [&](const QString& text) {
        const QList<testsupport::LogCapture::Line> lines = log.lines();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const testsupport::LogCapture::Line& line) {
            return line.text.endsWith(text);
        });
    };
    // The check works both ways: the " SSL errors" line must be absent in the password and port
    // rows, and present in the certificate rows.
    QCOMPARE(logged(QStringLiteral(" SSL errors")), sslError != QSslError::NoError);
    if (sslError != QSslError::NoError)
        QVERIFY2(logged(sslText), qPrintable(sslText));
    // A prefix ending in ": " is matched with startsWith; any other logLine must equal the warning
    // exactly, as the closed-port row's "Connection refused" line does.
    if (logLine.endsWith(QLatin1String(": ")))
        QVERIFY2(errorLines.first().startsWith(logLine), qPrintable(errorLines.first()));
    else
        QCOMPARE(errorLines.first(), logLine);
    // After the failure the state is back to 0, and it keeps the same error value that xmppError
    // carried.
    QCOMPARE(client.currentConnectionState().state, 0);
    QCOMPARE(client.currentConnectionState().error, error);
    QCOMPARE(connected.count(), 0);
}

void TestLoxiXmppClientBase::disconnectWhileConnecting_data()
{
    // delayMs counts only when socketEvent is empty; the loop gives 41 timed rows, one every 5 ms
    // from 0 to 200 ms.
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("socketEvent"); // disconnect on this socket signal instead

    // From before the first byte, through the TLS handshake and the login, to
    // a session that is up. The handshake lasts a few milliseconds: the
    // socket's own signals pin it down on any machine.
    for (int delay = 0; delay <= 200; delay += 5)
        QTest::addRow("%d ms", delay) << delay << QString();
    // The event rows ignore the delay and disconnect from the named QSslSocket signal instead.
    QTest::addRow("TCP connected") << 0 << "connected";
    QTest::addRow("TLS started") << 0 << "tls";
    QTest::addRow("TLS done") << 0 << "encrypted";
}

void TestLoxiXmppClientBase::disconnectWhileConnecting()
{
    QFETCH(int, delayMs);
    QFETCH(QString, socketEvent);
    // Static, so a single account serves all 44 rows; it stays valid because the server lives
    // until cleanupTestCase.
    static const LoxiXmppClientPointInfo point = controllerPoint(*m_server);

    LoxiXmppClientBase client;
    QSignalSpy disconnected(&client, &LoxiXmppClientBase::xmppDisconnected);
    // The library's socket is found as a child of the QXmppClient, and the test relies on it
    // existing before any connect.
    auto* socket = client.client()->findChild<QSslSocket*>();
    QVERIFY(socket);
    // Right after the socket's signal, as a user's click would come.
    const auto disconnectSoon = [&client] {
        // Queued, so disconnectClient runs after the socket's signal has been handled rather than
        // inside the handler.
        QMetaObject::invokeMethod(
            &client, [&client] { client.disconnectClient(); }, Qt::QueuedConnection);
    };
    // modeChanged fires when the socket switches to encrypted mode as TLS starts, and encrypted
    // fires once the handshake is done.
    if (socketEvent == "connected")
        connect(socket, &QSslSocket::connected, &client, disconnectSoon);
    else if (socketEvent == "tls")
        connect(socket, &QSslSocket::modeChanged, &client, disconnectSoon);
    else if (socketEvent == "encrypted")
        connect(socket, &QSslSocket::encrypted, &client, disconnectSoon);
    client.connectToPoint(point);
    if (socketEvent.isEmpty()) {
        // At delay 0 the disconnect comes in the same turn as connectToPoint, before the event
        // loop has run at all.
        if (delayMs > 0)
            QTest::qWait(delayMs);
        client.disconnectClient();
    }
    // The wrapper and the library each keep their own state, so both must settle at disconnected.
    QTRY_COMPARE_WITH_TIMEOUT(client.currentConnectionState().state, 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(client.client()->state(), QXmppClient::DisconnectedState, 10000);
    // Wait out what the library may still deliver: one report per attempt.
    QTest::qWait(100);
    // Exactly one xmppDisconnected is expected at any moment of the disconnect, including delay 0,
    // when no session had begun.
    QCOMPARE(disconnected.count(), 1);
    // Removes the disconnect lambdas so that the signals the reconnect raises do not cut it short
    // as well.
    QObject::disconnect(socket, nullptr, &client, nullptr);

    // The client is usable again.
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    // Reconnecting with the same point shows that nothing left by the aborted attempt blocks a new
    // one.
    client.connectToPoint(point);
    QVERIFY(connected.wait(20000));
    QCOMPARE(client.currentConnectionState().state, 2);
}

void TestLoxiXmppClientBase::commandAnswers_data()
{
    // Each row gives the device's behaviour, the client's time-out, and the type, internalError
    // and body the response must carry.
    QTest::addColumn<DevicePeer::Answer>("answer");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("internalError");
    QTest::addColumn<QString>("body");

    // An answering device gets a time-out no busy machine can run out, so that
    // a slow round trip cannot turn its row into a time-out.
    const QString body = R"({"status":"ok","text":"<&\"ü>"})";
    QTest::addRow("answered") << DevicePeer::Answer::Result << 20000 << int(QXmppIq::Result) << 0 << body;
    QTest::addRow("error with payload")
        << DevicePeer::Answer::ErrorWithPayload << 20000 << int(QXmppIq::Error) << 0 << body;
    QTest::addRow("error without payload")
        << DevicePeer::Answer::ErrorWithoutPayload << 20000 << int(QXmppIq::Error) << 0 << QString();
    // No answer: the command's own stanza comes back after the time-out.
    QTest::addRow("silent") << DevicePeer::Answer::Silent << 300 << int(QXmppIq::Get) << 1 << R"({"ask":1})";
}

void TestLoxiXmppClientBase::commandAnswers()
{
    QFETCH(DevicePeer::Answer, answer);
    QFETCH(int, timeoutMs);
    QFETCH(int, type);
    QFETCH(int, internalError);
    QFETCH(QString, body);

    auto client = connectedClient();
    QVERIFY(client);
    auto device = connectedDevice();
    QVERIFY(device);
    // Scripts the device's reply to host_info for this row, with the row's body as payload.
    device->script(QStringLiteral("host_info"), answer, body);

    QSignalSpy responses(client.get(), &LoxiXmppClientBase::sigLoxiCommandResponse);
    LoxiCommandIq command;
    command.setTo(device->fullJid());
    command.setCommand(QStringLiteral("host_info"));
    command.setBody(R"({"ask":1})");
    client->sendLoxiCommand(command, std::chrono::milliseconds(timeoutMs));
    QVERIFY(responses.wait(20000));
    const auto response = responses.first().first().value<LoxiCommandIq>();
    QCOMPARE(response.id(), command.id());
    QCOMPARE(int(response.type()), type);
    QCOMPARE(response.internalError(), internalError);
    QCOMPARE(response.body(), body);
    // A timed-out response is the outgoing stanza, so the device is its addressee; a real answer
    // has the device as its sender.
    if (internalError == 1)
        QCOMPARE(response.to(), device->fullJid());
    else
        QCOMPARE(response.from(), device->fullJid());
    // The answer is reported once: nothing waits for it any more, so its
    // time-out will find nothing to report.
    QVERIFY(!client->commandExtension()->isPending(command.id()));
    QCOMPARE(responses.count(), 1);
}

void TestLoxiXmppClientBase::commandWhileDisconnected()
{
    LoxiXmppClientBase client;
    QSignalSpy responses(&client, &LoxiXmppClientBase::sigLoxiCommandResponse);
    LoxiCommandIq command;
    command.setTo("someone.acme@" + XmppServer::domain() + "/windows");
    command.setCommand(QStringLiteral("host_info"));
    // The client never connected, so the response is emitted inside sendLoxiCommand itself, as the
    // immediate count check shows.
    client.sendLoxiCommand(command, 5000ms);
    QCOMPARE(responses.count(), 1);
    const auto response = responses.first().first().value<LoxiCommandIq>();
    // Offline sending is marked with internalError 2, unlike the 1 a time-out gives in
    // commandAnswers.
    QCOMPARE(response.internalError(), 2);
    QCOMPARE(response.id(), command.id());
    QCOMPARE(response.command(), command.command());

    // Answering a request while offline also reports through sigLoxiCommandResponse, as a Result
    // with internalError 2.
    LoxiCommandIq request;
    request.setFrom(command.to());
    request.setCommand(QStringLiteral("host_info"));
    client.sendLoxiCommandResponse(request, QStringLiteral("{}"));
    QCOMPARE(responses.count(), 2);
    QCOMPARE(responses.last().first().value<LoxiCommandIq>().internalError(), 2);
    QCOMPARE(int(responses.last().first().value<LoxiCommandIq>().type()), int(QXmppIq::Result));
}

void TestLoxiXmppClientBase::pendingCommands()
{
    auto client = connectedClient();
    QVERIFY(client);
    auto device = connectedDevice();
    QVERIFY(device);
    // The device never answers check_point on its own, so every answer below is sent by hand
    // through answerFromDevice.
    device->script(QStringLiteral("check_point"), DevicePeer::Answer::Silent);
    QSignalSpy responses(client.get(), &LoxiXmppClientBase::sigLoxiCommandResponse);
    QSignalSpy received(device.get(), &DevicePeer::commandReceived);
    LoxiXmppCommandExtention* extension = client->commandExtension();
    const auto command = [&device](const QString& id) {
        LoxiCommandIq iq;
        iq.setId(id);
        iq.setTo(device->fullJid());
        iq.setCommand(QStringLiteral("check_point"));
        iq.setBody(QStringLiteral("{}"));
        return iq;
    };
    // Sends a Result with the given id to the controller's full JID, using the resource
    // controllerPoint gives by default.
    const auto answerFromDevice = [&device, &client](const QString& id) {
        LoxiCommandIq answer;
        answer.setId(id);
        answer.setType(QXmppIq::Result);
        answer.setTo(client->ownBareJid() + "/qel-test");
        answer.setCommand(QStringLiteral("check_point"));
        answer.setBody(QStringLiteral("late"));
        device->client().sendPacket(answer);
    };

    // An answer after the time-out is not reported a second time.
    client->sendLoxiCommand(command("late"), 200ms);
    QVERIFY(responses.wait(20000));
    // takeFirst empties the spy, so the later checks count only new responses.
    QCOMPARE(responses.takeFirst().first().value<LoxiCommandIq>().internalError(), 1);
    QVERIFY(!extension->isPending("late"));
    // This late answer must add no response; if it did, the twin check below would find it first.
    answerFromDevice("late");

    // Two commands with one id share one entry: the first answer takes it.
    client->sendLoxiCommand(command("twin"), 0ms);
    client->sendLoxiCommand(command("twin"), 0ms);
    // Three commands have reached the device by now: late and both twins.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, 20000);
    answerFromDevice("twin");
    // A report for this second answer would stay in the spy and break the final count of zero.
    answerFromDevice("twin");
    QVERIFY(responses.wait(20000));
    QCOMPARE(responses.takeFirst().first().value<LoxiCommandIq>().id(), QStringLiteral("twin"));

    // Without a time-out a silent device keeps the id pending until a clear,
    // and the clear answers nothing.
    client->sendLoxiCommand(command("forever"), 0ms);
    // Four commands received: late, the two twins and forever.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 4, 20000);
    QVERIFY(extension->isPending("forever"));
    // An incoming request with a pending id ends the wait as well.
    client->sendLoxiCommand(command("mirror"), 0ms);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 5, 20000);
    QVERIFY(extension->isPending("mirror"));
    // The device sends the same check_point stanza back with the pending id, this time addressed
    // to the controller.
    LoxiCommandIq mirrored = command("mirror");
    mirrored.setTo(client->ownBareJid() + "/qel-test");
    QSignalSpy incoming(client.get(), &LoxiXmppClientBase::sigLoxiCommand);
    device->client().sendPacket(mirrored);
    // The stanza arrives as an incoming command on sigLoxiCommand, and the matching pending entry
    // is dropped as well.
    QTRY_COMPARE_WITH_TIMEOUT(incoming.count(), 1, 20000);
    QVERIFY(!extension->isPending("mirror"));

    // A command with a time-out, cleared in the same turn of the event loop:
    // its time-out comes due with nothing left to report.
    client->sendLoxiCommand(command("cleared"), 300ms);
    QVERIFY(extension->isPending("cleared"));
    // disconnectClient clears every pending id at once, both the untimed forever and the timed
    // cleared.
    QVERIFY(client->disconnectClient());
    QVERIFY(!extension->isPending("forever"));
    QVERIFY(!extension->isPending("cleared"));
    // 800 ms outlasts the 300 ms time-out of cleared, so any stray report would show up here.
    QVERIFY(!responses.wait(800));
    QCOMPARE(responses.count(), 0);
}

void TestLoxiXmppClientBase::destroyedWithTimedCommand()
{
    auto client = connectedClient();
    QVERIFY(client);
    auto device = connectedDevice();
    QVERIFY(device);
    device->script(QStringLiteral("check_point"), DevicePeer::Answer::Silent);
    LoxiCommandIq command;
    command.setTo(device->fullJid());
    command.setCommand(QStringLiteral("check_point"));
    // The 100 ms time-out is still running when the client is destroyed on the next lines.
    client->sendLoxiCommand(command, 100ms);
    // The spy watches the extension, since its destruction is deferred to the event loop.
    QSignalSpy destroyed(client->commandExtension(), &QObject::destroyed);
    client.reset();
    // The library objects go on the next turn of the event loop.
    QVERIFY(destroyed.wait(5000));
    // The time-out must have gone with the extension (the sanitizers catch a
    // timer that outlives it).
    QTest::qWait(300);
}

void TestLoxiXmppClientBase::loxiMessageArrivesIntact()
{
    auto client = connectedClient();
    QVERIFY(client);
    // Added to the library client after login, so Loxi messages from the device reach this
    // extension.
    auto* extension = new LoxiMessageExtention;
    client->client()->addExtension(extension);
    auto device = connectedDevice();
    QVERIFY(device);

    QSignalSpy loxiMessages(extension, &LoxiMessageExtention::sigLoxiMessage);
    QStringList plainBodies;
    // Collects the body of every message the library delivers as an ordinary message.
    connect(client->client(), &QXmppClient::messageReceived, this,
            [&plainBodies](const QXmppMessage& message) { plainBodies << message.body(); });
    const QString body = R"({"seq":7,"text":"a < b & c \"q\" ü"})";
    device->sendLoxiMessage(client->ownBareJid() + "/qel-test", QStringLiteral("sonar_echo"), body);
    QVERIFY(loxiMessages.wait(20000));
    const auto message = loxiMessages.first().first().value<LoxiMessage>();
    QCOMPARE(message.command(), QStringLiteral("sonar_echo"));
    QCOMPARE(message.body(), body);
    QCOMPARE(message.from(), device->fullJid());
    QVERIFY(message.isLoxi());

    // An ordinary chat message still reaches the client.
    device->client().sendMessage(client->ownBareJid(), QStringLiteral("hello"));
    // A list holding only "hello" shows that the Loxi message did not also arrive as an ordinary
    // message.
    QTRY_COMPARE_WITH_TIMEOUT(plainBodies, QStringList{"hello"}, 20000);
    // And the chat message was not taken for a Loxi message.
    QCOMPARE(loxiMessages.count(), 1);
}

void TestLoxiXmppClientBase::incomingCommandsGoToHandlers()
{
    auto client = connectedClient();
    QVERIFY(client);
    auto first = QSharedPointer<AnsweringHandler>::create("first", QStringList{"settings_event"});
    auto second =
        QSharedPointer<AnsweringHandler>::create("second", QStringList{"settings_event", "log_event"});
    // Keys are ordered: "a" is offered every command before "b".
    QVERIFY(client->registerCommandHandler("b", second));
    QVERIFY(client->registerCommandHandler("a", first));
    // A key already in use is refused, and the refused handler is not attached a second time.
    QVERIFY(!client->registerCommandHandler("a", second));
    QCOMPARE(first->attached, 1);
    QCOMPARE(second->attached, 1);

    auto device = connectedDevice();
    QVERIFY(device);
    QSignalSpy answers(device.get(), &DevicePeer::answerReceived);
    QSignalSpy unclaimed(client.get(), &LoxiXmppClientBase::sigLoxiCommand);
    const QString to = client->ownBareJid() + "/qel-test";

    // first claims settings_event under key "a", so second is never offered it.
    const QString firstId = device->sendCommand(to, "settings_event", "{}");
    QVERIFY(answers.wait(20000));
    auto answer = answers.takeFirst().first().value<LoxiCommandIq>();
    QCOMPARE(answer.id(), firstId);
    QCOMPARE(answer.body(), QStringLiteral("first"));
    QCOMPARE(answer.command(), QStringLiteral("settings_event"));
    QCOMPARE(int(answer.type()), int(QXmppIq::Result));
    QCOMPARE(second->seen, QStringList{});

    // first declines log_event, so it falls through to second.
    device->sendCommand(to, "log_event", "{}");
    QVERIFY(answers.wait(20000));
    QCOMPARE(answers.takeFirst().first().value<LoxiCommandIq>().body(), QStringLiteral("second"));

    // Neither handler claims host_info, so it is emitted on sigLoxiCommand with its id, body and
    // sender intact.
    const QString unclaimedId = device->sendCommand(to, "host_info", R"({"x":1})");
    QVERIFY(unclaimed.wait(20000));
    const auto command = unclaimed.first().first().value<LoxiCommandIq>();
    QCOMPARE(command.id(), unclaimedId);
    QCOMPARE(command.command(), QStringLiteral("host_info"));
    QCOMPARE(command.body(), QStringLiteral(R"({"x":1})"));
    QCOMPARE(command.from(), device->fullJid());
    // first saw all three commands; second saw only the two that first passed on.
    QCOMPARE(first->seen, (QStringList{"settings_event", "log_event", "host_info"}));
    QCOMPARE(second->seen, (QStringList{"log_event", "host_info"}));

    // Destroying the client detaches each registered handler exactly once.
    client.reset();
    QCOMPARE(first->detached, 1);
    QCOMPARE(second->detached, 1);
}

void TestLoxiXmppClientBase::subscriptionsAndPresence()
{
    auto client = connectedClient();
    QVERIFY(client);
    // The osx-client resource is what the seen lambda below looks for in the presence reports.
    auto device = connectedDevice(QStringLiteral("osx-client"));
    QVERIFY(device);
    QSignalSpy presences(client.get(), &LoxiXmppClientBase::sigPresenceStateChanged);

    // The device asks for the controller's presence: the controller accepts.
    auto* deviceRoster = device->client().findExtension<QXmppRosterManager>();
    deviceRoster->subscribe(client->ownBareJid());
    // Subscription type To on the device's side means the controller approved the device's
    // request.
    QTRY_VERIFY_WITH_TIMEOUT(deviceRoster->getRosterEntry(client->ownBareJid()).subscriptionType() ==
                                 QXmppRosterIq::Item::To,
                             20000);
    // A subscription request is not a presence change.
    QCOMPARE(presences.count(), 0);

    // Accepting put the device on the controller's roster without a
    // subscription to its presence: the controller asks, the device accepts and
    // its presence follows.
    LoxiXmppRosterManager* roster = client->rosterManager();
    QTRY_VERIFY_WITH_TIMEOUT(roster->getRosterBareJids().contains(device->bareJid()), 20000);
    // subscribeAll returns the number of entries it asked for: 1 here, and 0 once the subscription
    // is Both.
    QCOMPARE(roster->subscribeAll(), 1);
    // Argument 1 of each report is the resource and argument 2 the presence type; any matching
    // report counts, in any order.
    const auto seen = [&presences](QXmppPresence::Type type) {
        for (const QList<QVariant>& presence : presences) {
            if (presence.at(1).toString() == QLatin1String("osx-client") &&
                presence.at(2).value<QXmppPresence::Type>() == type)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(QXmppPresence::Available), 20000);
    // Every report, whatever its type, names the device's bare JID as argument 0.
    for (const QList<QVariant>& presence : qAsConst(presences))
        QCOMPARE(presence.at(0).toString(), device->bareJid());
    QTRY_COMPARE_WITH_TIMEOUT(roster->getRosterEntry(device->bareJid()).subscriptionType(),
                              QXmppRosterIq::Item::Both, 20000);
    QCOMPARE(roster->subscribeAll(), 0);

    // The device logging out must show up as an Unavailable report for its resource.
    device->client().disconnectFromServer();
    QTRY_VERIFY_WITH_TIMEOUT(seen(QXmppPresence::Unavailable), 20000);

    // removeItems is given a full JID and counts one removal; the entry then leaves the roster
    // under its bare JID.
    QCOMPARE(roster->removeItems({device->fullJid()}), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!roster->getRosterBareJids().contains(device->bareJid()), 20000);
}

void TestLoxiXmppClientBase::presenceReported_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QXmppPresence::Type>("type");
    QTest::addColumn<QStringList>("reported"); // bare JID and resource, or empty

    // Rows pair a sender and a presence type with the bare JID and resource the signal must carry.
    const QString d = XmppServer::domain();
    QTest::addRow("available") << "dev.acme@" + d + "/windows" << QXmppPresence::Available
                               << QStringList{"dev.acme@" + d, "windows"};
    QTest::addRow("unavailable") << "dev.acme@" + d + "/windows" << QXmppPresence::Unavailable
                                 << QStringList{"dev.acme@" + d, "windows"};
    // A bare sender is reported with an empty resource.
    QTest::addRow("bare sender") << "dev.acme@" + d << QXmppPresence::Available
                                 << QStringList{"dev.acme@" + d, ""};
    // Without a node, the domain itself is reported as the bare JID.
    QTest::addRow("sender without node") << d + "/svc" << QXmppPresence::Available << QStringList{d, "svc"};
    // An empty sender produces no report.
    QTest::addRow("empty sender") << "" << QXmppPresence::Available << QStringList{};
    QTest::addRow("not watched") << "hidden.acme@" + d + "/windows" << QXmppPresence::Available
                                 << QStringList{};
    const std::pair<const char*, QXmppPresence::Type> ignored[] = {
        {"subscribe", QXmppPresence::Subscribe},
        {"subscribed", QXmppPresence::Subscribed},
        {"unsubscribe", QXmppPresence::Unsubscribe},
        {"unsubscribed", QXmppPresence::Unsubscribed},
        {"probe", QXmppPresence::Probe},
        {"error", QXmppPresence::Error}};
    // Subscription, probe and error presences from a watched full JID produce no report.
    for (const auto& [name, type] : ignored)
        QTest::addRow("%s ignored", name) << "dev.acme@" + d + "/windows" << type << QStringList{};
}

void TestLoxiXmppClientBase::presenceReported()
{
    QFETCH(QString, from);
    QFETCH(QXmppPresence::Type, type);
    QFETCH(QStringList, reported);

    PresenceClient client;
    QSignalSpy changes(&client, &LoxiXmppClientBase::sigPresenceStateChanged);
    QXmppPresence presence(type);
    presence.setFrom(from);
    // No server is needed: the using declaration in PresenceClient makes the handler callable from
    // here.
    client.onPresenceReceived(presence);
    if (reported.isEmpty()) {
        QCOMPARE(changes.count(), 0);
        return;
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(0).toString(), reported.at(0));
    QCOMPARE(changes.first().at(1).toString(), reported.at(1));
    QCOMPARE(changes.first().at(2).value<QXmppPresence::Type>(), type);
    // Argument 3 carries the presence itself, with its sender unchanged.
    QCOMPARE(changes.first().at(3).value<QXmppPresence>().from(), from);
}

void TestLoxiXmppClientBase::trafficLogHidesCredentials()
{
    const LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    QStringList lines;
    {
        // The capture and the client end with this block, after their log lines have been copied
        // out.
        testsupport::LogCapture capture;
        LoxiXmppClientBase client;
        QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
        client.connectToPoint(point);
        QVERIFY(connected.wait(20000));
        for (const testsupport::LogCapture::Line& line : capture.lines())
            lines << line.text;
    }
    // filter matches substrings, so these are the lines that hold an opening auth element.
    const QStringList authLines = lines.filter("<auth ");
    QVERIFY(!authLines.isEmpty());
    // A challenge-response login also shows the server's side of it.
    const bool scram = authLines.constFirst().contains(QStringLiteral("SCRAM"));
    for (const QString name : {"auth", "challenge", "response", "success"}) {
        const QStringList elementLines = lines.filter("<" + name + " ");
        // success is exempt from the presence check, but any success line that appears must still
        // be redacted.
        if (name != "success")
            QVERIFY2(!scram || !elementLines.isEmpty(), qPrintable(name));
        for (const QString& line : elementLines)
            QVERIFY2(line.contains(">[redacted]</" + name + ">"), qPrintable(line));
    }
    for (const QString& line : lines) {
        // The password may appear in no captured line, in any form.
        QVERIFY2(!line.contains(point.password), qPrintable(line));
        QVERIFY2(!line.contains(":" + point.password + "@"), qPrintable(line));
    }
}

void TestLoxiXmppClientBase::hostInfo()
{
    LoxiXmppClientBase client;
    client.setMorvaUser("tech@example.com");
    client.setClientType(4);
    // buildHostInfo needs no connection; its fields come from the setters above and from the host.
    const QJsonObject info = client.buildHostInfo();

    QCOMPARE(info.value("morva_user").toString(), QStringLiteral("tech@example.com"));
    QCOMPARE(info.value("client_type").toInt(-1), 4);
    QCOMPARE(info.value("loxi_protocol_ver").toString(), QStringLiteral("1.0"));
    QCOMPARE(info.value("morva_os_type").toInt(-1), 3);
    // The host value must already be in lower case.
    QCOMPARE(info.value("host").toString(), info.value("host").toString().toLower());
    QVERIFY(!info.value("qel_control_ver").toString().isEmpty());
    QVERIFY(!info.value("cpu_architecture").toString().isEmpty());
    QVERIFY(info.value("os_desc").toString().contains(QSysInfo::kernelVersion()));
    // The object must have exactly 11 keys, so adding a key means changing this count.
    QCOMPARE(info.keys().size(), 11);
}

void TestLoxiXmppClientBase::hostInfoUser_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("expected");
    // USERNAME wins when both variables are set.
    QTest::addRow("USERNAME first") << QByteArray("jdoe") << QByteArray("other") << "jdoe";
    // Linux seldom sets USERNAME; its login name is in USER.
    QTest::addRow("USER without USERNAME") << QByteArray() << QByteArray("linuxuser") << "linuxuser";
    // With neither variable set, the user field is an empty string.
    QTest::addRow("neither") << QByteArray() << QByteArray() << "";
}

void TestLoxiXmppClientBase::hostInfoUser()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, user);
    // The environment belongs to the whole process, so both values are saved and put back after
    // the call.
    const QByteArray savedUsername = qgetenv("USERNAME");
    const QByteArray savedUser = qgetenv("USER");
    const auto set = [](const char* name, const QByteArray& value) {
        // A null value, as the data rows use for an absent variable, unsets it rather than setting
        // it to an empty string.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("USERNAME", username);
    set("USER", user);
    // A temporary client; buildHostInfo reads the variables at the time of this call.
    const QJsonObject info = LoxiXmppClientBase().buildHostInfo();
    set("USERNAME", savedUsername);
    set("USER", savedUser);
    // QTEST compares the result with the row's "expected" column and returns on failure, which is
    // why the environment is restored first.
    QTEST(info.value("user").toString(), "expected");
}

KESTRANE_TEST_MAIN(TestLoxiXmppClientBase)
#include "tst_loxixmppclientbase.moc"
