/*
 * Drives a takeover from a clicked link to a running viewer or a reported failure. openFennLink
 * checks the link and defers to handleOpenLink, which needs a signed-in, ready console, creates a
 * session and asks the device for a connection check. onCheckConnectionResult picks the viewer
 * type and either starts the viewer or sends start_loxi, whose answer and later statuses arrive in
 * onStartLoxiResult and onLoxiStatus. Each request to the device arms a guard keyed by session
 * token; a matching verdict disarms it, and a guard whose timer fires first ends the session.
 * Every failure goes through failSession or refuse, which give the device's row its status back
 * and show the text.
 */
#include "assistant/takeover/takeoverflow.h"

#include "assistant/assistantwindow.h"
#include "assistant/authdata.h"
#include "assistant/sessions/viewersessions.h"
#include "assistant/tracker/sessionstatustracker.h"
#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcmessage.h"
#include "common/link/maskedlink.h"
#include "common/link/sessionlink.h"
#include "common/log/maskedtext.h"
#include "common/protocol/protocolconstants.h"
#include "common/protocol/protocolversion.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/settingsstore.h"
#include "common/telemetry/sentrellogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QTimer>

#include <iterator>

using namespace std::chrono_literals;

namespace {

const char CONTEXT[] = "SingleApplication";
const QString QEL = QStringLiteral("qel");
const QString FENN = QStringLiteral("fenn");
// A qel link to a device reporting this status is refused as not ready; fenn links ignore it.
constexpr int STATUS_IN_SESSION = 4;
// A guard gives the device's own time-out this long to report first.
constexpr auto GUARD_SLACK = 2000ms;

// What the technician is told, translated in the context of the application object.
enum class Failure
{
    UnsupportedLink,
    NotInCompany,
    NotReady,
    QelUnsupported,
    InvalidLink,
    Outdated,
    InvalidViewer,
    Busy,
    Rejecting,
    Denied,
    Unexpected,
};

QString text(Failure failure)
{
    // The texts must stay in the order of Failure, since text() indexes them by its value; the
    // assertion below catches a count mismatch but not a reordering.
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("SingleApplication",
                          "Current version of Tarvex Remote Desktop doesn't support the format of TakeOver link "
                          "provided. Please update Tarvex Remote Control or contact your administrator."),
        QT_TRANSLATE_NOOP("SingleApplication", "Takeover failed. Company does not contain specified device."),
        QT_TRANSLATE_NOOP("SingleApplication", "Takeover failed. Specified device is not ready"),
        QT_TRANSLATE_NOOP("SingleApplication", "Takeover failed. New remote control not supported"),
        QT_TRANSLATE_NOOP("SingleApplication", "Takeover failed. Invalid link"),
        QT_TRANSLATE_NOOP("SingleApplication", "The remote client is outdated. Please update."),
        QT_TRANSLATE_NOOP("SingleApplication", "Invalid requested takeover/viewer type."),
        QT_TRANSLATE_NOOP("SingleApplication", "Takeover failed. The specified device is busy."),
        QT_TRANSLATE_NOOP("SingleApplication", "This device is configured to reject remote connections"),
        QT_TRANSLATE_NOOP("SingleApplication", "Takeover was denied by the remote user"),
        QT_TRANSLATE_NOOP("SingleApplication", "Takeover failed. An unexpected error occurred."),
    };
    static_assert(std::size(texts) == size_t(Failure::Unexpected) + 1);
    // CONTEXT must match the context the strings were marked with, or the lookup finds no
    // translation and the English text is shown.
    return QCoreApplication::translate(CONTEXT, texts[int(failure)]);
}

bool is(const QString& word, const QString& expected)
{
    // Device statuses are matched case-insensitively, so "ok" and "OK" both count.
    return word.compare(expected, Qt::CaseInsensitive) == 0;
}

void sentrelWarning(const QString& name, const QString& message)
{
    telemetry::sentrel::SentrelLogger::instance().logWarning(
        {{QStringLiteral("name"), name}, {QStringLiteral("message"), message}});
}

} // namespace

TakeoverFlow::TakeoverFlow(AssistantWindow& window, ViewerSessions& sessions, EncryptedSettings& settings,
                           Options options, QObject* parent)
    : QObject(parent), m_window(window), m_sessions(sessions), m_settings(settings), m_options(std::move(options))
{
}

void TakeoverFlow::openFennLink(const QString& fennUrl, const QString& token)
{
    // A link that does not parse is refused at once, before any deferral, and telemetry gets only
    // its masked form.
    if (!SessionLink(fennUrl).valid) {
        sentrelWarning(QStringLiteral("invalid link"), maskedLink(fennUrl));
        refuse(token, text(Failure::UnsupportedLink));
        return;
    }
    // After the console has finished its own click handling.
    QTimer::singleShot(0, this, [this, fennUrl, token] { handleOpenLink(fennUrl, token); });
}

bool TakeoverFlow::isLoggedIn() const
{
    // Read afresh from the encrypted settings on each call, so a login or logout is seen at once.
    return AuthData(m_settings.authData()).isLoggedIn();
}

void TakeoverFlow::handleOpenLink(const QString& fennUrl, const QString& token)
{
    // Nothing is refused here: the window keeps the link to run later and is brought forward.
    if (!isLoggedIn() || !m_window.isReady()) {
        m_window.setPendingLink(fennUrl);
        m_window.raiseWindow();
        return;
    }
    SessionLink link(fennUrl);
    const QString linkToken = link.token;
    // The row the technician clicked, which the console shows as connecting.
    // Until a session exists nothing else has changed, so a refusal gives
    // this row, and only this one, its status back.
    const QString clicked = token.isEmpty() ? linkToken : token;
    if (clicked != linkToken) {
        qWarning().noquote().nospace() << "Warning! wrong device token: " << token << ", expected: " << linkToken;
        // The takeover is the link's device's, whose row shows it from here on.
        m_sessions.restoreDeviceStatus(clicked);
    }

    // An open session for this device only brings its viewer window forward; no second session or
    // device request is made.
    if (m_sessions.session(linkToken)) {
        m_sessions.onShowViewerWindow(linkToken);
        return;
    }

    // A viewer could not connect back: the port may have come free since the
    // start. The technician has been told why.
    if (!m_sessions.listen()) {
        m_sessions.restoreDeviceStatus(clicked);
        return;
    }

    qDebug() << "STATUS_TRACE: >< (CurrentStatus) Offline";
    int status = 0;
    // A false return means the device is not in the console's list; status is meaningful only
    // after it succeeds.
    if (!m_window.deviceCurrentStatus(linkToken, status)) {
        refuse(clicked, text(Failure::NotInCompany));
        return;
    }
    // The system type goes into the link before the size check, so the check sees the link as it
    // will be sent.
    link.setOsType(QString::number(m_window.deviceInfo(linkToken).osType));
    // Nothing is asked of the device for a viewer that could never be sent the link.
    if (!fitsEitherViewer(link)) {
        refuse(clicked, text(Failure::Unexpected));
        return;
    }

    // Fenn links start whatever the device status is; qel links also need qel support and a device
    // not already in a session.
    if (link.isFennLink()) {
        m_sessions.createSession(link);
        checkDevice(linkToken);
    } else if (link.isQelLink()) {
        if (!m_options.qelSupported) {
            refuse(clicked, text(Failure::QelUnsupported));
        } else if (status == STATUS_IN_SESSION) {
            refuse(clicked, text(Failure::NotReady));
        } else {
            m_sessions.createSession(link);
            checkDevice(linkToken);
        }
    } else {
        refuse(clicked, text(Failure::InvalidLink));
    }
}

// Taking the link by value keeps the scheme changes local; the link must fit under both schemes
// because the device's answer picks the viewer only later.
bool TakeoverFlow::fitsEitherViewer(SessionLink link)
{
    // The device's answer picks the viewer, and with it the link's scheme.
    for (const QString& scheme : {QEL, FENN}) {
        link.setScheme(scheme);
        if (!ViewerSessions::carriesLink(link.link)) {
            qWarning().noquote() << "Takeover link of" << link.link.size()
                                 << "characters refused: the viewer's channel can not carry it";
            return false;
        }
    }
    return true;
}

void TakeoverFlow::checkDevice(const QString& token)
{
    // The guard is armed before the request goes out, so a reply always finds a guard to disarm.
    arm(token, Awaited::CheckPoint);
    m_window.checkDeviceConnection(token);
}

void TakeoverFlow::openFennLinkDelayed(const QString& fennUrl, const QString& deviceToken)
{
    // The device is named by the link's own token, so this argument plays no part.
    Q_UNUSED(deviceToken)
    if (isLoggedIn() && m_window.isReady()) {
        // The console fetches a fresh link for the device and comes back through openFennLink,
        // which names the device by the link's token, as this does.
        m_window.runTakeover(SessionLink(fennUrl).token);
        return;
    }
    // Takeovers start from a signed-in, ready console; until then the link waits.
    qDebug().noquote() << "Takeover link kept until the console is ready, length" << fennUrl.size();
    m_window.setPendingLink(fennUrl);
    m_window.raiseWindow();
}

void TakeoverFlow::onLoggedOut()
{
    // With the guards gone, every pending timer finds no entry and does nothing.
    m_guards.clear();
}

QString TakeoverFlow::sessionToken(const QString& deviceToken) const
{
    // An exact match wins; otherwise a device answering "ABC" finds the session "abc". An empty
    // string means no session.
    const QMap<QString, FennSession>& sessions = m_sessions.sessions();
    if (sessions.contains(deviceToken))
        return deviceToken;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        if (it.key().compare(deviceToken, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return QString();
}

void TakeoverFlow::onCheckConnectionResult(const QString& deviceToken, LoxiCheckResult result,
                                           const QJsonObject& json)
{
    const QString token = sessionToken(deviceToken);
    FennSession* session = token.isEmpty() ? nullptr : m_sessions.session(token);
    // Results for a device without a session are ignored, including a late one after its guard has
    // ended it.
    if (!session)
        return;
    disarm(token);
    if (result != Reachable) {
        failSession(token, text(Failure::NotReady));
        return;
    }

    // Missing versions default to "0.0"; feature values are kept as text, so a non-string value is
    // stored as empty text.
    session->remoteLoxiProtocolVersion = json.value(protocol::LOXI_PROTOCOL_VER).toString(QStringLiteral("0.0"));
    session->remoteFennProtocolVersion = json.value(protocol::FENN_PROTOCOL_VER).toString(QStringLiteral("0.0"));
    const QJsonValue features = json.value(protocol::FEATURES);
    if (features.isObject()) {
        const QJsonObject object = features.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            session->remoteFeatures.insert(it.key(), it.value().toString());
    }

    const QString viewerType = negotiateViewerType(*session, json.value(protocol::CONN_TYPE).toString());
    session->viewerType = viewerType;
    // A negotiated type that differs from the link's rewrites its scheme, so the viewer gets a
    // link of its own type.
    if (viewerType != session->linkViewerType)
        session->link.setScheme(viewerType);

    QString failure;
    // Qel needs a valid link and a loxi compatibility result no worse than OlderMinor; fenn needs
    // only a valid link; any other type, or an invalid link, fails as an invalid viewer.
    if (session->link.valid && viewerType == QEL) {
        if (checkLoxiProtocolCompatibility(ProtocolVersion::parse(session->remoteLoxiProtocolVersion)) >
            ProtocolVersion::OlderMinor)
            failure = text(Failure::Outdated);
    } else if (!session->link.valid || viewerType != FENN) {
        failure = text(Failure::InvalidViewer);
    }
    if (!failure.isEmpty()) {
        qDebug() << "STATUS_TRACE: >< (CurrentStatus) Ready";
        failSession(token, failure);
        return;
    }

    // Qel waits for start_loxi under its own guard; the fenn viewer starts at once with an empty
    // message.
    if (viewerType == QEL) {
        arm(token, Awaited::StartLoxi);
        m_window.sendStartRemoteSession(token, session->link, session->sessionKey);
    } else {
        m_sessions.startViewer(token, remote::ipc::IpcMessage());
    }
}

QString TakeoverFlow::negotiateViewerType(const FennSession& session, const QString& requested) const
{
    // Debug/ForceFenn wins when both sides know fenn; next the device's requested type if this
    // controller supports it, whatever the device's features list; then the first of the link's
    // type, qel and fenn that both sides support. With a qel link, nothing requested and a device
    // offering only fenn, the result is fenn.
    const QMap<QString, QString>& supported = m_options.supportedViewerProtocols;
    const QMap<QString, QString>& remote = session.remoteFeatures;
    const auto settings = common::settings::createUserSettings();
    if (common::settings::readInt(*settings, QStringLiteral("Debug/ForceFenn"), 0) > 0 && supported.contains(FENN) &&
        remote.contains(FENN))
        return FENN;
    if ((requested == FENN || requested == QEL) && supported.contains(requested))
        return requested;
    for (const QString& type : {session.linkViewerType, QEL, FENN}) {
        if (supported.contains(type) && remote.contains(type))
            return type;
    }
    QStringList offered;
    for (auto it = remote.cbegin(); it != remote.cend(); ++it)
        offered << it.key() + QLatin1Char('=') + it.value();
    qWarning().noquote() << "Can not find compatible prcol for rdp. Remote: " + offered.join(QLatin1Char(','));
    // With no common type the link's own type is kept, and onCheckConnectionResult then fails it
    // unless it is fenn or a qel that passes the version check.
    return session.linkViewerType;
}

void TakeoverFlow::onStartLoxiResult(const StartRdpData& data)
{
    const QString token = sessionToken(data.deviceToken);
    // Answers naming an unknown device or another session's key are dropped without disarming, so
    // the guard can still end the session.
    if (token.isEmpty() || !m_sessions.isSessionKeyValid(token, data.sessionKey)) {
        qWarning().noquote().nospace() << "Received invalid session key: " << maskedText(data.sessionKey)
                                       << " from host: " << data.deviceToken;
        return;
    }
    disarm(token);
    qDebug().noquote() << "STATUS_TRACE: << (LOXI) " + data.status;
    // Tracked before the status is judged, so failures reach telemetry as well.
    track(token, data);

    Failure failure = Failure::Unexpected;
    // An ok or approving answer whose viewer cannot be started falls through to Unexpected, as
    // does any status not listed; denied maps to Rejecting.
    if (is(data.status, protocol::STATUS_OK)) {
        if (m_sessions.startViewer(token, remote::ipc::IpcMessage()))
            return;
    } else if (is(data.status, protocol::STATUS_APPROVING)) {
        qDebug() << "STATUS_TRACE: >> (IPC) APPROVAL_WAIT";
        // The device's approval time-out reaches the viewer as decimal text, e.g. 30 as "30".
        if (m_sessions.startViewer(token, remote::ipc::IpcMessage(IPC_APPROVAL_WAIT, QString::number(data.timeout))))
            return;
    } else if (is(data.status, protocol::STATUS_BUSY)) {
        failure = Failure::Busy;
    } else if (is(data.status, protocol::STATUS_DENIED)) {
        failure = Failure::Rejecting;
    }
    failSession(token, text(failure));
}

void TakeoverFlow::onLoxiStatus(const StartRdpData& data)
{
    // A status that names no session of ours, or another one's key, changes nothing.
    const QString token = sessionToken(data.deviceToken);
    if (token.isEmpty() || !m_sessions.isSessionKeyValid(token, data.sessionKey)) {
        qWarning().noquote().nospace() << "Received invalid session key: " << maskedText(data.sessionKey)
                                       << " from host: " << data.deviceToken;
        return;
    }
    // No guard is disarmed here; these statuses only follow the start answer, which already did.
    qDebug().noquote() << "STATUS_TRACE: << (LOXI) " + data.status;
    track(token, data);

    // What a viewer that cannot be told ends with.
    Failure failure = Failure::Unexpected;
    remote::ipc::IpcMessage message;
    // Ready hands the viewer the loxi token to connect with, restart tells it to reconnect, and
    // denied tells it whether the time-out or the user refused.
    if (is(data.status, protocol::STATUS_READY)) {
        qDebug().noquote() << "STATUS_TRACE: >> (IPC) CONNECT " + data.statusReason;
        message = remote::ipc::IpcMessage(IPC_CONNECT, data.loxiToken);
    } else if (is(data.status, protocol::STATUS_RESTART)) {
        qDebug() << "STATUS_TRACE: >> (IPC) RECONNECT";
        message = remote::ipc::IpcMessage(IPC_RECONNECT, QString());
    } else if (is(data.status, protocol::STATUS_BUSY)) {
        failSession(token, text(Failure::Busy));
        return;
    } else if (is(data.status, protocol::STATUS_DENIED)) {
        failure = Failure::Denied;
        const QString word =
            data.statusReason == protocol::REASON_BY_TIMEOUT ? IPC_APPROVAL_DENY_BY_TIMEOUT : IPC_APPROVAL_DENY;
        qDebug().noquote() << "STATUS_TRACE: >> (IPC) " + word;
        message = remote::ipc::IpcMessage(word, QString());
    } else {
        failSession(token, text(Failure::Unexpected));
        return;
    }
    // A send that fails ends the session: Unexpected after ready or restart, Denied after a
    // denial.
    if (!m_sessions.sendToViewer(token, message))
        failSession(token, text(failure));
}

void TakeoverFlow::track(const QString& token, const StartRdpData& data)
{
    SessionStatusTracker* tracker = m_sessions.statusTracker();
    const FennSession* session = m_sessions.session(token);
    // Without a tracker or a live session the status is not tracked.
    if (tracker && session)
        tracker->applyLoxiStatus(*session, data);
}

void TakeoverFlow::arm(const QString& token, Awaited awaited)
{
    // Each arm takes a new ticket and replaces any earlier guard for the token, so the earlier
    // timer finds a different ticket and does nothing.
    const quint64 ticket = ++m_lastTicket;
    m_guards.insert(token, {ticket, awaited});
    const auto wait = awaited == Awaited::CheckPoint ? m_options.timeouts.checkPoint : m_options.timeouts.startLoxi;
    // The timer waits the device's own time-out plus the slack: a 10 s check_point time-out fires
    // at 12 s.
    QTimer::singleShot(wait + GUARD_SLACK, this, [this, token, ticket] { onGuardExpired(token, ticket); });
}

void TakeoverFlow::disarm(const QString& token)
{
    m_guards.remove(token);
}

void TakeoverFlow::onGuardExpired(const QString& token, quint64 ticket)
{
    const auto guard = m_guards.constFind(token);
    // A guard disarmed or re-armed since this timer started is left alone.
    if (guard == m_guards.constEnd() || guard->ticket != ticket)
        return;
    const bool checking = guard->awaited == Awaited::CheckPoint;
    m_guards.erase(guard);
    // A session already closed by other means ends quietly, with nothing shown.
    if (!m_sessions.session(token))
        return;
    qWarning().noquote() << "No verdict from device" << token << "on" << (checking ? "check_point" : "start_loxi")
                         << "in time, ending its session";
    failSession(token, checking ? text(Failure::NotReady) : text(Failure::Unexpected));
}

void TakeoverFlow::failSession(const QString& token, const QString& text)
{
    // The guard goes first so its timer cannot end the session twice; the row is restored after
    // closing, then the text is shown.
    disarm(token);
    m_sessions.onClosingSession(token, true);
    m_sessions.restoreDeviceStatus(token);
    report(text);
}

void TakeoverFlow::refuse(const QString& token, const QString& text)
{
    // Used before any session exists, so there is nothing to close or disarm.
    report(text);
    m_sessions.restoreDeviceStatus(token);
}

void TakeoverFlow::report(const QString& text)
{
    // The window is raised first so the error appears in front of the technician.
    m_window.raiseWindow();
    m_window.showMessageError(text);
    sentrelWarning(QStringLiteral("takeover failed"), text);
}
