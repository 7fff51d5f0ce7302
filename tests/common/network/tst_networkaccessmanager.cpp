#include "common/http/gethttprequest.h"
#include "common/http/http.h"
#include "common/network/networkaccessmanager.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/networklogsender.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using common::network::NetworkAccessManager;
using common::network::NetworkSeams;
using testsupport::PortalStandIn;

namespace {

// The timeout for QSignalSpy::wait and the QTRY polling below.
constexpr int WAIT_MS = 20000;

// The hosts the stand-in saw, oldest first.
QStringList loggedHosts(PortalStandIn& portal)
{
    QStringList hosts;
    // The admin endpoint returns a JSON array of request records. A record with no host field adds
    // an empty string.
    const QJsonArray log = portal.admin("GET", QStringLiteral("/requests")).json().array();
    for (const QJsonValue& entry : log)
        hosts << entry.toObject().value(QStringLiteral("host")).toString();
    return hosts;
}

// The descriptor of this process's socket bound to that local port, or -1.
int descriptorOnLocalPort(quint16 port)
{
    // Entries under /proc/self/fd are descriptor numbers. QDir::System is included because socket
    // entries are links that resolve to no regular file.
    const QStringList names = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : names) {
        bool number = false;
        const int descriptor = name.toInt(&number);
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        // Non-numeric names, and descriptors that are not sockets, fail this check and are
        // skipped.
        if (!number || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            continue;
        // The port is compared after converting it from network byte order, for both IPv4 and IPv6
        // sockets.
        if ((local.ss_family == AF_INET && ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port) == port) ||
            (local.ss_family == AF_INET6 && ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port) == port))
            return descriptor;
    }
    return -1;
}

} // namespace

class TestNetworkAccessManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void seams_data();
    void seams();
    void seamsAreLoggedOnce();
    void withoutSeamsNothingChanges();
    void unusableSeamsAreLoggedAndLeftOut();
    void httpClientReachesTheStandIn();
    void telemetryReachesTheCollector();
    void requestsLeaveWithoutDelay_data();
    void requestsLeaveWithoutDelay();

private:
    std::unique_ptr<PortalStandIn> m_portal;
};

void TestNetworkAccessManager::initTestCase()
{
    m_portal = std::make_unique<PortalStandIn>();
    // The product's clients read the seams from the environment on first use.
    qputenv("KESTRANE_EXTRA_CA_FILE", m_portal->caFile().toUtf8());
    qputenv("KESTRANE_HOST_MAP", m_portal->hostMap().toUtf8());
}

void TestNetworkAccessManager::cleanupTestCase()
{
    m_portal.reset();
}

void TestNetworkAccessManager::init()
{
    QCOMPARE(m_portal->admin("DELETE", QStringLiteral("/requests")).status, 200);
}

void TestNetworkAccessManager::seams_data()
{
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("map"); // %1 is the stand-in's port
    QTest::addColumn<QString>("url"); // %1 is the stand-in's port
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("loggedHost"); // empty: the stand-in saw nothing

    const QString info = QStringLiteral("/api/rest/v1/auth/info?token=none");
    QTest::addRow("mapped and trusted")
        << true << "*.test=%1"
        << "https://acme.morva.test" + info << int(QNetworkReply::AuthenticationRequiredError) << 401
        << "acme.morva.test";
    // A port written in the URL stays in the Host header, even though the connection goes to the
    // mapped port.
    QTest::addRow("explicit port kept in Host")
        << true << "acme.morva.test=%1"
        << "https://acme.morva.test:8443" + info << int(QNetworkReply::AuthenticationRequiredError) << 401
        << "acme.morva.test:8443";
    QTest::addRow("exact name of the Zelo service")
        << true << "zelo.test=%1"
        << "https://zelo.test/app/login" << int(QNetworkReply::NoError) << 200 << "zelo.test";
    QTest::addRow("CA not trusted") << false << "*.test=%1"
                                    << "https://acme.morva.test" + info
                                    << int(QNetworkReply::SslHandshakeFailedError) << 0 << "";
    QTest::addRow("certificate not for this name")
        << true << "*.test=%1"
        << "https://elsewhere.test/" << int(QNetworkReply::SslHandshakeFailedError) << 0 << "";
    QTest::addRow("name not in the map keeps its own host")
        << true << "zelo.test=%1"
        << "https://127.0.0.1:%1/app/login" << int(QNetworkReply::UnknownContentError) << 421
        << "127.0.0.1:%1";
}

void TestNetworkAccessManager::seams()
{
    QFETCH(bool, trustCa);
    QFETCH(QString, map);
    QFETCH(QString, url);
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QString, loggedHost);

    NetworkAccessManager manager(
        NetworkSeams::read(trustCa ? m_portal->caFile() : QString(), map.arg(m_portal->port())), nullptr);
    const QString port = QString::number(m_portal->port());
    const PortalStandIn::Reply reply = testsupport::waitForReply(
        manager.get(QNetworkRequest(QUrl(url.replace(QStringLiteral("%1"), port)))));
    QCOMPARE(int(reply.error), error);
    QCOMPARE(reply.status, status);
    // A row with an empty loggedHost expects no request at all. Otherwise %1 is replaced with the
    // port, as it was in the URL.
    QCOMPARE(loggedHosts(*m_portal), loggedHost.isEmpty()
                                         ? QStringList()
                                         : QStringList{loggedHost.replace(QStringLiteral("%1"), port)});
}

void TestNetworkAccessManager::seamsAreLoggedOnce()
{
    testsupport::LogCapture log;
    NetworkAccessManager manager(m_portal->seams(), nullptr);
    for (int i = 0; i < 2; ++i)
        testsupport::waitForReply(
            manager.get(QNetworkRequest(QUrl(QStringLiteral("https://zelo.test/app/login")))));
    // Earlier cases of this process may have logged them already: at most once in all.
    QVERIFY(log.count(QtInfoMsg, QStringLiteral("KESTRANE_HOST_MAP")) <= 1);
    QVERIFY(log.count(QtInfoMsg, QStringLiteral("KESTRANE_EXTRA_CA_FILE")) <= 1);
}

void TestNetworkAccessManager::withoutSeamsNothingChanges()
{
    testsupport::LogCapture log;
    NetworkAccessManager manager(NetworkSeams{}, nullptr);
    const PortalStandIn::Reply reply = testsupport::waitForReply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_portal->port())))));
    QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("KESTRANE_")), 0);
}

void TestNetworkAccessManager::unusableSeamsAreLoggedAndLeftOut()
{
    testsupport::LogCapture log;
    // The fixture file holds no certificate, and "bad name" is rejected. Each gives exactly one
    // warning, while the valid entry is kept.
    const NetworkSeams seams = NetworkSeams::read(
        m_portal->fixtureFile(), QStringLiteral("zelo.test=%1,bad name=1").arg(m_portal->port()));
    QVERIFY(seams.extraCaCertificates.isEmpty());
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No certificate in KESTRANE_EXTRA_CA_FILE")), 1);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("KESTRANE_HOST_MAP entry ignored")), 1);

    // The usable entry still works; without a trusted CA the stand-in is refused.
    NetworkAccessManager manager(seams, nullptr);
    const PortalStandIn::Reply reply = testsupport::waitForReply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("https://zelo.test/app/login")))));
    QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
}

void TestNetworkAccessManager::httpClientReachesTheStandIn()
{
    // transport::Http builds its own manager from the environment set in initTestCase.
    transport::Http client;
    QSignalSpy results(&client, &transport::Http::onHttpRequestFinished);
    GetHttpRequest request;
    request.setUrl(QStringLiteral("https://download.morva.test/download/qel_windows_version"));
    request.setRequestId(QStringLiteral("version"));
    client.sendRequest(request);
    QVERIFY(results.wait(WAIT_MS));
    // The finished signal's first argument is JSON text holding the HTTP code and the payload.
    const QJsonObject result = QJsonDocument::fromJson(results.first().first().toByteArray()).object();
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), 200);
    QVERIFY(
        result.value(QStringLiteral("payload")).toString().startsWith(QStringLiteral("6.21.14273.18080")));
    QCOMPARE(loggedHosts(*m_portal), QStringList{QStringLiteral("download.morva.test")});
}

void TestNetworkAccessManager::telemetryReachesTheCollector()
{
    telemetry::NetworkLogSender sender;
    telemetry::audit::AuditLogger& audit = telemetry::audit::AuditLogger::instance();
    sender.registerProvider(&audit);
    // The short forced interval makes the sender post its batch soon after the log call.
    audit.applyOptions(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://audit.morva.test/v1/add")},
                                   {QStringLiteral("enabled"), true},
                                   {QStringLiteral("dbg_force_timer_interval"), 50}});
    audit.log(QJsonObject{{QStringLiteral("n"), 1}});

    QJsonArray received;
    // The collector's received list is polled until it is non-empty or WAIT_MS passes.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(received = m_portal->admin("GET", QStringLiteral("/received?collector=audit")).json().array())
             .isEmpty(),
        WAIT_MS);
    // The first received post must carry a one-element array with the logged object.
    const QJsonArray batch = received.first().toObject().value(QStringLiteral("body")).toArray();
    QCOMPARE(batch.size(), 1);
    QCOMPARE(batch.first().toObject().value(QStringLiteral("n")).toInt(), 1);
}


void TestNetworkAccessManager::requestsLeaveWithoutDelay_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addRow("plain") << false;
    QTest::addRow("TLS") << true;
}

// Every connection the manager opens sends without Nagle's algorithm: a
// request's body, written after its header on a connection kept open, would
// otherwise wait for the server's delayed acknowledgement of the header.
void TestNetworkAccessManager::requestsLeaveWithoutDelay()
{
    QFETCH(bool, tls);
    QTemporaryDir dir;
    testsupport::HttpTestServer server;
    if (tls)
        server.enableTls(testsupport::makeTrustedCertificate(dir.path(), {QStringLiteral("localhost")}, true));
    server.start();
    NetworkAccessManager manager(NetworkSeams{}, nullptr);
    QNetworkRequest request(server.url(QStringLiteral("/api")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // The same manager posts twice, so the second request can use an already open connection,
    // which is the case the comment above describes.
    for (int i = 0; i < 2; ++i) {
        const PortalStandIn::Reply reply = testsupport::waitForReply(manager.post(request, QByteArray(R"({"n":1})")));
        QCOMPARE(reply.status, 200);
    }
    QCOMPARE(server.requests().size(), 2);
    // The server's record for the second request must show connection 1 and the complete body.
    QCOMPARE(server.requests().at(1).connection, 1);
    QCOMPARE(server.requests().at(1).body, QByteArray(R"({"n":1})"));

    // The client's socket, found by the port the server saw it come from.
    const int socket = descriptorOnLocalPort(server.requests().at(1).clientPort);
    QVERIFY(socket >= 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    QCOMPARE(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    // A non-zero TCP_NODELAY means Nagle's algorithm is off on the socket that carried the second
    // request.
    QVERIFY(noDelay != 0);
}

KESTRANE_TEST_MAIN(TestNetworkAccessManager)
#include "tst_networkaccessmanager.moc"
