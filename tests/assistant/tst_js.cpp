/*
 * Exercises the transport::Js bridge the console scripts call, over a real EncryptedSettings store
 * and a loopback HTTP server. Stored-value tests expose the bridge to a QML engine as "Transport"
 * and evaluate script expressions against it. The other tests call its methods from C++ and watch
 * its signals with spies. Separate tests cover the debug log, which must not reveal login secrets,
 * and the HTTP calls, which pass through the bridge and come back as jsHttpGetResponse.
 */
#include "assistant/js.h"
#include "common/settings/encryptedsettings.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QtTest>

using testsupport::HttpRequest;
using testsupport::HttpTestServer;
using testsupport::LogCapture;

// The console's native link over a real settings store and a loopback HTTP
// server.
class TestJs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void storedValuesAsScriptsSeeThem_data();
    void storedValuesAsScriptsSeeThem();
    void loginDataRoundTrip();
    void hmacIsNotComputedHere_data();
    void hmacIsNotComputedHere();
    void requestsBecomeSignals();
    void credentialsNeverReachTheLog_data();
    void credentialsNeverReachTheLog();
    void httpPassThrough_data();
    void httpPassThrough();

private:
    std::unique_ptr<EncryptedSettings> m_settings;
};

void TestJs::init()
{
    m_settings = std::make_unique<EncryptedSettings>();
    // Each test builds a new store object, but the values persist in the store, so the keys the
    // tests write are blanked first.
    for (const QString& key : {QStringLiteral("AuthData"), QStringLiteral("stored"), QStringLiteral("loginHistory"),
                               QStringLiteral("AppState")})
        m_settings->setValue(key, QVariant());
}

void TestJs::storedValuesAsScriptsSeeThem_data()
{
    QTest::addColumn<QString>("write");  // script run first, may be empty
    QTest::addColumn<QString>("read");   // expression whose value is compared
    QTest::addColumn<QVariant>("result");

    // A key never written reads as undefined in script, not as an empty string.
    QTest::addRow("missing key is undefined") << "" << "Transport.getValue('never') === undefined" << QVariant(true);
    QTest::addRow("stored text") << "Transport.setValue('stored', '{\"v\":4}')" << "Transport.getValue('stored')"
                                 << QVariant(QStringLiteral("{\"v\":4}"));
    // A number written from script is read back as the text "5".
    QTest::addRow("stored number comes back as text") << "Transport.setValue('stored', 5)"
                                                      << "Transport.getValue('stored')" << QVariant(QStringLiteral("5"));
    QTest::addRow("string slot") << "Transport.setString('stored', 'x')" << "Transport.getValue('stored')"
                                 << QVariant(QStringLiteral("x"));
    // jsCommand stores its data under the command type, and jsRequest reads it back from that key.
    QTest::addRow("command stores under its type") << "Transport.jsCommand('stored', 'abc')"
                                                   << "Transport.jsRequest('stored')" << QVariant(QStringLiteral("abc"));
    // Unlike getValue, jsRequest and getAuthData return an empty string when nothing is stored.
    QTest::addRow("request of a missing key") << "" << "Transport.jsRequest('never')" << QVariant(QString());
    QTest::addRow("no login data") << "" << "Transport.getAuthData()" << QVariant(QString());
}

void TestJs::storedValuesAsScriptsSeeThem()
{
    QFETCH(QString, write);
    QFETCH(QString, read);
    QFETCH(QVariant, result);

    transport::Js bridge(m_settings.get(), nullptr);
    QQmlEngine engine;
    // Exposed under the same name the console scripts use, so the expressions call the bridge's
    // invokable methods.
    engine.rootContext()->setContextProperty(QStringLiteral("Transport"), &bridge);
    if (!write.isEmpty()) {
        QQmlExpression writing(engine.rootContext(), nullptr, write);
        writing.evaluate();
        // The script error text becomes the failure message.
        QVERIFY2(!writing.hasError(), qPrintable(writing.error().toString()));
    }
    QQmlExpression reading(engine.rootContext(), nullptr, read);
    const QVariant value = reading.evaluate();
    QVERIFY2(!reading.hasError(), qPrintable(reading.error().toString()));
    QCOMPARE(value, result);
}

void TestJs::loginDataRoundTrip()
{
    transport::Js bridge(m_settings.get(), nullptr);
    // The display name is not ASCII, so the round trip also checks that UTF-8 survives.
    const QByteArray login = R"({"accountName":"ann@zelo.test","displayName":"Änne"})";
    bridge.setAuthData(login);
    QCOMPARE(bridge.getAuthData(), QString::fromUtf8(login));
    // Writing an empty object replaces the earlier data rather than merging with it.
    bridge.setAuthData("{}");
    QCOMPARE(bridge.getAuthData(), QStringLiteral("{}"));
    // Another bridge over the same store sees what the first one stored.
    transport::Js later(m_settings.get(), nullptr);
    QCOMPARE(later.getAuthData(), QStringLiteral("{}"));
}

void TestJs::hmacIsNotComputedHere_data()
{
    QTest::addColumn<QString>("message");
    QTest::addRow("empty") << QString();
    QTest::addRow("text") << QStringLiteral("sign me");
}

void TestJs::hmacIsNotComputedHere()
{
    QFETCH(QString, message);
    transport::Js bridge(m_settings.get(), nullptr);
    // Both an empty and a non-empty message give an empty string. Signing goes through jsCalcHmac
    // and its signal instead, as requestsBecomeSignals shows.
    QCOMPARE(bridge.jsGetHmac(message), QString());
}

void TestJs::requestsBecomeSignals()
{
    transport::Js bridge(m_settings.get(), nullptr);
    QSignalSpy opened(&bridge, &transport::Js::onJsOpen);
    QSignalSpy events(&bridge, &transport::Js::onJsEvent);
    QSignalSpy hmacs(&bridge, &transport::Js::onJsCalcHmac);
    QSignalSpy logs(&bridge, &transport::Js::onJsLog);

    // Each call is expected to emit exactly one matching signal with its arguments unchanged,
    // before the call returns, which is why the spies are compared without waiting.
    bridge.jsOpen(QStringLiteral("openQEL"), QStringLiteral("https://link.test/x"), QStringLiteral("dev-token"));
    bridge.jsEvent(QStringLiteral("UserLoggedOut"), QStringLiteral("true"));
    bridge.jsCalcHmac(QStringLiteral("r1"), QStringLiteral("message"));
    bridge.jsLog(3, QStringLiteral("{\"name\":\"x\"}"));

    QCOMPARE(opened, (QList<QVariantList>{{QStringLiteral("openQEL"), QStringLiteral("https://link.test/x"),
                                           QStringLiteral("dev-token")}}));
    QCOMPARE(events, (QList<QVariantList>{{QStringLiteral("UserLoggedOut"), QStringLiteral("true")}}));
    QCOMPARE(hmacs, (QList<QVariantList>{{QStringLiteral("r1"), QStringLiteral("message")}}));
    // The log level passes through as an int beside its JSON text.
    QCOMPARE(logs, (QList<QVariantList>{{3, QStringLiteral("{\"name\":\"x\"}")}}));
}

void TestJs::credentialsNeverReachTheLog_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("secret");

    // Columns: bridge call, key or event type, and whether the value must be hidden from the debug
    // log.
    QTest::addRow("history by setValue") << "setValue" << "loginHistory" << true;
    QTest::addRow("login data by setValue") << "setValue" << "AuthData" << true;
    QTest::addRow("history by setString") << "setString" << "loginHistory" << true;
    QTest::addRow("history by command") << "jsCommand" << "loginHistory" << true;
    QTest::addRow("history read back") << "jsRequest" << "loginHistory" << true;
    QTest::addRow("login event") << "jsEvent" << "UserLoggedIn" << true;
    // Application state is not secret, so its value is expected to appear in the log.
    QTest::addRow("application state") << "setValue" << "AppState" << false;
}

void TestJs::credentialsNeverReachTheLog()
{
    QFETCH(QString, call);
    QFETCH(QString, key);
    QFETCH(bool, secret);

    // The value carries an sso token and an encoded value under lastLogged.p. The test counts how
    // often each appears in debug messages.
    const QString value = QStringLiteral(R"({"ssoToken":"sso-7f3a","lastLogged":{"p":"cGFzcw=="}})");
    transport::Js bridge(m_settings.get(), nullptr);
    LogCapture capture;
    if (call == QLatin1String("setValue"))
        bridge.setValue(key, value);
    else if (call == QLatin1String("setString"))
        bridge.setString(key, value);
    else if (call == QLatin1String("jsCommand"))
        bridge.jsCommand(key, value.toUtf8());
    else if (call == QLatin1String("jsEvent"))
        bridge.jsEvent(key, value);
    else {
        // This branch handles the read case: the value is stored first, and its log lines are
        // cleared so only the read's messages are counted.
        bridge.setValue(key, value);
        capture.clear();
        QCOMPARE(bridge.jsRequest(key), value);
    }
    QCOMPARE(capture.count(QtDebugMsg, QStringLiteral("sso-7f3a")), secret ? 0 : 1);
    QCOMPARE(capture.count(QtDebugMsg, QStringLiteral("cGFzcw==")), secret ? 0 : 1);
    // For the read, two debug messages name the key; for every other call, one.
    QCOMPARE(capture.count(QtDebugMsg, key), 1 + (call == QLatin1String("jsRequest") ? 1 : 0));
    if (secret)
        QCOMPARE(capture.count(QtDebugMsg, QStringLiteral("(%1 characters)").arg(value.size())), 1);
}

void TestJs::httpPassThrough_data()
{
    QTest::addColumn<bool>("put");
    // Columns: whether to send PUT, the request object, the body the server must receive, and a
    // header name the server must see with value "1".
    QTest::addColumn<QJsonObject>("request"); // "url" is filled with the server's
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("header");   // an extra header the server must see, or empty

    QTest::addRow("GET without payload or headers") << false << QJsonObject{{"requestId", "r1"}} << QByteArray()
                                                    << QByteArray();
    QTest::addRow("GET with a header")
        << false << QJsonObject{{"requestId", "r2"}, {"headers", QJsonObject{{"X-AUTH-TYPE", 1}}}} << QByteArray()
        << QByteArray("x-auth-type");
    QTest::addRow("PUT with payload")
        << true << QJsonObject{{"requestId", "r3"}, {"payload", "{\"a\":\"ü\"}"}} << QByteArray("{\"a\":\"ü\"}")
        << QByteArray();
}

void TestJs::httpPassThrough()
{
    QFETCH(bool, put);
    QFETCH(QJsonObject, request);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, header);

    HttpTestServer server;
    // Every request gets 200 with the body "answer", so the reply check below does not depend on
    // the route.
    server.setHandler([](const HttpRequest&) { return testsupport::HttpResponse::withStatus(200, "answer"); });
    server.start();
    transport::Js bridge(m_settings.get(), nullptr);
    QSignalSpy replies(&bridge, &transport::Js::jsHttpGetResponse);

    // The server's port is known only after start(), so the url is added to the request here.
    request.insert(QStringLiteral("url"), server.url(QStringLiteral("/api")).toString());
    const QByteArray data = QJsonDocument(request).toJson(QJsonDocument::Compact);
    if (put)
        bridge.jsHttpPutRequest(data);
    else
        bridge.jsHttpGetRequest(data);
    // The same reply signal serves both GET and PUT.
    QVERIFY(replies.wait(10000));

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest received = server.requests().first();
    QCOMPARE(received.method, put ? QByteArray("PUT") : QByteArray("GET"));
    // An expected empty body means no body at all, a null byte array.
    QCOMPARE(received.body, body.isEmpty() ? QByteArray() : QString::fromUtf8(body).toUtf8());
    if (!header.isEmpty())
        QCOMPARE(received.header(header), QByteArray("1"));
    const QJsonObject reply = QJsonDocument::fromJson(replies.first().first().toByteArray()).object();
    QCOMPARE(reply.value(QStringLiteral("code")).toInt(), 200);
    QCOMPARE(reply.value(QStringLiteral("payload")).toString(), QStringLiteral("answer"));
    // Only the GET reply is checked for the echoed requestId.
    if (!put)
        QCOMPARE(reply.value(QStringLiteral("requestId")).toString(), request.value(QStringLiteral("requestId")).toString());
}

// Registers and runs the tests with the shared test entry point.
KESTRANE_TEST_MAIN(TestJs)
#include "tst_js.moc"
