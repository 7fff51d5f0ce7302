#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class AuthData;

// The technician's portal session as telemetry sees it: at a login the Sentrel
// and audit loggers learn who works, and both record the login; at a logout
// they record it with the session's length and forget the user again.
class UserSession final
{
public:
    using Clock = std::function<qint64()>; // ms since the epoch

    explicit UserSession(Clock clock = {});

    // loginMarker: the first-run marker was set and is now consumed.
    void login(const AuthData& auth, bool loginMarker);
    // loggedIn: a login was seen in this run. withAccount: the login store
    // exists, so the record names the account.
    void logout(bool loggedIn, bool withAccount);

    QString accountName() const { return m_accountName; }
    // 0 while nobody is logged in.
    qint64 loginTime() const { return m_loginTime; }

    // The audit records of a login and of a logout after durationMs.
    static QJsonObject loginAuditEvent(const AuthData& auth);
    static QJsonObject logoutAuditEvent(qint64 durationMs, const QString& accountName, bool withAccount);
    // The headers the audit logger posts with: the company, the portal kind and the token.
    static QJsonObject auditRequestHeaders(const AuthData& auth);
    // {"userSessionDuration": ...}: raw is the duration in ms, the value shows
    // shownMs as a time of day ("hh:mm:ss", a day wraps to midnight).
    static QJsonObject sessionDurationInfo(qint64 durationMs, qint64 shownMs);

private:
    Clock m_clock;
    QString m_accountName;
    qint64 m_loginTime = 0;
};
