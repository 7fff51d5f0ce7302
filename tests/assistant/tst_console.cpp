/*
 * Drives the console end to end on a virtual X server. Each test starts a fresh AssistantWindow
 * over encrypted settings whose first-start keys init() cleared, and waits until the console
 * window is exposed. It then checks titles, sizes, QML properties found by objectName, emitted
 * signals and screen pixels. Pixel checks grab the whole display, offset the sample point by the
 * console's position and retry until the colour appears, because rendering and fades are
 * asynchronous. keep() saves screenshots of notable states, and tests that change the global
 * environment rebuild the window under it and then put the old values back.
 */
#include "assistant/assistantwindow.h"
#include "assistant/js.h"
#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/logprovider.h"
#include "tests/support/logcapture.h"
#include "tests/support/xdisplay/xserver.h"
#include "tests/support/xdisplay/xtestmain.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

#include <memory>

using testsupport::LogCapture;

namespace {

// The upper bound for every QTRY wait, covering window exposure, fades and the notification tile
// hiding itself.
constexpr int kTimeoutMs = 15000;

// findChild searches recursively by objectName. A null root gives null instead of crashing, so a
// missing root object shows up as a failed QVERIFY.
QObject* findNamed(QObject* root, const QString& name)
{
    return root ? root->findChild<QObject*>(name) : nullptr;
}

} // namespace

// The console compiled into Kestrane, hosted by the main controller object on
// a virtual X server, as the technician sees it and as the native side calls it.
class TestConsole final : public QObject
{
    Q_OBJECT

public:
    // Holds the X server that runOnXServer passes in; it is used only to grab the screen.
    explicit TestConsole(testsupport::XServer& x) : m_x(x) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void loginWindow();
    void firstStartStoresItsDefaults();
    void trayShowsAndHides();
    void notificationTile();
    void newVersionBanner_data();
    void newVersionBanner();
    void nativeCallsByName_data();
    void nativeCallsByName();
    void signedInSizeAndBack();
    void formModeAtStart_data();
    void formModeAtStart();
    void uiDebugShortcut_data();
    void uiDebugShortcut();

private:
    // Both accessors assume m_window is set, which init() ensures before every test function.
    QQuickWindow* console() const { return m_window->consoleWindow(); }
    // value(0) gives null when the engine has no root object, and findNamed accepts that.
    QObject* root() const { return m_window->engine()->rootObjects().value(0); }
    void keep(const QString& name);

    testsupport::XServer& m_x;
    std::unique_ptr<EncryptedSettings> m_settings;
    // Reset before m_settings in cleanup(), because the window is given a raw pointer to these
    // settings.
    std::unique_ptr<AssistantWindow> m_window;
};

void TestConsole::initTestCase()
{
    // keep() writes its screenshots here; mkpath succeeds when the directory already exists.
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
    // Registered under this name so that signals carrying the log provider id can be queued.
    qRegisterMetaType<telemetry::internal::LogProvider::_id>("LogProvider::_id");
}

void TestConsole::init()
{
    m_settings = std::make_unique<EncryptedSettings>();
    // Clearing these keys gives every test a first start. firstStartStoresItsDefaults depends on
    // this, and so does the choice of login tab.
    for (const QString& key : {QStringLiteral("ENV"), QStringLiteral("credentialsNumberLimit"),
                               QStringLiteral("morvaPortalLimit"), QStringLiteral("loginHistory"),
                               QStringLiteral("AuthData"), QStringLiteral("AppState")})
        m_settings->setValue(key, QVariant());
    m_window = std::make_unique<AssistantWindow>(m_settings.get(), true);
    QVERIFY(m_window->start());
    QVERIFY(console());
    // A successful start() doesn't mean the window is mapped, so exposure is awaited before any
    // pixel grab or key input.
    QTRY_VERIFY_WITH_TIMEOUT(console()->isExposed(), kTimeoutMs);
}

void TestConsole::cleanup()
{
    // The window goes first because it still points at the settings.
    m_window.reset();
    m_settings.reset();
}

void TestConsole::keep(const QString& name)
{
    // The whole virtual display is saved, not just the console, so the picture shows the window in
    // place.
    m_x.grab().save(QStringLiteral(ARTEFACT_DIR "/") + name + QStringLiteral(".png"));
}

void TestConsole::loginWindow()
{
    QCOMPARE(console()->title(), PRODUCT_NAME);
    // At login the window's size equals its minimum size; signedInSizeAndBack checks that the
    // console returns to this size.
    QCOMPARE(console()->size(), QSize(645, 545));
    QCOMPARE(console()->minimumSize(), QSize(645, 545));
    // findNamed searches the whole QML tree, so these object names must be unique in it.
    QObject* zeloTab = findNamed(root(), QStringLiteral("loginTab1"));
    QObject* morvaTab = findNamed(root(), QStringLiteral("loginTab2"));
    QVERIFY(zeloTab && morvaTab);
    QCOMPARE(zeloTab->property("text").toString(), QStringLiteral("Zelo Platform"));
    QCOMPARE(morvaTab->property("text").toString(), QStringLiteral("Morva Portal"));
    // The stored environment has a location table, so the form opens on the Zelo tab.
    QVERIFY(zeloTab->property("selected").toBool());
    QVERIFY(findNamed(root(), QStringLiteral("zeloLogin")));

    QImage screen;
    // The comma expression grabs the screen again on every retry and then samples a point 20 px in
    // and 400 px down from the console's corner, so a frame grabbed before painting finished
    // doesn't fail the test.
    QTRY_VERIFY_WITH_TIMEOUT((screen = m_x.grab(), screen.pixel(console()->x() + 20, console()->y() + 400) ==
                                                       qRgb(0xf3, 0xf5, 0xf7)),
                             kTimeoutMs);
    keep(QStringLiteral("console-login"));
}

void TestConsole::firstStartStoresItsDefaults()
{
    // init() cleared these keys, so the values read back here were written by start().
    QCOMPARE(m_settings->stringValue(QStringLiteral("ENV")), QStringLiteral(R"({"name":"PRODUCTION"})"));
    QCOMPARE(m_settings->stringValue(QStringLiteral("credentialsNumberLimit")), QStringLiteral("5"));
    QCOMPARE(m_settings->stringValue(QStringLiteral("morvaPortalLimit")), QStringLiteral("5"));
    QCOMPARE(m_settings->stringValue(QStringLiteral("loginHistory")),
             QStringLiteral(R"({"v":4,"data":{"Zelo":{},"Morva":{}}})"));
}

void TestConsole::trayShowsAndHides()
{
    QVERIFY(console()->isVisible());
    // A double click toggles visibility, hiding the window here and showing it again below. A
    // single click (Trigger) must change nothing, and is checked at once.
    Q_EMIT m_window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY_WITH_TIMEOUT(!console()->isVisible(), kTimeoutMs);
    Q_EMIT m_window->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!console()->isVisible());
    Q_EMIT m_window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY_WITH_TIMEOUT(console()->isVisible(), kTimeoutMs);

    // Closing hides the window; the tray's Show brings it back.
    console()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!console()->isVisible(), kTimeoutMs);
    // Exposure rather than visibility is awaited here, so the window is mapped again and not just
    // flagged visible.
    m_window->trayIcon()->contextMenu()->actions().at(0)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(console()->isExposed(), kTimeoutMs);
}

void TestConsole::notificationTile()
{
    QObject* tile = findNamed(root(), QStringLiteral("notificationTile"));
    QObject* text = findNamed(root(), QStringLiteral("notificationText"));
    QVERIFY(tile && text);
    QVERIFY(!tile->property("visible").toBool());

    // Two messages in a row: the text property must hold only the latest one, exactly as given,
    // tags included.
    m_window->showMessageError(QStringLiteral("first"));
    m_window->showMessageError(QStringLiteral("Takeover failed. <b>not markup</b>"));
    QVERIFY(tile->property("visible").toBool());
    QCOMPARE(text->property("text").toString(), QStringLiteral("Takeover failed. <b>not markup</b>"));
    QImage screen;
    // The error tile's red at the bottom of the window.
    QTRY_VERIFY_WITH_TIMEOUT((screen = m_x.grab(), screen.pixel(console()->x() + 12, console()->y() + 520) ==
                                                       qRgb(0xc0, 0x39, 0x2b)),
                             kTimeoutMs);
    keep(QStringLiteral("console-notification"));
    // Timing starts after the pixel check, so the measured time is a lower bound on how long the
    // tile stays up. The tile must hide by itself after more than 8 s and within kTimeoutMs.
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY_WITH_TIMEOUT(!tile->property("visible").toBool(), kTimeoutMs);
    QVERIFY2(shown.elapsed() > 8000, qPrintable(QString::number(shown.elapsed())));
}

void TestConsole::newVersionBanner_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("shown");
    // Level 2 shows the banner and level 0 leaves it hidden.
    QTest::addRow("major") << 2 << true;
    QTest::addRow("level 0") << 0 << false;
}

void TestConsole::newVersionBanner()
{
    QFETCH(int, level);
    QFETCH(bool, shown);
    LogCapture capture;
    // A newer version is offered. Counting "No such method" warnings catches a call into a QML
    // function that doesn't exist, which Qt reports only in the log.
    m_window->onNewVersion(PRODUCT_VERSION, QStringLiteral("6.22.0.0"),
                           QStringLiteral("https://dl.tarvex.test/download/TarvexRemoteControl.exe"), level);
    QCOMPARE(capture.count(QtWarningMsg, QStringLiteral("No such method")), 0);
    QObject* banner = findNamed(root(), QStringLiteral("newVersionBanner"));
    QVERIFY(banner);
    QCOMPARE(banner->property("shown").toBool(), shown);
    if (!shown)
        return;
    QCOMPARE(findNamed(banner, QStringLiteral("newVersionText"))->property("text").toString(),
             QStringLiteral("New version available 6.22.0.0"));
    QImage screen;
    // The point is 4 px in and 540 px down, close to the bottom edge of the 545 px high login
    // window.
    QTRY_VERIFY_WITH_TIMEOUT((screen = m_x.grab(), screen.pixel(console()->x() + 4, console()->y() + 540) ==
                                                       qRgb(0x17, 0x32, 0x4d)),
                             kTimeoutMs);
    keep(QStringLiteral("console-new-version"));
}

void TestConsole::nativeCallsByName_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QJsonObject>("argument");
    QTest::addColumn<QByteArray>("signal"); // of the console's event hub
    QTest::addColumn<QVariantList>("expected");

    // Each row gives a console function name, its JSON argument, the hub signal it must emit once
    // and that signal's arguments as plain variants.
    QTest::addRow("users")
        << QByteArray("updateUsersInfoByUsers") << QJsonObject{{"users", QJsonArray{QJsonObject{{"id", 3}}}}}
        << QByteArray(SIGNAL(usersChanges(QVariant)))
        << QVariantList{QVariant(QVariantList{QVariantMap{{"id", 3}}})};
    QTest::addRow("devices") << QByteArray("updateDevicesInfoByTokens") << QJsonObject{{"tokens", QJsonArray{"a"}}}
                             << QByteArray(SIGNAL(devicesChanges(QVariant)))
                             << QVariantList{QVariant(QVariantList{QStringLiteral("a")})};
    // Company changes come out through portalEvent, with 2 as the first argument and the list as
    // the second.
    QTest::addRow("companies") << QByteArray("eventCompaniesChanges")
                               << QJsonObject{{"companiesChanges", QJsonArray{7}}}
                               << QByteArray(SIGNAL(portalEvent(int, QVariant)))
                               << QVariantList{2, QVariant(QVariantList{7})};
}

void TestConsole::nativeCallsByName()
{
    QFETCH(QByteArray, function);
    QFETCH(QJsonObject, argument);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, expected);

    QObject* events = findNamed(root(), QStringLiteral("appEvents"));
    QVERIFY(events);
    // SIGNAL() yields the signature string that QSignalSpy accepts; isValid() is false if the hub
    // lacks that signal.
    QSignalSpy spy(events, signal.constData());
    QVERIFY(spy.isValid());
    LogCapture capture;
    m_window->invokeConsole(argument, function.constData());
    QCOMPARE(capture.count(QtWarningMsg, QStringLiteral("No such method")), 0);
    QCOMPARE(spy.count(), 1);
    QVariantList received;
    // Values from QML arrive as QJSValue and are converted to variants, so that they compare equal
    // to the expected lists and maps.
    for (const QVariant& value : spy.first())
        received << (value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value);
    QCOMPARE(received, expected);
}

void TestConsole::signedInSizeAndBack()
{
    QObject* user = findNamed(root(), QStringLiteral("user"));
    QVERIFY(user);
    QSignalSpy events(m_window->bridge(), &transport::Js::onJsEvent);
    const QVariantMap identity{{"authMode", 2},          {"location", "ONPREMISE"}, {"morvaDomain", "corp.test"},
                               {"token", "session-1"},   {"userId", 42},            {"accountName", "admin"},
                               {"mspSubDomain", "acme"}, {"remember", false},       {"displayName", "Ada Admin"}};
    // Calls the QML user object's login method directly, as the login form would; the bridge must
    // then emit exactly one UserLoggedIn event.
    QVERIFY(QMetaObject::invokeMethod(user, "login", Q_ARG(QVariant, identity)));
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.first().first().toString(), QStringLiteral("UserLoggedIn"));
    // The mspSubDomain given at login is stored in the encrypted auth data as companySubDomain.
    QCOMPARE(QJsonDocument::fromJson(m_settings->authData()).object().value(QStringLiteral("companySubDomain")),
             QJsonValue(QStringLiteral("acme")));

    // The device list's size once the login cover has faded out.
    QTRY_COMPARE_WITH_TIMEOUT(console()->size(), QSize(464, 650), kTimeoutMs);
    // Once signed in, the minimum height drops to 300 while the minimum width equals the window's
    // width of 464.
    QCOMPARE(console()->minimumSize(), QSize(464, 300));
    QVERIFY(!findNamed(root(), QStringLiteral("loginCover"))->property("visible").toBool());
    QImage screen;
    // The header's white across the top of the window.
    QTRY_VERIFY_WITH_TIMEOUT((screen = m_x.grab(), screen.pixel(console()->x() + 200, console()->y() + 4) ==
                                                       qRgb(0xff, 0xff, 0xff)),
                             kTimeoutMs);
    keep(QStringLiteral("console-signed-in"));

    // logout(true) is reported with its argument as the string "true", and the stored auth data
    // becomes an empty JSON object.
    QVERIFY(QMetaObject::invokeMethod(user, "logout", Q_ARG(QVariant, true)));
    QCOMPARE(events.count(), 2);
    QCOMPARE(events.last(), (QVariantList{QStringLiteral("UserLoggedOut"), QStringLiteral("true")}));
    QCOMPARE(m_settings->authData(), QByteArray("{}"));
    // After logout the window returns to the login size and the cover shows again once its fade
    // ends.
    QTRY_COMPARE_WITH_TIMEOUT(console()->size(), QSize(645, 545), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(findNamed(root(), QStringLiteral("loginCover"))->property("visible").toBool(),
                             kTimeoutMs);
}

void TestConsole::formModeAtStart_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("appState");
    QTest::addColumn<QString>("selectedTab");
    // A location found in the environment table selects the first tab. An on-premise location
    // selects the second, and so does a stored last login with authMode 2, even when the location
    // is in the table.
    QTest::addRow("location in the table") << "EUC1" << QString() << "loginTab1";
    QTest::addRow("on-premise location") << "ONPREMISE" << QString() << "loginTab2";
    QTest::addRow("last login was Morva") << "EUC1" << R"({"lastAuthMode":2,"lastLocation":"EUC1"})" << "loginTab2";
}

void TestConsole::formModeAtStart()
{
    QFETCH(QString, location);
    QFETCH(QString, appState);
    QFETCH(QString, selectedTab);
    const QString environment = common::settings::GlobalSettings::currentEnvironmentName();
    const QString before = common::settings::GlobalSettings::currentLocation();
    // The tab is chosen when the window starts, so the location is set globally before the window
    // from init() is replaced.
    common::settings::GlobalSettings::applyEnvironment({environment, location, {}, {}});
    if (!appState.isEmpty())
        m_settings->setValue(QStringLiteral("AppState"), appState);
    m_window.reset();
    m_window = std::make_unique<AssistantWindow>(m_settings.get(), true);
    const bool started = m_window->start();
    // Restored before any check, so that a failing QVERIFY can't leave the changed location in
    // place for later tests.
    common::settings::GlobalSettings::applyEnvironment({environment, before, {}, {}});
    QVERIFY(started);
    QObject* tab = findNamed(root(), selectedTab);
    QVERIFY(tab);
    QVERIFY(tab->property("selected").toBool());
}

void TestConsole::uiDebugShortcut_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("toggledTitle");
    // The shortcut adds the debug suffix to the title in staging; in production the title stays
    // the same.
    QTest::addRow("staging") << "STAGING" << PRODUCT_NAME + QStringLiteral(" (UI Debug)");
    QTest::addRow("production") << "PRODUCTION" << PRODUCT_NAME;
}

void TestConsole::uiDebugShortcut()
{
    QFETCH(QString, environment);
    QFETCH(QString, toggledTitle);
    const QString before = common::settings::GlobalSettings::currentEnvironmentName();
    common::settings::GlobalSettings::applyEnvironment({environment, QStringLiteral("EUC1"), {}, {}});
    m_window.reset();
    m_window = std::make_unique<AssistantWindow>(m_settings.get(), true);
    QVERIFY(m_window->start());
    QTRY_VERIFY_WITH_TIMEOUT(console()->isExposed(), kTimeoutMs);
    // Key clicks only reach an active window, so activation is awaited before typing.
    console()->requestActivate();
    QTRY_VERIFY_WITH_TIMEOUT(console()->isActive(), kTimeoutMs);

    // The shortcut is the sequence Ctrl+D, Ctrl+M, Ctrl+U; typing it a second time removes the
    // suffix again.
    const auto typeShortcut = [this] {
        for (const Qt::Key key : {Qt::Key_D, Qt::Key_M, Qt::Key_U})
            QTest::keyClick(console(), key, Qt::ControlModifier);
    };
    QCOMPARE(console()->title(), PRODUCT_NAME);
    typeShortcut();
    QCOMPARE(console()->title(), toggledTitle);
    typeShortcut();
    QCOMPARE(console()->title(), PRODUCT_NAME);
    // Puts back the environment name read before the test.
    common::settings::GlobalSettings::applyEnvironment({before, QStringLiteral("EUC1"), {}, {}});
}

int main(int argc, char* argv[])
{
    // The test class is passed to runOnXServer as a template argument because its constructor
    // needs the X server.
    return testsupport::runOnXServer<TestConsole>(argc, argv, {true, PRODUCT_NAME});
}

#include "tst_console.moc"
