#include "assistant/sessions/fennviewerrunner.h"
#include "assistant/sessions/sessionhost.h"
#include "assistant/sessions/viewersessions.h"
#include "assistant/takeover/startrdpdata.h"
#include "assistant/tracker/sessionstatustracker.h"
#include "common/ipc/ipcmessage.h"
#include "common/ipc/ipcport.h"
#include "common/ipc/ipctcpserver.h"
#include "common/link/sessionlink.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/freeport.h"
#include "tests/support/logcapture.h"
#include "tests/support/rawipcpeer.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// Every QTRY and wait in these tests gives up after this many milliseconds. RawPeer uses the same
// value as its timeout, so real viewer processes have time to start.
constexpr int WAIT_MS = 20000;

// The device list and the windows, as the sessions see them.
class TestHost final : public SessionHost
{
public:
    // An unlisted token yields a default DeviceInfo. restoreFollowsPresence relies on this to
    // model a device that is gone from the list.
    DeviceInfo deviceInfo(const QString& token) const override { return devices.value(token); }
    QString technicianName() const override { return technician; }
    void showError(const QString& text) override { errors.append(text); }
    // Counts each request and returns a fixed window id. The tests recognise the sessions' answer
    // to SHOW_ABOUT_DIALOG as BRING_WINDOW_TO_TOP:4242.
    qint64 showAboutDialog() override
    {
        ++aboutShown;
        return 4242;
    }

    // Inserts the device under its token, replacing any earlier entry. The status defaults to 2,
    // which is what failedViewers and the end-of-session tests expect to see restored.
    void addDevice(const QString& token, int id, const QString& name, const QString& friendlyName,
                   int status = 2)
    {
        DeviceInfo device;
        device.mdmToken = token;
        device.id = id;
        device.name = name;
        device.friendlyName = friendlyName;
        device.currentStatus = status;
        // A device shows what its presence says until a session changes that.
        device.presenceMark = status;
        devices.insert(token, device);
    }

    // Keyed by device token. Tests edit entries directly in the middle of a test to change what
    // the sessions see.
    QHash<QString, DeviceInfo> devices;
    QString technician;
    // Every text passed to showError, in order. Most tests require the list to be empty at the
    // end, and the port tests count its entries.
    QStringList errors;
    int aboutShown = 0;
};

// A takeover link for the device token; its parameters hold colons.
QString linkFor(const QString& scheme, const QString& token)
{
    // The token appears twice: before the relay host and inside the base64 parameters. launch()
    // rejects the link unless SessionLink parses the same token back out.
    const QByteArray params =
        "token=" + token.toLatin1() + "&version=1.0&turnParams=stun%3As.example.test%3A3478&os_type=3";
    return scheme + QStringLiteral("://") + token + QStringLiteral(".ann@relay.example.test/?params=") +
           QString::fromLatin1(params.toBase64());
}

// Events a telemetry logger posts while the spy lives.
struct TelemetrySpy
{
    // The spy records sendEvent emissions of this logger from construction on, so a spy created
    // after an event never sees that event.
    explicit TelemetrySpy(telemetry::internal::LoggerInterface& logger)
        : spy(&logger, &telemetry::internal::LogProvider::sendEvent)
    {}

    QList<QJsonObject> events() const
    {
        QList<QJsonObject> list;
        // The event object is the signal's second argument. An argument that is not a JSON object
        // converts to an empty object.
        for (const QList<QVariant>& arguments : spy)
            list.append(arguments.at(1).toJsonObject());
        return list;
    }
    // Audit events of one action type.
    QList<QJsonObject> audit(int actionType) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& event : events()) {
            // An event without actionType reads as 0, so it matches only a request for action type
            // 0.
            if (event.value(QStringLiteral("actionType")).toInt() == actionType)
                found.append(event);
        }
        return found;
    }
    // Sentrel events by name: their "keyValue" objects.
    QList<QJsonObject> sentrel(const QString& name) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& event : events()) {
            const QJsonObject keyValue = event.value(QStringLiteral("keyValue")).toObject();
            // An event without keyValue gives an empty object and is matched only by an empty
            // name.
            if (keyValue.value(QStringLiteral("name")).toString() == name)
                found.append(keyValue);
        }
        return found;
    }

    // Public so that tests can count raw emissions, such as audit.spy.count() staying 0 in
    // hostilePeers.
    QSignalSpy spy;
};

// A local peer of this test's channel that talks the words by hand.
struct RawPeer : testsupport::RawIpcPeer
{
    // Connects to the same ipcPort() the test's server listens on, and uses WAIT_MS as its
    // timeout.
    RawPeer() : RawIpcPeer(remote::ipc::ipcPort(), WAIT_MS) {}
};

} // namespace

// Makes IpcMessage usable as a QVariant, as signal spies and queued signals carrying it require.
Q_DECLARE_METATYPE(remote::ipc::IpcMessage)

// The controller's sessions against viewers: scripted viewer processes, the
// real Ombrel, and hand-written local peers.
class TestViewerSessions final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_transcripts;
    // Recreated in init() for each test function and data row, on the port fixed in initTestCase.
    std::unique_ptr<remote::ipc::IpcTcpServer> m_server;
    std::unique_ptr<TestHost> m_host;
    // Set only by the tests of the status machine's feeding.
    std::unique_ptr<SessionStatusTracker> m_tracker;
    // Reset first in cleanup(), because it holds the server pointer and the host reference, and
    // because its destruction must end its viewers while both still exist.
    std::unique_ptr<ViewerSessions> m_sessions;

    static void setScript(const QStringList& lines)
    {
        qputenv("VIEWER_DOUBLE_SCRIPT", lines.join('\n').toUtf8());
    }

    QStringList transcript(const QString& uuid) const
    {
        QFile file(QDir(m_transcripts.path()).filePath(uuid));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Creates the session of a device and launches its viewer; the session's uuid.
    QString launch(const QString& scheme, const QString& token,
                   const remote::ipc::IpcMessage& pending = remote::ipc::IpcMessage())
    {
        // Returns an empty uuid if the link does not parse back to the same token; no session is
        // created in that case.
        const SessionLink link(linkFor(scheme, token));
        if (!link.valid || link.token != token)
            return QString();
        m_sessions->createSession(link);
        // Passes pending along with the start. The conversation test shows it is sent to the
        // viewer right after START, once the viewer authenticates.
        if (!m_sessions->startViewer(token, pending))
            return QString();
        return m_sessions->sessions().value(token).uuid;
    }

    // A session whose viewer is a peer of the test's own, authenticated.
    QString authenticatedPeer(RawPeer& peer, const QString& token)
    {
        // Creates the session without launching any process. The peer then plays its viewer by
        // sending AUTH with the session's uuid.
        const SessionLink link(linkFor(QStringLiteral("qel"), token));
        m_sessions->createSession(link);
        const QString uuid = m_sessions->sessions().value(token).uuid;
        peer.say("AUTH:" + uuid.toLatin1());
        // heard(1) waits for one word. An accepted AUTH is answered with START:<link> first, so
        // any other first word counts as a failure.
        if (peer.heard(1).value(0) != QStringLiteral("START:") + link.link)
            return QString();
        return uuid;
    }

    bool waitForSessionEnd(const QString& token)
    {
        // Sessions leave the map when they end, so a missing token means the session has ended.
        return QTest::qWaitFor([&] { return !m_sessions->sessions().contains(token); }, WAIT_MS);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registered so the type can be carried in queued signals and recorded by spies.
        qRegisterMetaType<QProcess::ProcessError>();
        // One free port for the whole run. Every init() builds its server on it, and every RawPeer
        // connects to it.
        qputenv("KESTRANE_IPC_PORT", QByteArray::number(testsupport::freeTcpPort()));
        qputenv("VIEWER_DOUBLE_TRANSCRIPTS", m_transcripts.path().toUtf8());
        // Only enabled loggers emit sendEvent, which is what the TelemetrySpy instances record.
        for (telemetry::internal::LoggerInterface* logger :
             std::initializer_list<telemetry::internal::LoggerInterface*>{
                 &telemetry::sentrel::SentrelLogger::instance(), &telemetry::audit::AuditLogger::instance(),
                 &telemetry::rmm::RmmLogger::instance()})
            logger->applyOptions({{QStringLiteral("enabled"), true}});
    }

    void init()
    {
        // Clears the script and the no-connect flag that a previous row may have set, so neither
        // reaches this test's viewers.
        qunsetenv("VIEWER_DOUBLE_SCRIPT");
        qunsetenv("VIEWER_DOUBLE_NO_CONNECT");
        m_server = std::make_unique<remote::ipc::IpcTcpServer>();
        m_server->port = remote::ipc::ipcPort();
        QVERIFY(m_server->start());
        m_host = std::make_unique<TestHost>();
        // ViewerSessions keeps the raw server pointer and the host reference, which is why
        // cleanup() destroys it before both.
        m_sessions = std::make_unique<ViewerSessions>(m_server.get(), *m_host);
        m_sessions->setViewerFolder(QStringLiteral(VIEWER_DOUBLE_FOLDER));
    }

    void cleanup()
    {
        // Destroying the sessions ends the viewers they started (see quittingEndsViewers) while
        // the tracker, server and host still exist.
        m_sessions.reset();
        m_tracker.reset();
        m_server.reset();
        m_host.reset();
    }

    void conversation_data()
    {
        QTest::addColumn<QString>("technician");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("friendlyName");
        QTest::addColumn<QStringList>("afterPending");

        // deviceName carries the friendly name when one is set and the plain device name
        // otherwise, as the first two rows show.
        const QString withFriendly = QStringLiteral(R"(DEVICE_INFO:{"deviceId":17,"deviceName":"Desk 7"})");
        const QString withName = QStringLiteral(R"(DEVICE_INFO:{"deviceId":17,"deviceName":"ws-017"})");
        QTest::addRow("listed device, friendly name")
            << "Ann Lee" << true << "Desk 7" << QStringList{withFriendly, "MORVAUSER:Ann Lee"};
        QTest::addRow("listed device without friendly name")
            << "Ann Lee" << true << "" << QStringList{withName, "MORVAUSER:Ann Lee"};
        // An unlisted device gets no DEVICE_INFO word at all; only the technician's name follows
        // the pending messages.
        QTest::addRow("device missing from the list")
            << "Ann Lee" << false << "" << QStringList{"MORVAUSER:Ann Lee"};
        // Without a technician name no MORVAUSER word is sent.
        QTest::addRow("no technician name") << "" << true << "Desk 7" << QStringList{withFriendly};
    }

    // The viewer hears START first, the waiting messages next (the last
    // command sent before AUTH wins), then what describes the device.
    void conversation()
    {
        QFETCH(QString, technician);
        QFETCH(bool, listed);
        QFETCH(QString, friendlyName);
        QFETCH(QStringList, afterPending);

        const QString token = QStringLiteral("dev17");
        m_host->technician = technician;
        if (listed)
            m_host->addDevice(token, 17, QStringLiteral("ws-017"), friendlyName);
        setScript({QStringLiteral("START=>APPROVAL_CANCEL:"), QStringLiteral("START=>SHOW_ABOUT_DIALOG:"),
                   QStringLiteral("START=>STATUS:{\"statusCode\": 4}")});

        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        QSignalSpy cancels(m_sessions.get(), &ViewerSessions::sigApprovalCancel);

        const SessionLink link(linkFor(QStringLiteral("qel"), token));
        QVERIFY(m_sessions->createSession(link));
        // Fails because the session has no viewer started yet. This CONNECT is dropped, not kept,
        // since the transcript never holds CONNECT:early.
        QVERIFY(
            !m_sessions->sendToViewer(token, remote::ipc::IpcMessage(QStringLiteral("CONNECT"), "early")));
        const QString uuid = m_sessions->sessions().value(token).uuid;
        QVERIFY(
            m_sessions->startViewer(token, remote::ipc::IpcMessage(QStringLiteral("APPROVAL_WAIT"), "30")));
        // Succeeds although the viewer has not authenticated yet. The next CONNECT replaces this
        // RECONNECT, and only CONNECT:loxi:tok reaches the viewer.
        QVERIFY(
            m_sessions->sendToViewer(token, remote::ipc::IpcMessage(QStringLiteral("RECONNECT"), QString())));
        QVERIFY(
            m_sessions->sendToViewer(token, remote::ipc::IpcMessage(QStringLiteral("CONNECT"), "loxi:tok")));

        QTRY_VERIFY_WITH_TIMEOUT(m_host->aboutShown == 1, WAIT_MS);
        // Only status 4 comes from the script; the 3 before it is emitted by the sessions
        // themselves.
        QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 2, WAIT_MS);
        QCOMPARE(statuses.at(0), (QVariantList{token, 3}));
        QCOMPARE(statuses.at(1), (QVariantList{token, 4}));
        QCOMPARE(cancels.count(), 1);
        // The viewer's APPROVAL_CANCEL becomes sigApprovalCancel, carrying the token and the
        // session's key.
        QCOMPARE(cancels.at(0), (QVariantList{token, m_sessions->sessions().value(token).sessionKey}));

        QTRY_VERIFY_WITH_TIMEOUT(transcript(uuid).contains(QStringLiteral("BRING_WINDOW_TO_TOP:4242")),
                                 WAIT_MS);
        QStringList expected{QStringLiteral("START:") + link.link, QStringLiteral("APPROVAL_WAIT:30"),
                             QStringLiteral("CONNECT:loxi:tok")};
        expected += afterPending;
        // Only the leading words are compared; the About answer and CLOSE come after them.
        QCOMPARE(transcript(uuid).mid(0, expected.size()), expected);
        QCOMPARE(m_sessions->sessions().value(token).state, int(FennSession::Started));

        // Ending the session asks its viewer to close; the viewer leaves cleanly.
        m_sessions->onClosingSession(token);
        // The session is removed at once, while the viewer's exit is seen later through the PLM
        // finished event.
        QVERIFY(!m_sessions->sessions().contains(token));
        QTRY_COMPARE_WITH_TIMEOUT(sentrel.sentrel(QStringLiteral("PLM finished")).size(), 1, WAIT_MS);
        QCOMPARE(
            sentrel.sentrel(QStringLiteral("PLM finished")).at(0).value(QStringLiteral("message")).toString(),
            QStringLiteral("exit code 0 (ok)"));
        // CLOSE: is the last word the viewer heard before it exited with code 0.
        QCOMPARE(transcript(uuid).last(), QStringLiteral("CLOSE:"));
        // Exactly one launch was reported, and session started carries the session's uuid as
        // session_id.
        QCOMPARE(sentrel.sentrel(QStringLiteral("starting PLM")).size(), 1);
        QCOMPARE(sentrel.sentrel(QStringLiteral("session started"))
                     .at(0)
                     .value(QStringLiteral("session_id"))
                     .toString(),
                 uuid);
        QVERIFY(m_host->errors.isEmpty());
    }

    // What the runner and the sessions report when a viewer does not run as it should.
    void failedViewers_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("connectsNot");
        QTest::addColumn<QString>("finishedEvent");
        QTest::addColumn<QString>("finishedMessage");

        const QString doubles = QStringLiteral(VIEWER_DOUBLE_FOLDER);
        // The transcripts folder holds no viewer program, so the launch fails outright and no
        // finished event is posted.
        QTest::addRow("no viewer program") << m_transcripts.path() << "qel" << QStringList() << false << ""
                                           << "";
        QTest::addRow("viewer ends before connecting")
            << doubles << "qel" << QStringList() << true << "PLM finished"
            << "exit code 0 (ok)";
        // A fenn link is reported as FENN finished. The crash shows as exit code SIGABRT followed
        // by the fail text.
        QTest::addRow("older viewer crashes before AUTH")
            << doubles << "fenn" << QStringList{"=>!crash"} << false << "FENN finished"
            << QStringLiteral("exit code %1 ( fail)").arg(SIGABRT);
        QTest::addRow("viewer crashes after START")
            << doubles << "qel" << QStringList{"START=>!crash"} << false << "PLM finished"
            << QStringLiteral("exit code %1 ( fail)").arg(SIGABRT);
    }

    void failedViewers()
    {
        QFETCH(QString, folder);
        QFETCH(QString, scheme);
        QFETCH(QStringList, script);
        QFETCH(bool, connectsNot);
        QFETCH(QString, finishedEvent);
        QFETCH(QString, finishedMessage);

        setScript(script);
        if (connectsNot)
            qputenv("VIEWER_DOUBLE_NO_CONNECT", "1");
        const QString token = QStringLiteral("dev5");
        m_host->addDevice(token, 5, QStringLiteral("ws-005"), QString(), 2);
        // Replaces the folder that init() set, before the launch.
        m_sessions->setViewerFolder(folder);
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        // The device list shows the session's statuses, as the controller wires it.
        connect(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged, this,
                [this](const QString& t, int s) { m_host->devices[t].currentStatus = s; });

        // launch() returns a uuid even when no program can run; the failure only shows up
        // afterwards, as the session ends.
        QVERIFY(!launch(scheme, token).isEmpty());
        QVERIFY(waitForSessionEnd(token));
        // A viewer that crashes once connected may have its connection end before
        // its crash is seen: the session ends first and the error follows.
        QTRY_COMPARE_WITH_TIMEOUT(m_host->errors, QStringList{"Takeover failed. Can not run viewer process"},
                                  WAIT_MS);
        // Back to what the device showed before the takeover.
        QCOMPARE(statuses.last(), (QVariantList{token, 2}));
        // Exactly one session closed event, whichever way the viewer failed.
        QCOMPARE(sentrel.sentrel(QStringLiteral("session closed")).size(), 1);
        // For the row with no program, a short wait shows that no finished event follows late.
        if (finishedEvent.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(sentrel.sentrel(QStringLiteral("PLM finished")).isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(sentrel.sentrel(finishedEvent).size(), 1, WAIT_MS);
        QCOMPARE(sentrel.sentrel(finishedEvent).at(0).value(QStringLiteral("message")).toString(),
                 finishedMessage);
        // The error is shown once, not a second time when the process finish is seen.
        QCOMPARE(m_host->errors.size(), 1);
    }

    // Logout asks every viewer to close; each ends and its session with it.
    void logoutClosesEveryViewer()
    {
        const QString first = launch(QStringLiteral("qel"), QStringLiteral("deva"));
        const QString second = launch(QStringLiteral("fenn"), QStringLiteral("devb"));
        // Each viewer has heard START, so both are connected and authenticated before the logout.
        QTRY_COMPARE_WITH_TIMEOUT(transcript(first).size(), 1, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(transcript(second).size(), 1, WAIT_MS);
        // Created after the launches, so only the events from the logout on are counted.
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());

        m_sessions->onCloseViewer();
        QVERIFY(waitForSessionEnd(QStringLiteral("deva")));
        QVERIFY(waitForSessionEnd(QStringLiteral("devb")));
        QCOMPARE(transcript(first).last(), QStringLiteral("CLOSE:"));
        QCOMPARE(transcript(second).last(), QStringLiteral("CLOSE:"));
        // One viewer of each kind, each reported under the event name of its link scheme.
        QTRY_COMPARE_WITH_TIMEOUT(sentrel.sentrel(QStringLiteral("PLM finished")).size(), 1, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(sentrel.sentrel(QStringLiteral("FENN finished")).size(), 1, WAIT_MS);
        QVERIFY(m_host->errors.isEmpty());
    }

    // The controller going away ends the viewers it started.
    void quittingEndsViewers()
    {
        const QString uuid = launch(QStringLiteral("qel"), QStringLiteral("devq"));
        QTRY_COMPARE_WITH_TIMEOUT(transcript(uuid).size(), 1, WAIT_MS);
        // The runner is a child of the sessions object, so destroying the sessions destroys the
        // runner too.
        auto* runner = m_sessions->findChild<FennViewer::Runner*>();
        QVERIFY(runner);
        QPointer<FennViewer::Runner> watched(runner);
        QSignalSpy gone(m_server.get(), &remote::ipc::IpcTcpServer::sigClientDisconnected);
        // No onCloseViewer is called first: destruction alone must stop the process.
        m_sessions.reset();
        // The destruction is synchronous, so the runner is gone before reset() returns.
        QVERIFY(watched.isNull());
        // The viewer's connection ends with its process: nothing told it to close.
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, WAIT_MS);
        QVERIFY(!transcript(uuid).contains(QStringLiteral("CLOSE:")));
    }

    // The real viewer authenticates, hears its start words, reports its
    // state and closes on CLOSE.
    void withOmbrel()
    {
        const QString token = QStringLiteral("dev9");
        m_host->addDevice(token, 9, QStringLiteral("ws-009"), QStringLiteral("Front desk"));
        m_host->technician = QStringLiteral("Ann Lee");
        m_sessions->setViewerFolder(QStringLiteral(VIEWER_FOLDER));
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());

        const QString uuid =
            launch(QStringLiteral("qel"), token,
                   remote::ipc::IpcMessage(QStringLiteral("APPROVAL_WAIT"), QStringLiteral("30")));
        QVERIFY(!uuid.isEmpty());
        // Started is reached once the viewer has authenticated and been sent its start words.
        QTRY_COMPARE_WITH_TIMEOUT(m_sessions->sessions().value(token).state, int(FennSession::Started),
                                  WAIT_MS);
        QVERIFY(m_sessions->sendToViewer(token, remote::ipc::IpcMessage(QStringLiteral("CONNECT"), "tok-9")));
        // Connecting: the viewer's STATUS reaches the device row.
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QVariantList({token, 3})) && statuses.size() >= 2,
                                 WAIT_MS);
        // The viewer's own telemetry comes through the controller with the session's id.
        QTRY_VERIFY_WITH_TIMEOUT(!sentrel.sentrel(QStringLiteral("started")).isEmpty(), WAIT_MS);

        m_sessions->onCloseViewer();
        QVERIFY(waitForSessionEnd(token));
        QTRY_COMPARE_WITH_TIMEOUT(sentrel.sentrel(QStringLiteral("PLM finished")).size(), 1, WAIT_MS);
        QCOMPARE(
            sentrel.sentrel(QStringLiteral("PLM finished")).at(0).value(QStringLiteral("message")).toString(),
            QStringLiteral("exit code 0 (ok)"));
        QVERIFY(m_host->errors.isEmpty());
    }

    void withFennViewer_data()
    {
        QTest::addColumn<QByteArray>("authEnvironment");
        QTest::addColumn<QString>("reported");
        // Each row sets FENN_VIEWER_AUTH for the viewer and names the word the viewer should
        // report back.
        QTest::addRow("signed in") << QByteArray() << "FENN_AUTH_SUCCEEDED";
        QTest::addRow("sign-in failed") << QByteArray("failed") << "FENN_AUTH_FAILED";
    }

    // The older viewer's stand-in runs a session: it authenticates, reports
    // its sign-in, shows its window when asked and leaves on CLOSE.
    void withFennViewer()
    {
        QFETCH(QByteArray, authEnvironment);
        QFETCH(QString, reported);
        // The viewer reads the variable when it is launched, so it is set before launch() runs.
        qputenv("FENN_VIEWER_AUTH", authEnvironment);
        const QString token = QStringLiteral("devf");
        m_host->addDevice(token, 12, QStringLiteral("ws-012"), QStringLiteral("Lab"));
        m_host->technician = QStringLiteral("Ann Lee");
        m_sessions->setViewerFolder(QStringLiteral(VIEWER_FOLDER));
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());
        testsupport::LogCapture log;

        QVERIFY(!launch(QStringLiteral("fenn"), token).isEmpty());
        // The controller logs each word it handles as Received command: <word>. Exactly one such
        // line shows the report arrived once.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QtDebugMsg, QStringLiteral("Received command: ") + reported) == 1,
                                 WAIT_MS);
        QCOMPARE(m_sessions->sessions().value(token).state, int(FennSession::Started));
        // The window request comes between the report and the close; no error may follow from it.
        m_sessions->onShowViewerWindow(token);
        m_sessions->onClosingSession(token);
        QTRY_COMPARE_WITH_TIMEOUT(sentrel.sentrel(QStringLiteral("FENN finished")).size(), 1, WAIT_MS);
        QCOMPARE(sentrel.sentrel(QStringLiteral("FENN finished"))
                     .at(0)
                     .value(QStringLiteral("message"))
                     .toString(),
                 QStringLiteral("exit code 0 (ok)"));
        // The fenn viewer announces ABOUT_TO_CLOSE before it exits.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QtDebugMsg, QStringLiteral("Received command: ABOUT_TO_CLOSE")),
                                  1, WAIT_MS);
        QVERIFY(m_host->errors.isEmpty());
    }

    // Local processes that are not the session's viewer change nothing.
    void hostilePeers_data()
    {
        QTest::addColumn<QList<QByteArray>>("words");

        // A well-formed uuid that names no session.
        QTest::addRow("unknown uuid") << QList<QByteArray>{"AUTH:0123456789ABCDEF0123456789ABCDEF"};
        QTest::addRow("empty AUTH") << QList<QByteArray>{"AUTH:"};
        // Each of these words would change state or post telemetry if the session's bound viewer
        // sent it.
        QTest::addRow("words before AUTH") << QList<QByteArray>{"STATUS:{\"statusCode\":5}",
                                                                "APPROVAL_CANCEL:",
                                                                "SHOW_ABOUT_DIALOG:",
                                                                "LOG_AUDIT:{\"actionType\":10001}",
                                                                "LOG_SENTREL:{\"keyValue\":{}}",
                                                                "LOG_RMM:{}",
                                                                "ABOUT_TO_CLOSE:0"};
        // Written without a terminating NUL, so the channel holds it as one incomplete word.
        QTest::addRow("1 MiB without NUL") << QList<QByteArray>{QByteArray(1024 * 1024, 'A')};
    }

    void hostilePeers()
    {
        QFETCH(QList<QByteArray>, words);

        RawPeer viewer;
        const QString token = QStringLiteral("devh");
        const QString uuid = authenticatedPeer(viewer, token);
        QVERIFY(!uuid.isEmpty());
        // A snapshot of the session, used at the end to show the intruder changed neither the
        // bound connection nor the state.
        const FennSession before = m_sessions->sessions().value(token);
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        QSignalSpy cancels(m_sessions.get(), &ViewerSessions::sigApprovalCancel);
        TelemetrySpy audit(telemetry::audit::AuditLogger::instance());
        TelemetrySpy rmm(telemetry::rmm::RmmLogger::instance());

        RawPeer intruder;
        for (const QByteArray& word : words)
            intruder.socket.write(word + (word.size() < 1024 * 1024 ? QByteArray(1, '\0') : QByteArray()));
        // Served in order: once this closes the connection, everything before it was heard.
        intruder.socket.write(QByteArray("\0AUTH:nobody\0", 14));
        intruder.socket.flush();
        QTRY_COMPARE_WITH_TIMEOUT(intruder.socket.state(), QAbstractSocket::UnconnectedState, WAIT_MS);
        // The session's own viewer is still heard, after everything the intruder sent.
        viewer.say("STATUS:{\"statusCode\":4}");
        QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 1, WAIT_MS);
        QCOMPARE(statuses.at(0), (QVariantList{token, 4}));
        QVERIFY(intruder.heard().isEmpty());
        QCOMPARE(cancels.count(), 0);
        QCOMPARE(m_host->aboutShown, 0);
        QCOMPARE(audit.spy.count(), 0);
        QCOMPARE(rmm.spy.count(), 0);
        const FennSession after = m_sessions->sessions().value(token);
        // The descriptor of the bound connection and the state stay as they were before the
        // intruder.
        QCOMPARE(after.descriptor, before.descriptor);
        QCOMPARE(after.state, before.state);
    }

    // A session is bound to the first connection that names it.
    void secondAuth_data()
    {
        QTest::addColumn<bool>("sameConnection");
        QTest::addRow("from another connection") << false;
        QTest::addRow("on the bound connection") << true;
    }

    void secondAuth()
    {
        QFETCH(bool, sameConnection);
        RawPeer viewer;
        const QString token = QStringLiteral("devs");
        const QString uuid = authenticatedPeer(viewer, token);
        QVERIFY(!uuid.isEmpty());
        // Identifies the connection the session is bound to, which must not change.
        const SocketDescriptor bound = m_sessions->sessions().value(token).descriptor;

        RawPeer other;
        RawPeer& second = sameConnection ? viewer : other;
        // On the same connection this is a repeated AUTH; on the other connection it is a claim on
        // a session that is already bound.
        second.say("AUTH:" + uuid.toLatin1());
        viewer.say("STATUS:{\"statusCode\":4}");
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        QVERIFY(statuses.wait(WAIT_MS));
        if (!sameConnection)
            QTRY_COMPARE_WITH_TIMEOUT(other.socket.state(), QAbstractSocket::UnconnectedState, WAIT_MS);
        QCOMPARE(other.heard(), QStringList());
        // No second START on the bound connection either: the next answer is the one asked for.
        viewer.say("SHOW_ABOUT_DIALOG:");
        // Two words are collected. Only the window answer may follow the first, so a second START
        // would take its place and fail the check.
        const QStringList answers = viewer.heard(2);
        QVERIFY2(answers.mid(1) == QStringList{"BRING_WINDOW_TO_TOP:4242"}, qPrintable(answers.join(" | ")));
        QCOMPARE(m_sessions->sessions().value(token).descriptor, bound);
    }

    // After a session the device shows what its presence says now, which
    // need not be what it showed when the session began.
    void restoreFollowsPresence_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("presenceAtEnd");
        QTest::addColumn<int>("restored");
        QTest::addRow("still online") << true << 2 << 2;
        QTest::addRow("went offline during the session") << true << 0 << 0;
        // An unlisted device reads as a default DeviceInfo, whose status is restored as 0.
        QTest::addRow("gone from the list") << false << 2 << 0;
    }

    void restoreFollowsPresence()
    {
        QFETCH(bool, listed);
        QFETCH(int, presenceAtEnd);
        QFETCH(int, restored);
        const QString token = QStringLiteral("devp");
        m_host->addDevice(token, 41, QStringLiteral("ws-041"), QString(), 2);
        QVERIFY(m_sessions->createSession(SessionLink(linkFor(QStringLiteral("qel"), token))));
        // During the session the row shows 4 and the presence changes. Restoring must follow
        // presenceMark, not currentStatus or the value at creation.
        m_host->devices[token].currentStatus = 4;
        m_host->devices[token].presenceMark = presenceAtEnd;
        if (!listed)
            m_host->devices.remove(token);
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        // Called directly, it emits exactly one status signal.
        m_sessions->restoreDeviceStatus(token);
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.at(0), (QVariantList{token, restored}));
    }

    void statusCodes_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("shown"); // -1: nothing shown

        QTest::addRow("connected") << QByteArray("{\"statusCode\": 4}") << 4;
        QTest::addRow("indented, disconnected")
            << QByteArray("{\n    \"errorCode\": 2,\n    \"framesReceived\": 10,\n    \"statusCode\": 5\n}")
            << 5;
        // A missing code and an unparsable payload both show 0.
        QTest::addRow("no code") << QByteArray("{}") << 0;
        QTest::addRow("not JSON") << QByteArray("statusCode=4") << 0;
        // Codes above 5, negative codes, fractions, values out of int range and quoted numbers are
        // dropped without any signal.
        QTest::addRow("beyond the statuses") << QByteArray("{\"statusCode\": 6}") << -1;
        QTest::addRow("negative") << QByteArray("{\"statusCode\": -1}") << -1;
        QTest::addRow("fraction") << QByteArray("{\"statusCode\": 3.5}") << -1;
        // 4294967300 is 2^32 + 4, so truncating it to 32 bits would give 4; the row expects
        // nothing to be shown.
        QTest::addRow("huge") << QByteArray("{\"statusCode\": 4294967300}") << -1;
        QTest::addRow("text") << QByteArray("{\"statusCode\": \"4\"}") << -1;
    }

    void statusCodes()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, shown);
        RawPeer viewer;
        const QString token = QStringLiteral("devc");
        QVERIFY(!authenticatedPeer(viewer, token).isEmpty());
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        viewer.say("STATUS:" + payload);
        viewer.say("STATUS:{\"statusCode\": 1}"); // a barrier
        // Words are handled in order, so once the barrier's status 1 is seen, the first payload's
        // outcome is settled.
        QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty() && statuses.last().at(1) == 1, WAIT_MS);
        // A dropped payload leaves the barrier as the only signal.
        if (shown < 0)
            QCOMPARE(statuses.size(), 1);
        else
            QCOMPARE(statuses.first(), (QVariantList{token, shown}));
    }

    void auditEnrichment_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("connectionType");

        // Three items already in extraInfo put the added session id item at order 3.
        QTest::addRow("three extra items")
            << QByteArray(R"({"actionType":10001,"extraInfo":{"a":{},"b":{},"c":{}}})") << 3 << "";
        // Only action type 10002 copies connectionType into the session. The same field under
        // 10003 leaves it empty.
        QTest::addRow("connection details")
            << QByteArray(R"({"actionType":10002,"newValue":{"connectionType":"relay"}})") << 0 << "relay";
        QTest::addRow("other action with a connection type")
            << QByteArray(R"({"actionType":10003,"newValue":{"connectionType":"relay"}})") << 0 << "";
        // An unparsable payload still yields one event, with the session id item at order 0.
        QTest::addRow("not JSON") << QByteArray("{oops") << 0 << "";
    }

    void auditEnrichment()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, order);
        QFETCH(QString, connectionType);
        const QString token = QStringLiteral("deve");
        m_host->addDevice(token, 31, QStringLiteral("ws-031"), QString());
        RawPeer viewer;
        const QString uuid = authenticatedPeer(viewer, token);
        QVERIFY(!uuid.isEmpty());
        TelemetrySpy audit(telemetry::audit::AuditLogger::instance());

        viewer.say("LOG_AUDIT:" + payload);
        QTRY_COMPARE_WITH_TIMEOUT(audit.spy.count(), 1, WAIT_MS);
        const QJsonObject event = audit.events().at(0);
        // The controller fills the object fields from the device list entry, here 31 and ws-031
        // from addDevice.
        QCOMPARE(event.value(QStringLiteral("objectType")).toInt(), 1);
        QCOMPARE(event.value(QStringLiteral("objectName")).toString(), QStringLiteral("ws-031"));
        QCOMPARE(event.value(QStringLiteral("objectId")).toInt(), 31);
        const QJsonObject item = event.value(QStringLiteral("extraInfo"))
                                     .toObject()
                                     .value(QStringLiteral("takeoverSessionId"))
                                     .toObject();
        // raw and value both hold the session uuid, and order equals the number of items that were
        // already there.
        QCOMPARE(item,
                 (QJsonObject{
                     {"label", "Takeover session id"}, {"raw", uuid}, {"value", uuid}, {"order", order}}));
        QCOMPARE(m_sessions->sessions().value(token).connectionType, connectionType);
    }

    // The viewer's Sentrel events are completed by the controller's logger; RMM events pass unchanged.
    void forwardedTelemetry()
    {
        RawPeer viewer;
        const QString uuid = authenticatedPeer(viewer, QStringLiteral("devt"));
        QVERIFY(!uuid.isEmpty());
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());
        TelemetrySpy rmm(telemetry::rmm::RmmLogger::instance());

        // host passes through unchanged, while the keyValue gains session_id and type.
        viewer.say(R"(LOG_SENTREL:{"host":"viewer","keyValue":{"name":"connecting","category":"c"}})");
        viewer.say(R"(LOG_RMM:{"event":"x","n":1})");
        // The RMM event was sent second, so once it is seen the Sentrel event has been handled
        // too.
        QTRY_COMPARE_WITH_TIMEOUT(rmm.spy.count(), 1, WAIT_MS);
        // The RMM event is forwarded exactly as it was sent.
        QCOMPARE(rmm.events().at(0), (QJsonObject{{"event", "x"}, {"n", 1}}));
        QCOMPARE(sentrel.spy.count(), 1);
        const QJsonObject envelope = sentrel.events().at(0);
        QCOMPARE(envelope.value(QStringLiteral("host")).toString(), QStringLiteral("viewer"));
        const QJsonObject event = envelope.value(QStringLiteral("keyValue")).toObject();
        QCOMPARE(event.value(QStringLiteral("name")).toString(), QStringLiteral("connecting"));
        QCOMPARE(event.value(QStringLiteral("session_id")).toString(), uuid);
        QCOMPARE(event.value(QStringLiteral("type")).toString(), QStringLiteral("event"));
    }

    // Closing one session leaves the id of a newer one on later events.
    void sessionIdStaysForOtherSessions()
    {
        // fieldValue reads the session_id that the logger currently adds to events.
        auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
        m_sessions->createSession(SessionLink(linkFor(QStringLiteral("qel"), QStringLiteral("devx"))));
        m_sessions->createSession(SessionLink(linkFor(QStringLiteral("qel"), QStringLiteral("devy"))));
        const QString newer = m_sessions->sessions().value(QStringLiteral("devy")).uuid;
        // Closing the older session keeps the newer id, an unknown token changes nothing, and
        // closing the last session clears the id.
        m_sessions->onClosingSession(QStringLiteral("devx"));
        QCOMPARE(sentrel.fieldValue(QStringLiteral("session_id")).toString(), newer);
        m_sessions->onClosingSession(QStringLiteral("unknown"));
        QCOMPARE(sentrel.fieldValue(QStringLiteral("session_id")).toString(), newer);
        m_sessions->onClosingSession(QStringLiteral("devy"));
        QCOMPARE(sentrel.fieldValue(QStringLiteral("session_id")).toString(), QString());
    }

    // The sessions feed the status machine: what a viewer says, and how its session ends.
    void statusTracking_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("deviceReady");
        QTest::addColumn<QList<QByteArray>>("viewerSays");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("sessionTexts");
        QTest::addColumn<QString>("reportStatus");
        QTest::addColumn<int>("reportCode");

        // The texts recorded, in order, by every session that reaches status 4.
        const QStringList connected{"Starting", "Authenticating", "Authenticated", "Connecting", "Connected"};
        const QList<QByteArray> connects{R"(STATUS:{"statusCode": 3})", R"(STATUS:{"statusCode": 4})"};
        // With no ready status and no STATUS words, the fenn sign-in word alone brings the session
        // to Connected. ABOUT_TO_CLOSE:2 then ends it as Aborted By User.
        QTest::addRow("older viewer, closed by the technician")
            << "fenn" << false << QList<QByteArray>{"FENN_AUTH_SUCCEEDED:", "ABOUT_TO_CLOSE:2"}
            << "disconnect" << connected + QStringList{"Aborted By User"} << "Aborted By User" << 0;
        // The viewer's connection goes before its last status: reported when the session goes.
        QTest::addRow("finished, connection closed at once")
            << "qel" << true << connects + QList<QByteArray>{"ABOUT_TO_CLOSE:0"} << "disconnect"
            << connected + QStringList{"Finished"} << "Finished" << 0;
        // Status 5 with errorCode 6 makes the final report's disconnection reason 6.
        QTest::addRow("lost, then closed")
            << "qel" << true
            << connects +
                   QList<QByteArray>{R"(STATUS:{"statusCode": 5, "errorCode": 6, "framesReceived": 12})"}
            << "disconnect" << connected + QStringList{"Disconnected"} << "Disconnected" << 6;
        // Quitting reports Finished even without ABOUT_TO_CLOSE.
        QTest::addRow("application quits")
            << "qel" << true << connects << "quit" << connected + QStringList{"Finished"} << "Finished" << 0;
        // When the session is closed, no final text is added and the report keeps Connected.
        QTest::addRow("ended by the console")
            << "qel" << true << connects << "close" << connected << "Connected" << 0;
        // Without the ready status the session stops at Authenticating.
        QTest::addRow("ended before the device answered")
            << "qel" << false << QList<QByteArray>() << "disconnect"
            << QStringList{"Starting", "Authenticating"} << "Authenticating" << 0;
    }

    void statusTracking()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, deviceReady);
        QFETCH(QList<QByteArray>, viewerSays);
        QFETCH(QString, ending);
        QFETCH(QStringList, sessionTexts);
        QFETCH(QString, reportStatus);
        QFETCH(int, reportCode);

        // Kept in the fixture so that cleanup() destroys it after the sessions that point to it.
        m_tracker = std::make_unique<SessionStatusTracker>();
        SessionStatusTracker& tracker = *m_tracker;
        m_sessions->setStatusTracker(&tracker);
        const QString token = QStringLiteral("devs");
        m_host->addDevice(token, 44, QStringLiteral("ws-044"), QString());
        TelemetrySpy audit(telemetry::audit::AuditLogger::instance());
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());

        const SessionLink link(linkFor(scheme, token));
        m_sessions->createSession(link);
        const QString uuid = m_sessions->sessions().value(token).uuid;
        RawPeer viewer;
        // The raw peer plays the viewer, so no process is started.
        viewer.say("AUTH:" + uuid.toLatin1());
        QCOMPARE(viewer.heard(1).value(0), QStringLiteral("START:") + link.link);
        if (deviceReady) {
            StartRdpData ready;
            ready.deviceToken = token;
            ready.status = QStringLiteral("ready");
            // Applies the device's ready status directly to the tracker, for the session as it
            // stands.
            tracker.applyLoxiStatus(m_sessions->sessions().value(token), ready);
        }
        for (const QByteArray& words : viewerSays)
            viewer.say(words);
        // Served in order: the About dialog's answer comes after everything before it.
        viewer.say("SHOW_ABOUT_DIALOG:");
        QTRY_COMPARE_WITH_TIMEOUT(m_host->aboutShown, 1, WAIT_MS);

        // Three endings: the viewer's connection drops, the application quits, or the session is
        // closed by the console.
        if (ending == QLatin1String("disconnect"))
            viewer.socket.disconnectFromHost();
        else if (ending == QLatin1String("quit"))
            m_sessions->onCloseApplication();
        else
            m_sessions->onClosingSession(token);
        // After a quit the reports are checked at once, without waiting for the session to leave
        // the map.
        if (ending != QLatin1String("quit"))
            QVERIFY(waitForSessionEnd(token));

        QStringList texts;
        // Action 10003 events carry each status text in newValue.sessionStatus, and a single 10004
        // event is the final report.
        for (const QJsonObject& event : audit.audit(10003))
            texts.append(event.value(QStringLiteral("newValue"))
                             .toObject()
                             .value(QStringLiteral("sessionStatus"))
                             .toString());
        QCOMPARE(texts, sessionTexts);
        const QList<QJsonObject> reports = audit.audit(10004);
        QCOMPARE(reports.size(), 1);
        const QJsonObject items = reports.first().value(QStringLiteral("extraInfo")).toObject();
        QCOMPARE(items.value(QStringLiteral("takeoverSessionStatus"))
                     .toObject()
                     .value(QStringLiteral("value"))
                     .toString(),
                 reportStatus);
        QCOMPARE(items.value(QStringLiteral("disconnectionReason"))
                     .toObject()
                     .value(QStringLiteral("raw"))
                     .toInt(),
                 reportCode);
        QCOMPARE(items.value(QStringLiteral("takeoverSessionId"))
                     .toObject()
                     .value(QStringLiteral("raw"))
                     .toString(),
                 uuid);
        QCOMPARE(reports.first().value(QStringLiteral("objectName")).toString(), QStringLiteral("ws-044"));
        QCOMPARE(sentrel.sentrel(QStringLiteral("disconnected")).size(), 1);
        // The tracker forgets the session once it has been reported.
        QCOMPARE(tracker.record(uuid), nullptr);
    }

    // A new session of the same device replaces the old one, which is reported then.
    void replacedSessionIsReported()
    {
        m_tracker = std::make_unique<SessionStatusTracker>();
        m_sessions->setStatusTracker(m_tracker.get());
        TelemetrySpy audit(telemetry::audit::AuditLogger::instance());
        const SessionLink link(linkFor(QStringLiteral("qel"), QStringLiteral("devz")));
        m_sessions->createSession(link);
        const QString first = m_sessions->sessions().value(QStringLiteral("devz")).uuid;
        // The same link again: the first session is reported at once and its record dropped, while
        // the new session has a record.
        m_sessions->createSession(link);
        const QList<QJsonObject> reports = audit.audit(10004);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first()
                     .value(QStringLiteral("extraInfo"))
                     .toObject()
                     .value(QStringLiteral("takeoverSessionId"))
                     .toObject()
                     .value(QStringLiteral("raw"))
                     .toString(),
                 first);
        QCOMPARE(m_tracker->record(first), nullptr);
        QVERIFY(m_tracker->record(m_sessions->sessions().value(QStringLiteral("devz")).uuid));
    }

    // A viewer that cannot run ends its session in the status machine's error.
    void failedLaunchIsTracked()
    {
        m_tracker = std::make_unique<SessionStatusTracker>();
        SessionStatusTracker& tracker = *m_tracker;
        m_sessions->setStatusTracker(&tracker);
        // This folder has no viewer program, so the launch fails.
        m_sessions->setViewerFolder(m_transcripts.path());
        TelemetrySpy audit(telemetry::audit::AuditLogger::instance());
        const QString uuid = launch(QStringLiteral("qel"), QStringLiteral("devn"));
        QVERIFY(!uuid.isEmpty());
        QVERIFY(waitForSessionEnd(QStringLiteral("devn")));
        const QList<QJsonObject> changes = audit.audit(10003);
        QVERIFY(!changes.isEmpty());
        // The last status text is Error, and exactly one final report follows it.
        QCOMPARE(changes.last()
                     .value(QStringLiteral("newValue"))
                     .toObject()
                     .value(QStringLiteral("sessionStatus")),
                 QJsonValue(QStringLiteral("Error")));
        QCOMPARE(audit.audit(10004).size(), 1);
        QCOMPARE(tracker.record(uuid), nullptr);
    }

    void sendOverTheCapEndsTheSession_data()
    {
        QTest::addColumn<bool>("hugeLink");
        QTest::addRow("link over the cap") << true;
        QTest::addRow("waiting CONNECT over the cap") << false;
    }

    // The channel drops a viewer that has more waiting for it than it may,
    // in the middle of its start words: the session ends as when its viewer
    // leaves, and the words still to send find no session.
    void sendOverTheCapEndsTheSession()
    {
        QFETCH(bool, hugeLink);
        m_tracker = std::make_unique<SessionStatusTracker>();
        m_sessions->setStatusTracker(m_tracker.get());
        const QString token = QStringLiteral("devu");
        m_host->addDevice(token, 51, QStringLiteral("ws-051"), QString(), 2);
        m_host->technician = QStringLiteral("Ann Lee");
        // 1024 bytes over the channel's cap on unsent bytes, so queueing it overflows the cap.
        const QString huge(int(remote::ipc::IpcTcpServer::MAX_UNSENT_BYTES) + 1024, QLatin1Char('k'));
        SessionLink link(linkFor(QStringLiteral("qel"), token));
        if (hugeLink)
            QVERIFY(link.setParam(QStringLiteral("loxi_token"), huge));
        QVERIFY(m_sessions->createSession(link));
        FennSession* session = m_sessions->session(token);
        QVERIFY(session);
        // Or carried in the CONNECT that is sent after START.
        if (!hugeLink)
            session->pendingCommand = remote::ipc::IpcMessage(QStringLiteral("CONNECT"), huge);
        const QString uuid = session->uuid;
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);

        RawPeer viewer;
        viewer.say("AUTH:" + uuid.toLatin1());
        // The AUTH alone starts the start words. The overflow drops the connection, and the
        // session ends as when its viewer leaves.
        QVERIFY(waitForSessionEnd(token));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.socket.state(), QAbstractSocket::UnconnectedState, WAIT_MS);
        // The device row returns to its listed status 2.
        QCOMPARE(statuses.last(), (QVariantList{token, 2}));
        QCOMPARE(sentrel.sentrel(QStringLiteral("session closed")).size(), 1);
        QCOMPARE(m_tracker->record(uuid), nullptr);
    }

    void authForAnotherSession_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addRow("a uuid of no session") << "none";
        QTest::addRow("a session no viewer serves yet") << "free";
        QTest::addRow("a session another viewer serves") << "bound";
    }

    // A viewer that names another session after its own is closed, and its
    // own session ends exactly as when it leaves; the other session is untouched.
    void authForAnotherSession()
    {
        QFETCH(QString, named);
        const QString own = QStringLiteral("devo");
        const QString other = QStringLiteral("devw");
        m_host->addDevice(own, 61, QStringLiteral("ws-061"), QString(), 2);
        RawPeer viewer;
        QVERIFY(!authenticatedPeer(viewer, own).isEmpty());
        RawPeer otherViewer;
        // For bound, another peer has already authenticated the other session; otherwise that
        // session exists without a viewer.
        if (named == QLatin1String("bound"))
            QVERIFY(!authenticatedPeer(otherViewer, other).isEmpty());
        else
            m_sessions->createSession(SessionLink(linkFor(QStringLiteral("qel"), other)));
        const FennSession otherBefore = m_sessions->sessions().value(other);
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);

        // What follows in the same write is already on its way when the AUTH
        // is refused: none of it is heard, not even a second try at the session.
        const QByteArray auth =
            "AUTH:" + (named == QLatin1String("none") ? QByteArray("0123456789ABCDEF0123456789ABCDEF")
                                                      : otherBefore.uuid.toLatin1());
        // One write with three words: the refused AUTH, a STATUS, and the same AUTH again.
        viewer.say(auth + '\0' + "STATUS:{\"statusCode\":4}" + '\0' + auth);
        QVERIFY(waitForSessionEnd(own));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.socket.state(), QAbstractSocket::UnconnectedState, WAIT_MS);
        QVERIFY2(!statuses.contains(QVariantList{own, 4}), "a STATUS after the refused AUTH was heard");
        // The last status is the restore to 2, as when the viewer leaves.
        QCOMPARE(statuses.last(), (QVariantList{own, 2}));
        QCOMPARE(sentrel.sentrel(QStringLiteral("session closed")).size(), 1);
        const FennSession otherAfter = m_sessions->sessions().value(other);
        QCOMPARE(otherAfter.uuid, otherBefore.uuid);
        QCOMPARE(otherAfter.descriptor, otherBefore.descriptor);
        // The other session's viewer is still served normally.
        if (named == QLatin1String("bound")) {
            otherViewer.say("SHOW_ABOUT_DIALOG:");
            QCOMPARE(otherViewer.heard(2).value(1), QStringLiteral("BRING_WINDOW_TO_TOP:4242"));
        }
    }

    // Logout ends at once the sessions whose viewer has not connected: the
    // viewer started just before connects to find no session, hears nothing
    // of its link or token, and nothing is shown for it.
    void logoutEndsSessionsWithoutViewer()
    {
        const QString token = QStringLiteral("devl");
        m_host->addDevice(token, 71, QStringLiteral("ws-071"), QString(), 2);
        TelemetrySpy sentrel(telemetry::sentrel::SentrelLogger::instance());
        QSignalSpy statuses(m_sessions.get(), &ViewerSessions::sigDeviceCurrentStatusChanged);
        testsupport::LogCapture log;

        const QString uuid = launch(QStringLiteral("qel"), token,
                                    remote::ipc::IpcMessage(QStringLiteral("APPROVAL_WAIT"), QStringLiteral("30")));
        QVERIFY(!uuid.isEmpty());
        QVERIFY(m_sessions->sendToViewer(token, remote::ipc::IpcMessage(QStringLiteral("CONNECT"), "tok-l")));
        // Called before the launched viewer has connected.
        m_sessions->onCloseViewer();
        QVERIFY(!m_sessions->sessions().contains(token));
        QCOMPARE(statuses.last(), (QVariantList{token, 2}));
        QCOMPARE(sentrel.sentrel(QStringLiteral("session closed")).size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(sentrel.sentrel(QStringLiteral("PLM finished")).size(), 1, WAIT_MS);
        // The late viewer's AUTH is logged exactly once, as naming no session.
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("names no session")), 1);
        QCOMPARE(transcript(uuid), QStringList());
        QVERIFY(m_host->errors.isEmpty());
    }

    // Local connections that never name a session keep no viewer out: the
    // oldest make room for newer ones, and each goes after a while.
    void idleConnectionsLeaveRoomForViewers()
    {
        // Sockets that connect and never send AUTH.
        constexpr int idleCount = 200;
        QSignalSpy accepted(m_server.get(), &remote::ipc::IpcTcpServer::sigClientConnected);
        // In batches the listener's backlog takes at once.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        while (idle.size() < size_t(idleCount)) {
            // Twenty at a time, and each batch is waited for until the server has accepted it.
            for (int i = 0; i < 20; ++i) {
                idle.push_back(std::make_unique<QTcpSocket>());
                idle.back()->connectToHost(QHostAddress::LocalHost, remote::ipc::ipcPort());
            }
            QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), int(idle.size()), WAIT_MS);
        }

        const QString token = QStringLiteral("devi");
        m_host->addDevice(token, 81, QStringLiteral("ws-081"), QString(), 2);
        // Launched after the crowd; it must still receive START.
        const QString uuid = launch(QStringLiteral("qel"), token);
        QTRY_VERIFY_WITH_TIMEOUT(transcript(uuid).value(0).startsWith(QStringLiteral("START:")), WAIT_MS);
        QVERIFY(m_host->errors.isEmpty());

        const auto open = [&idle] {
            return std::count_if(idle.cbegin(), idle.cend(), [](const auto& peer) {
                return peer->state() == QAbstractSocket::ConnectedState;
            });
        };
        // Only a bounded number of the idle sockets may still be open.
        QVERIFY(open() <= remote::ipc::IpcTcpServer::MAX_UNADMITTED);
        // The remaining idle sockets are closed within AUTH_TIME plus WAIT_MS.
        QTRY_COMPARE_WITH_TIMEOUT(open(), 0, int(ViewerSessions::AUTH_TIME.count()) + WAIT_MS);
        QVERIFY(m_sessions->sessions().value(token).state == FennSession::Started);
        m_sessions->onClosingSession(token);
    }

    // A viewer whose AUTH has come in is not made room with for newer
    // connections, even while its AUTH still waits its turn to be handled.
    void authWaitingItsTurnKeepsTheViewer()
    {
        const QString token = QStringLiteral("devq");
        const SessionLink link(linkFor(QStringLiteral("qel"), token));
        m_sessions->createSession(link);
        const QString uuid = m_sessions->sessions().value(token).uuid;
        QSignalSpy accepted(m_server.get(), &remote::ipc::IpcTcpServer::sigClientConnected);
        RawPeer viewer;
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, WAIT_MS);
        // The server's listener, used to accept the crowd synchronously inside the handler.
        auto* listener = m_server->findChild<QTcpServer*>();
        QVERIFY(listener);

        // The crowd comes in between the reading of the AUTH and its handling,
        // as when the event loop is busy: accepted at once, inside the read.
        constexpr int crowdSize = remote::ipc::IpcTcpServer::MAX_UNADMITTED;
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        // Runs on the first received message, the AUTH. It opens crowdSize connections and makes
        // the server accept all of them before that AUTH is handled; the empty() check keeps it to
        // one run.
        const QMetaObject::Connection arrival =
            connect(m_server.get(), &remote::ipc::IpcTcpServer::sigMessageReceived, this, [&] {
                if (!crowd.empty())
                    return;
                for (int i = 0; i < crowdSize; ++i) {
                    crowd.push_back(std::make_unique<QTcpSocket>());
                    crowd.back()->connectToHost(QHostAddress::LocalHost, remote::ipc::ipcPort());
                    crowd.back()->waitForConnected(WAIT_MS);
                }
                // Each waitForNewConnection accepts within this nested wait. The loop stops when
                // every connection has been counted or a wait times out.
                while (accepted.count() < 1 + crowdSize && listener->waitForNewConnection(WAIT_MS)) {
                }
            });
        viewer.say("AUTH:" + uuid.toLatin1());
        const QStringList answers = viewer.heard(1);
        disconnect(arrival);
        // The whole crowd was accepted, yet the viewer still heard START and stayed connected.
        QCOMPARE(accepted.count(), 1 + crowdSize);
        QCOMPARE(answers.value(0), QStringLiteral("START:") + link.link);
        QVERIFY(viewer.isConnected());
        QCOMPARE(m_sessions->sessions().value(token).state, FennSession::Started);
        m_sessions->onClosingSession(token);
    }

    // What a connection says before it names a session is logged once, with its count.
    void wordsBeforeAuthAreCounted()
    {
        constexpr int words = 20000;
        testsupport::LogCapture log;
        RawPeer intruder;
        QByteArray flood;
        for (int i = 0; i < words; ++i)
            flood += QByteArray("STATUS:{\"statusCode\":4}", 23) + '\0';
        intruder.socket.write(flood);
        intruder.say("AUTH:nobody");
        QTRY_COMPARE_WITH_TIMEOUT(intruder.socket.state(), QAbstractSocket::UnconnectedState, WAIT_MS);
        // One warning carries the count and the first word, in place of 20000 separate lines.
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Ignored %1 words (the first: STATUS) from connection")
                                             .arg(words)),
                 1);
        // None of the ignored words reaches the command log; only the AUTH does.
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Received command: STATUS")), 0);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Received command: AUTH")), 1);
        qsizetype logged = 0;
        for (const testsupport::LogCapture::Line& line : log.lines())
            logged += line.text.size();
        // Prints the logged size for inspection; nothing asserts it.
        qInfo("%d words before AUTH: %lld characters logged", words, qlonglong(logged));
    }

    // A port another program holds is told to the technician each time a
    // takeover needs it, and taken once it is free.
    void portTakenByAnotherProgram()
    {
        // Holds a port so that the test's server cannot listen on it.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        remote::ipc::IpcTcpServer server;
        server.port = holder.serverPort();
        ViewerSessions sessions(&server, *m_host);
        // Each failed listen reports the error again, and the text names the held port.
        QVERIFY(!sessions.listen());
        QVERIFY(!sessions.listen());
        const QString text = QStringLiteral("Takeover is not possible: another program uses the local port %1 through "
                                            "which the viewer reaches this application. Close that program and try again.")
                                 .arg(holder.serverPort());
        QCOMPARE(m_host->errors, (QStringList{text, text}));
        holder.close();
        // Once the port is released, listen succeeds and adds no error.
        QVERIFY(sessions.listen());
        QCOMPARE(m_host->errors.size(), 2);
    }

    // Only a port in use is blamed on another program; any other failure is told as it is.
    void portThatCanNotBeOpened()
    {
        remote::ipc::IpcTcpServer server;
        // An address of no interface of this machine.
        server.address = QHostAddress(QStringLiteral("192.0.2.1"));
        server.port = testsupport::freeTcpPort();
        ViewerSessions sessions(&server, *m_host);
        QVERIFY(!sessions.listen());
        QCOMPARE(m_host->errors.size(), 1);
        const QString error = m_host->errors.value(0);
        QVERIFY2(!error.contains(QStringLiteral("another program")), qPrintable(error));
        QVERIFY2(
            error.startsWith(QStringLiteral("Takeover is not possible: the local port %1 through which the "
                                            "viewer reaches this application can not be opened (")
                                 .arg(server.port)),
            qPrintable(error));
        // The text embeds the server's own error string, which must not be empty.
        QVERIFY2(error.contains(server.errorString()) && !server.errorString().isEmpty(), qPrintable(error));
    }

    void records()
    {
        const QString token = QStringLiteral("devr");
        // There is no session for the token, so both starting and sending fail.
        QVERIFY(!m_sessions->startViewer(token, {}));
        QVERIFY(!m_sessions->sendToViewer(token, remote::ipc::IpcMessage(QStringLiteral("CONNECT"), "t")));
        m_sessions->createSession(SessionLink(linkFor(QStringLiteral("fenn"), token)));
        const FennSession session = m_sessions->sessions().value(token);
        // The uuid is 32 uppercase hex digits, and the session key is a braced lowercase UUID.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(session.uuid).hasMatch());
        QVERIFY(QRegularExpression(
                    QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                    .match(session.sessionKey)
                    .hasMatch());
        QCOMPARE(session.linkViewerType, QStringLiteral("fenn"));
        // The key comparison ignores case but only matches for the session's own token.
        QVERIFY(m_sessions->isSessionKeyValid(token, session.sessionKey.toUpper()));
        QVERIFY(!m_sessions->isSessionKeyValid(token, QStringLiteral("{x}")));
        QVERIFY(!m_sessions->isSessionKeyValid(QStringLiteral("other"), session.sessionKey));
        // A fenn link never keeps the start message.
        setScript({QStringLiteral("START=>!quiet")});
        QVERIFY(
            m_sessions->startViewer(token, remote::ipc::IpcMessage(QStringLiteral("APPROVAL_WAIT"), "5")));
        // For fenn links no pending start message is kept.
        QVERIFY(m_sessions->sessions().value(token).pendingStartCommand.command().isEmpty());
        // A second start launches nothing.
        QVERIFY(m_sessions->startViewer(token, {}));
        QCOMPARE(m_sessions->findChildren<FennViewer::Runner*>().size(), 1);
    }
};

KESTRANE_TEST_MAIN(TestViewerSessions)
#include "tst_viewersessions.moc"
