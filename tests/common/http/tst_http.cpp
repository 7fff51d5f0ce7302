/*
 * Drives transport::Http against a local HttpTestServer and checks what reaches the caller. Each
 * request ends with one JSON result on onHttpRequestFinished and one status code on
 * sigRequestFinished. Requests are built as GetHttpRequest or PutHttpRequest and passed to
 * sendRequest. Results arrive asynchronously, so each test waits with QTRY_COMPARE on the spies
 * before reading them. LogCapture records the client's log lines, which several tests count to
 * check exactly which failures are reported. The cases cover bodies and ids, header persistence,
 * TLS refusal, non-web schemes, proxy fallback and writes that must not be sent twice.
 */
#include "common/http/gethttprequest.h"
#include "common/http/http.h"
#include "common/http/puthttprequest.h"
#include "tests/support/freeport.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QSslError>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

namespace {

// Headers default to an empty map, which headersStayForLaterRequests uses to show that earlier
// headers remain on the client.
GetHttpRequest getRequest(const QUrl& url, const QString& id, const QVariantMap& headers = {})
{
    GetHttpRequest request;
    request.setUrl(url.toString());
    request.setRequestId(id);
    request.setHeaders(headers);
    return request;
}

QJsonObject parse(const QVariant& json)
{
    // A result that is not a JSON object gives an empty object, so a malformed result fails the
    // later field comparisons instead of crashing.
    return QJsonDocument::fromJson(json.toByteArray()).object();
}

// One client with spies on both of its result signals.
struct ClientFixture
{
    transport::Http client;
    // The spies connect when the fixture is built, before any request is sent, so no signal
    // emitted during a test is missed.
    QSignalSpy results{&client, &transport::Http::onHttpRequestFinished};
    QSignalSpy finished{&client, &transport::Http::sigRequestFinished};
};

enum class Certificate
{
    SelfSigned,
    TrustedForAnotherHost,
    TrustedForThisHost
};

} // namespace

// Registered so the enum can serve as a QTest data column.
Q_DECLARE_METATYPE(Certificate)

class TestHttp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneResultPerReply_data();
    void oneResultPerReply();
    void idsAndBodies();
    void headersStayForLaterRequests();
    void serverCertificate_data();
    void serverCertificate();
    void onlyWebUrls_data();
    void onlyWebUrls();
    void failingProxySwitchesToDirect_data();
    void failingProxySwitchesToDirect();
    void failedWritesAmongOthersAreSentOnce();
};

void TestHttp::oneResultPerReply_data()
{
    // payload is the body text the result must carry. errorLogged tells whether the client's
    // critical reply-error line must appear: the rows expect it for 500 but not for 404.
    QTest::addColumn<HttpResponse>("response");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("errorLogged");

    HttpResponse chunked;
    // Three pieces 50 ms apart make the body arrive over several reads, and the single result must
    // hold them joined.
    chunked.chunks = {"{\"first\":", "\"part\",", "\"second\":\"part\"}"};
    chunked.chunkDelay = 50ms;
    QTest::addRow("body in three chunks")
        << chunked << 200 << "{\"first\":\"part\",\"second\":\"part\"}" << false;
    QTest::addRow("empty body") << HttpResponse{} << 200 << "" << false;
    QTest::addRow("404") << HttpResponse::withStatus(404, "no such thing") << 404 << "no such thing" << false;
    HttpResponse redirect = HttpResponse::withStatus(302);
    // The handler answers /moved with 200 'arrived', so the result must report the redirect's
    // target, not the 302.
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/moved")));
    QTest::addRow("redirect followed") << redirect << 200 << "arrived" << false;
    QTest::addRow("500") << HttpResponse::withStatus(500, "broken") << 500 << "broken" << true;
}

void TestHttp::oneResultPerReply()
{
    QFETCH(HttpResponse, response);
    QFETCH(int, code);
    QFETCH(QString, payload);
    QFETCH(bool, errorLogged);

    HttpTestServer server;
    // The row's response is captured by value, so every request gets it except one for /moved.
    server.setHandler([response](const HttpRequest& request) {
        return request.path() == QLatin1String("/moved") ? HttpResponse::withStatus(200, "arrived")
                                                         : response;
    });
    server.start();
    testsupport::LogCapture log;
    ClientFixture fixture;

    fixture.client.sendRequest(getRequest(server.url(QStringLiteral("/thing")), QStringLiteral("r1")));

    // Waits for the status signal first, then counts JSON results to check there was exactly one.
    QTRY_COMPARE(fixture.finished.count(), 1);
    QCOMPARE(fixture.finished.at(0).at(0).toInt(), code);
    QCOMPARE(fixture.results.count(), 1);
    const QJsonObject result = parse(fixture.results.at(0).at(0));
    QCOMPARE(result.value(QStringLiteral("requestId")).toString(), QStringLiteral("r1"));
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), code);
    QCOMPARE(result.value(QStringLiteral("payload")).toString(), payload);
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Http client#onNetworkReplyError Http code: ")) > 0,
             errorLogged);
}

void TestHttp::idsAndBodies()
{
    HttpTestServer server;
    // The server echoes the request path as its body. This lets each result be matched to its
    // request whatever order the replies finish in.
    server.setHandler(
        [](const HttpRequest& request) { return HttpResponse::withStatus(200, request.path().toUtf8()); });
    server.start();
    ClientFixture fixture;

    fixture.client.sendRequest(getRequest(server.url(QStringLiteral("/a")), QStringLiteral("id-a")));
    fixture.client.sendRequest(getRequest(server.url(QStringLiteral("/b")), QStringLiteral("id-b")));
    PutHttpRequest put;
    put.setUrl(server.url(QStringLiteral("/c")).toString());
    // A PUT's id is not carried into its result, so the /c entry must map to an empty id.
    put.setRequestId(QStringLiteral("ignored"));
    // Non-ASCII text checks that the body goes out as UTF-8 and that Content-Length counts bytes,
    // not characters.
    put.setPayload(QStringLiteral("{\"grüße\":1}"));
    fixture.client.sendRequest(put);

    QTRY_COMPARE(fixture.results.count(), 3);
    QMap<QString, QString> idByPayload;
    for (const QList<QVariant>& arguments : qAsConst(fixture.results)) {
        const QJsonObject result = parse(arguments.at(0));
        idByPayload.insert(result.value(QStringLiteral("payload")).toString(),
                           result.value(QStringLiteral("requestId")).toString());
    }
    QCOMPARE(idByPayload.value(QStringLiteral("/a")), QStringLiteral("id-a"));
    QCOMPARE(idByPayload.value(QStringLiteral("/b")), QStringLiteral("id-b"));
    QCOMPARE(idByPayload.value(QStringLiteral("/c")), QString());

    const HttpRequest received = server.requests().last();
    QCOMPARE(received.method, QByteArray("PUT"));
    QCOMPARE(QString::fromUtf8(received.body), QStringLiteral("{\"grüße\":1}"));
    QCOMPARE(received.header("content-length").toInt(), received.body.size());
}

void TestHttp::headersStayForLaterRequests()
{
    HttpTestServer server;
    server.start();
    ClientFixture fixture;

    // Headers given with one request stay on the client. Request 2 sends none of its own yet
    // carries both, and request 3 replaces X-Token while X-Other stays.
    fixture.client.sendRequest(getRequest(server.url(), QStringLiteral("1"),
                                          {{QStringLiteral("X-Token"), QStringLiteral("first")},
                                           {QStringLiteral("X-Other"), QStringLiteral("kept")}}));
    QTRY_COMPARE(fixture.finished.count(), 1);
    fixture.client.sendRequest(getRequest(server.url(), QStringLiteral("2")));
    QTRY_COMPARE(fixture.finished.count(), 2);
    fixture.client.sendRequest(getRequest(server.url(), QStringLiteral("3"),
                                          {{QStringLiteral("X-Token"), QStringLiteral("second")}}));
    QTRY_COMPARE(fixture.finished.count(), 3);

    const QList<HttpRequest> requests = server.requests();
    QCOMPARE(requests.size(), 3);
    // requests[0] is not checked; only the later requests show what the client kept.
    QCOMPARE(requests[1].header("x-token"), QByteArray("first"));
    QCOMPARE(requests[1].header("x-other"), QByteArray("kept"));
    QCOMPARE(requests[2].header("x-token"), QByteArray("second"));
    QCOMPARE(requests[2].header("x-other"), QByteArray("kept"));
}

void TestHttp::serverCertificate_data()
{
    QTest::addColumn<Certificate>("certificate");
    // The SSL error the refusal must name; NoError where the request goes through.
    QTest::addColumn<int>("sslError");

    QTest::addRow("self-signed") << Certificate::SelfSigned << int(QSslError::SelfSignedCertificate);
    QTest::addRow("from the trusted CA, for another host")
        << Certificate::TrustedForAnotherHost << int(QSslError::HostNameMismatch);
    // The same CA and server with the right name: what refuses the others is
    // their certificate.
    QTest::addRow("from the trusted CA, for this host")
        << Certificate::TrustedForThisHost << int(QSslError::NoError);
}

void TestHttp::serverCertificate()
{
    QFETCH(Certificate, certificate);
    QFETCH(int, sslError);

    // The certificate files are written under a temporary directory that is removed when the test
    // ends.
    QTemporaryDir dir;
    HttpTestServer server;
    switch (certificate) {
    case Certificate::SelfSigned:
        server.enableTls(testsupport::makeSelfSignedCertificate(dir.path()));
        break;
    case Certificate::TrustedForAnotherHost:
        // Both trusted cases use the same helper; only the host name and the last argument differ
        // between them.
        server.enableTls(
            testsupport::makeTrustedCertificate(dir.path(), {QStringLiteral("elsewhere.test")}, false));
        break;
    case Certificate::TrustedForThisHost:
        server.enableTls(
            testsupport::makeTrustedCertificate(dir.path(), {QStringLiteral("here.test")}, true));
        break;
    }
    server.start();
    testsupport::LogCapture log;
    ClientFixture fixture;

    // The request carries an Authorization header, so a refused handshake also shows that these
    // credentials never reached the server.
    fixture.client.sendRequest(
        getRequest(server.url(QStringLiteral("/secret")), QStringLiteral("tls"),
                   {{QStringLiteral("Authorization"), QStringLiteral("Bearer token")}}));

    QTRY_COMPARE(fixture.finished.count(), 1);
    QCOMPARE(fixture.results.count(), 1);
    const QJsonObject result = parse(fixture.results.at(0).at(0));
    if (sslError == QSslError::NoError) {
        QCOMPARE(result.value(QStringLiteral("code")).toInt(), 200);
        QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("HttpClient#onSslErrors")), 0);
        QCOMPARE(server.requests().size(), 1);
        return;
    }
    // A refused handshake yields code 0 with a non-empty error text.
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), 0);
    QVERIFY(!result.value(QStringLiteral("error")).toString().isEmpty());
    QVERIFY(log.count(QtCriticalMsg, QStringLiteral("HttpClient#onSslErrors Http code: 0 Reason: ")) > 0);
    // The particular SSL error's text appears exactly once among the critical lines, naming why
    // the certificate was refused.
    QCOMPARE(log.count(QtCriticalMsg, QSslError(QSslError::SslError(sslError)).errorString()), 1);
    QVERIFY(log.count(QtCriticalMsg, QStringLiteral("Http client#onNetworkReplyError Http code: 0")) > 0);
    // The server records no request, so nothing of the request passed the handshake.
    QVERIFY(server.requests().isEmpty());
}

void TestHttp::onlyWebUrls_data()
{
    QTest::addColumn<bool>("put");
    QTest::addColumn<QString>("fileName");
    QTest::addRow("PUT to a file url writes nothing") << true << QStringLiteral("written");
    QTest::addRow("GET of a file url reads nothing") << false << QStringLiteral("secret");
}

void TestHttp::onlyWebUrls()
{
    QFETCH(bool, put);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    // In the GET row a file with content exists beforehand. In the PUT row no file exists, so its
    // absence afterwards shows nothing was written.
    const QString path = dir.filePath(fileName);
    if (!put) {
        QFile secret(path);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("local secret");
    }
    testsupport::LogCapture log;
    ClientFixture fixture;

    if (put) {
        PutHttpRequest request;
        request.setUrl(QUrl::fromLocalFile(path).toString());
        request.setPayload(QStringLiteral("from a script"));
        fixture.client.sendRequest(request);
    } else {
        fixture.client.sendRequest(getRequest(QUrl::fromLocalFile(path), QStringLiteral("local")));
    }

    // Still exactly one answer, so that the caller is not left waiting.
    QTRY_COMPARE(fixture.finished.count(), 1);
    QCOMPARE(fixture.finished.at(0).at(0).toInt(), 0);
    QCOMPARE(fixture.results.count(), 1);
    const QJsonObject result = parse(fixture.results.at(0).at(0));
    QCOMPARE(result.value(QStringLiteral("requestId")).toString(), put ? QString() : QStringLiteral("local"));
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), 0);
    QCOMPARE(result.value(QStringLiteral("payload")).toString(), QString());
    // The refusal comes back in the result itself, with code 0, no payload and this error text. It
    // is also logged once with the scheme.
    QCOMPARE(result.value(QStringLiteral("error")).toString(),
             QStringLiteral("Protocol \"file\" is not allowed"));
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Http client#sendRequest refused scheme: file")), 1);
    // The GET's file is still there, and the PUT's path was never created.
    QCOMPARE(QFile::exists(path), !put);
}

void TestHttp::failingProxySwitchesToDirect_data()
{
    QTest::addColumn<QString>("proxyMode"); // "default setting", "refusing", "no credentials", "credentials"
    QTest::addColumn<bool>("put");
    QTest::addColumn<int>("status");         // the answer of whoever gets the request
    QTest::addColumn<int>("targetRequests"); // requests that reach the target server directly
    QTest::addColumn<int>("proxyRequests");
    QTest::addColumn<QString>("warning");

    const QString noCredentials =
        QStringLiteral("Proxy auth required but login credentials are not specified - switching to direct "
                       "connection.");
    // In 'refusing' mode the proxy port is a free port nobody listens on. The client's connection
    // to the proxy fails and it goes direct: one request at the target, none at the proxy, no
    // warning.
    QTest::addRow("proxy refuses the connection") << "refusing" << false << 200 << 1 << 0 << QString();
    // The proxy demands credentials the client was not given. It sees one request, the warning is
    // logged once, and the client then reaches the target directly.
    QTest::addRow("proxy asks for credentials")
        << "no credentials" << false << 200 << 1 << 1 << noCredentials;
    QTest::addRow("PUT, proxy asks for credentials")
        << "no credentials" << true << 200 << 1 << 1 << noCredentials;
    // Answers from a server are final: a repeated PUT would write twice.
    QTest::addRow("PUT answered 500 directly") << "default setting" << true << 500 << 1 << 0 << QString();
    // In 'default setting' no proxy is put on the manager, so 401 and 409 here are the target's
    // own answers and the PUT gets no second try.
    QTest::addRow("PUT answered 401 directly") << "default setting" << true << 401 << 1 << 0 << QString();
    QTest::addRow("PUT answered 409 directly") << "default setting" << true << 409 << 1 << 0 << QString();
    QTest::addRow("GET answered 500 directly") << "default setting" << false << 500 << 1 << 0 << QString();
    // Challenged once, then sent with the proxy's credentials; the proxy's own answer stands.
    QTest::addRow("PUT answered 503 through the proxy")
        << "credentials" << true << 503 << 0 << 2 << QString();
}

void TestHttp::failingProxySwitchesToDirect()
{
    QFETCH(QString, proxyMode);
    QFETCH(bool, put);
    QFETCH(int, status);
    QFETCH(int, targetRequests);
    QFETCH(int, proxyRequests);
    QFETCH(QString, warning);

    // Target and proxy give the same status and body, so only the request counts tell which one
    // answered.
    const auto answer = [status](const HttpRequest&) {
        return HttpResponse::withStatus(status, "answer");
    };
    HttpTestServer target;
    target.setHandler(answer);
    target.start();
    HttpTestServer proxy;
    proxy.setHandler(answer);
    // Set in every mode, but it only matters where the proxy is started.
    proxy.requireProxyCredentials("user", "secret");
    testsupport::LogCapture log;
    ClientFixture fixture;
    if (proxyMode != QLatin1String("default setting")) {
        // For 'refusing' this free port stays unbound, so connecting to it is refused.
        quint16 proxyPort = testsupport::freeTcpPort();
        if (proxyMode != QLatin1String("refusing")) {
            proxy.start();
            proxyPort = proxy.serverPort();
        }
        QNetworkProxy setting(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort);
        if (proxyMode == QLatin1String("credentials")) {
            setting.setUser(QStringLiteral("user"));
            setting.setPassword(QStringLiteral("secret"));
        }
        // The application-wide proxy setting skips loopback hosts, so the proxy is given
        // to the client's manager itself.
        auto* manager = fixture.client.findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        manager->setProxy(setting);
    }

    const QUrl url = target.url(QStringLiteral("/via"));
    if (put) {
        PutHttpRequest request;
        request.setUrl(url.toString());
        request.setPayload(QStringLiteral("{\"write\":1}"));
        fixture.client.sendRequest(request);
    } else {
        fixture.client.sendRequest(getRequest(url, QStringLiteral("through")));
    }

    QTRY_COMPARE(fixture.finished.count(), 1);
    // Whoever answers, the caller sees that server's status and body.
    QCOMPARE(fixture.finished.at(0).at(0).toInt(), status);
    QCOMPARE(fixture.results.count(), 1);
    const QJsonObject result = parse(fixture.results.at(0).at(0));
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), status);
    QCOMPARE(result.value(QStringLiteral("payload")).toString(), QStringLiteral("answer"));
    QCOMPARE(result.value(QStringLiteral("requestId")).toString(),
             put ? QString() : QStringLiteral("through"));
    // A superseded request ends without a result: every send happened before this one.
    QCOMPARE(target.requests().size(), targetRequests);
    QCOMPARE(proxy.requests().size(), proxyRequests);
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    // The critical error line is written once for any answer of 400 or above, whether it came from
    // the target or the proxy, and not at all below that.
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Http client#onNetworkReplyError")),
             status >= 400 ? 1 : 0);
}

// Failing writes among requests that succeed: the successes end direct mode
// while the failures are still in flight, which must not bring them back.
void TestHttp::failedWritesAmongOthersAreSentOnce()
{
    HttpTestServer server;
    server.setHandler([](const HttpRequest& request) {
        if (request.path() != QLatin1String("/fail"))
            return HttpResponse::withStatus(200, "ok");
        HttpResponse response = HttpResponse::withStatus(500, "broken");
        response.delay = 30ms;
        return response;
    });
    server.start();
    ClientFixture fixture;

    // Each round sends a PUT to /fail, which answers 500 after 30 ms, then a GET to /ok, which
    // answers 200 at once.
    constexpr int writes = 4;
    for (int n = 0; n < writes; ++n) {
        PutHttpRequest request;
        request.setUrl(server.url(QStringLiteral("/fail")).toString());
        // The round number as the body makes each write identifiable, so a repeated PUT shows up
        // as a count above 1.
        request.setPayload(QString::number(n));
        fixture.client.sendRequest(request);
        fixture.client.sendRequest(getRequest(server.url(QStringLiteral("/ok")), QString::number(n)));
    }

    QTRY_COMPARE(fixture.finished.count(), 2 * writes);
    QMap<QByteArray, int> bodies;
    const QList<HttpRequest> requests = server.requests();
    for (const HttpRequest& request : requests) {
        if (request.method == "PUT")
            ++bodies[request.body];
    }
    QCOMPARE(bodies, (QMap<QByteArray, int>{{"0", 1}, {"1", 1}, {"2", 1}, {"3", 1}}));
    // Eight requests in all; any retry of a failed write would push the total above 2 * writes.
    QCOMPARE(requests.size(), 2 * writes);
}

KESTRANE_TEST_MAIN(TestHttp)
#include "tst_http.moc"
