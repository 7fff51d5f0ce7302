/*
 * Tests the window that loads a QML console document from the test documents and wires it to the
 * application: the context properties it sets, the device models behind the console's list, the
 * tray icon and its menu, the telemetry start event, and calls into the console by function name.
 * Most tests build the window through started(), which makes it with the shared settings, sets the
 * console URL and starts it. The test documents record what they receive, for example a "calls"
 * list read by calls(), so each test inspects the QML root object. Quick is switched to software
 * rendering once so windows render without a GPU.
 */
#include "assistant/assistantwindow.h"
#include "assistant/js.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/assistant/models/devicefixtures.h"
#include "tests/support/telemetryevents.h"
#include "tests/support/testmain.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJSValue>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <memory>

using testsupport::sentrelEvents;

namespace {

// Absolute file URL of a document in the test documents folder.
QUrl document(const char* name)
{
    return QUrl::fromLocalFile(QStringLiteral(TEST_DOCUMENTS "/") + QLatin1String(name));
}

// Needs a loaded console: it reads the "calls" list recorded by the document's first root object.
QVariantList calls(const AssistantWindow& window)
{
    return window.engine()->rootObjects().first()->property("calls").toList();
}

} // namespace

class TestAssistantWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void contextProperties_data();
    void contextProperties();
    void deviceListInTheConsole();
    void closingSessionOfVanishedDevice();
    void deviceStatusAndRecord();
    void currentCompanyPoint_data();
    void currentCompanyPoint();
    void startedConsole();
    void consoleThatFailsToLoad();
    void trayActivation_data();
    void trayActivation();
    void trayActions();
    void raiseWindow();
    void callsByName_data();
    void callsByName();

private:
    // Ignores start()'s result; tests that need success check the tray, root objects or services
    // themselves.
    std::unique_ptr<AssistantWindow> started(const QUrl& url, bool newViewerSupported = true);

    // One settings store for the whole test object, so values written by one test remain for the
    // later ones.
    EncryptedSettings m_settings;
};

void TestAssistantWindow::initTestCase()
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Registered under this name so QSignalSpy can store sendEvent's arguments.
    qRegisterMetaType<telemetry::internal::LogProvider::_id>("LogProvider::_id");
}

std::unique_ptr<AssistantWindow> TestAssistantWindow::started(const QUrl& url, bool newViewerSupported)
{
    auto window = std::make_unique<AssistantWindow>(&m_settings, newViewerSupported);
    window->setConsoleUrl(url);
    window->start();
    return window;
}

void TestAssistantWindow::contextProperties_data()
{
    QTest::addColumn<bool>("newViewerSupported");
    QTest::addRow("new viewer") << true;
    QTest::addRow("older viewer only") << false;
}

void TestAssistantWindow::contextProperties()
{
    QFETCH(bool, newViewerSupported);
    const auto window = started(document("recording.qml"), newViewerSupported);
    QQmlContext* context = window->engine()->rootContext();

    // The flag is the inverse of newViewerSupported.
    QCOMPARE(context->contextProperty(QStringLiteral("TakeOverVncOnly")), QVariant(!newViewerSupported));
    QCOMPARE(context->contextProperty(QStringLiteral("DebugMode")), QVariant(false));
    QCOMPARE(context->contextProperty(QStringLiteral("QmlLogEnabled")), QVariant(true));
    QCOMPARE(context->contextProperty(QStringLiteral("QelVersion")),
             QVariant(QStringLiteral("6.21.14273.18080")));
    QCOMPARE(context->contextProperty(QStringLiteral("Transport")).value<QObject*>(), window->bridge());

    // Compact JSON bytes, which the console hands to JSON.parse.
    const QVariant environments = context->contextProperty(QStringLiteral("Environments"));
    // Environments is raw compact JSON bytes, neither a string nor a map.
    QCOMPARE(environments.userType(), int(QMetaType::QByteArray));
    const QJsonObject expected = common::settings::GlobalSettings::environmentsJson();
    QCOMPARE(environments.toByteArray(), QJsonDocument(expected).toJson(QJsonDocument::Compact));
    QObject* root = window->engine()->rootObjects().first();
    // What the console parsed must round-trip to the same JSON object.
    const QVariant parsed = root->property("environments").value<QJSValue>().toVariant();
    QCOMPARE(QJsonObject::fromVariantMap(parsed.toMap()), expected);
    // Set by the document when it can see a device list model.
    QVERIFY(root->property("hasDeviceList").toBool());
    QCOMPARE(context->contextProperty(QStringLiteral("DeviceListModel")).value<QObject*>(),
             window->filterModel());
    // The console gets the filter proxy, which wraps the devices model rather than replacing it.
    QCOMPARE(window->filterModel()->sourceModel(), window->devicesModel());
}

void TestAssistantWindow::deviceListInTheConsole()
{
    const auto window = started(document("devicelist.qml"));
    QObject* root = window->engine()->rootObjects().first();
    auto* view = root->findChild<QQuickItem*>(QStringLiteral("deviceList"));
    QVERIFY(view);
    QStringList tokens;
    // Zero-padded tokens t000 to t199, so t000 is expected first before any status change.
    for (int i = 0; i < 200; ++i)
        tokens.append(QString::asprintf("t%03d", i));
    QVERIFY(QMetaObject::invokeMethod(
        root, "load", Q_ARG(QVariant, devicefixtures::response(devicefixtures::named(tokens)))));
    // The view fills asynchronously, hence the polling.
    QTRY_COMPARE(view->property("count").toInt(), 200);
    const auto firstRow = [root] {
        QVariant text;
        QMetaObject::invokeMethod(root, "firstRow", Q_RETURN_ARG(QVariant, text));
        return text.toString();
    };
    // Row text is "Device <token>:<status>", so t000 with status 0 leads.
    QTRY_COMPARE(firstRow(), QStringLiteral("Device t000:0"));

    // One device comes online: it leads the list, and the view makes that one
    // row anew instead of rebuilding what it shows.
    const int made = root->property("delegatesMade").toInt();
    // Giving t120 status 2 must move it to the top of the filtered list.
    window->filterModel()->updateCurrentStatus(QStringLiteral("t120"), 2);
    QTRY_COMPARE(firstRow(), QStringLiteral("Device t120:2"));
    // At most two new delegates means the view moved rows instead of recreating all 200.
    QVERIFY2(root->property("delegatesMade").toInt() - made <= 2,
             qPrintable(QString::number(root->property("delegatesMade").toInt() - made)));
    QCOMPARE(view->property("count").toInt(), 200);
    // Exactly the one updated device is counted under filter mode 1.
    QCOMPARE(window->filterModel()->getFilterModeCount(1), 1);
}

void TestAssistantWindow::closingSessionOfVanishedDevice()
{
    const auto window = started(document("plain.qml"));
    QSignalSpy closing(window.get(), &AssistantWindow::closingSession);
    // Device b gets status 4 and then disappears from the next list; the window must emit
    // closingSession once, with token "b".
    window->devicesModel()->setListData(devicefixtures::response(devicefixtures::named({"a", "b"})));
    window->devicesModel()->updateCurrentStatus(QStringLiteral("b"), 4, false);
    window->devicesModel()->setListData(devicefixtures::response(devicefixtures::named({"a"})));
    QCOMPARE(closing.count(), 1);
    QCOMPARE(closing.first().first().toString(), QStringLiteral("b"));
}

void TestAssistantWindow::startedConsole()
{
    // Captures every telemetry event sent during the test.
    QSignalSpy events(&telemetry::sentrel::SentrelLogger::instance(),
                      &telemetry::internal::LogProvider::sendEvent);
    const auto first = started(document("recording.qml"));
    // Two windows in one process, to show each gets its own instance id.
    const auto second = started(document("recording.qml"));

    // After start the console has received onFullLoaded and nothing else.
    QCOMPARE(calls(*first), QVariantList{QVariant(QVariantList{QStringLiteral("onFullLoaded")})});

    QSystemTrayIcon* tray = first->trayIcon();
    QVERIFY(tray);
    // The tray icon is parented to the console's root object.
    QCOMPARE(tray->parent(), first->engine()->rootObjects().first());
    QVERIFY(!tray->icon().isNull());
    QStringList texts;
    for (const QAction* action : tray->contextMenu()->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // trayActions triggers by position, relying on this order: Show 0, About 1, separator 2, Exit
    // 3.
    QCOMPARE(texts, (QStringList{QStringLiteral("Show"), QStringLiteral("About"), QStringLiteral("-"),
                                 QStringLiteral("Exit")}));

    // The support helper keeps only events with this name.
    const QList<QJsonObject> startEvents = sentrelEvents(events, QStringLiteral("Kestrane started"));
    QCOMPARE(startEvents.size(), 2);
    // Instance ids are 32 lowercase hexadecimal characters.
    const QRegularExpression instanceId(QStringLiteral("^[0-9a-f]{32}$"));
    const QString firstId = startEvents.at(0).value(QLatin1String("instance_id")).toString();
    const QString secondId = startEvents.at(1).value(QLatin1String("instance_id")).toString();
    QVERIFY2(instanceId.match(firstId).hasMatch(), qPrintable(firstId));
    QVERIFY2(instanceId.match(secondId).hasMatch(), qPrintable(secondId));
    QVERIFY(firstId != secondId);
}

void TestAssistantWindow::consoleThatFailsToLoad()
{
    QSignalSpy events(&telemetry::sentrel::SentrelLogger::instance(),
                      &telemetry::internal::LogProvider::sendEvent);
    AssistantWindow window(&m_settings, true);
    window.setConsoleUrl(document("broken.qml"));
    // A document that fails to load makes start() return false and leaves no tray icon and no
    // communication service, while the bridge still exists.
    QVERIFY(!window.start());
    QVERIFY(!window.trayIcon());
    QVERIFY(window.bridge());
    QVERIFY(!window.communicationService());
    // The start event is still sent once despite the failed load.
    QCOMPARE(sentrelEvents(events, QStringLiteral("Kestrane started")).size(), 1);

    // Nothing to call: these stay silent.
    window.raiseWindow();
    window.showMessageError(QStringLiteral("no console"));
    window.showStillRunningMessage();
}

void TestAssistantWindow::trayActivation_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("toggles");
    QTest::addRow("single click") << int(QSystemTrayIcon::Trigger) << 0;
    QTest::addRow("context menu") << int(QSystemTrayIcon::Context) << 0;
    QTest::addRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
    // Only a double click emits iconActivated; single, middle and context clicks emit nothing.
    QTest::addRow("double click") << int(QSystemTrayIcon::DoubleClick) << 1;
}

void TestAssistantWindow::trayActivation()
{
    QFETCH(int, reason);
    QFETCH(int, toggles);
    const auto window = started(document("recording.qml"));
    QSignalSpy activated(window->bridge(), &transport::Js::iconActivated);
    // Emitting activated stands in for a click on the icon.
    Q_EMIT window->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(activated.count(), toggles);
}

void TestAssistantWindow::trayActions()
{
    const auto window = started(document("recording.qml"));
    QSignalSpy shown(window->bridge(), &transport::Js::showWindow);
    QSignalSpy exited(window->bridge(), &transport::Js::exitApp);
    const QList<QAction*> actions = window->trayIcon()->contextMenu()->actions();
    actions.at(0)->trigger(); // Show
    QCOMPARE(shown.count(), 1);
    QCOMPARE(exited.count(), 0);
    // About emits neither showWindow nor exitApp.
    actions.at(1)->trigger(); // About: no dialog yet, and no window command
    actions.at(3)->trigger(); // Exit
    QCOMPARE(shown.count(), 1);
    QCOMPARE(exited.count(), 1);
}

void TestAssistantWindow::raiseWindow()
{
    const auto window = started(document("recording.qml"));
    QQuickWindow* console = window->consoleWindow();
    QVERIFY(console);
    QObject* root = window->engine()->rootObjects().first();
    // The console window is the QML root object itself.
    QCOMPARE(console, root);

    // The document records the flags at show time: stays-on-top is set while showing and is gone
    // afterwards.
    window->raiseWindow();
    QCOMPARE(root->property("showCount").toInt(), 1);
    QVERIFY(Qt::WindowFlags(root->property("flagsWhenShown").toInt()) & Qt::WindowStaysOnTopHint);
    QVERIFY(!(console->flags() & Qt::WindowStaysOnTopHint));

    const auto plain = started(document("plain.qml"));
    QSignalSpy shown(plain->bridge(), &transport::Js::showWindow);
    // With the plain document, raiseWindow emits no showWindow.
    plain->raiseWindow();
    QCOMPARE(shown.count(), 0);
}

void TestAssistantWindow::callsByName_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("servicesPresent");
    QTest::addRow("console with services") << document("recording.qml") << true;
    QTest::addRow("console without services") << document("plain.qml") << false;
}

void TestAssistantWindow::callsByName()
{
    QFETCH(QUrl, url);
    QFETCH(bool, servicesPresent);
    const auto window = started(url);
    // A communication service exists only when the document provides services.
    QCOMPARE(window->communicationService() != nullptr, servicesPresent);

    const QJsonObject json{{QStringLiteral("type"), 3}, {QStringLiteral("data"), QStringLiteral("x")}};
    // A JSON object is passed to the named function as a map.
    window->invokeConsole(json, "onPortalEvent");
    // A string list is wrapped in a map under the given key, here {"tokens": ["t1", "t2"]}.
    window->invokeConsole({QStringLiteral("t1"), QStringLiteral("t2")}, QStringLiteral("tokens"),
                          "onPortalEvent");
    // An unknown function name is dropped: the expected list has no entry for it.
    window->invokeConsole(json, "noSuchFunction");
    // The message reaches the console as given, HTML tags included.
    window->showMessageError(QStringLiteral("Takeover failed. <b>Invalid</b> link"));
    // For the document without services only that these calls do not fail is checked.
    if (!servicesPresent)
        return;

    const QVariantList expected{
        QVariant(QVariantList{QStringLiteral("onFullLoaded")}),
        QVariant(QVariantList{QStringLiteral("onPortalEvent"), json.toVariantMap()}),
        QVariant(QVariantList{QStringLiteral("onPortalEvent"),
                              QVariantMap{{QStringLiteral("tokens"),
                                           QVariantList{QStringLiteral("t1"), QStringLiteral("t2")}}}}),
        QVariant(QVariantList{QStringLiteral("showMessageError"),
                              QStringLiteral("Takeover failed. <b>Invalid</b> link")})};
    QCOMPARE(calls(*window), expected);
}

void TestAssistantWindow::deviceStatusAndRecord()
{
    const auto window = started(document("plain.qml"));
    window->devicesModel()->setListData(devicefixtures::response(devicefixtures::named({"a", "b"})));
    window->devicesModel()->updateCurrentStatus(QStringLiteral("a"), 4, false);

    // The sentinel -7 shows whether a lookup wrote the status.
    int status = -7;
    QVERIFY(window->deviceCurrentStatus(QStringLiteral("a"), status));
    QCOMPARE(status, 4);
    QVERIFY(window->deviceCurrentStatus(QStringLiteral("b"), status));
    // A listed device never updated reads status 0.
    QCOMPARE(status, 0);
    status = -7;
    // Unknown and empty tokens return false and leave the status untouched.
    QVERIFY(!window->deviceCurrentStatus(QStringLiteral("unknown"), status));
    QVERIFY(!window->deviceCurrentStatus(QString(), status));
    QCOMPARE(status, -7);

    QCOMPARE(window->deviceInfo(QStringLiteral("b")).mdmToken, QStringLiteral("b"));
    // An unknown token yields a record with id -1.
    QCOMPARE(window->deviceInfo(QStringLiteral("unknown")).id, -1);
}

void TestAssistantWindow::currentCompanyPoint_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("loginReported"); // the console reported the login
    QTest::addColumn<QString>("key");
    // The key is the company subdomain only when the stored login is true and the console has
    // reported UserLoggedIn; every other row gives an empty key.
    QTest::addRow("logged in") << QByteArray(R"({"isLoggedIn":true,"companySubDomain":"acme"})") << true
                               << QStringLiteral("acme");
    QTest::addRow("logged out") << QByteArray(R"({"isLoggedIn":false,"companySubDomain":"acme"})") << false
                                << QString();
    QTest::addRow("stored, not yet reported") << QByteArray(R"({"isLoggedIn":true,"companySubDomain":"acme"})")
                                              << false << QString();
    QTest::addRow("nothing stored") << QByteArray() << false << QString();
}

void TestAssistantWindow::currentCompanyPoint()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, loginReported);
    QFETCH(QString, key);
    // Stored before the window is made, so the window sees this row's record.
    m_settings.setValue(QStringLiteral("AuthData"), stored);
    AssistantWindow window(&m_settings, true);
    if (loginReported)
        window.onJsEvent(QStringLiteral("UserLoggedIn"), QStringLiteral("{}"));
    const XmppClientManager::CompanyPoint point = window.currentCompanyPoint();
    QCOMPARE(point.key, key);
    // The domain is the global one in every row.
    QCOMPARE(point.domain, common::settings::GlobalSettings::morvaDomain());
}

// QApplication rather than a GUI-only application, since the tray menu and about dialog are
// widgets.
KESTRANE_TEST_MAIN_WITH(QApplication, TestAssistantWindow)
#include "tst_assistantwindow.moc"
