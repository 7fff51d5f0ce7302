/*
 * Keeps one FennSession per device token and speaks for the controller to the viewer processes
 * over the local IPC server. createSession records a takeover, startViewer launches its viewer
 * through a FennViewer::Runner, and the viewer connects back and sends AUTH with the session's
 * uuid. onAuth binds that connection to the session and sends START with the link, then any
 * messages sendToViewer held meanwhile. Until a connection has authenticated, receiveMessage only
 * counts what it says; afterwards it routes status, dialog, approval and log commands to handlers
 * found by connection. A session ends in onClosingSession, reached from a disconnect, a failed
 * launch, the host or logout, which finishes the tracker's record and clears the session id from
 * SentrelLogger's fields if it is still that session's.
 */
#include "assistant/sessions/viewersessions.h"

#include "assistant/models/currentstatus.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/sessions/fennviewerrunner.h"
#include "assistant/sessions/sessionhost.h"
#include "assistant/tracker/sessionstatus.h"
#include "assistant/tracker/sessionstatustracker.h"
#include "assistant/tracker/sessiontelemetry.h"
#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcframebuffer.h"
#include "common/ipc/ipcmessage.h"
#include "common/ipc/ipctcpserver.h"
#include "common/link/maskedlink.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Field set on SentrelLogger to the newest session's uuid, so every event carries that id until
// the session closes or a newer one replaces it.
const QString SESSION_ID_FIELD = QStringLiteral("session_id");

// Device statuses (CurrentStatus) a viewer may report, and those a failed viewer leaves behind.
constexpr int LAST_DEVICE_STATUS = 5;
constexpr int STATUS_CONNECTING = 3;

// Every command comparison goes through here, so commands match whatever their letter case.
bool is(const QString& command, const QString& word)
{
    return command.compare(word, Qt::CaseInsensitive) == 0;
}

// The host returns a record with no device token for a device the list does not hold, so an empty
// mdmToken marks an unknown device.
bool hasDeviceToken(const DeviceInfo& device)
{
    return !device.mdmToken.isEmpty();
}

// The first message a bound viewer receives; carriesLink measures exactly this message, so both
// must build it the same way.
remote::ipc::IpcMessage startMessage(const QString& link)
{
    return remote::ipc::IpcMessage(IPC_START, link);
}

} // namespace

ViewerSessions::ViewerSessions(remote::ipc::IpcTcpServer* server, SessionHost& host, QObject* parent)
    : QObject(parent), m_server(server), m_host(host), m_viewerFolder(QCoreApplication::applicationDirPath())
{
    // With a null server no signal is connected and no viewer can ever reach these sessions.
    if (m_server) {
        connect(m_server, &remote::ipc::IpcTcpServer::sigClientConnected, this,
                &ViewerSessions::slClientConnected);
        // Queued: a send may close its client and say so at once, and the
        // session that sent would then be ended under the sender's feet.
        connect(m_server, &remote::ipc::IpcTcpServer::sigMessageReceived, this, &ViewerSessions::receiveMessage,
                Qt::QueuedConnection);
        // Direct: until the queued AUTH is handled, the admission deadline or
        // a crowd of newer connections could close the viewer that sent it.
        connect(m_server, &remote::ipc::IpcTcpServer::sigMessageReceived, this, &ViewerSessions::admitOnAuth);
        // Queued like the messages, so a close is handled after the words that arrived on that
        // connection before it.
        connect(m_server, &remote::ipc::IpcTcpServer::sigClientDisconnected, this,
                &ViewerSessions::slClientDisconnected, Qt::QueuedConnection);
        // Any local process can connect: one that does not name a session soon
        // gives its place up.
        m_server->requireAdmission(AUTH_TIME);
    }
}

ViewerSessions::~ViewerSessions() = default;

bool ViewerSessions::carriesLink(const QString& link)
{
    // Counts the UTF-8 bytes of the whole serialized START message, not the characters of the
    // link; the total must stay strictly below the cap, so a message of exactly
    // DEFAULT_MESSAGE_LIMIT bytes is refused.
    const qsizetype bytes = startMessage(link).toString().toUtf8().size();
    return bytes < remote::ipc::IpcFrameBuffer::DEFAULT_MESSAGE_LIMIT;
}

bool ViewerSessions::listen()
{
    if (m_server && m_server->start())
        return true;
    const quint16 port = m_server ? m_server->port : 0;
    // A port held by another program, or no server at all, gets the advice to close that program;
    // any other socket error is shown with the server's own error text.
    const QString text =
        m_server && m_server->serverError() != QAbstractSocket::AddressInUseError
            ? QCoreApplication::translate(
                  "SingleApplication", "Takeover is not possible: the local port %1 through which the viewer "
                                       "reaches this application can not be opened (%2).")
                  .arg(port)
                  .arg(m_server->errorString())
            : QCoreApplication::translate(
                  "SingleApplication",
                  "Takeover is not possible: another program uses the local port %1 through which the viewer "
                  "reaches this application. Close that program and try again.")
                  .arg(port);
    qWarning().noquote() << text;
    // showError raises the console, so the technician sees why takeovers cannot work.
    m_host.showError(text);
    return false;
}

bool ViewerSessions::createSession(const SessionLink& link)
{
    qDebug() << "STATUS_TRACE: >< (CurrentStatus) Connecting";
    // The device shows Connecting in the list before its record exists; the viewer's STATUS or
    // restoreDeviceStatus replaces it later.
    Q_EMIT sigDeviceCurrentStatusChanged(link.token, STATUS_CONNECTING);

    FennSession session(link.link);
    session.uuid = FennSession::newUuid();
    qDebug() << "STATUS_TRACE: >< (FennSession::State) New";
    session.state = FennSession::New;
    // Checked later by isSessionKeyValid and sent out with sigApprovalCancel.
    session.sessionKey = FennSession::newSessionKey();
    session.morvaUser = m_host.technicianName();
    qDebug().noquote().nospace() << "Session uuid: " << session.uuid << ", morvaUser: " << session.morvaUser;

    // Device name and id are recorded only for a valid link whose token the device list still
    // holds.
    if (link.valid) {
        const DeviceInfo device = m_host.deviceInfo(link.token);
        if (hasDeviceToken(device)) {
            session.deviceRecordName = device.name;
            session.deviceRecordId = device.id;
        }
    }
    // A takeover of a device that already has a session replaces its record: the tracker finishes
    // the old one first, before insert overwrites it.
    const auto replaced = m_sessions.constFind(link.token);
    if (replaced != m_sessions.constEnd() && m_tracker)
        m_tracker->finish(*replaced);
    m_sessions.insert(link.token, session);
    // The tracker sees the device go Offline, then Connecting, then the session enter
    // authentication.
    if (m_tracker) {
        m_tracker->applyCurrentStatus(session, StatusOffline);
        m_tracker->applyCurrentStatus(session, StatusConnecting);
        if (session.state == FennSession::New)
            m_tracker->transition(session, sessionstatus::StatusAuthenticating, 0);
    }

    // Every later Sentrel event carries this session's id until onClosingSession removes it or a
    // newer session overwrites it.
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    sentrel.setFieldValues({{SESSION_ID_FIELD, session.uuid}});
    sentrel.logEvent(QStringLiteral("session started"), QString());
    return true;
}

bool ViewerSessions::startViewer(const QString& token, const remote::ipc::IpcMessage& pendingStartCommand)
{
    qDebug().noquote().nospace() << "STATUS_TRACE: >< startViewer(" << pendingStartCommand.command() << ")";
    // Fails only when no record exists; a record past New returns true without launching, so a
    // repeated call never starts a second viewer.
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end()) {
        qDebug() << "startViewer error: session not found";
        return false;
    }
    if (it->state != FennSession::New) {
        qDebug().nospace() << "startViewer error: can't run at session state " << it->state;
        return true;
    }

    // Parented to this object; its signals carry the uuid, which is how a process error or finish
    // finds its session.
    auto* runner = new FennViewer::Runner(it->uuid, m_viewerFolder, this);
    // Leaving New before the launch is what makes the state check above refuse a second launch for
    // this token.
    it->state = FennSession::Connected;
    connect(runner, &FennViewer::Runner::processError, this, &ViewerSessions::onViewerProcessError);
    connect(runner, &FennViewer::Runner::processFinished, this, &ViewerSessions::onViewerProcessFinished);
    qDebug().noquote().nospace() << "Takeover link: " << maskedLink(it->link.link);

    // A Fenn link's viewer gets no pending start command; only the other viewer keeps it, to
    // follow START once its connection authenticates.
    if (it->link.isFennLink()) {
        runner->startFennViewer();
    } else {
        if (!pendingStartCommand.command().isEmpty())
            it->pendingStartCommand = pendingStartCommand;
        runner->startOmbrel();
    }
    qDebug() << "STATUS_TRACE: >< (FennSession::State) Connected";
    return true;
}

bool ViewerSessions::sendToViewer(const QString& token, const remote::ipc::IpcMessage& message)
{
    const auto it = m_sessions.find(token);
    // Without a server nothing could ever be delivered, so that counts as failure like a missing
    // session.
    if (it == m_sessions.end() || !m_server) {
        qDebug().noquote().nospace() << "sendToViewer " << message.command() << " error: session not found";
        return false;
    }
    // Only a Started session has a bound connection to write to.
    switch (it->state) {
    case FennSession::Started:
        qDebug().noquote().nospace() << "STATUS_TRACE: >> (IPC) " << message.command();
        if (m_tracker)
            m_tracker->applyViewerMessage(*it, message);
        send(it->descriptor, message);
        return true;
    case FennSession::Connected:
    case FennSession::Authenticated:
    case FennSession::Authenticated + 1:
        // One slot only: a second message before the viewer starts replaces the first, and onAuth
        // sends whatever is left here after START.
        it->pendingCommand = message;
        return true;
    // New, where no viewer has been launched, and every other state refuse the message.
    default:
        qDebug().noquote().nospace() << "sendToViewer " << message.command()
                                     << " error: can't send at session state " << it->state;
        return false;
    }
}

void ViewerSessions::restoreDeviceStatus(const QString& token)
{
    // The list shows the session's own statuses while it runs: the device
    // returns to what its presence last said, which may have changed meanwhile.
    const DeviceInfo device = m_host.deviceInfo(token);
    // A device the list does not hold gets status 0.
    Q_EMIT sigDeviceCurrentStatusChanged(token, hasDeviceToken(device) ? device.presenceMark : 0);
}

bool ViewerSessions::isSessionKeyValid(const QString& token, const QString& key) const
{
    const auto it = m_sessions.constFind(token);
    // Letter case is ignored; a token with no session never matches.
    return it != m_sessions.constEnd() && it->sessionKey.compare(key, Qt::CaseInsensitive) == 0;
}

FennSession* ViewerSessions::session(const QString& token)
{
    const auto it = m_sessions.find(token);
    // Points into the map's node; any insert or erase in m_sessions may leave it dangling.
    return it == m_sessions.end() ? nullptr : &*it;
}

void ViewerSessions::onShowViewerWindow(const QString& token)
{
    // Sends SHOW to the first session in key order whose link names the token; an unbound session
    // has descriptor -1 and send drops the message.
    for (const FennSession& session : qAsConst(m_sessions)) {
        if (session.link.token != token)
            continue;
        qDebug() << "STATUS_TRACE: >> (IPC) SHOW";
        send(session.descriptor, remote::ipc::IpcMessage(IPC_SHOW, QString()));
        return;
    }
}

void ViewerSessions::slClientConnected(SocketDescriptor desc)
{
    // Only logged: the server and admitOnAuth handle admission and its deadline.
    Q_UNUSED(desc)
    qDebug() << "STATUS_TRACE: >< (slot) slClientConnected";
    qDebug() << "Client connected";
}

void ViewerSessions::receiveMessage(SocketDescriptor desc, const QString& msg)
{
    const remote::ipc::IpcMessage message(msg);
    const QString command = message.command();
    // Any local process can connect: only a viewer that has named its
    // session is heard. What others say is counted, not logged word by word,
    // as is all a refused connection says until its close is handled.
    if (m_refused.contains(desc) || (!m_authenticated.contains(desc) && !is(command, IPC_AUTH))) {
        // Example: an unauthenticated connection that sends STATUS twice ends with count 2 and
        // first "STATUS", reported once by reportIgnored on its AUTH or its close.
        IgnoredWords& ignored = m_ignored[desc];
        // Only the first command is kept, cut to 64 characters, so a flood costs a counter and not
        // memory.
        if (ignored.count++ == 0)
            ignored.first = command.left(64);
        return;
    }
    // Command and payload are cut when logged, to 64 and 4096 characters.
    const QString payload = message.data().toString();
    qDebug().noquote().nospace() << "Received command: " << command.left(64) << " : " << payload.left(4096);
    qDebug().noquote().nospace() << "STATUS_TRACE: << (IPC) " << command.left(64);
    // Every valid-link session bound to this connection lets the tracker see the message, AUTH
    // included, before it is handled.
    if (m_tracker) {
        for (const FennSession& session : qAsConst(m_sessions)) {
            if (session.descriptor == desc && session.link.valid)
                m_tracker->applyViewerMessage(session, message);
        }
    }

    // AUTH is handled here and never reaches the routing below.
    if (is(command, IPC_AUTH)) {
        onAuth(desc, payload);
        return;
    }

    // FENN_AUTH_FAILED, FENN_AUTH_SUCCEEDED and ABOUT_TO_CLOSE need no action here; any other
    // unmatched command is only logged.
    if (is(command, IPC_STATUS))
        onStatus(desc, payload);
    else if (is(command, IPC_SHOW_ABOUT_DIALOG))
        onShowAboutDialog(desc);
    else if (is(command, IPC_APPROVAL_CANCEL))
        onApprovalCancel(desc);
    else if (is(command, IPC_LOG_SENTREL))
        onLogSentrel(payload);
    else if (is(command, IPC_LOG_AUDIT))
        onLogAudit(desc, payload);
    else if (is(command, IPC_LOG_RMM))
        onLogRmm(payload);
    else if (!is(command, IPC_FENN_AUTH_FAILED) && !is(command, IPC_FENN_AUTH_SUCCEEDED) &&
             !is(command, IPC_ABOUT_TO_CLOSE))
        qDebug().noquote().nospace() << "Unknown command from the viewer: " << command.left(64);
}

// Runs directly, while the queued receiveMessage waits: it only asks the server to admit a
// connection whose message is AUTH, leaving the binding and any refusal to onAuth.
void ViewerSessions::admitOnAuth(SocketDescriptor desc, const QString& msg)
{
    // Every AUTH ends in a bound session or a closed connection when its turn comes.
    if (!m_server || m_authenticated.contains(desc) || m_refused.contains(desc))
        return;
    if (is(remote::ipc::IpcMessage::commandOf(msg).toString(), IPC_AUTH))
        m_server->admit(desc);
}

void ViewerSessions::onAuth(SocketDescriptor desc, const QString& uuid)
{
    // What the connection said before AUTH is reported first, whether the AUTH is accepted or
    // refused.
    reportIgnored(desc);
    const auto it = findByUuid(uuid);
    // A second AUTH naming the session this connection already serves changes nothing and closes
    // nothing.
    if (it != m_sessions.end() && it->descriptor == desc) {
        qDebug() << "AUTH repeated on connection" << desc << ", ignored";
        return;
    }
    // A connection serves one session. The uuid is on the viewer's command
    // line, readable by any local user: a session is bound to the first
    // connection that names it.
    const bool bound = m_authenticated.contains(desc);
    // Checked in order: a connection that already serves a session is refused first, then a uuid
    // no session has, then a session another connection holds.
    QString refusal;
    if (bound)
        refusal = QStringLiteral("already serves another session");
    else if (it == m_sessions.end())
        refusal = QStringLiteral("names no session");
    else if (it->descriptor != -1)
        refusal = QStringLiteral("names the session bound to connection %1").arg(it->descriptor);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "AUTH from connection" << desc << refusal << ", closing it";
        // Told of as any close: a bound connection's session ends as when its
        // viewer leaves, and what the connection said after this is counted
        // and reported with its end. The close is handled later, and the words
        // already queued behind this AUTH must not act for the session.
        m_authenticated.remove(desc);
        m_refused.insert(desc);
        if (m_server)
            m_server->closeClient(desc, true);
        return;
    }

    // From here receiveMessage hears this connection and the session answers to it.
    m_authenticated.insert(desc);
    it->descriptor = desc;
    qDebug() << "STATUS_TRACE: >< (FennSession::State) Authenticated";
    it->state = FennSession::Authenticated;
    // START with the link goes first; the pending start command and then the last message held by
    // sendToViewer follow, each cleared once sent so none goes twice.
    send(desc, startMessage(it->link.link));
    for (remote::ipc::IpcMessage* pending : {&it->pendingStartCommand, &it->pendingCommand}) {
        if (pending->command().isEmpty())
            continue;
        send(desc, *pending);
        *pending = remote::ipc::IpcMessage();
    }
    qDebug() << "STATUS_TRACE: >< (FennSession::State) Started";
    // Authenticated lasts only within this call, so sendToViewer sees Started from here on and
    // writes at once.
    it->state = FennSession::Started;

    // A viewer with an invalid link gets neither device info nor the technician's name.
    if (!it->link.valid)
        return;
    const DeviceInfo device = m_host.deviceInfo(it->link.token);
    if (hasDeviceToken(device)) {
        // The friendly name is preferred; the record name is used when it is empty.
        const QJsonObject info{{QStringLiteral("deviceId"), device.id},
                               {QStringLiteral("deviceName"),
                                device.friendlyName.isEmpty() ? device.name : device.friendlyName}};
        send(desc,
             remote::ipc::IpcMessage(IPC_DEVICE_INFO,
                                     QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))));
    }
    // An unknown technician, with an empty name, is not sent.
    if (!it->morvaUser.isEmpty())
        send(desc, remote::ipc::IpcMessage(IPC_MORVAUSER, it->morvaUser));
}

void ViewerSessions::onStatus(SocketDescriptor desc, const QString& payload)
{
    qDebug().noquote().nospace() << "STATUS_TRACE: << (IPC) " << IPC_STATUS << ": " << payload.left(4096);
    // A payload that is not a JSON object gives an empty object, so its missing code counts as 0.
    const QJsonObject status = QJsonDocument::fromJson(payload.toUtf8()).object();
    const QJsonValue code = status.value(QStringLiteral("statusCode"));
    // A missing code counts as 0; one that is no device status is not shown.
    const double value = code.isUndefined() ? 0 : code.toDouble(-1);
    if (!(value >= 0 && value <= LAST_DEVICE_STATUS && value == std::floor(value))) {
        qWarning().noquote() << "STATUS with an unknown status code ignored:" << payload.left(256);
        return;
    }
    // Only the device of a valid-link session bound to this connection changes in the list.
    const auto it = findByDescriptor(desc, true);
    if (it != m_sessions.end())
        Q_EMIT sigDeviceCurrentStatusChanged(it->link.token, int(value));
}

void ViewerSessions::onShowAboutDialog(SocketDescriptor desc)
{
    // The id travels as decimal text; the host gives 0 when there is no window or dialog.
    const qint64 windowId = m_host.showAboutDialog();
    send(desc, remote::ipc::IpcMessage(IPC_BRING_WINDOW_TO_TOP, QString::number(windowId)));
}

void ViewerSessions::onApprovalCancel(SocketDescriptor desc)
{
    // Only a valid-link session bound to this connection raises the cancel, with its token and
    // session key.
    const auto it = findByDescriptor(desc, true);
    if (it != m_sessions.end())
        Q_EMIT sigApprovalCancel(it->link.token, it->sessionKey);
}

void ViewerSessions::onLogSentrel(const QString& payload)
{
    qDebug().noquote().nospace() << "Sentrel log received via IPC: " << payload.left(4096);
    // QJsonObject::value returns a copy, so the enriched keyValue object is inserted back into the
    // envelope below.
    QJsonObject envelope = DevicesListModel::readJsonObject(payload);
    QJsonObject event = envelope.value(QStringLiteral("keyValue")).toObject();
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    sentrel.buildEvent(event);
    envelope.insert(QStringLiteral("keyValue"), event);
    // Posted as it is: the viewer built the rest of the envelope.
    sentrel.telemetry::internal::LoggerInterface::log(envelope);
}

void ViewerSessions::onLogAudit(SocketDescriptor desc, const QString& payload)
{
    qDebug().noquote().nospace() << "STATUS_TRACE: << (IPC) " << IPC_LOG_AUDIT << ": " << payload.left(4096);
    qDebug().noquote().nospace() << "Audit log received via IPC: " << payload.left(4096);
    QJsonObject event = DevicesListModel::readJsonObject(payload);
    // The event is logged even from a connection with no session; it then lacks the session
    // fields.
    const auto it = findByDescriptor(desc, false);
    if (it != m_sessions.end()) {
        // A ConnectionTypeChanged event stores the new type on the session before addSessionFields
        // adds the session's fields to the event.
        if (event.value(QStringLiteral("actionType")).toInt() == sessiontelemetry::ConnectionTypeChanged)
            it->connectionType = event.value(QStringLiteral("newValue"))
                                     .toObject()
                                     .value(QStringLiteral("connectionType"))
                                     .toString();
        sessiontelemetry::addSessionFields(*it, event);
    }
    telemetry::audit::AuditLogger::instance().log(event);
}

void ViewerSessions::onLogRmm(const QString& payload)
{
    qDebug().noquote().nospace() << "RMM log received via IPC: " << payload.left(4096);
    telemetry::rmm::RmmLogger::instance().log(DevicesListModel::readJsonObject(payload));
}

void ViewerSessions::slClientDisconnected(SocketDescriptor desc)
{
    qDebug() << "STATUS_TRACE: >< (slot) slClientDisconnected";
    qDebug() << "Client disconnected";
    // Ignored words are reported and both sets cleared before the session lookup, so a descriptor
    // number reused by a new connection starts clean.
    reportIgnored(desc);
    m_authenticated.remove(desc);
    m_refused.remove(desc);
    // Any session bound here ends, valid link or not; only a valid link's device gets its status
    // restored.
    const auto it = findByDescriptor(desc, false);
    if (it == m_sessions.end())
        return;
    const QString token = it.key();
    if (m_tracker)
        m_tracker->transition(*it, sessionstatus::StatusDisconnected, 0);
    if (it->link.valid)
        restoreDeviceStatus(token);
    // sendClose is false: the connection is already gone.
    onClosingSession(token, false);
}

void ViewerSessions::onClosingSession(const QString& token, bool sendClose)
{
    QString uuid;
    const auto it = m_sessions.find(token);
    if (it != m_sessions.end()) {
        // Descriptor and uuid are copied first, as the record is erased below.
        const SocketDescriptor descriptor = it->descriptor;
        uuid = it->uuid;
        if (m_tracker)
            m_tracker->finish(*it);
        m_sessions.erase(it);
        // CLOSE goes only to a bound connection and only when asked; a disconnect or an unbound
        // session sends nothing.
        if (descriptor != -1 && sendClose)
            send(descriptor, remote::ipc::IpcMessage(IPC_CLOSE, QString()));
    }
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    // Logged even for a token with no session, and while the id field is still set, so the event
    // carries the closing session's id.
    sentrel.logEvent(QStringLiteral("session closed"), QString());
    // Another session may have started since: its id stays on its events.
    if (!uuid.isEmpty() && sentrel.fieldValue(SESSION_ID_FIELD).toString() == uuid)
        sentrel.removeFields({SESSION_ID_FIELD});
}

void ViewerSessions::onCloseViewer()
{
    // The broadcast reaches every connected client, authenticated or not.
    if (m_server)
        m_server->broadcastMessage(remote::ipc::IpcMessage(IPC_CLOSE, QString()));
    // The connected viewers close, and their sessions end with their
    // connections. The others end now: a viewer started just before would
    // still be served its link, and a device still to answer would still be
    // taken over, for a technician who has signed out.
    QStringList waiting;
    // Tokens are collected first because onClosingSession erases from m_sessions, which would
    // break this loop.
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (it->descriptor == -1)
            waiting.append(it.key());
    }
    for (const QString& token : qAsConst(waiting)) {
        const FennSession& session = m_sessions[token];
        // Its viewer finds no session and ends by itself, with nothing to show.
        for (FennViewer::Runner* runner : findChildren<FennViewer::Runner*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (runner->uuid() == session.uuid)
                disconnect(runner, nullptr, this, nullptr);
        }
        if (session.link.valid)
            restoreDeviceStatus(token);
        onClosingSession(token, false);
    }
}

void ViewerSessions::onCloseApplication()
{
    // Without a tracker there is nothing to report.
    if (!m_tracker)
        return;
    // Every session moves to Finished before any report is sent.
    for (const FennSession& session : qAsConst(m_sessions))
        m_tracker->transition(session, sessionstatus::StatusFinished, 0);
    // No session ends after this: each one's report goes out now or never.
    for (const FennSession& session : qAsConst(m_sessions))
        m_tracker->finish(session);
}

void ViewerSessions::onViewerProcessError(const QString& uuid, QProcess::ProcessError error)
{
    // A launch error ends the session whether or not its viewer ever connected.
    endFailedLaunch(uuid, error);
}

void ViewerSessions::onViewerProcessFinished(const QString& uuid)
{
    const auto it = findByUuid(uuid);
    // A viewer that had connected ends through its disconnect instead; a finish for an unknown
    // uuid is ignored.
    if (it == m_sessions.end() || it->descriptor != -1)
        return;
    qWarning().noquote() << "The viewer of session" << uuid << "ended without connecting";
    endFailedLaunch(uuid, QProcess::UnknownError);
}

void ViewerSessions::endFailedLaunch(const QString& uuid, int error)
{
    // Shown first, even when the session is already gone.
    m_host.showError(
        QCoreApplication::translate("SingleApplication", "Takeover failed. Can not run viewer process"));
    const auto it = findByUuid(uuid);
    if (it == m_sessions.end())
        return;
    const QString token = it->link.token;
    const DeviceInfo device = m_host.deviceInfo(token);
    const int status = hasDeviceToken(device) ? device.currentStatus : 0;
    // Only a status from STATUS_CONNECTING to LAST_DEVICE_STATUS is restored: a device showing 4
    // returns to its presence, while one showing 1, or an unknown device read as 0, is left as it
    // is.
    if (status >= STATUS_CONNECTING && status <= LAST_DEVICE_STATUS)
        restoreDeviceStatus(token);
    else
        qDebug().nospace() << "on viewer closed status isn't changed: " << status;
    // The failure and its code are recorded on the session before the tracker sees the Error
    // transition carrying the same code.
    it->processFailed = true;
    it->processError = error;
    if (m_tracker)
        m_tracker->transition(*it, sessionstatus::Error, error);
    // sendClose only reaches a bound connection; for a viewer that never connected, send drops the
    // CLOSE.
    onClosingSession(it.key(), true);
}

QMap<QString, FennSession>::iterator ViewerSessions::findByDescriptor(SocketDescriptor desc,
                                                                      bool validLinkOnly)
{
    // Linear scan in key order; the first match wins.
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->descriptor == desc && (!validLinkOnly || it->link.valid))
            return it;
    }
    return m_sessions.end();
}

QMap<QString, FennSession>::iterator ViewerSessions::findByUuid(const QString& uuid)
{
    // Linear scan in key order; the first record with this uuid wins.
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->uuid == uuid)
            return it;
    }
    return m_sessions.end();
}

void ViewerSessions::reportIgnored(SocketDescriptor desc)
{
    // Erased after logging, so each connection's ignored words are reported at most once.
    const auto it = m_ignored.constFind(desc);
    if (it == m_ignored.constEnd())
        return;
    qWarning().noquote().nospace() << "Ignored " << it->count << " words (the first: " << it->first
                                   << ") from connection " << desc << " before it authenticated";
    m_ignored.erase(it);
}

void ViewerSessions::send(SocketDescriptor desc, const remote::ipc::IpcMessage& message)
{
    // A message for an unbound session, descriptor -1, or without a server is dropped silently.
    if (m_server && desc != -1)
        m_server->sendMessage(desc, message.toString());
}
