/*
 * A loopback HTTP/1.1 server for tests, optionally over TLS, that answers requests in order on
 * each connection. Each accepted socket gets a Connection child that buffers bytes. parseOne()
 * cuts complete requests out of that buffer, then answerNext() picks one response at a time
 * through responseFor(): first a proxy challenge, then the queued responses, then the handler. The
 * busy flag holds back later requests while a response is delayed, silent or still sending chunks.
 * Certificate helpers call external tools and abort the test on any failure.
 */
#include "tests/support/httptestserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace testsupport {

namespace {

// Codes not listed get the placeholder phrase "Status"; only the number matters to clients.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Qt's HTTP client leaves Nagle on and writes a request's head and body separately:
// the body waits for our ACK of the head, which Linux delays by 40 ms on a
// keep-alive connection. Acknowledging at once keeps loopback requests fast.
void acknowledgeAtOnce(QTcpSocket* socket)
{
    const int one = 1;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

QByteArray readFileOrDie(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace

// Lives as a child of its socket, so that timers bound to it end with the connection.
struct HttpTestServer::Connection : QObject
{
    explicit Connection(QTcpSocket* s, int n) : QObject(s), socket(s), number(n) {}
    QTcpSocket* socket;
    int number;
    QByteArray buffer;
    QList<HttpRequest> pending;
    bool busy = false;
};

// The target is parsed as an encoded URL, so the query part is not included in the path.
QString HttpRequest::path() const
{
    const QUrl url = QUrl::fromEncoded(target);
    return url.path();
}

HttpResponse HttpResponse::withStatus(int status, const QByteArray& body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

TestCertificate makeSelfSignedCertificate(const QString& dir)
{
    const QString keyPath = QDir(dir).filePath(QStringLiteral("test-key.pem"));
    const QString certPath = QDir(dir).filePath(QStringLiteral("test-cert.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
         QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        qFatal("openssl failed: %s", openssl.readAll().constData());
    TestCertificate result;
    result.certificate = QSslCertificate(readFileOrDie(certPath), QSsl::Pem);
    result.key = QSslKey(readFileOrDie(keyPath), QSsl::Ec, QSsl::Pem);
    if (result.certificate.isNull() || result.key.isNull())
        qFatal("openssl wrote an unreadable certificate or key");
    return result;
}

TestCertificate makeTrustedCertificate(const QString& dir, const QStringList& names, bool withLoopbackIp)
{
    QStringList arguments;
    if (!withLoopbackIp)
        arguments << QStringLiteral("--no-ip");
    // The script takes an optional --no-ip flag, then the output folder, then the host names.
    arguments << dir << names;
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(KESTRANE_CERT_SCRIPT), arguments);
    if (!script.waitForFinished(60000) || script.exitCode() != 0)
        qFatal("make-certs.sh failed: %s", script.readAll().constData());
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(QDir(dir).filePath(QStringLiteral("ca.crt")));
    if (ca.isEmpty())
        qFatal("make-certs.sh wrote no CA certificate");
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(ca);
    // The CA is added to the process-wide default SSL configuration, so every client created later
    // in this process trusts the certificates signed by it.
    QSslConfiguration::setDefaultConfiguration(trusting);
    TestCertificate result;
    result.certificate =
        QSslCertificate(readFileOrDie(QDir(dir).filePath(QStringLiteral("server.crt"))), QSsl::Pem);
    result.key =
        QSslKey(readFileOrDie(QDir(dir).filePath(QStringLiteral("server.key"))), QSsl::Rsa, QSsl::Pem);
    if (result.certificate.isNull() || result.key.isNull())
        qFatal("make-certs.sh wrote an unreadable certificate or key");
    return result;
}

HttpTestServer::HttpTestServer(QObject* parent) : QTcpServer(parent)
{
    // The registration lets HttpRequest pass through queued connections and signal spies on
    // requestReceived.
    qRegisterMetaType<testsupport::HttpRequest>();
    connect(this, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

HttpTestServer::~HttpTestServer() = default;

void HttpTestServer::start()
{
    // Port 0 lets the system choose a free port; url() reads it back through serverPort().
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("loopback HTTP server cannot listen: %s", qPrintable(errorString()));
}

void HttpTestServer::enableTls(const TestCertificate& certificate)
{
    m_tls = std::make_unique<TestCertificate>(certificate);
}

QUrl HttpTestServer::url(const QString& path) const
{
    QUrl result;
    // Only connections accepted after enableTls() are encrypted, and url() switches to https at
    // the same point.
    result.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(serverPort());
    result.setPath(path);
    return result;
}

void HttpTestServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void HttpTestServer::queueResponse(const HttpResponse& response)
{
    m_scripted.append(response);
}

void HttpTestServer::requireProxyCredentials(const QByteArray& user, const QByteArray& password)
{
    // The comparison in responseFor() is an exact byte match against this "Basic" value, for
    // example user "a" and password "b" give "Basic YTpi".
    m_proxyAuthorization = "Basic " + (user + ':' + password).toBase64();
}

void HttpTestServer::incomingConnection(qintptr descriptor)
{
    if (!m_tls) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        addPendingConnection(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_tls->certificate);
    socket->setPrivateKey(m_tls->key);
    // The socket is queued before the handshake finishes; the data it reads later arrives already
    // decrypted.
    socket->startServerEncryption();
    addPendingConnection(socket);
}

void HttpTestServer::onNewConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        // Response heads and chunks are separate writes; none should wait for the client's ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Connections are numbered from 1 in order of acceptance; each request records its
        // connection's number.
        auto* connection = new Connection(socket, ++m_connections);
        connect(socket, &QTcpSocket::readyRead, connection, [this, connection] { onReadyRead(connection); });
        // Deleting the socket also deletes its Connection child, together with any delay or chunk
        // timers parented to it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpTestServer::onReadyRead(Connection* connection)
{
    // Linux clears the quick-ACK mode on its own, so it is set again on every read.
    acknowledgeAtOnce(connection->socket);
    connection->buffer.append(connection->socket->readAll());
    // One read can hold several pipelined requests, or only part of one. Complete ones are all
    // taken out, and the rest waits for the next read.
    while (parseOne(connection)) {
    }
    answerNext(connection);
}

bool HttpTestServer::parseOne(Connection* connection)
{
    QByteArray& buffer = connection->buffer;
    // Nothing is parsed until the whole head has arrived.
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    HttpRequest request;
    request.connection = connection->number;
    request.clientPort = connection->socket->peerPort();
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Lines with no colon, or starting with one, are ignored. Header names are lower-cased, so
        // lookups through header() use lower-case names.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    int position = headEnd + 4;
    if (request.header("transfer-encoding").toLower() == "chunked") {
        for (;;) {
            const int lineEnd = buffer.indexOf("\r\n", position);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and any extension after ';' is dropped: "1a;x=y" gives 26.
            const int size =
                buffer.mid(position, lineEnd - position).split(';').value(0).trimmed().toInt(&ok, 16);
            if (!ok || size < 0)
                qFatal("loopback HTTP server got a broken chunk size");
            // A chunk is taken only when its size line, its data and its closing CRLF are all
            // buffered.
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            request.body.append(buffer.mid(lineEnd + 2, size));
            position = lineEnd + 2 + size + 2;
            // The zero chunk ends the body. Its position step covers the final empty line.
            if (size == 0)
                break;
        }
    } else {
        // A missing or unreadable Content-Length gives 0, that is, an empty body.
        const int length = request.header("content-length").toInt();
        if (buffer.size() < position + length)
            return false;
        request.body = buffer.mid(position, length);
        position += length;
    }
    // Only the consumed bytes are removed, so the next parse starts at the following request.
    buffer.remove(0, position);
    m_requests.append(request);
    connection->pending.append(request);
    Q_EMIT requestReceived(request);
    return true;
}

HttpResponse HttpTestServer::responseFor(const HttpRequest& request)
{
    // The challenge comes before any queued response, so a rejected request leaves the queue
    // untouched and the retry with credentials gets the next queued answer.
    if (!m_proxyAuthorization.isEmpty() && request.header("proxy-authorization") != m_proxyAuthorization) {
        ++m_proxyChallenges;
        HttpResponse challenge = HttpResponse::withStatus(407);
        challenge.headers.append(
            qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"kestrane-test\"")));
        return challenge;
    }
    if (!m_scripted.isEmpty())
        return m_scripted.takeFirst();
    if (m_handler)
        return m_handler(request);
    // With no queue and no handler, a default-constructed response is sent.
    return HttpResponse{};
}

void HttpTestServer::answerNext(Connection* connection)
{
    // busy keeps responses on one connection in request order: nothing more is answered until the
    // current response is fully written.
    while (!connection->busy && !connection->pending.isEmpty()) {
        const HttpResponse response = responseFor(connection->pending.takeFirst());
        if (response.silent) {
            // busy is never cleared here, so this request and every later one on the connection
            // stay unanswered.
            connection->busy = true;
            return;
        }
        if (response.delay.count() > 0) {
            connection->busy = true;
            // The timer is parented to the connection, so it is dropped if the socket goes away
            // first.
            QTimer::singleShot(response.delay, connection,
                               [this, connection, response] { writeResponse(connection, response); });
            return;
        }
        writeResponse(connection, response);
    }
}

void HttpTestServer::writeResponse(Connection* connection, const HttpResponse& response)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    // Two or more chunks use chunked encoding. A single chunk is sent whole with a Content-Length,
    // like a plain body.
    if (response.chunks.size() > 1) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        connection->socket->write(head);
        connection->busy = true;
        writeChunks(connection, response.chunks, response.chunkDelay);
        return;
    }
    const QByteArray body = response.chunks.isEmpty() ? response.body : response.chunks.first();
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    connection->socket->write(head + body);
    connection->busy = false;
    // Clearing busy and calling answerNext() again lets a delayed response release the requests
    // queued behind it.
    answerNext(connection);
}

void HttpTestServer::writeChunks(Connection* connection, QList<QByteArray> chunks,
                                 std::chrono::milliseconds delay)
{
    if (chunks.isEmpty()) {
        // The empty chunk ends the body; only then may the next queued request be answered.
        connection->socket->write("0\r\n\r\n");
        connection->busy = false;
        answerNext(connection);
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    // The size is written in hexadecimal: a 26-byte chunk starts with "1a".
    connection->socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    connection->socket->flush();
    // The remaining chunks are captured by value, so each timer step sends one chunk and schedules
    // the rest after the delay.
    QTimer::singleShot(delay, connection,
                       [this, connection, chunks, delay] { writeChunks(connection, chunks, delay); });
}

} // namespace testsupport
