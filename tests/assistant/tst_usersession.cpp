/*
 * Drives UserSession through login and logout on a clock the test sets, and uses QSignalSpy on
 * LogProvider::sendEvent and sendOptions to watch what the Sentrel, audit and RMM loggers are
 * asked to send. Each login builds AuthData from a JSON reply made by login(), so every reported
 * field can be traced back to a fixed input. The helpers turn spy records into JSON objects:
 * events() reads the second signal argument, sentrelNames() reads keyValue.name, and merged()
 * folds successive option objects so that later keys win. The loggers are process-wide singletons,
 * so fields set in one case can still be present in the next, and laterEvent() shows what remains.
 */
#include "assistant/authdata.h"
#include "assistant/login/usersession.h"
#include "common/constants/productconstants.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

// The telemetry of a technician's portal session: who the loggers send for,
// and the audit records of the login and the logout.
namespace {

using telemetry::audit::AuditLogger;
using telemetry::internal::LogProvider;
using telemetry::sentrel::SentrelLogger;

// Clock reading that m_now starts from and that logoutRecord resets to; loginRecords expects
// loginTime() to equal it exactly.
constexpr qint64 kLoginAt = 1'700'000'000'000;
// One hour in milliseconds, used to build durations, e.g. 4 * 3'600'000 + 61'000 = 14'461'000 ms,
// which is expected to show as 04:01:01.
constexpr qint64 kHourMs = 3'600'000;

// Serialises a login reply as JSON bytes for AuthData; only authMode and the stay-signed-in flag
// vary, and the account, token, subdomain and ids stay fixed so that assertions can compare
// against literals.
QByteArray login(int authMode, bool staySignedIn)
{
    return QJsonDocument(QJsonObject{{"accountName", "tech@acme"},
                                     {"ssoToken", "sso-123"},
                                     {"companySubDomain", "acme-msp"},
                                     {"userId", "u-77"},
                                     {"morvaId", 7001},
                                     {"autoLoginEnabled", staySignedIn},
                                     {"isLoggedIn", true},
                                     {"authMode", authMode}})
        .toJson();
}

// Each spy entry is the argument list of one emission; the event object is argument 1, and
// toJsonObject gives an empty object if that argument holds no JSON object.
QList<QJsonObject> events(const QSignalSpy& spy)
{
    QList<QJsonObject> list;
    for (const QList<QVariant>& arguments : spy)
        list.append(arguments.at(1).toJsonObject());
    return list;
}

// Names come out in emission order; an event without keyValue.name adds an empty string rather
// than being skipped, so the list length still equals the number of sends.
QStringList sentrelNames(const QSignalSpy& spy)
{
    QStringList names;
    for (const QJsonObject& event : events(spy))
        names.append(event.value("keyValue").toObject().value("name").toString());
    return names;
}

// What the Sentrel logger adds to an event sent now.
QJsonObject laterEvent()
{
    // The spy is created just before logging, so it records only the event sent here.
    QSignalSpy sent(&SentrelLogger::instance(), &LogProvider::sendEvent);
    SentrelLogger::instance().logEvent("later", QString());
    // value(0) yields an empty object when nothing was sent; otherwise the keyValue of this event
    // shows which fields the logger still adds by itself.
    return events(sent).value(0).value("keyValue").toObject();
}

// sendOptions may fire several times, each time with part of the settings; inserting in order
// means a key sent twice keeps its last value, e.g. url sent as A and then as B gives B.
QJsonObject merged(const QSignalSpy& options)
{
    QJsonObject all;
    for (const QJsonObject& object : events(options))
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            all.insert(it.key(), it.value());
    return all;
}

} // namespace

// Each slot is a QtTest case; a _data slot supplies rows that QFETCH reads in the case of the same
// name, which runs once per row on the same object.
class TestUserSession final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loginRecords_data();
    void loginRecords();
    void logoutRecord_data();
    void logoutRecord();
    void logoutWithoutLogin();
    void secondLogin();
    void telemetryFollowsTheLoginsPortal();

private:
    // The clock lambdas capture this and read m_now each time they are called, so changing it
    // after a session is built moves that session's time.
    qint64 m_now = kLoginAt;
};

void TestUserSession::initTestCase()
{
    // Registers the id type that sendEvent carries, so the spies in every case can store the
    // signal's arguments.
    LogProvider::registerIdType();
}

void TestUserSession::loginRecords_data()
{
    QTest::addColumn<int>("authMode");
    QTest::addColumn<bool>("staySignedIn");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("typeHeader"); // empty: no header
    // Passed as login()'s second argument; rows with it set expect a second Sentrel event after
    // login successful.
    QTest::addColumn<bool>("marker");

    // authMode 1 is reported as Zelo with X-AUTH-TYPE 2, and authMode 2 as Morva with X-AUTH-TYPE
    // 1, so the header number is not the authMode value.
    QTest::addRow("Zelo portal") << 1 << true << "Zelo"
                                 << "2" << false;
    QTest::addRow("Morva portal") << 2 << false << "Morva"
                                  << "1" << false;
    // authMode 0 is no known portal: the record names it Unknown and the audit headers carry no
    // X-AUTH-TYPE at all.
    QTest::addRow("unknown portal kind") << 0 << false << "Unknown" << QString() << false;
    // Morva portal again, but with stay signed in and marker both set, so the extra Sentrel event
    // is the difference under test.
    QTest::addRow("first login of an installation") << 2 << true << "Morva"
                                                    << "1" << true;
}

void TestUserSession::loginRecords()
{
    QFETCH(int, authMode);
    QFETCH(bool, staySignedIn);
    QFETCH(QString, typeName);
    QFETCH(QString, typeHeader);
    QFETCH(bool, marker);
    // All spies exist before the session is built, so emissions from construction and login are
    // both caught.
    QSignalSpy audit(&AuditLogger::instance(), &LogProvider::sendEvent);
    QSignalSpy auditOptions(&AuditLogger::instance(), &LogProvider::sendOptions);
    QSignalSpy sentrel(&SentrelLogger::instance(), &LogProvider::sendEvent);
    UserSession session([this] { return m_now; });

    session.login(AuthData(login(authMode, staySignedIn)), marker);

    QCOMPARE(session.loginTime(), kLoginAt);
    QCOMPARE(session.accountName(), QStringLiteral("tech@acme"));
    // With marker set, the extra event comes after login successful; only the first event's
    // keyValue is inspected below.
    QCOMPARE(sentrelNames(sentrel), (marker ? QStringList{"login successful", "Kestrane activated"}
                                            : QStringList{"login successful"}));
    const QJsonObject keyValue = events(sentrel).first().value("keyValue").toObject();
    QCOMPARE(keyValue.value("prod_version").toString(), PRODUCT_VERSION);
    // The user domain joins the subdomain from the reply to the configured domain, e.g. acme-msp
    // with domain d gives acme-msp.d.
    QCOMPARE(keyValue.value("usr_domain").toString(),
             "acme-msp." + common::settings::GlobalSettings::morvaDomain());
    QCOMPARE(keyValue.value("target_name").toString(), QStringLiteral("acme-msp"));
    QCOMPARE(keyValue.value("target_uid").toString(), QStringLiteral("sso-123"));
    QCOMPARE(keyValue.value("usr_uid").toString(), QStringLiteral("u-77"));
    QCOMPARE(keyValue.value("usr_name").toString(), QStringLiteral("tech@acme"));
    // Must be 32 lowercase hex digits; the same string is expected as the audit record's
    // sessionId, which ties both loggers to one login.
    const QString sessionId = keyValue.value("login_uid").toString();
    QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(sessionId).hasMatch(), qPrintable(sessionId));

    const QJsonObject options = merged(auditOptions);
    QCOMPARE(options.value("url").toString(), common::settings::GlobalSettings::auditLogUrl());
    // Audit requests are scoped by the subdomain and authenticated with the SSO token; X-AUTH-TYPE
    // is expected only for rows whose typeHeader is not empty.
    QJsonObject headers{{"X-SCOPE", "acme-msp"}, {"X-AUTH-TOKEN", "sso-123"}};
    if (!typeHeader.isEmpty())
        headers.insert("X-AUTH-TYPE", typeHeader);
    QCOMPARE(options.value("request_header").toObject(), headers);

    // Exactly one audit record per login, even when Sentrel sends two events.
    QCOMPARE(audit.count(), 1);
    QJsonObject record = events(audit).first();
    QCOMPARE(record.value("userId").toInt(), 7001);
    QCOMPARE(record.value("userName").toString(), QStringLiteral("tech@acme"));
    QCOMPARE(record.value("sessionId").toString(), sessionId);
    QCOMPARE(record.value("actionType").toInt(), 10000);
    QCOMPARE(record.value("objectType").toInt(), 0);
    QCOMPARE(record.value("objectName").toString(), QStringLiteral("tech@acme"));
    QCOMPARE(record.value("objectId").toInt(), 0);
    // Before login the status is an empty string, so the record shows a change from nothing to
    // logged in.
    QCOMPARE(record.value("oldValue").toObject(), (QJsonObject{{"userAuthStatus", ""}}));
    QCOMPARE(record.value("newValue").toObject(), (QJsonObject{{"userAuthStatus", "User Logged In"}}));
    // Each extraInfo entry has a label, the raw input, a display value and an order; stay signed
    // in true is shown as enable and false as disable, while the authorization type has the same
    // text in raw and value.
    const QJsonObject extraInfo{
        {"authorizationType",
         QJsonObject{{"label", "Authorization type"}, {"raw", typeName}, {"value", typeName}, {"order", 0}}},
        {"staySignedIn", QJsonObject{{"label", "Stay signed in"},
                                     {"raw", staySignedIn},
                                     {"value", staySignedIn ? "enable" : "disable"},
                                     {"order", 1}}}};
    QCOMPARE(record.value("extraInfo").toObject(), extraInfo);
}

void TestUserSession::logoutRecord_data()
{
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QString>("shown");

    // 4'900 ms shows as 00:00:04, so seconds are truncated rather than rounded.
    QTest::addRow("a few seconds") << qint64(4'900) << true << "00:00:04";
    QTest::addRow("an afternoon") << qint64(4 * kHourMs + 61'000) << true << "04:01:01";
    // 25 h = 90'000'000 ms shows as 01:00:00: the hours wrap at 24 and days are dropped from the
    // display, while raw keeps the full value.
    QTest::addRow("25 hours") << qint64(25 * kHourMs) << true << "01:00:00";
    // withAccount false is logout's second argument; the record then lacks objectName, but the
    // duration is still reported.
    QTest::addRow("without a login store") << qint64(1'000) << false << "00:00:01";
}

void TestUserSession::logoutRecord()
{
    QFETCH(qint64, durationMs);
    QFETCH(bool, withAccount);
    QFETCH(QString, shown);
    UserSession session([this] { return m_now; });
    // The rows share one test object, and an earlier row left m_now advanced; the lambda reads
    // m_now only when called, so this reset still gives login the time kLoginAt.
    m_now = kLoginAt;
    session.login(AuthData(login(2, false)), false);
    // The spies start after login, so only logout's emissions are counted.
    QSignalSpy audit(&AuditLogger::instance(), &LogProvider::sendEvent);
    QSignalSpy sentrel(&SentrelLogger::instance(), &LogProvider::sendEvent);
    // Moving the clock before logout makes the session length exactly durationMs.
    m_now = kLoginAt + durationMs;

    session.logout(true, withAccount);

    QCOMPARE(session.loginTime(), 0);
    QCOMPARE(sentrelNames(sentrel), QStringList{"logout"});
    QCOMPARE(audit.count(), 1);
    const QJsonObject record = events(audit).first();
    QCOMPARE(record.value("newValue").toObject(), (QJsonObject{{"userAuthStatus", "User Logged Out"}}));
    QCOMPARE(record.value("oldValue").toObject(), (QJsonObject{{"userAuthStatus", "User Logged In"}}));
    const QJsonObject duration = record.value("extraInfo").toObject().value("userSessionDuration").toObject();
    QCOMPARE(qint64(duration.value("raw").toDouble()), durationMs);
    QCOMPARE(duration.value("value").toString(), shown);
    QCOMPARE(duration.value("label").toString(), QStringLiteral("User session duration"));
    // objectName is expected to be present exactly when the account was passed to logout.
    QCOMPARE(record.contains("objectName"), withAccount);
    if (withAccount)
        QCOMPARE(record.value("objectName").toString(), QStringLiteral("tech@acme"));

    // The user is forgotten: later events do not carry them.
    QVERIFY(!laterEvent().contains("usr_name"));
    // Each laterEvent() call sends a new event, so the two checks look at separate sends.
    QVERIFY(!laterEvent().contains("target_uid"));
}

void TestUserSession::logoutWithoutLogin()
{
    // Puts a user name on the shared logger first, so the last check shows that logout clears
    // fields this session never set.
    SentrelLogger::instance().setFieldValues({{"usr_name", "earlier"}});
    QSignalSpy audit(&AuditLogger::instance(), &LogProvider::sendEvent);
    QSignalSpy sentrel(&SentrelLogger::instance(), &LogProvider::sendEvent);
    // A default-constructed session that never logged in: logout is expected to report login error
    // and to write no audit record.
    UserSession session;
    session.logout(false, true);
    QCOMPARE(sentrelNames(sentrel), QStringList{"login error"});
    QCOMPARE(audit.count(), 0);
    QVERIFY(!laterEvent().contains("usr_name"));
}

void TestUserSession::secondLogin()
{
    QSignalSpy sentrel(&SentrelLogger::instance(), &LogProvider::sendEvent);
    UserSession session;
    session.login(AuthData(login(2, false)), false);
    session.logout(true, true);
    session.login(AuthData(login(1, true)), false);
    // Only login successful events give ids; the logout event in between is skipped.
    QStringList ids;
    for (const QJsonObject& event : events(sentrel)) {
        const QJsonObject keyValue = event.value("keyValue").toObject();
        if (keyValue.value("name").toString() == QLatin1String("login successful"))
            ids.append(keyValue.value("login_uid").toString());
    }
    QCOMPARE(ids.size(), 2);
    // Each login gets a new id, and after the second login the audit logger holds the newer one as
    // its sessionId field.
    QVERIFY(ids.at(0) != ids.at(1));
    QCOMPARE(AuditLogger::instance().fieldValue("sessionId").toString(), ids.at(1));
}

// A login on a portal of its own domain (on premises) moves the collectors
// away from those the program started with: the audit records and the
// plug-in log events both go to that portal's hosts.
void TestUserSession::telemetryFollowsTheLoginsPortal()
{
    using common::settings::GlobalSettings;
    // A first login and logout under the EUC1 environment, so the loggers hold settings from
    // before the switch below.
    GlobalSettings::applyEnvironment({QStringLiteral("TEST"), QStringLiteral("EUC1"), QString(), QString()});
    UserSession session;
    session.login(AuthData(login(2, false)), false);
    session.logout(true, true);

    // The spies are made after this switch, so they see only what the next login sends.
    GlobalSettings::applyEnvironment(
        {QStringLiteral("TEST"), QStringLiteral("ONPREMISE"), QStringLiteral("onprem.example.test"), QString()});
    QSignalSpy auditOptions(&AuditLogger::instance(), &LogProvider::sendOptions);
    QSignalSpy rmmOptions(&telemetry::rmm::RmmLogger::instance(), &LogProvider::sendOptions);
    session.login(AuthData(login(2, false)), false);
    QCOMPARE(merged(auditOptions).value("url").toString(), QStringLiteral("https://audit.onprem.example.test/v1/add"));
    const QJsonObject rmm = merged(rmmOptions);
    QCOMPARE(rmm.value("url").toString(), QStringLiteral("https://rdlog.onprem.example.test/rd/log"));
    QCOMPARE(rmm.value("method").toString(), QStringLiteral("post"));
    QCOMPARE(rmm.value("request_header").toObject().value("rd-api-key").toString(), RMM_DEFAULT_TOKEN);
}

// Expands to the test program's main for this class; the moc include below provides the Q_OBJECT
// code for a class defined in a .cpp file.
KESTRANE_TEST_MAIN(TestUserSession)
#include "tst_usersession.moc"
