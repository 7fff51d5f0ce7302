#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "tests/assistant/kestranerun.h"
#include "tests/support/freeport.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testmain.h"
#include "tests/support/xdisplay/xserver.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using testsupport::KestraneRun;

namespace {

constexpr int kTimeoutMs = 45000;
const QString AUTH_DATA = QStringLiteral("AuthData");
// The quotes make the match hit the event name as it appears quoted in the log, not any other text
// that contains the bare word.
const QString LOGGED_IN_LINE = QStringLiteral("\"UserLoggedIn\"");
const QString LOGGED_OUT_LINE = QStringLiteral("\"UserLoggedOut\"");

// A login the console stored at an earlier start, to stay signed in.
QByteArray storedLogin(int authMode, const QString& account, const QString& password)
{
    // authMode 2 picks the morva values in every field below; any other mode gets the second value
    // of each choice.
    const bool morva = authMode == 2;
    // The password is kept base64-encoded from its UTF-8 bytes, and only the morva login names a
    // domain under "d".
    QJsonObject lastLogged{{"l", account}, {"p", QString::fromLatin1(password.toUtf8().toBase64())}};
    if (morva)
        lastLogged.insert(QStringLiteral("d"), QStringLiteral("acme.morva.test"));
    // ssoToken starts as "expired-token" so that morvaSignInAndOut can prove a new sign-in
    // replaced it.
    const QJsonObject login{{"isLoggedIn", true},
                            {"zeloDomain", ""},
                            {"morvaDomain", "morva.test"},
                            {"authMode", authMode},
                            {"ssoToken", "expired-token"},
                            {"locationName", morva ? "ONPREMISE" : "EUC1"},
                            {"mspSubDomain", morva ? "acme" : "northwind"},
                            {"companySubDomain", morva ? "acme" : "northwind-msp"},
                            {"isEnterprise", false},
                            {"autoLoginEnabled", true},
                            {"userId", morva ? QJsonValue(7001) : QJsonValue("z-1002")},
                            {"morvaId", morva ? 7001 : 7102},
                            {"accountName", account},
                            {"displayName", account},
                            {"lastLogged", lastLogged}};
    // Compact JSON bytes, the form that start() writes under AuthData.
    return QJsonDocument(login).toJson(QJsonDocument::Compact);
}

QJsonObject storedAuthData()
{
    // Parses what the process stored; bytes that are not a JSON object give an empty object, so
    // the field checks then fail instead of crashing.
    return QJsonDocument::fromJson(EncryptedSettings(nullptr).authData()).object();
}

} // namespace

// Kestrane as the technician runs it, on a virtual X server, signing in to the
// portal stand-in with the login it kept: the native side hears of the login,
// the new login is stored, and the user menu's Logout signs out again.
class TestKestraneSignIn final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void morvaSignInAndOut();
    void zeloSignInWithCode();

private:
    std::unique_ptr<KestraneRun> start(const QByteArray& login);
    // The window is found by its title; the tests tell the signed-in console (464×650) from the
    // signed-out one (645×545) by this size.
    QRect consoleGeometry() const { return m_x.windowGeometry(PRODUCT_NAME); }
    void keep(const QString& name) const;

    testsupport::XServer m_x;
    std::unique_ptr<testsupport::PortalStandIn> m_portal;
    std::unique_ptr<KestraneRun> m_kestrane;
};

void TestKestraneSignIn::initTestCase()
{
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
    QVERIFY2(m_x.start(), qPrintable(m_x.error()));
    m_portal = std::make_unique<testsupport::PortalStandIn>();
}

void TestKestraneSignIn::init()
{
    KestraneRun::clearLogs();
    const auto settings = KestraneRun::freshTestSettings();
    settings->setValue(QStringLiteral("telemetry/Sentrel/Enabled"), false);
    settings->sync();
    KestraneRun::enableLogging();
    QVERIFY(m_portal->admin("POST", QStringLiteral("/reset")).status == 200);
}

// Runs after failed tests too, so a process left by a failed check is still terminated before the
// next test starts another.
void TestKestraneSignIn::cleanup()
{
    if (m_kestrane)
        QVERIFY(m_kestrane->terminate());
    m_kestrane.reset();
    if (QTest::currentTestFailed())
        qInfo().noquote() << KestraneRun::log();
}

void TestKestraneSignIn::keep(const QString& name) const
{
    // The login cover fades in and out; the picture is taken once it settled.
    QTest::qWait(600);
    m_x.grab().save(QStringLiteral(ARTEFACT_DIR "/") + name + QStringLiteral(".png"));
}

std::unique_ptr<KestraneRun> TestKestraneSignIn::start(const QByteArray& login)
{
    EncryptedSettings settings(nullptr);
    settings.setValue(AUTH_DATA, login);
    settings.setValue(QStringLiteral("ENV"), QByteArray(R"({"name":"TEST"})"));
    auto kestrane = std::make_unique<KestraneRun>(testsupport::freeTcpPort());
    kestrane->showOn(m_x.environment());
    kestrane->reachPortal(m_portal->caFile(), m_portal->hostMap());
    kestrane->start();
    return kestrane;
}

void TestKestraneSignIn::morvaSignInAndOut()
{
    m_kestrane = start(storedLogin(2, QStringLiteral("tech"), QStringLiteral("secret")));
    QTRY_VERIFY_WITH_TIMEOUT(KestraneRun::log().contains(LOGGED_IN_LINE), kTimeoutMs);
    const QJsonObject login = storedAuthData();
    QCOMPARE(login.value(QStringLiteral("authMode")).toInt(), 2);
    QCOMPARE(login.value(QStringLiteral("accountName")).toString(), QStringLiteral("tech"));
    QCOMPARE(login.value(QStringLiteral("companySubDomain")).toString(), QStringLiteral("acme"));
    const QString token = login.value(QStringLiteral("ssoToken")).toString();
    // An empty or unchanged token would mean the stored login was reused rather than signed in
    // again.
    QVERIFY2(!token.isEmpty() && token != QLatin1String("expired-token"), qPrintable(token));
    QTRY_COMPARE_WITH_TIMEOUT(consoleGeometry().size(), QSize(464, 650), kTimeoutMs);
    keep(QStringLiteral("kestrane-morva-signed-in"));

    // The user menu at the header's right, then its second entry.
    const QRect window = consoleGeometry();
    // The click lands 30 px left of the window's right edge and 32 px below its top, where the
    // user menu sits.
    QVERIFY(m_x.click(window.right() - 30, window.top() + 32, 1));
    keep(QStringLiteral("kestrane-user-menu"));
    QVERIFY(m_x.pressKey(QStringLiteral("Down")));
    QVERIFY(m_x.pressKey(QStringLiteral("Down")));
    QVERIFY(m_x.pressKey(QStringLiteral("Return")));
    QTRY_VERIFY_WITH_TIMEOUT(KestraneRun::log().contains(LOGGED_OUT_LINE), kTimeoutMs);
    // Signing out leaves an empty JSON object as AuthData, not a missing value.
    QCOMPARE(EncryptedSettings(nullptr).authData(), QByteArray("{}"));
    QTRY_COMPARE_WITH_TIMEOUT(consoleGeometry().size(), QSize(645, 545), kTimeoutMs);
    keep(QStringLiteral("kestrane-signed-out"));
}

void TestKestraneSignIn::zeloSignInWithCode()
{
    m_kestrane = start(storedLogin(1, QStringLiteral("otp@northwind.example.test"), QStringLiteral("secret")));
    const auto requests = [this](const QString& path) {
        return m_portal->admin("GET", QStringLiteral("/requests?path=") + path).json().array().size();
    };
    // Exactly one auth request must come in first; after that, focusing, typing the code and
    // pressing Return are retried as a whole until a verify-otp request shows up within 2 s of a
    // try.
    QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("/app/sso/api/auth")), 1, kTimeoutMs);
    // The verification page takes the code from the keyboard.
    QTRY_VERIFY_WITH_TIMEOUT(m_x.focusWindow(PRODUCT_NAME) && m_x.typeText(QStringLiteral("246810")) &&
                                 m_x.pressKey(QStringLiteral("Return")) &&
                                 QTest::qWaitFor([&] { return requests(QStringLiteral("/app/sso/api/verify-otp")) > 0; },
                                                 2000),
                             kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(KestraneRun::log().contains(LOGGED_IN_LINE), kTimeoutMs);
    const QJsonObject login = storedAuthData();
    QCOMPARE(login.value(QStringLiteral("authMode")).toInt(), 1);
    QCOMPARE(login.value(QStringLiteral("accountName")).toString(), QStringLiteral("otp@northwind.example.test"));
    QCOMPARE(login.value(QStringLiteral("companySubDomain")).toString(), QStringLiteral("northwind-msp"));
    // 7102 is the morvaId from storedLogin's non-morva branch, so the value written at the start
    // survives the sign-in.
    QCOMPARE(login.value(QStringLiteral("morvaId")).toInt(), 7102);
    QTRY_COMPARE_WITH_TIMEOUT(consoleGeometry().size(), QSize(464, 650), kTimeoutMs);
}

KESTRANE_TEST_MAIN(TestKestraneSignIn)

#include "tst_kestranesignin.moc"
