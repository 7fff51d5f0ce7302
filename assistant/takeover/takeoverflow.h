#pragma once

#include "assistant/takeover/startrdpdata.h"
#include "assistant/takeover/takeovermessenger.h"
#include "xmpp/observer/loxicheckresult.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

class AssistantWindow;
class EncryptedSettings;
class ViewerSessions;
struct FennSession;
struct SessionLink;

// From a takeover link to a running viewer: checks the link and the device,
// asks the device whether it answers, negotiates the viewer and its protocol,
// asks the device to start its remote-desktop host, and follows the device's
// answers until the viewer is told to connect. Every failure ends the session,
// gives the device its status back and tells the technician.
//
// Every session waits for its device's verdicts under a guard of its own: a
// device that no company client can reach, or an answer that names no
// session, would otherwise leave the device blocked until the next start.
class TakeoverFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TakeoverFlow)

public:
    struct Options
    {
        // Viewer type ("qel", "fenn") to the protocol version spoken with it.
        QMap<QString, QString> supportedViewerProtocols;
        bool qelSupported = true;
        // The device-side time-outs; each guard runs a little longer.
        TakeoverMessenger::Timeouts timeouts;
    };

    TakeoverFlow(AssistantWindow& window, ViewerSessions& sessions, EncryptedSettings& settings, Options options,
                 QObject* parent = nullptr);

public Q_SLOTS:
    void openFennLink(const QString& fennUrl, const QString& token);
    // A link kept while the console was not ready, or passed on by another start.
    void openFennLinkDelayed(const QString& fennUrl, const QString& deviceToken);
    // Logout: the waits for devices' verdicts end with the sessions.
    void onLoggedOut();
    void onCheckConnectionResult(const QString& token, LoxiCheckResult result, const QJsonObject& json);
    void onStartLoxiResult(const StartRdpData& data);
    void onLoxiStatus(const StartRdpData& data);

private:
    enum class Awaited
    {
        CheckPoint,
        StartLoxi,
    };
    struct Guard
    {
        quint64 ticket = 0;
        Awaited awaited = Awaited::CheckPoint;
    };

    void handleOpenLink(const QString& fennUrl, const QString& token);
    bool isLoggedIn() const;
    // The session a device token names: the exact token first, then one that
    // differs only in case (the XMPP server lowercases the addresses the
    // tokens come from).
    QString sessionToken(const QString& deviceToken) const;
    QString negotiateViewerType(const FennSession& session, const QString& requested) const;
    void checkDevice(const QString& token);

    // The device's answer as the session's status machine sees it.
    void track(const QString& token, const StartRdpData& data);
    void arm(const QString& token, Awaited awaited);
    void disarm(const QString& token);
    void onGuardExpired(const QString& token, quint64 ticket);

    // False, and logged, when a viewer of either kind could not be sent the
    // link: checked before the device is asked anything.
    static bool fitsEitherViewer(SessionLink link);

    // Ends the session, gives the device its status back and tells the technician.
    void failSession(const QString& token, const QString& text);
    // Before a session exists: tells the technician and gives the device its status back.
    void refuse(const QString& token, const QString& text);
    // Raises the console, shows the text and reports it.
    void report(const QString& text);

    AssistantWindow& m_window;
    ViewerSessions& m_sessions;
    EncryptedSettings& m_settings;
    Options m_options;
    QHash<QString, Guard> m_guards;
    quint64 m_lastTicket = 0;
};
