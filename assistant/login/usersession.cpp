/*
 * Records a technician's login and logout in three telemetry loggers. login sets identity fields
 * on the Sentrel and audit loggers under a fresh session id, points the audit logger at its
 * configured URL with the login's headers, logs the login events, reapplies the Rmm options and
 * stamps the login time. logout logs either a failed login or a logout with the session's
 * duration, then removes the session fields from both loggers. The clock is injected so that tests
 * can fix the time. login must come before a logout for the duration to mean anything.
 */
#include "assistant/login/usersession.h"

#include "assistant/authdata.h"
#include "common/constants/productconstants.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"

#include <QDateTime>
#include <QTime>
#include <QUuid>

namespace {

// 86,400,000 ms.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

qint64 systemClock()
{
    // The default clock; a caller may pass another one to the constructor.
    return QDateTime::currentMSecsSinceEpoch();
}

QJsonObject authStatus(const char* status)
{
    return {{QStringLiteral("userAuthStatus"), QString::fromLatin1(status)}};
}

QJsonObject extraInfoItem(const QString& label, const QJsonValue& raw, const QString& value, int order)
{
    return {{QStringLiteral("label"), label},
            {QStringLiteral("raw"), raw},
            {QStringLiteral("value"), value},
            {QStringLiteral("order"), order}};
}

// The portal kind as the audit collector names and numbers it; the code is
// absent for a kind it does not know.
struct AuthorisationType
{
    QString name;
    int code = 0;
};

// These codes do not follow AuthMode's numbering: Zelo is 1 in AuthMode but 2 here, and Morva is 2
// in AuthMode but 1 here.
AuthorisationType authorisationType(int authMode)
{
    switch (authMode) {
    case AuthData::Zelo:
        return {QStringLiteral("Zelo"), 2};
    case AuthData::Morva:
        return {QStringLiteral("Morva"), 1};
    default:
        return {QStringLiteral("Unknown"), 0};
    }
}

} // namespace

// A null clock falls back to the system clock, so m_clock can always be called.
UserSession::UserSession(Clock clock) : m_clock(clock ? std::move(clock) : Clock(systemClock)) {}

void UserSession::login(const AuthData& auth, bool loginMarker)
{
    m_accountName = auth.accountName();
    // Id128 gives 32 hex digits with no braces or dashes. The same id goes to both loggers.
    const QString sessionId = QUuid::createUuid().toString(QUuid::Id128);

    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    sentrel.setFieldValues({
        {QStringLiteral("prod_version"), PRODUCT_VERSION},
        {QStringLiteral("usr_domain"),
         auth.companySubDomain() + QLatin1Char('.') + common::settings::GlobalSettings::morvaDomain()},
        {QStringLiteral("target_name"), auth.companySubDomain()},
        {QStringLiteral("target_uid"), auth.ssoToken()},
        {QStringLiteral("usr_uid"), auth.userId()},
        {QStringLiteral("usr_name"), auth.accountName()},
        {QStringLiteral("login_uid"), sessionId},
    });
    sentrel.logEvent(QStringLiteral("login successful"), QString());
    // This extra event is logged only when the caller asks for the marker.
    if (loginMarker)
        sentrel.logEvent(CONTROLLER_NAME + QStringLiteral(" activated"), QString());

    auto& audit = telemetry::audit::AuditLogger::instance();
    // The URL, the enable flag, the fields and the headers are all set before the login event is
    // logged below.
    audit.applyOptions({{QStringLiteral("url"), common::settings::GlobalSettings::auditLogUrl()},
                        {QStringLiteral("enabled"), common::settings::GlobalSettings::auditEnabled()}});
    audit.setFieldValues({{QStringLiteral("userId"), auth.morvaId()},
                          {QStringLiteral("userName"), m_accountName},
                          {QStringLiteral("sessionId"), sessionId}});
    audit.applyOptions({{QStringLiteral("request_header"), auditRequestHeaders(auth)}});
    audit.log(loginAuditEvent(auth));
    // The plug-in log endpoint follows the login's portal too: a login on a
    // portal of its own domain moved it away from the one known at start-up.
    telemetry::rmm::RmmLogger::instance().applyOptions(common::settings::GlobalSettings::rmmOptionsJson());

    // Stamped after the telemetry calls; logout measures from this point.
    m_loginTime = m_clock();
}

void UserSession::logout(bool loggedIn, bool withAccount)
{
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    auto& audit = telemetry::audit::AuditLogger::instance();
    // A login that never succeeded writes no audit event and has no duration.
    if (!loggedIn) {
        sentrel.logEvent(QStringLiteral("login error"), QString());
    } else {
        sentrel.logEvent(QStringLiteral("logout"), QString());
        // Measured with the same clock as the login stamp, which is then reset to 0.
        const qint64 duration = m_clock() - m_loginTime;
        m_loginTime = 0;
        audit.log(logoutAuditEvent(duration, m_accountName, withAccount));
    }
    // Cleared on both branches, so the next login starts without the previous session's identity.
    audit.removeFields({QStringLiteral("usr_domain"), QStringLiteral("target_name"),
                        QStringLiteral("target_uid"), QStringLiteral("usr_uid"),
                        QStringLiteral("session_id")});
    sentrel.removeFields({QStringLiteral("usr_domain"), QStringLiteral("target_name"),
                          QStringLiteral("target_uid"), QStringLiteral("usr_uid"),
                          QStringLiteral("session_id"), QStringLiteral("usr_name")});
}

QJsonObject UserSession::auditRequestHeaders(const AuthData& auth)
{
    QJsonObject headers{{QStringLiteral("X-SCOPE"), auth.companySubDomain()},
                        {QStringLiteral("X-AUTH-TOKEN"), auth.ssoToken()}};
    const AuthorisationType type = authorisationType(auth.authMode());
    // An unknown mode (code 0) leaves X-AUTH-TYPE out rather than sending "0"; Morva sends "1".
    if (type.code != 0)
        headers.insert(QStringLiteral("X-AUTH-TYPE"), QString::number(type.code));
    return headers;
}

QJsonObject UserSession::loginAuditEvent(const AuthData& auth)
{
    // None and any other unknown mode are named "Unknown".
    const QString typeName = authorisationType(auth.authMode()).name;
    // The audit entry holds both the raw boolean and a readable word: true gives "enable".
    const bool staySignedIn = auth.autoLoginEnabled();
    return {
        {QStringLiteral("actionType"), 10000},
        {QStringLiteral("objectType"), 0},
        {QStringLiteral("objectName"), auth.accountName()},
        {QStringLiteral("objectId"), 0},
        {QStringLiteral("oldValue"), authStatus("")},
        {QStringLiteral("newValue"), authStatus("User Logged In")},
        {QStringLiteral("extraInfo"),
         QJsonObject{
             {QStringLiteral("authorizationType"),
              extraInfoItem(QStringLiteral("Authorization type"), typeName, typeName, 0)},
             {QStringLiteral("staySignedIn"),
              extraInfoItem(QStringLiteral("Stay signed in"), staySignedIn,
                            staySignedIn ? QStringLiteral("enable") : QStringLiteral("disable"), 1)}}},
    };
}

QJsonObject UserSession::logoutAuditEvent(qint64 durationMs, const QString& accountName, bool withAccount)
{
    // The duration serves as both the raw and the shown value.
    QJsonObject event{{QStringLiteral("actionType"), 10000},
                      {QStringLiteral("oldValue"), authStatus("User Logged In")},
                      {QStringLiteral("newValue"), authStatus("User Logged Out")},
                      {QStringLiteral("extraInfo"), sessionDurationInfo(durationMs, durationMs)}};
    // Without an account, the object fields are left out entirely rather than written empty.
    if (withAccount) {
        event.insert(QStringLiteral("objectType"), 0);
        event.insert(QStringLiteral("objectName"), accountName);
        event.insert(QStringLiteral("objectId"), 0);
    }
    return event;
}

QJsonObject UserSession::sessionDurationInfo(qint64 durationMs, qint64 shownMs)
{
    // A clock set back during the session must not give a negative time of day.
    const qint64 ofDay = ((shownMs % kDayMs) + kDayMs) % kDayMs;
    // ofDay is below kDayMs, so the cast to int cannot overflow.
    const QString value = QTime::fromMSecsSinceStartOfDay(int(ofDay)).toString(QStringLiteral("hh:mm:ss"));
    return {{QStringLiteral("userSessionDuration"),
             extraInfoItem(QStringLiteral("User session duration"), durationMs, value, 0)}};
}
