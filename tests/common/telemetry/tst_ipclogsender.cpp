/*
 * Checks the viewer-side path from the telemetry loggers to an IPC command: the three logger
 * singletons emit events, IpcLogSender turns each event from a registered provider into its
 * command word plus compact JSON and emits commandDataReady, and a local TCP client carries that
 * pair to an IpcTcpServer. initTestCase must run before the other functions. It sets the IPC port
 * variable to a free port before any server or client exists, and it enables all three loggers,
 * which stay enabled because they are process-wide. The second function shows which calls the
 * sender drops and that a provider registered twice ends up with only its later word.
 */
#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcmessage.h"
#include "common/ipc/ipcport.h"
#include "common/ipc/ipctcpclient.h"
#include "common/ipc/ipctcpserver.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/ipclogsender.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/freeport.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>
#include <QSignalSpy>

using remote::ipc::IpcMessage;
using telemetry::IpcLogSender;
using telemetry::audit::AuditLogger;
using telemetry::rmm::RmmLogger;
using telemetry::sentrel::SentrelLogger;

namespace {

// Parses a JSON literal into an object; text that is not a JSON object gives an empty object, as
// QJsonDocument does.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestIpcLogSender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void threeWordsOverTheChannel();
    void onlyRegisteredProvidersAndNoOptions();
};

void TestIpcLogSender::initTestCase()
{
    // Picks a port that is free right now, so the server started later does not collide with
    // another listener.
    qputenv(IPC_PORT_ENVIRONMENT_VARIABLE, QByteArray::number(testsupport::freeTcpPort()));
    // The loggers are singletons, so enabling them once here holds for every test function below.
    for (telemetry::internal::LoggerInterface* logger :
         std::initializer_list<telemetry::internal::LoggerInterface*>{
             &AuditLogger::instance(), &RmmLogger::instance(), &SentrelLogger::instance()})
        logger->applyOptions(json(R"({"enabled": true})"));
}

void TestIpcLogSender::threeWordsOverTheChannel()
{
    remote::ipc::IpcTcpServer server;
    server.address = QHostAddress::LocalHost;
    server.port = remote::ipc::ipcPort();
    QVERIFY(server.start());
    // The spy is attached before anything connects, so no message goes unrecorded; argument 1 of
    // each emission is the raw message text that the loop below parses.
    QSignalSpy received(&server, &remote::ipc::IpcTcpServer::sigMessageReceived);

    // The viewer's side: loggers -> forwarder -> IPC client.
    IpcLogSender sender;
    // Binds each logger to its own command word, which is what the received words are compared
    // against at the end.
    sender.registerProvider(&SentrelLogger::instance(), IPC_LOG_SENTREL);
    sender.registerProvider(&AuditLogger::instance(), IPC_LOG_AUDIT);
    sender.registerProvider(&RmmLogger::instance(), IPC_LOG_RMM);
    remote::ipc::IpcTcpClient client;
    // Wraps each forwarded word and payload into an IpcMessage string; the payload bytes are
    // decoded as UTF-8 so the non-ASCII objectName survives the trip.
    QObject::connect(&sender, &IpcLogSender::commandDataReady, &client,
                     [&client](const QString& word, const QByteArray& data) {
                         client.sendMessage(IpcMessage(word, QString::fromUtf8(data)).toString());
                     });
    QSignalSpy connected(&client, &remote::ipc::IpcTcpClient::onIpcConnected);
    QVERIFY(client.connectToServer());
    // Logging starts only after the client reports its connection.
    QTRY_COMPARE(connected.count(), 1);
    // Capture starts here, so each payload's debug line is counted exactly once in the loop.
    testsupport::LogCapture log;

    SentrelLogger::instance().logEvent(QStringLiteral("viewer started"), QStringLiteral("session"));
    AuditLogger::instance().log(json(R"({"actionType": 3, "objectName": "ümlaut: colon", "extraInfo": {}})"));
    RmmLogger::instance().log(json(R"({"plugin": "viewer"})"));

    // One message per logger call, three in all.
    QTRY_COMPARE(received.count(), 3);
    QStringList words;
    QList<QJsonObject> payloads;
    for (const QList<QVariant>& arguments : qAsConst(received)) {
        const IpcMessage message(arguments.at(1).toString());
        words.append(message.command());
        const QByteArray payload = message.data().toString().toUtf8();
        const QJsonObject object = QJsonDocument::fromJson(payload).object();
        // The payload must be exactly its own compact re-serialisation, e.g. {"plugin":"viewer"}
        // with no spaces.
        QCOMPARE(payload, QJsonDocument(object).toJson(QJsonDocument::Compact));
        QCOMPARE(log.count(QtDebugMsg, QString::fromUtf8(payload)), 1);
        payloads.append(object);
    }
    QCOMPARE(words, (QStringList{IPC_LOG_SENTREL, IPC_LOG_AUDIT, IPC_LOG_RMM}));
    // The Sentrel payload nests the event under keyValue.
    QCOMPARE(payloads[0].value(QStringLiteral("keyValue")).toObject().value(QStringLiteral("name")),
             QJsonValue("viewer started"));
    QCOMPARE(payloads[1].value(QStringLiteral("objectName")), QJsonValue("ümlaut: colon"));
    // The audit logger adds createdAt itself, since the caller's object had none.
    QVERIFY(payloads[1].contains(QStringLiteral("createdAt")));
    // The RMM payload passes through unchanged.
    QCOMPARE(payloads[2], json(R"({"plugin": "viewer"})"));
}

void TestIpcLogSender::onlyRegisteredProvidersAndNoOptions()
{
    IpcLogSender sender;
    QSignalSpy ready(&sender, &IpcLogSender::commandDataReady);
    sender.registerProvider(&AuditLogger::instance(), IPC_LOG_AUDIT);
    // Registering the same provider again under a new word replaces the word: only LOG_AUDIT_AGAIN
    // is expected below.
    sender.registerProvider(&AuditLogger::instance(), QStringLiteral("LOG_AUDIT_AGAIN"));
    sender.registerProvider(&SentrelLogger::instance(), IPC_LOG_SENTREL);
    // Removes Sentrel before it logs anything, so its event below must not be forwarded.
    sender.unregisterProvider(&SentrelLogger::instance());

    // An options change on a registered logger produces no commandDataReady.
    AuditLogger::instance().applyOptions(json(R"({"url": "http://127.0.0.1/"})"));
    SentrelLogger::instance().logEvent(QStringLiteral("unregistered"), QStringLiteral("x"));
    // RMM was never registered with this sender.
    RmmLogger::instance().log(json(R"({"never": "registered"})"));
    // Its direct call shows that an id the sender does not know is dropped too.
    sender.onSendEvent(RmmLogger::instance().id(), json(R"({"direct": true})"));
    AuditLogger::instance().log(json(R"({"last": true})"));

    // Out of the five calls above, only the final audit log may emit.
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toString(), QStringLiteral("LOG_AUDIT_AGAIN"));
    QVERIFY(QJsonDocument::fromJson(ready.at(0).at(1).toByteArray())
                .object()
                .value(QStringLiteral("last"))
                .toBool());
}

KESTRANE_TEST_MAIN(TestIpcLogSender)
#include "tst_ipclogsender.moc"
