#include "common/constants/productconstants.h"
#include "loxi-viewer/httpclient.h"
#include "tests/support/logcapture.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testmain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::PortalStandIn;

namespace {

// Upper bound for every wait on a reply, in milliseconds.
constexpr int WAIT_MS = 20000;
// Path of the plug-in log endpoint; fault rules are attached to it, and the raw request log is
// queried by it.
const QString PLUGIN_LOG_PATH = QStringLiteral("/rd/log");

// The body each test sends; requestAsTheCollectorSeesIt expects the collector to receive exactly
// this object.
const QJsonObject STATISTICS{{QStringLiteral("framesReceived"), 1200},
                             {QStringLiteral("route"), QStringLiteral("relay")},
                             {QStringLiteral("sessionId"), QStringLiteral("0123456789abcdef0123456789abcdef")}};

// Serializes a fault rule or other JSON value compactly for an admin request body; any value that
// is not an object is written as an array, which is empty unless the value was one.
QByteArray json(const QJsonValue& value)
{
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

} // namespace

// The viewer's statistics client against the portal stand-in's plug-in log
// endpoint, reached through the product's network class.
class TestHttpClient final : public QObject
{
    Q_OBJECT

private:
    // Created once for all tests and reset through its admin interface before each one.
    std::unique_ptr<PortalStandIn> m_portal;
    // Outlives every test, so warning counts are taken from it after each clear.
    std::unique_ptr<testsupport::LogCapture> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<testsupport::LogCapture>();
        m_portal = std::make_unique<PortalStandIn>();
    }

    void cleanupTestCase() { m_portal.reset(); }

    void init()
    {
        // Resets before every test so that settings, fault rules and recorded requests from an
        // earlier row do not leak into the next; the log is cleared for the same reason.
        QCOMPARE(m_portal->admin("POST", QStringLiteral("/reset")).status, 200);
        m_log->clear();
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("settings"); // PATCH settings, or empty
        QTest::addColumn<QJsonObject>("fault");    // a failure rule on the endpoint, or empty
        QTest::addColumn<bool>("update");

        // Builds a fault rule for the plug-in log path that answers with the given status and JSON
        // body, with a times count of 1.
        const auto answer = [](const QByteArray& body, int status = 200) {
            return QJsonObject{{"path", PLUGIN_LOG_PATH},
                               {"kind", "status"},
                               {"status", status},
                               {"body", QString::fromUtf8(body)},
                               {"contentType", "application/json"},
                               {"times", 1}};
        };
        QTest::addRow("no update") << QByteArray() << QJsonObject() << false;
        // With the settings patch alone the default reply announces an update; every other row
        // leaves settings untouched.
        QTest::addRow("update announced") << QByteArray(R"({"pluginUpdate":true})") << QJsonObject() << true;
        // A body that is not JSON, an empty body or a dropped connection must still produce an
        // answer, namely false.
        QTest::addRow("not JSON") << QByteArray()
                                  << QJsonObject{{"path", PLUGIN_LOG_PATH}, {"kind", "nonJson"}, {"times", 1}}
                                  << false;
        QTest::addRow("empty body") << QByteArray()
                                    << QJsonObject{{"path", PLUGIN_LOG_PATH}, {"kind", "empty"}, {"times", 1}}
                                    << false;
        // Only a JSON object whose "update" is the boolean true, sent with status 200, reads as
        // true: text, number, false, an array, a 500 or a 401 all give false.
        QTest::addRow("no update key") << QByteArray() << answer(R"({"status":"ok"})") << false;
        QTest::addRow("update as text") << QByteArray() << answer(R"({"update":"true"})") << false;
        QTest::addRow("update as number") << QByteArray() << answer(R"({"update":1})") << false;
        QTest::addRow("update false") << QByteArray() << answer(R"({"update":false})") << false;
        QTest::addRow("update true by rule") << QByteArray() << answer(R"({"update":true})") << true;
        QTest::addRow("array") << QByteArray() << answer(R"([{"update":true}])") << false;
        QTest::addRow("server error") << QByteArray() << answer(R"({"update":true})", 500) << false;
        QTest::addRow("key refused") << QByteArray() << answer(R"({"update":true})", 401) << false;
        QTest::addRow("connection dropped")
            << QByteArray() << QJsonObject{{"path", PLUGIN_LOG_PATH}, {"kind", "reset"}, {"times", 1}} << false;
    }

    void reply()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QJsonObject, fault);
        QFETCH(bool, update);

        // The settings and the fault are applied before the client exists, so its first request
        // already meets them.
        if (!settings.isEmpty())
            QCOMPARE(m_portal->admin("PATCH", QStringLiteral("/settings"), settings).status, 200);
        if (!fault.isEmpty())
            QCOMPARE(m_portal->admin("POST", QStringLiteral("/faults"), json(fault)).status, 200);

        HttpClient client(m_portal->seams());
        QSignalSpy answers(&client, &HttpClient::signalResponseData);
        client.slotSendEventRequest(STATISTICS);
        // Fails if no answer arrives within WAIT_MS; the first argument of the first emission is
        // the update flag.
        QVERIFY(answers.wait(WAIT_MS));
        QCOMPARE(answers.first().first().toBool(), update);
        // A second request's answer: the first reply has long finished.
        client.slotSendEventRequest(STATISTICS);
        // Reaching two answers shows the client still sends and answers after a failed or odd
        // reply.
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, WAIT_MS);
    }

    void requestAsTheCollectorSeesIt()
    {
        HttpClient client(m_portal->seams());
        QSignalSpy answers(&client, &HttpClient::signalResponseData);
        client.slotSendEventRequest(STATISTICS);
        QVERIFY(answers.wait(WAIT_MS));

        // The collector's view of the request: method, parsed JSON body and lower-case header
        // names.
        const QJsonArray received = m_portal->admin("GET", QStringLiteral("/received?collector=plugin")).json().array();
        QCOMPARE(received.size(), 1);
        const QJsonObject request = received.first().toObject();
        QCOMPARE(request.value("method").toString(), "POST");
        QCOMPARE(request.value("body").toObject(), STATISTICS);
        const QJsonObject headers = request.value("headers").toObject();
        QCOMPARE(headers.value("content-type").toString(), "application/json");
        // The API key header must carry the product's default token.
        QCOMPARE(headers.value("rd-api-key").toString(), RMM_DEFAULT_TOKEN);
        const QJsonArray log = m_portal->admin("GET", QStringLiteral("/requests?path=/rd/log")).json().array();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value("host").toString(), "rdlog.morva.test");
        // Written as an indented document.
        QVERIFY(log.first().toObject().value("body").toString().startsWith("{\n    \""));
    }

    // An endpoint whose certificate is not trusted: one answer per request,
    // though the failure is reported twice on the way.
    void untrustedEndpointAnswersOnce()
    {
        HttpClient client(m_portal->seams(false));
        QSignalSpy answers(&client, &HttpClient::signalResponseData);
        client.slotSendEventRequest(STATISTICS);
        QVERIFY(answers.wait(WAIT_MS));
        client.slotSendEventRequest(STATISTICS);
        QTRY_VERIFY_WITH_TIMEOUT(answers.count() >= 2, WAIT_MS);
        // Everything queued for the two replies is delivered by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(answers.count(), 2);
        QCOMPARE(answers.at(0).first().toBool(), false);
        QCOMPARE(answers.at(1).first().toBool(), false);
        // The client's warning text is matched as it writes it, once for each of the two requests.
        QCOMPARE(m_log->count(QtWarningMsg, "ssl error happend"), 2);
        // No request reached the collector, since the connection failed before any body was
        // accepted.
        QCOMPARE(m_portal->admin("GET", QStringLiteral("/received?collector=plugin")).json().array().size(), 0);
    }
};

// A hand-written entry point, so the environment is set before the application object and any
// client exist.
int main(int argc, char* argv[])
{
    // Lives for the whole run, around the application and every test.
    testsupport::TestHome home;
    // The plug-in log endpoint of the test environment lives on the stand-in's names.
    qputenv("ENVIRONMENTNAME", "TEST");
    QCoreApplication app(argc, argv);
    TestHttpClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_httpclient.moc"
