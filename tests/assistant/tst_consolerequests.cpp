/*
 * Tests the traffic in both directions between AssistantWindow and its console without the real
 * UI. started() loads a QML document that appends every call it receives to a calls property,
 * which calls() reads back. Console requests are simulated by emitting the bridge's signals
 * directly, and their effects are observed through signal spies, captured warnings and telemetry
 * events. Portal events go in through dispatchLoxiEvent or onLoxiMessage, and the console calls
 * they cause are compared in order. All tests share one EncryptedSettings member, and each builds
 * its own window.
 */
#include "assistant/assistantwindow.h"
#include "assistant/js.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/updateinfocollector.h"
#include "common/settings/encryptedsettings.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/assistant/models/devicefixtures.h"
#include "tests/support/logcapture.h"
#include "tests/support/telemetryevents.h"
#include "tests/support/testmain.h"

#include <QApplication>
#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

// What the console asks of the controller through the bridge, and what the
// controller calls in the console: each checked against a console document that
// records every call made to it.
using testsupport::sentrelEvents;

namespace {

QUrl recordingConsole()
{
    return QUrl::fromLocalFile(QStringLiteral(TEST_DOCUMENTS "/recording.qml"));
}

QVariantList calls(const AssistantWindow& window)
{
    QVariantList all = window.engine()->rootObjects().first()->property("calls").toList();
    // The load-complete call is removed so that tests compare only the calls they caused;
    // removeAll drops every copy of it.
    all.removeAll(QVariant(QVariantList{QStringLiteral("onFullLoaded")}));
    return all;
}

QVariant call(const char* function, const QJsonObject& json)
{
    // Builds an entry in the same form the recording document stores: the function name followed
    // by the argument as a variant map.
    return QVariant(QVariantList{QString::fromLatin1(function), json.toVariantMap()});
}

QJsonObject object(const char* json)
{
    // Text that doesn't parse gives an empty object, because the document is null then.
    return QJsonDocument::fromJson(json).object();
}

// A message as it comes off the wire: the loxi element inside the message's body.
LoxiMessage wireMessage(const QString& command, const QString& body)
{
    // The body is HTML-escaped so that JSON quotes and brackets survive as element text. Namespace
    // processing is turned on so that the loxi element's namespace is recognised when parsing.
    QString xml = QStringLiteral("<message xmlns='jabber:client' from='portal@kestrane.test/events' "
                                 "to='observer@kestrane.test/qel-1' type='chat'><body>"
                                 "<loxi xmlns='urn:xmpp:loxi' command='%1'><body>%2</body></loxi>"
                                 "</body></message>")
                      .arg(command, body.toHtmlEscaped());
    QDomDocument document;
    document.setContent(xml, true);
    LoxiMessage message;
    message.parse(document.documentElement());
    return message;
}

} // namespace

class TestConsoleRequests final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void open_data();
    void open();
    void calcHmac_data();
    void calcHmac();
    void jsLog_data();
    void jsLog();
    void portalEvent_data();
    void portalEvent();
    void serverEventMessage_data();
    void serverEventMessage();
    void addressChanges();
    void runTakeover();
    void runTakeoverAfterTheControllerWent();
    void loginAndLogout();

private:
    std::unique_ptr<AssistantWindow> started();

    // Shared by every test, so values written in one of them, such as AuthData in loginAndLogout,
    // stay for the tests that run after it.
    EncryptedSettings m_settings;
};

void TestConsoleRequests::initTestCase()
{
    // The software backend lets the windows render without OpenGL.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    qRegisterMetaType<telemetry::internal::LogProvider::_id>("LogProvider::_id");
}

std::unique_ptr<AssistantWindow> TestConsoleRequests::started()
{
    auto window = std::make_unique<AssistantWindow>(&m_settings, true);
    // The console URL must be set before start(), which loads it.
    window->setConsoleUrl(recordingConsole());
    window->start();
    return window;
}

void TestConsoleRequests::open_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("opened");     // url, token of openFennLink
    QTest::addColumn<QString>("viewerShownFor"); // argument of sigShowViewerWindow

    const QString link = QStringLiteral("qel://abc.windows@acme.morva.test/?params=x");
    // Command names match without regard to case, and openFenn takes the same path as openQEL. An
    // empty link opens nothing, showViewerWindow takes the value as a device id, and an unknown
    // command does nothing.
    QTest::addRow("newer viewer") << "openQEL" << link << QStringList{link, "tok"} << QString();
    QTest::addRow("newer viewer, upper case") << "OPENQEL" << link << QStringList{link, "tok"} << QString();
    QTest::addRow("older viewer") << "openFenn" << link << QStringList{link, "tok"} << QString();
    QTest::addRow("empty link") << "openQEL" << QString() << QStringList() << QString();
    QTest::addRow("viewer window, by value") << "showViewerWindow"
                                             << "dev-7" << QStringList() << "dev-7";
    QTest::addRow("unknown command") << "openVNC" << link << QStringList() << QString();
}

void TestConsoleRequests::open()
{
    QFETCH(QString, command);
    QFETCH(QString, value);
    QFETCH(QStringList, opened);
    QFETCH(QString, viewerShownFor);
    const auto window = started();
    QSignalSpy open(window.get(), &AssistantWindow::openFennLink);
    QSignalSpy show(window.get(), &AssistantWindow::sigShowViewerWindow);
    QSignalSpy telemetry(&telemetry::sentrel::SentrelLogger::instance(),
                         &telemetry::internal::LogProvider::sendEvent);

    // The token goes with every row, but only the commands that open a link pass it on.
    Q_EMIT window->bridge()->onJsOpen(command, value, QStringLiteral("tok"));

    QCOMPARE(open.count(), opened.isEmpty() ? 0 : 1);
    const QList<QJsonObject> openingEvents = sentrelEvents(telemetry, QStringLiteral("opening link"));
    QCOMPARE(openingEvents.size(), opened.isEmpty() ? 0 : 1);
    // The logged message keeps the scheme, host and path, but replaces the query with its length:
    // "params=x" is 8 characters.
    if (!opened.isEmpty()) {
        QCOMPARE(open.first().at(0).toString(), opened.at(0));
        QCOMPARE(open.first().at(1).toString(), opened.at(1));
        QCOMPARE(openingEvents.first().value(QLatin1String("mdm_token")).toString(), QStringLiteral("tok"));
        // The query carries the session's credentials.
        QCOMPARE(openingEvents.first().value(QLatin1String("message")).toString(),
                 QStringLiteral("qel://abc.windows@acme.morva.test/?<8 characters masked>"));
    }
    QCOMPARE(show.count(), viewerShownFor.isEmpty() ? 0 : 1);
    if (!viewerShownFor.isEmpty())
        QCOMPARE(show.first().first().toString(), viewerShownFor);
}

void TestConsoleRequests::calcHmac_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // Each expected value is 64 hex digits, that is, a 256-bit digest.
    QTest::addRow("empty") << QString() << "07d076408f0f4490d1324d9292d33904f65c492bfa8a5e3b1530246757a005de";
    QTest::addRow("ascii") << "abc"
                           << "3703c9cf3799ab0de8cddf8b2d13eef229227081b7ebbb1d28db63283bc03bf4";
    QTest::addRow("utf-8") << QStringLiteral("zażółć gęślą jaźń")
                           << "25a9528a809b91149fc963a9321de39744232c9203d6e78b6a5c276fe8787371";
    QTest::addRow("json") << R"({"requestId":17})"
                          << "05c68f33a300806296bd0b64a5e3df373d8de19acc52cad3ab9f2a45767e1464";
}

void TestConsoleRequests::calcHmac()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    const auto window = started();
    QSignalSpy answers(window->bridge(), &transport::Js::jsNotifier);
    // The same message twice: each answer echoes its own request id, so replies can be matched,
    // and the digest is the same both times.
    Q_EMIT window->bridge()->onJsCalcHmac(QStringLiteral("request 9"), message);
    Q_EMIT window->bridge()->onJsCalcHmac(QStringLiteral("again"), message);
    QCOMPARE(answers.count(), 2);
    QCOMPARE(answers.at(0), (QVariantList{QStringLiteral("request 9"), expected}));
    QCOMPARE(answers.at(1), (QVariantList{QStringLiteral("again"), expected}));
}

void TestConsoleRequests::jsLog_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged"); // the warning, when nothing is sent

    // A JSON object is sent as an event. In the second row the severity argument of the call
    // overrides the one inside the message.
    QTest::addRow("event") << 6 << R"({"name":"page shown","category":"UI"})" << QString();
    QTest::addRow("the call's severity wins") << 3 << R"({"name":"page shown","severity":7})" << QString();
    // An array parses but isn't an object, so it gets a warning of its own and is not sent.
    QTest::addRow("array") << 3 << R"([{"name":"page shown"}])"
                           << "expected json object as Qml jsLog argument:";
    // A document is an object or an array: a bare text does not parse.
    QTest::addRow("text") << 3 << R"("page shown")"
                          << "error json parse Qml jsLog argument:";
    QTest::addRow("not json") << 3 << "page shown"
                              << "error json parse Qml jsLog argument:";
    QTest::addRow("cut short") << 3 << R"({"name":"page)"
                               << "error json parse Qml jsLog argument:";
}

void TestConsoleRequests::jsLog()
{
    QFETCH(int, severity);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    const auto window = started();
    QSignalSpy telemetry(&telemetry::sentrel::SentrelLogger::instance(),
                         &telemetry::internal::LogProvider::sendEvent);
    testsupport::LogCapture log;

    Q_EMIT window->bridge()->onJsLog(severity, message);

    const QList<QJsonObject> sent = sentrelEvents(telemetry, QStringLiteral("page shown"));
    if (!logged.isEmpty()) {
        QCOMPARE(sent.size(), 0);
        // A rejected message sends nothing and logs its warning exactly once.
        QCOMPARE(log.count(QtWarningMsg, logged), 1);
        return;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value(QLatin1String("severity")).toInt(), severity);
}

void TestConsoleRequests::portalEvent_data()
{
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<QVariantList>("expected");
    QTest::addColumn<QString>("warning");

    // The console receives ids as strings, so the expected lists are string lists.
    const auto ids = [](QStringList list) {
        return QJsonObject{{"ids", QJsonArray::fromStringList(list)}};
    };
    // Only numbers pass, and each becomes an integer string: 3.5 comes out as "0", while "x" and
    // null are dropped.
    QTest::addRow("groups: numbers only")
        << object(R"({"groups": [1, "x", 2, null, 3.5]})")
        << QVariantList{call("updateGroupsInfoByIds", ids({"1", "2", "0"}))} << QString();
    // An empty array, an array without numbers and a value that isn't an array all produce no
    // call.
    QTest::addRow("groups: empty") << object(R"({"groups": []})") << QVariantList() << QString();
    QTest::addRow("groups: no numbers") << object(R"({"groups": ["1"]})") << QVariantList() << QString();
    QTest::addRow("groups: no array") << object(R"({"groups": 12})") << QVariantList() << QString();
    QTest::addRow("group links") << object(R"({"group_links": [12, 7]})")
                                 << QVariantList{call("updateGroupLinksInfoByIds", ids({"12", "7"}))}
                                 << QString();
    QTest::addRow("users") << object(R"({"users": [{"id": 4, "name": "Ann"}]})")
                           << QVariantList{call("updateUsersInfoByUsers",
                                                object(R"({"users": [{"id": 4, "name": "Ann"}]})"))}
                           << QString();
    // A users value that isn't an array is rejected with a warning that quotes it: an object is
    // printed as it is, while a number prints as {}.
    QTest::addRow("users: an object")
        << object(R"({"users": {"id": 4}})") << QVariantList() << R"(invalid 'users' data: {"id":4})";
    QTest::addRow("users: a number") << object(R"({"users": 4})") << QVariantList()
                                     << R"(invalid 'users' data: {})";
    // Keys match case-sensitively, so keys spelled differently are ignored without a warning.
    QTest::addRow("key in another case")
        << object(R"({"Groups": [1], "DeviceChanges": {}})") << QVariantList() << QString();

    // The change events are given the whole event object, not only their own key.
    const QJsonObject devices =
        object(R"({"companiesChanges": {"id": 3}, "deviceChanges": {}, "tokens": ["a"]})");
    QTest::addRow("whole object to the console")
        << devices
        << QVariantList{call("eventCompaniesChanges", devices), call("eventDevicesChanges", devices)}
        << QString();

    const QJsonObject all =
        object(R"({"deviceChanges": 1, "userRolesChanges": 1, "deviceGroupsLinksChanges": 1,
        "accessScopeChanges": 1, "companiesChanges": 1, "groupsChanges": 1, "group_links": [5], "users": [],
        "groups": [4]})");
    // The calls go out in a fixed order: groups, users and group links first, then the change
    // events, with devices last.
    QTest::addRow("fixed order") << all
                                 << QVariantList{call("updateGroupsInfoByIds", ids({"4"})),
                                                 call("updateUsersInfoByUsers", object(R"({"users": []})")),
                                                 call("updateGroupLinksInfoByIds", ids({"5"})),
                                                 call("eventGroupsChanges", all),
                                                 call("eventCompaniesChanges", all),
                                                 call("eventAccessScopeChanges", all),
                                                 call("eventDeviceGroupsLinksChanges", all),
                                                 call("eventUserRolesChanges", all),
                                                 call("eventDevicesChanges", all)}
                                 << QString();
}

void TestConsoleRequests::portalEvent()
{
    QFETCH(QJsonObject, event);
    QFETCH(QVariantList, expected);
    QFETCH(QString, warning);
    const auto window = started();
    testsupport::LogCapture log;

    window->dispatchLoxiEvent(event);

    QCOMPARE(calls(*window), expected);
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    else
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("invalid 'users' data")), 0);
}

void TestConsoleRequests::serverEventMessage_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("dispatched");
    // Only the exact command server_event, with a body that parses to an object, is dispatched,
    // and the console then receives the same call as a direct dispatch would make.
    QTest::addRow("server event") << "server_event"
                                  << R"({"groupsChanges": {"id": 1}})" << true;
    QTest::addRow("command in another case") << "Server_Event"
                                             << R"({"groupsChanges": {"id": 1}})" << false;
    QTest::addRow("other command") << "sonar_echo"
                                   << R"({"groupsChanges": {"id": 1}})" << false;
    QTest::addRow("body not json") << "server_event"
                                   << "groupsChanges" << false;
    QTest::addRow("body an array") << "server_event"
                                   << R"([{"groupsChanges": 1}])" << false;
}

void TestConsoleRequests::serverEventMessage()
{
    QFETCH(QString, command);
    QFETCH(QString, body);
    QFETCH(bool, dispatched);
    const auto window = started();
    const LoxiMessage message = wireMessage(command, body);
    // Confirms that the helper built a loxi message, so a row without calls really comes from
    // onLoxiMessage.
    QVERIFY(message.isLoxi());

    window->onLoxiMessage(message);

    const QJsonObject event = QJsonDocument::fromJson(body.toUtf8()).object();
    QCOMPARE(calls(*window), dispatched ? QVariantList{call("eventGroupsChanges", event)} : QVariantList());
}

void TestConsoleRequests::addressChanges()
{
    const auto window = started();
    window->devicesModel()->setListData(devicefixtures::response(devicefixtures::named({"a", "b"})));

    // A known device's XMPP login changes only when its entry carries a jid. Device "b" keeps its
    // fixture login, and unknown tokens and entries that aren't objects are skipped.
    window->dispatchLoxiEvent(object(R"({"jids": [
        {"token": "a", "jid": "a.acme@morva.test/windows"},
        {"token": "b"},
        {"token": "unknown", "jid": "unknown.acme@morva.test"},
        "a"]})"));

    QCOMPARE(window->deviceInfo(QStringLiteral("a")).loginOnXmpp,
             QStringLiteral("a.acme@morva.test/windows"));
    QCOMPARE(window->deviceInfo(QStringLiteral("b")).loginOnXmpp, QStringLiteral("b@acme.example.test"));
    // An unknown token isn't added: the lookup returns id -1.
    QCOMPARE(window->deviceInfo(QStringLiteral("unknown")).id, -1);
    // Address changes aren't passed on to the console.
    QCOMPARE(calls(*window), QVariantList());
}

void TestConsoleRequests::runTakeover()
{
    const auto window = started();
    // Without a mode the console receives an empty string; with 2 it receives "2".
    window->runTakeover(QStringLiteral("d1"));
    window->runTakeover(QStringLiteral("d2"), 2);
    // Not before the current event is handled.
    QCOMPARE(calls(*window), QVariantList());
    const QVariantList expected{QVariant(QVariantList{"runTakeover", "d1", ""}),
                                QVariant(QVariantList{"runTakeover", "d2", "2"})};
    // QTRY_COMPARE runs the event loop, which delivers the deferred calls in the order they were
    // queued.
    QTRY_COMPARE(calls(*window), expected);
}

void TestConsoleRequests::runTakeoverAfterTheControllerWent()
{
    auto window = started();
    window->runTakeover(QStringLiteral("d1"));
    // The window is destroyed while its call is still queued.
    window.reset();
    // The deferred call finds nothing to call, and calls nothing.
    QCoreApplication::processEvents();
    // There is no assertion; the test fails only if the event loop crashes.
    QCoreApplication::processEvents();
}

void TestConsoleRequests::loginAndLogout()
{
    // Stored before start(), so that the login event finds the account name and company in it.
    m_settings.setValue(
        QStringLiteral("AuthData"),
        QByteArray(R"({"isLoggedIn": true, "accountName": "tech", "companySubDomain": "acme"})"));
    const auto window = started();
    window->devicesModel()->setListData(devicefixtures::response(devicefixtures::named({"a", "b"})));
    window->devicesModel()->updateCurrentStatus(QStringLiteral("a"), 4, false);
    UpdateInfoCollector* collector = window->devicesModel()->collector();
    QSignalSpy company(window.get(), &AssistantWindow::activeCompanyChaged);

    QVERIFY(window->currentCompanyPoint().key.isEmpty());
    // The event name matches without regard to case: "userloggedin" is accepted.
    Q_EMIT window->bridge()->onJsEvent(QStringLiteral("userloggedin"), QStringLiteral("{}"));
    QVERIFY(window->isLoggedIn());
    QCOMPARE(window->accountName(), QStringLiteral("tech"));
    QCOMPARE(window->currentCompanyPoint().key, QStringLiteral("acme"));
    QCOMPARE(company.count(), 1);
    QVERIFY(collector->isActive());
    // Login starts the update collector at its warm-up interval.
    QCOMPARE(collector->interval(), UpdateInfoCollector::WARM_UP_INTERVAL);

    // The viewers are told to close once the list is empty.
    int rowsAtClose = -1;
    // The lambda runs synchronously when closeViewer is emitted, so it records the row count at
    // that moment.
    connect(window.get(), &AssistantWindow::closeViewer, this,
            [&] { rowsAtClose = window->devicesModel()->rowCount(); });
    // A pending status is added before logout, and logout must still stop the collector.
    collector->addStatus(QStringLiteral("b"), 2);
    Q_EMIT window->bridge()->onJsEvent(QStringLiteral("UserLoggedOut"), QStringLiteral("true"));
    QCOMPARE(rowsAtClose, 0);
    QVERIFY(!window->isLoggedIn());
    QVERIFY(!window->isReady());
    QVERIFY(window->currentCompanyPoint().key.isEmpty());
    QCOMPARE(company.count(), 2);
    QVERIFY(!collector->isActive());
    // Logout also resets the login time to zero.
    QCOMPARE(window->loginTime(), 0);

    // Unknown events change nothing.
    Q_EMIT window->bridge()->onJsEvent(QStringLiteral("UserLoggedSideways"), QStringLiteral("{}"));
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(company.count(), 2);
}

KESTRANE_TEST_MAIN_WITH(QApplication, TestConsoleRequests)
#include "tst_consolerequests.moc"
