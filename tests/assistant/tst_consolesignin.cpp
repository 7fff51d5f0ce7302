#include "assistant/assistantwindow.h"
#include "assistant/js.h"
#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/logprovider.h"
#include "tests/support/portalstandin.h"
#include "tests/support/xdisplay/xserver.h"
#include "tests/support/xdisplay/xtestmain.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int kTimeoutMs = 30000;

const QString MORVA_DOMAIN = QStringLiteral("acme.morva.test");
const QString ZELO_ACCOUNT = QStringLiteral("otp@northwind.example.test");
const QString SETUP_ACCOUNT = QStringLiteral("setup@northwind.example.test");

} // namespace

// Signing in to both portal kinds through the console's own pages, against the
// portal stand-in, with the console on a virtual X server: what is stored, what
// the native side hears, and what the technician sees on each page.
class TestConsoleSignIn final : public QObject
{
    Q_OBJECT

public:
    // The server is held by reference, so it must outlive this object; keep() takes its
    // screenshots from it.
    explicit TestConsoleSignIn(testsupport::XServer& x) : m_x(x) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void morvaSignInAndOut();
    void zeloSignInWithCode();
    void historyDropDowns();
    void setUpPage();
    void wrongDomainStaysOnTheForm();

private:
    QQuickWindow* console() const { return m_window->consoleWindow(); }
    QObject* root() const { return m_window->engine()->rootObjects().value(0); }
    QObject* named(const QString& name) const;
    void keep(const QString& name);
    void type(const QString& field, const QString& text);
    void press(const QString& button);
    void showTab(int authMode);
    QString status() const;
    void signOut();

    // Screen grabs for keep() come from this server.
    testsupport::XServer& m_x;
    std::unique_ptr<testsupport::PortalStandIn> m_portal;
    // The window is given a raw pointer to this store, so the store must outlive the window.
    std::unique_ptr<EncryptedSettings> m_settings;
    std::unique_ptr<AssistantWindow> m_window;
};

void TestConsoleSignIn::initTestCase()
{
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
    // Registers the type under this name so that queued signals carrying it can be delivered.
    qRegisterMetaType<telemetry::internal::LogProvider::_id>("LogProvider::_id");
    m_portal = std::make_unique<testsupport::PortalStandIn>();
    // Read once, by the first network manager the console's factory makes.
    qputenv("KESTRANE_EXTRA_CA_FILE", m_portal->caFile().toLocal8Bit());
    qputenv("KESTRANE_HOST_MAP", m_portal->hostMap().toLocal8Bit());
    // The "EUC1" given here is the locationName that zeloSignInWithCode later expects in the
    // stored login data.
    common::settings::GlobalSettings::applyEnvironment({QStringLiteral("TEST"), QStringLiteral("EUC1"), {}, {}});

    m_settings = std::make_unique<EncryptedSettings>();
    // Both environment variables above must be set before this line, because the window's first
    // network manager reads them only once.
    m_window = std::make_unique<AssistantWindow>(m_settings.get(), true);
    QVERIFY(m_window->start());
    // Waits until the console is mapped on the X server before any test looks up its objects.
    QTRY_VERIFY_WITH_TIMEOUT(console() && console()->isExposed(), kTimeoutMs);
}

void TestConsoleSignIn::cleanupTestCase()
{
    m_window.reset();
    m_settings.reset();
    m_portal.reset();
}

QObject* TestConsoleSignIn::named(const QString& name) const
{
    // A missing root yields null as well, so the caller sees a single failure path.
    QObject* object = root() ? root()->findChild<QObject*>(name) : nullptr;
    if (!object)
        qWarning() << "no console object" << name;
    return object;
}

void TestConsoleSignIn::keep(const QString& name)
{
    // Let the scene settle before the picture.
    QTest::qWait(300);
    // The target directory is created in initTestCase, and the file is named after the step, for
    // example signin-morva-form.png.
    m_x.grab().save(QStringLiteral(ARTEFACT_DIR "/") + name + QStringLiteral(".png"));
}

void TestConsoleSignIn::type(const QString& field, const QString& text)
{
    // Polls because a page that has just been switched to may not have built its input yet. The
    // lookup bypasses named() so that each poll does not print a warning.
    QTRY_VERIFY_WITH_TIMEOUT(root()->findChild<QObject*>(field + QStringLiteral("Input")), kTimeoutMs);
    // Sets the text property directly instead of typing keys. A failed check here returns only
    // from this helper, not from the test.
    QVERIFY(named(field + QStringLiteral("Input"))->setProperty("text", text));
}

void TestConsoleSignIn::press(const QString& button)
{
    QObject* object = named(button);
    QVERIFY(object);
    // Emitting the signal on an object in the same thread runs its QML handlers before this call
    // returns, which is why wrongDomainStaysOnTheForm can check the error text right after
    // pressing.
    QVERIFY(QMetaObject::invokeMethod(object, "clicked"));
}

void TestConsoleSignIn::showTab(int authMode)
{
    // The tab index is the authMode the sign-in stores: 1 for the zelo form and 2 for the morva
    // form, as the stored-data checks confirm.
    QObject* tab = named(QStringLiteral("loginTab%1").arg(authMode));
    QVERIFY(tab);
    QVERIFY(QMetaObject::invokeMethod(tab, "clicked"));
}

QString TestConsoleSignIn::status() const
{
    // Uses findChild instead of named() so that polling with QTRY stays quiet; while the component
    // is absent the result is an empty string.
    QObject* component = root()->findChild<QObject*>(QStringLiteral("loginComponent"));
    return component ? component->property("status").toString() : QString();
}

void TestConsoleSignIn::signOut()
{
    QObject* user = named(QStringLiteral("user"));
    QVERIFY(user);
    QVERIFY(QMetaObject::invokeMethod(user, "logout", Q_ARG(QVariant, true)));
    // The stored login data is reset to an empty JSON object synchronously, before the window
    // changes.
    QCOMPARE(m_settings->authData(), QByteArray("{}"));
    // The console returns to the size of the sign-in form, the same size it shows before any
    // sign-in.
    QTRY_COMPARE_WITH_TIMEOUT(console()->size(), QSize(645, 545), kTimeoutMs);
}

void TestConsoleSignIn::morvaSignInAndOut()
{
    // The spy is created before any input, so its count includes only events caused by this test.
    QSignalSpy events(m_window->bridge(), &transport::Js::onJsEvent);
    showTab(2);
    type(QStringLiteral("morvaDomain"), QStringLiteral("https://www.") + MORVA_DOMAIN + QStringLiteral("/app"));
    type(QStringLiteral("morvaLogin"), QStringLiteral("tech"));
    type(QStringLiteral("morvaPassword"), QStringLiteral("secret"));
    keep(QStringLiteral("signin-morva-form"));
    press(QStringLiteral("morvaSignIn"));

    // Exactly one emission is expected for the sign-in, and its first argument names the event.
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, kTimeoutMs);
    QCOMPARE(events.first().first().toString(), QStringLiteral("UserLoggedIn"));
    const QJsonObject stored = QJsonDocument::fromJson(m_settings->authData()).object();
    QCOMPARE(stored.value(QStringLiteral("authMode")).toInt(), 2);
    QCOMPARE(stored.value(QStringLiteral("companySubDomain")).toString(), QStringLiteral("acme"));
    QCOMPARE(stored.value(QStringLiteral("morvaDomain")).toString(), QStringLiteral("morva.test"));
    QCOMPARE(stored.value(QStringLiteral("userId")).toInt(), 7001);
    QVERIFY(!stored.value(QStringLiteral("ssoToken")).toString().isEmpty());
    // The console takes its signed-in size once the sign-in completes.
    QTRY_COMPARE_WITH_TIMEOUT(console()->size(), QSize(464, 650), kTimeoutMs);

    signOut();
    // Logout emits the event name together with the flag passed to logout, as text.
    QCOMPARE(events.last(), (QVariantList{QStringLiteral("UserLoggedOut"), QStringLiteral("true")}));
    // The form is filled again from the login, without its password.
    QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("morvaLoginInput"))->property("text").toString(),
                              QStringLiteral("tech"), kTimeoutMs);
    // The domain field is refilled as "acme.morva.test", the company label joined back onto the
    // portal domain without the typed scheme or path.
    QCOMPARE(named(QStringLiteral("morvaDomainInput"))->property("text").toString(), MORVA_DOMAIN);
    QCOMPARE(named(QStringLiteral("morvaPasswordInput"))->property("text").toString(), QString());
}

void TestConsoleSignIn::zeloSignInWithCode()
{
    QSignalSpy events(m_window->bridge(), &transport::Js::onJsEvent);
    showTab(1);
    type(QStringLiteral("zeloLogin"), ZELO_ACCOUNT);
    type(QStringLiteral("zeloPassword"), QStringLiteral("secret"));
    press(QStringLiteral("zeloSignIn"));
    // The status text is compared exactly as the login component reports it.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("otp_reqired"), kTimeoutMs);

    // A wrong code keeps the page and says so.
    type(QStringLiteral("otpCode"), QStringLiteral("000000"));
    press(QStringLiteral("otpSubmit"));
    QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("verificationErrors"))
                                     ->property("errors")
                                     .toStringList()
                                     .contains(QStringLiteral("Wrong authentication code. Please try again.")),
                             kTimeoutMs);
    // The rejection must not move the page away from code entry.
    QCOMPARE(status(), QStringLiteral("otp_reqired"));
    keep(QStringLiteral("signin-verification"));

    type(QStringLiteral("otpCode"), QStringLiteral("246810"));
    press(QStringLiteral("otpSubmit"));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, kTimeoutMs);
    QCOMPARE(events.first().first().toString(), QStringLiteral("UserLoggedIn"));
    const QJsonObject stored = QJsonDocument::fromJson(m_settings->authData()).object();
    QCOMPARE(stored.value(QStringLiteral("authMode")).toInt(), 1);
    QCOMPARE(stored.value(QStringLiteral("accountName")).toString(), ZELO_ACCOUNT);
    // The company subdomain comes from the portal's answer, not from the typed account name.
    QCOMPARE(stored.value(QStringLiteral("companySubDomain")).toString(), QStringLiteral("northwind-msp"));
    QCOMPARE(stored.value(QStringLiteral("locationName")).toString(), QStringLiteral("EUC1"));
    // The token check on the company's portal gave the user's id there.
    QCOMPARE(stored.value(QStringLiteral("morvaId")).toInt(), 7102);
    signOut();
}

void TestConsoleSignIn::historyDropDowns()
{
    // Both sign-ins above are in the history now.
    showTab(1);
    // "zeloLogin" is the field together with its drop-down, and "zeloLoginInput" is the text input
    // inside it.
    QTRY_VERIFY_WITH_TIMEOUT(root()->findChild<QObject*>(QStringLiteral("zeloLogin")), kTimeoutMs);
    QObject* email = named(QStringLiteral("zeloLogin"));
    QVERIFY(QMetaObject::invokeMethod(email, "openDropDown"));
    QVERIFY(email->property("dropDownOpen").toBool());
    const QVariantList zeloChoices = email->property("choices").toList();
    // One entry for the one zelo account that signed in earlier.
    QCOMPARE(zeloChoices.size(), 1);
    QCOMPARE(zeloChoices.first().toMap().value(QStringLiteral("label")).toString(), ZELO_ACCOUNT);
    keep(QStringLiteral("signin-zelo-history"));

    showTab(2);
    QTRY_VERIFY_WITH_TIMEOUT(root()->findChild<QObject*>(QStringLiteral("morvaDomain")), kTimeoutMs);
    // Both fields are emptied first, because after sign-out they still hold the last morva
    // sign-in.
    type(QStringLiteral("morvaDomain"), QString());
    type(QStringLiteral("morvaLogin"), QString());
    QObject* domain = named(QStringLiteral("morvaDomain"));
    QVERIFY(QMetaObject::invokeMethod(domain, "openDropDown"));
    const QVariantList portals = domain->property("choices").toList();
    QCOMPARE(portals.size(), 1);
    QCOMPARE(portals.first().toMap().value(QStringLiteral("label")).toString(), MORVA_DOMAIN);
    keep(QStringLiteral("signin-morva-history"));

    // Choosing the portal fills the domain and the login of its last sign-in.
    QObject* dropDown = named(QStringLiteral("morvaDomainDropDown"));
    // Passes the whole choice map, the same value read from "choices", as the argument of the
    // chosen signal.
    QVERIFY(QMetaObject::invokeMethod(dropDown, "chosen", Q_ARG(QVariant, portals.first())));
    QCOMPARE(named(QStringLiteral("morvaDomainInput"))->property("text").toString(), MORVA_DOMAIN);
    QCOMPARE(named(QStringLiteral("morvaLoginInput"))->property("text").toString(), QStringLiteral("tech"));
    QVERIFY(!domain->property("dropDownOpen").toBool());
    // The login drop-down now offers the one login stored with that portal.
    QCOMPARE(named(QStringLiteral("morvaLogin"))->property("choices").toList().size(), 1);
}

void TestConsoleSignIn::setUpPage()
{
    showTab(1);
    // Signing in with this account leads to the configuration step instead of the code step.
    type(QStringLiteral("zeloLogin"), SETUP_ACCOUNT);
    type(QStringLiteral("zeloPassword"), QStringLiteral("secret"));
    press(QStringLiteral("zeloSignIn"));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("conf_reqired"), kTimeoutMs);
    QObject* configure = named(QStringLiteral("configureButton"));
    QCOMPARE(configure->property("text").toString(), QStringLiteral("Configure"));
    keep(QStringLiteral("signin-configuration"));

    // Going back from configuration returns the login component to its plain form status.
    press(QStringLiteral("configurationBack"));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("form"), kTimeoutMs);
}

void TestConsoleSignIn::wrongDomainStaysOnTheForm()
{
    m_portal->admin("DELETE", QStringLiteral("/requests"));
    showTab(2);
    // Only the portal domain is given, without the company label that the first test's address
    // supplied as companySubDomain.
    type(QStringLiteral("morvaDomain"), QStringLiteral("morva.test"));
    type(QStringLiteral("morvaLogin"), QStringLiteral("tech"));
    type(QStringLiteral("morvaPassword"), QStringLiteral("secret"));
    press(QStringLiteral("morvaSignIn"));
    // Checked at once, without polling, because the press runs the form's handlers synchronously.
    QCOMPARE(named(QStringLiteral("morvaDomainError"))->property("text").toString(),
             QStringLiteral("Domain is incorrect"));
    keep(QStringLiteral("signin-domain-incorrect"));
    const QJsonDocument log = m_portal->admin("GET", QStringLiteral("/requests")).json();
    // An empty log shows that the rejected domain never reached the network. On failure the log
    // itself is printed.
    QVERIFY2(log.array().isEmpty(), log.toJson().constData());
}

int main(int argc, char* argv[])
{
    // Builds the test object with the X server it runs on, which is the reference the constructor
    // takes.
    return testsupport::runOnXServer<TestConsoleSignIn>(argc, argv, {false, PRODUCT_NAME});
}

#include "tst_consolesignin.moc"
