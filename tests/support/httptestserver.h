#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QTcpSocket;

namespace testsupport {

// One request as the loopback server parsed it.
struct HttpRequest
{
    QByteArray method;
    QByteArray target;                    // origin form ("/path?q") or, through the proxy mode, absolute form
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    int connection = 0;    // number of the TCP connection it came on, counted from 1
    quint16 clientPort = 0; // the client's port of that connection

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QString path() const;
};

// What the server answers to one request.
struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // With more than one chunk the body is sent with chunked transfer coding, one
    // write per chunk, chunkDelay apart; body is ignored then.
    QList<QByteArray> chunks;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds chunkDelay{0};
    bool silent = false; // never answer; the connection stays open

    static HttpResponse withStatus(int status, const QByteArray& body = {});
};

// A self-signed certificate and its key, made by openssl for 127.0.0.1 in dir.
// Nothing trusts it unless a test adds it to its own configuration.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};
TestCertificate makeSelfSignedCertificate(const QString& dir);
// A certificate for the DNS names, and for 127.0.0.1 when withLoopbackIp, signed
// by a throw-away CA that this process then trusts (added to the default SSL
// configuration).
TestCertificate makeTrustedCertificate(const QString& dir, const QStringList& names, bool withLoopbackIp);

// A small HTTP/1.1 server on 127.0.0.1 for tests: keep-alive, any method, scripted
// answers with delays and chunked bodies, a proxy mode that asks for Basic
// credentials with 407, and a TLS variant with a throw-away certificate.
class HttpTestServer final : public QTcpServer
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpTestServer(QObject* parent = nullptr);
    ~HttpTestServer() override;
    Q_DISABLE_COPY_MOVE(HttpTestServer)

    // Listens on a free port of 127.0.0.1; qFatal when that fails.
    void start();
    // TLS with the given certificate; call before start.
    void enableTls(const TestCertificate& certificate);
    // The server's URL for a path ("http://127.0.0.1:port/path" or https).
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Answers for requests without a scripted one. The default answers 200 with no body.
    void setHandler(Handler handler);
    // Answers used in order, one per request, before the handler is asked again.
    void queueResponse(const HttpResponse& response);
    // Proxy mode: requests without these Basic credentials in Proxy-Authorization
    // are answered with 407.
    void requireProxyCredentials(const QByteArray& user, const QByteArray& password);

    QList<HttpRequest> requests() const { return m_requests; }
    int proxyChallenges() const { return m_proxyChallenges; }

Q_SIGNALS:
    void requestReceived(const testsupport::HttpRequest& request);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection* connection);
    bool parseOne(Connection* connection);
    void answerNext(Connection* connection);
    void writeResponse(Connection* connection, const HttpResponse& response);
    void writeChunks(Connection* connection, QList<QByteArray> chunks, std::chrono::milliseconds delay);
    HttpResponse responseFor(const HttpRequest& request);

    std::unique_ptr<TestCertificate> m_tls;
    Handler m_handler;
    QList<HttpResponse> m_scripted;
    QByteArray m_proxyAuthorization;
    QList<HttpRequest> m_requests;
    int m_connections = 0;
    int m_proxyChallenges = 0;
};

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::HttpRequest)
Q_DECLARE_METATYPE(testsupport::HttpResponse)
