/*
 * Drives NetworkLogSender and its NetworkQueueWorker against loopback HTTP collectors and checks
 * what reaches the wire. That covers the method, path and headers for each logger, JSON array
 * batches of at most 64 events in logging order, retries of the same batch after failing replies,
 * the queue cap, discarding on a url change, proxy and TLS handling, providers unregistered while
 * events are still queued, and the bounded drain on stop. Most functions build a SenderFixture,
 * which starts a collector and registers all three loggers, and shorten the batching interval
 * through the dbg_force_timer_interval option. The last function drives a worker directly on the
 * test thread by calling its slots in start, register, options, events, stop order.
 */
#include "common/constants/productconstants.h"
#include "common/constants/settingsconstants.h"
#include "common/settings/settingsstore.h"
#include "common/settings/telemetrysettings.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/networklogsender.h"
#include "common/telemetry/networkqueueworker.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/freeport.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

using namespace std::chrono_literals;
using telemetry::audit::AuditLogger;
using telemetry::internal::LogProvider;
using telemetry::rmm::RmmLogger;
using telemetry::sentrel::SentrelLogger;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

namespace {

// A generous upper bound for QTRY waits; the polling ends as soon as the condition holds, so
// passing runs do not pay it.
constexpr int WAIT_MS = 20000;

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// The body is parsed as a JSON array; a body that is not an array gives an empty one.
QJsonArray batchOf(const HttpRequest& request)
{
    return QJsonDocument::fromJson(request.body).array();
}

// Each logged test event carries only its sequence number n, so this list shows order, gaps and
// duplicates across batches.
QList<int> numbersIn(const HttpRequest& request)
{
    QList<int> numbers;
    const QJsonArray batch = batchOf(request);
    for (const QJsonValue& event : batch)
        numbers.append(event.toObject().value(QStringLiteral("n")).toInt());
    return numbers;
}

// A loopback collector and a sender with the three loggers registered, in the
// controller's order. The sender stops before the collector goes.
struct SenderFixture
{
    // The collector listens before any logger is registered; the loggers are registered in the
    // order Sentrel, audit, RMM.
    SenderFixture()
    {
        collector.start();
        for (telemetry::internal::LogProvider* logger :
             std::initializer_list<telemetry::internal::LogProvider*>{
                 &SentrelLogger::instance(), &AuditLogger::instance(), &RmmLogger::instance()})
            sender.registerProvider(logger);
    }
    // Audit options; the batching interval goes to the worker, so every logger ticks fast.
    void configureAudit(const QUrl& url, const QJsonObject& extra = {})
    {
        // extra goes in first, so url, enabled and the 50 ms interval overwrite any of the same
        // keys in it.
        QJsonObject options = extra;
        options.insert(QStringLiteral("url"), url.toString());
        options.insert(QStringLiteral("enabled"), true);
        options.insert(QStringLiteral("dbg_force_timer_interval"), 50);
        AuditLogger::instance().applyOptions(options);
    }
    // Logs an event holding only its number n, which numbersIn reads back.
    void logAudit(int n) { AuditLogger::instance().log(QJsonObject{{QStringLiteral("n"), n}}); }

    testsupport::HttpTestServer collector;
    telemetry::NetworkLogSender sender;
};

} // namespace

class TestNetworkLogSender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sentrelPutWithTokenAndEnvelope();
    void batchesOfAtMost64OldestFirst();
    void rmmPostWithApiKey();
    void methodOption_data();
    void methodOption();
    void failingCollectorGetsTheSameEventsAgain();
    void eventDuringFlightGoesInTheNextBatch();
    void changedUrlDiscardsTheQueue();
    void queueIsCapped();
    void unusableUrlsSendNothing_data();
    void unusableUrlsSendNothing();
    void proxyOptions_data();
    void proxyOptions();
    void untrustedCollectorIsRefused();
    void unregisteredProviderDrainsThenGoes();
    void registeredAgainWhileDrainingStays();
    void stopDeliversWhatIsQueued();
    void stopWithSilentCollectorIsBounded();
    void stopSendsWhatIsQueuedAtOnce_data();
    void stopSendsWhatIsQueuedAtOnce();
};

void TestNetworkLogSender::sentrelPutWithTokenAndEnvelope()
{
    SenderFixture fixture;
    SentrelLogger& logger = SentrelLogger::instance();
    // Source info in the order vendor, product, app, version, user, host; only vendor is checked
    // here.
    logger.setSourceInfo({QStringLiteral("TARVEX"), QStringLiteral("Product"), QStringLiteral("Kestrane"),
                          QStringLiteral("6.21"), QStringLiteral("user"), QStringLiteral("box")});
    logger.applyOptions(
        QJsonObject{{QStringLiteral("url"),
                     fixture.collector.url(QStringLiteral("/eventlogcollector/insert")).toString()},
                    {QStringLiteral("host"), QStringLiteral("ignored")},
                    {QStringLiteral("token"), QStringLiteral("5d0c7e2a91b34f6e8a27c4d9e0f1b3a6")},
                    {QStringLiteral("enabled"), true},
                    {QStringLiteral("dbg_force_timer_interval"), 50}});
    // All three events are logged before the first 50 ms tick, so they leave together in one
    // request.
    for (int i = 0; i < 3; ++i)
        logger.logEvent(QStringLiteral("event %1").arg(i), QStringLiteral("test"));

    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 1, WAIT_MS);
    const HttpRequest request = fixture.collector.requests().first();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.path(), QStringLiteral("/eventlogcollector/insert"));
    // The token option is sent as it is, in the tokenParam header.
    QCOMPARE(request.header("tokenParam"), QByteArray("5d0c7e2a91b34f6e8a27c4d9e0f1b3a6"));
    const QJsonArray batch = batchOf(request);
    QCOMPARE(batch.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject record = batch.at(i).toObject();
        QCOMPARE(record.value(QStringLiteral("vendor")), QJsonValue("TARVEX"));
        QCOMPARE(record.value(QStringLiteral("source")), QJsonValue("Default"));
        const QJsonObject event = record.value(QStringLiteral("keyValue")).toObject();
        QCOMPARE(event.value(QStringLiteral("name")), QJsonValue(QStringLiteral("event %1").arg(i)));
        // Priorities 1 to 3 hold because this is the first function declared, so no other function
        // has logged a Sentrel event yet in this process.
        QCOMPARE(event.value(QStringLiteral("priority")), QJsonValue(i + 1));
    }
}

void TestNetworkLogSender::batchesOfAtMost64OldestFirst()
{
    SenderFixture fixture;
    // Url alone, with no short interval yet, so nothing leaves while the 150 events are being
    // logged.
    AuditLogger::instance().applyOptions(
        QJsonObject{{QStringLiteral("url"), fixture.collector.url(QStringLiteral("/v1/add")).toString()}});
    for (int n = 0; n < 150; ++n)
        fixture.logAudit(n);
    // The short interval arrives after all 150 events, so the first tick sees them all.
    AuditLogger::instance().applyOptions(QJsonObject{{QStringLiteral("dbg_force_timer_interval"), 50}});

    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 3, WAIT_MS);
    const QList<HttpRequest> requests = fixture.collector.requests();
    QList<int> all;
    QList<int> sizes;
    for (const HttpRequest& request : requests) {
        QCOMPARE(request.method, QByteArray("PUT"));
        // The body must be compact JSON, exactly its own re-serialisation.
        QCOMPARE(request.body, QJsonDocument(batchOf(request)).toJson(QJsonDocument::Compact));
        sizes.append(batchOf(request).size());
        all += numbersIn(request);
    }
    // 150 events split into full batches of 64 first: 64 + 64 + 22.
    QCOMPARE(sizes, (QList<int>{64, 64, 22}));
    // The third request arrives on the same connection as the first, so the connection is kept
    // open between batches.
    QCOMPARE(requests[2].connection, requests[0].connection);
    for (int n = 0; n < 150; ++n)
        QCOMPARE(all.at(n), n);
}

void TestNetworkLogSender::rmmPostWithApiKey()
{
    SenderFixture fixture;
    // An empty url keeps audit from sending; the call still sets the fast shared interval, so
    // RMM's event is the only request.
    fixture.configureAudit(QUrl());
    const QString token = RMM_DEFAULT_TOKEN;
    RmmLogger::instance().applyOptions(
        QJsonObject{{QStringLiteral("url"), fixture.collector.url(QStringLiteral("/rd/log")).toString()},
                    {QStringLiteral("method"), QStringLiteral("post")},
                    {QStringLiteral("enabled"), true},
                    {QStringLiteral("token"), token}});
    RmmLogger::instance().log(json(R"({"plugin": "remote", "n": 7})"));

    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 1, WAIT_MS);
    const HttpRequest request = fixture.collector.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QStringLiteral("/rd/log"));
    // The token goes out as the rd-api-key header, with the JSON content type beside it.
    QCOMPARE(request.header("rd-api-key"), token.toLatin1());
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    // Even a single RMM event is sent as a one-element array.
    QCOMPARE(batchOf(request), QJsonArray{json(R"({"plugin": "remote", "n": 7})")});
}

void TestNetworkLogSender::methodOption_data()
{
    QTest::addColumn<QJsonValue>("method");
    QTest::addColumn<QByteArray>("sentWith");
    QTest::addRow("post") << QJsonValue("post") << QByteArray("POST");
    // Only lowercase post selects POST; capitals fall back to PUT, as do put and a missing key.
    QTest::addRow("POST in capitals") << QJsonValue("POST") << QByteArray("PUT");
    QTest::addRow("put") << QJsonValue("put") << QByteArray("PUT");
    QTest::addRow("missing") << QJsonValue(QJsonValue::Undefined) << QByteArray("PUT");
}

void TestNetworkLogSender::methodOption()
{
    QFETCH(QJsonValue, method);
    QFETCH(QByteArray, sentWith);
    SenderFixture fixture;
    QJsonObject extra;
    // An Undefined value stands for no method key at all.
    if (!method.isUndefined())
        extra.insert(QStringLiteral("method"), method);
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")), extra);
    fixture.logAudit(1);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 1, WAIT_MS);
    QCOMPARE(fixture.collector.requests().first().method, sentWith);
}

void TestNetworkLogSender::failingCollectorGetsTheSameEventsAgain()
{
    SenderFixture fixture;
    // The first two replies fail; the third uses the collector's default reply, which ends the
    // retries.
    fixture.collector.queueResponse(HttpResponse::withStatus(500));
    fixture.collector.queueResponse(HttpResponse::withStatus(503));
    testsupport::LogCapture log;
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    for (int n = 0; n < 3; ++n)
        fixture.logAudit(n);

    // The same three-event batch is sent three times: two failures, then a success.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 3, WAIT_MS);
    const QList<HttpRequest> requests = fixture.collector.requests();
    QCOMPARE(numbersIn(requests[0]), (QList<int>{0, 1, 2}));
    QCOMPARE(requests[1].body, requests[0].body);
    QCOMPARE(requests[2].body, requests[0].body);
    // A fragment of the debug line for a failed reply, which names the url and the number of
    // events in the batch.
    const QString failure = QStringLiteral(") reply to ") +
                            fixture.collector.url(QStringLiteral("/v1/add")).toString() +
                            QStringLiteral(" events: 3");
    // At least the two failed replies must be logged.
    QTRY_VERIFY(log.count(QtDebugMsg, failure) >= 2);
    for (const testsupport::LogCapture::Line& line : log.lines()) {
        // Failure lines must come from the sender's own thread, not the test thread.
        if (line.text.contains(failure))
            QCOMPARE(line.thread, QStringLiteral("NetworkLogSender_Thread"));
    }
}

void TestNetworkLogSender::eventDuringFlightGoesInTheNextBatch()
{
    SenderFixture fixture;
    HttpResponse slow;
    // The 300 ms delay keeps the first request in flight long enough to log during it.
    slow.delay = 300ms;
    fixture.collector.queueResponse(slow);
    bool loggedDuringFlight = false;
    QObject::connect(&fixture.collector, &testsupport::HttpTestServer::requestReceived, &fixture.collector,
                     [&](const HttpRequest&) {
                         // Only once, so later requests do not keep logging.
                         if (!loggedDuringFlight) {
                             loggedDuringFlight = true;
                             fixture.logAudit(2);
                         }
                     });
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(0);
    fixture.logAudit(1);

    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 2, WAIT_MS);
    QCOMPARE(numbersIn(fixture.collector.requests()[0]), (QList<int>{0, 1}));
    // Event 2, logged while the first batch was in flight, goes only into the second batch.
    QCOMPARE(numbersIn(fixture.collector.requests()[1]), (QList<int>{2}));
}

void TestNetworkLogSender::changedUrlDiscardsTheQueue()
{
    SenderFixture fixture;
    // A port that was free moments ago, so nothing listens and events 0 and 1 can only wait or
    // fail.
    QUrl nowhere(QStringLiteral("http://127.0.0.1/v1/add"));
    nowhere.setPort(testsupport::freeTcpPort());
    fixture.configureAudit(nowhere);
    fixture.logAudit(0);
    fixture.logAudit(1);
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(2);

    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 1, WAIT_MS);
    // Changing the url discarded 0 and 1; only event 2 reaches the real collector.
    QCOMPARE(numbersIn(fixture.collector.requests().first()), (QList<int>{2}));
}

void TestNetworkLogSender::queueIsCapped()
{
    constexpr int extra = 5;
    // With cap + 5 events logged, the five oldest are dropped: the first delivered n is 5 and the
    // last is cap + 4.
    constexpr int cap = telemetry::internal::NetworkQueueWorker::MAX_QUEUED_EVENTS;
    SenderFixture fixture;
    testsupport::LogCapture log;
    // No url yet: everything stays queued.
    AuditLogger::instance().applyOptions(json(R"({"enabled": true})"));
    for (int n = 0; n < cap + extra; ++n)
        fixture.logAudit(n);
    AuditLogger::instance().applyOptions(
        QJsonObject{{QStringLiteral("url"), fixture.collector.url(QStringLiteral("/v1/add")).toString()},
                    {QStringLiteral("dbg_force_timer_interval"), 1}});

    int delivered = 0;
    // Sums events over all requests so far until the cap is reached; 60 s allows for the many
    // batches of 64.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<HttpRequest> requests = fixture.collector.requests();
            delivered = 0;
            for (const HttpRequest& request : requests)
                delivered += batchOf(request).size();
            return delivered >= cap;
        }(),
        60000);
    // Exactly the cap, not more, is delivered.
    QCOMPARE(delivered, cap);
    QCOMPARE(numbersIn(fixture.collector.requests().first()).first(), extra);
    QCOMPARE(numbersIn(fixture.collector.requests().last()).last(), cap + extra - 1);
    // Dropping is warned about once, not once per dropped event.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("dropping the oldest")), 1);
}

void TestNetworkLogSender::unusableUrlsSendNothing_data()
{
    QTest::addColumn<QString>("url");
    // Three kinds of url that the sender must not use: unparsable, a local file, and empty.
    QTest::addRow("not a url") << QStringLiteral("::not a url::");
    QTest::addRow("file url") << QStringLiteral("file:///tmp/telemetry-must-not-write-here");
    QTest::addRow("empty") << QString();
}

void TestNetworkLogSender::unusableUrlsSendNothing()
{
    QFETCH(QString, url);
    SenderFixture fixture;
    // A second logger with a working endpoint shows that ticks do happen meanwhile.
    RmmLogger::instance().applyOptions(
        QJsonObject{{QStringLiteral("url"), fixture.collector.url(QStringLiteral("/rd/log")).toString()}});
    // The unusable url comes with a 20 ms interval so ticks are frequent while nothing may go to
    // it.
    AuditLogger::instance().applyOptions(QJsonObject{{QStringLiteral("url"), url},
                                                     {QStringLiteral("enabled"), true},
                                                     {QStringLiteral("dbg_force_timer_interval"), 20}});
    fixture.logAudit(0);
    // Each RMM event gets its own request, proving that ticks run while the audit event stays
    // unsent.
    for (int i = 0; i < 3; ++i) {
        RmmLogger::instance().log(QJsonObject{{QStringLiteral("tick"), i}});
        QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), i + 1, WAIT_MS);
    }
    for (const HttpRequest& request : fixture.collector.requests())
        QCOMPARE(request.path(), QStringLiteral("/rd/log"));
    // A file url must not create the file.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/telemetry-must-not-write-here")));
    // A usable url replaces the unusable one; what was queued for the old one is gone.
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(1);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 4, WAIT_MS);
    // Only event 1 arrives; event 0 was queued for the unusable url.
    QCOMPARE(numbersIn(fixture.collector.requests().last()), QList<int>{1});
}

void TestNetworkLogSender::proxyOptions_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("zeroPort");
    QTest::addColumn<bool>("viaProxy");
    // Columns: proxy enabled, port set to 0, and whether the request must arrive through the
    // proxy.
    QTest::addRow("proxy with credentials") << true << false << true;
    // A port of 0 means no proxy is used even when it is enabled.
    QTest::addRow("proxy port 0 is not used") << true << true << false;
    QTest::addRow("proxy disabled") << false << false << false;
}

void TestNetworkLogSender::proxyOptions()
{
    QFETCH(bool, enabled);
    QFETCH(bool, zeroPort);
    QFETCH(bool, viaProxy);
    SenderFixture fixture;
    testsupport::HttpTestServer proxy;
    // The proxy demands these credentials, so the first attempt is challenged and must be retried
    // with them.
    proxy.requireProxyCredentials("telemetry", "pa55");
    proxy.start();
    // The controller takes the proxy from the telemetry settings in the store.
    {
        // The scope destroys the QSettings object, which writes the values out before
        // TelemetrySettings reads them from a fresh store.
        const std::unique_ptr<QSettings> store = common::settings::createUserSettings();
        store->beginGroup(TELEMETRY_SETTINGS_GROUP);
        store->setValue(KEY_PROXY_ENABLED, enabled);
        store->setValue(KEY_PROXY_HOST, QStringLiteral("127.0.0.1"));
        store->setValue(KEY_PROXY_PORT, zeroPort ? 0 : int(proxy.serverPort()));
        store->setValue(KEY_PROXY_USER, QStringLiteral("telemetry"));
        store->setValue(KEY_PROXY_PASSWORD, QStringLiteral("pa55"));
    }
    common::settings::TelemetrySettings settings;
    QVERIFY(settings.read(*common::settings::createUserSettings()));
    // Passes the proxy block to the sender as global options, built from the settings just read.
    Q_EMIT fixture.sender.sendGlobalOptions(QJsonObject{
        {QStringLiteral("proxy"), QJsonObject{{QStringLiteral("enabled"), settings.proxyEnabled},
                                              {QStringLiteral("host"), settings.proxyHost},
                                              {QStringLiteral("port"), int(settings.proxyPort)},
                                              {QStringLiteral("user"), settings.proxyUser},
                                              {QStringLiteral("password"), settings.proxyPassword}}}});
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(42);

    // Which server must end up with the request for this row.
    testsupport::HttpTestServer& receiver = viaProxy ? proxy : fixture.collector;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<HttpRequest> requests = receiver.requests();
            // The last request must carry a batch and, through the proxy, the proxy-authorization
            // header, since the unauthenticated attempt is refused first.
            return !requests.isEmpty() && !batchOf(requests.last()).isEmpty() &&
                   (!viaProxy || !requests.last().header("proxy-authorization").isEmpty());
        }(),
        WAIT_MS);
    const HttpRequest delivered = receiver.requests().last();
    QCOMPARE(numbersIn(delivered), QList<int>{42});
    if (viaProxy) {
        // Through a proxy the request target is the collector's full url, not just its path.
        QCOMPARE(delivered.target, fixture.collector.url(QStringLiteral("/v1/add")).toEncoded());
        QVERIFY(proxy.proxyChallenges() >= 1);
        // Through the proxy the collector itself receives nothing.
        QVERIFY(fixture.collector.requests().isEmpty());
    } else {
        // Without the proxy, it must see nothing at all.
        QVERIFY(proxy.requests().isEmpty());
    }
}

void TestNetworkLogSender::untrustedCollectorIsRefused()
{
    QTemporaryDir dir;
    SenderFixture fixture;
    testsupport::HttpTestServer tlsCollector;
    // A self-signed certificate written into the temporary directory; the dir is declared first so
    // it outlives the server.
    tlsCollector.enableTls(testsupport::makeSelfSignedCertificate(dir.path()));
    tlsCollector.start();
    testsupport::LogCapture log;
    fixture.configureAudit(tlsCollector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(0);

    // Refused and tried again at later ticks; the collector never sees a request.
    // Each refusal logs the handshake error first and the failed reply, with its
    // events, once the reply finishes.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QtDebugMsg, QStringLiteral("SSL error in reply to ")) >= 2 &&
                                 log.count(QtDebugMsg, QStringLiteral(" events: 1")) >= 2,
                             WAIT_MS);
    QVERIFY(tlsCollector.requests().isEmpty());
    // Moving to a plain collector discards the refused event.
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
}

void TestNetworkLogSender::unregisteredProviderDrainsThenGoes()
{
    SenderFixture fixture;
    // The first reply fails, so event 0 must be retried after the provider is gone.
    fixture.collector.queueResponse(HttpResponse::withStatus(500));
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(0);
    // Unregisters while event 0 is still queued.
    fixture.sender.unregisterProvider(&AuditLogger::instance());
    // Logged after unregistering, so it must never be delivered.
    fixture.logAudit(1);

    // The queued event still leaves, after a failure, and nothing logged later does.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 2, WAIT_MS);
    QCOMPARE(numbersIn(fixture.collector.requests()[1]), QList<int>{0});
    // Registered anew and given its options again, the logger's new events are delivered.
    fixture.sender.registerProvider(&AuditLogger::instance());
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(2);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 3, WAIT_MS);
    QCOMPARE(numbersIn(fixture.collector.requests()[2]), QList<int>{2});
}

void TestNetworkLogSender::registeredAgainWhileDrainingStays()
{
    SenderFixture fixture;
    fixture.collector.queueResponse(HttpResponse::withStatus(500));
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(0);
    fixture.sender.unregisterProvider(&AuditLogger::instance());
    // The collector runs on this thread, so event 0 is certainly still queued here.
    fixture.sender.registerProvider(&AuditLogger::instance());

    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 2, WAIT_MS);
    QCOMPARE(numbersIn(fixture.collector.requests()[1]), QList<int>{0});
    // Drained, but registered again: what it logs now is still delivered.
    fixture.logAudit(1);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 3, WAIT_MS);
    QCOMPARE(numbersIn(fixture.collector.requests()[2]), QList<int>{1});
}

void TestNetworkLogSender::stopDeliversWhatIsQueued()
{
    SenderFixture fixture;
    AuditLogger::instance().applyOptions(
        QJsonObject{{QStringLiteral("url"), fixture.collector.url(QStringLiteral("/v1/add")).toString()},
                    {QStringLiteral("enabled"), true},
                    {QStringLiteral("dbg_force_timer_interval"), 3600000}});
    for (int n = 0; n < 70; ++n)
        fixture.logAudit(n);
    // stop returns only after the queue is delivered: 70 events as 64 + 6.
    fixture.sender.stop();
    QList<int> all;
    for (const HttpRequest& request : fixture.collector.requests())
        all += numbersIn(request);
    QCOMPARE(all.size(), 70);
    // A second stop after the first is expected to return normally.
    fixture.sender.stop();
}

void TestNetworkLogSender::stopWithSilentCollectorIsBounded()
{
    SenderFixture fixture;
    HttpResponse silent;
    silent.silent = true;
    // The collector accepts each request but never replies.
    fixture.collector.setHandler([silent](const HttpRequest&) { return silent; });
    fixture.configureAudit(fixture.collector.url(QStringLiteral("/v1/add")));
    fixture.logAudit(0);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.collector.requests().size(), 1, WAIT_MS);

    QElapsedTimer elapsed;
    elapsed.start();
    fixture.sender.stop();
    // stop waits at least 2.5 s for the silent reply, yet returns well within 30 s.
    QVERIFY2(elapsed.elapsed() >= 2500, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));
}

void TestNetworkLogSender::stopSendsWhatIsQueuedAtOnce_data()
{
    QTest::addColumn<QList<int>>("eventsPerProvider");
    QTest::addColumn<int>("failingReplies");
    QTest::addColumn<int>("expectedRequests");
    // An hour between retries: the drain ends only if the queues leave at once.
    QTest::addRow("one event") << QList<int>{1} << 0 << 1;
    // 70 events need two batches, 64 + 6.
    QTest::addRow("more than a batch") << QList<int>{70} << 0 << 2;
    // Each provider's queue leaves as its own request, so 3 and 5 events give two.
    QTest::addRow("two providers") << QList<int>{3, 5} << 0 << 2;
    // A failed batch waits for the retry timer, here a short one.
    QTest::addRow("first batch fails") << QList<int>{1} << 1 << 2;
}

void TestNetworkLogSender::stopSendsWhatIsQueuedAtOnce()
{
    QFETCH(QList<int>, eventsPerProvider);
    QFETCH(int, failingReplies);
    QFETCH(int, expectedRequests);
    testsupport::HttpTestServer collector;
    collector.start();
    for (int i = 0; i < failingReplies; ++i)
        collector.queueResponse(HttpResponse::withStatus(503));
    // The worker on the test thread; its batch ticks an hour apart, so only the stop sends.
    telemetry::internal::NetworkQueueWorker worker(failingReplies > 0 ? 20ms : 3600000ms);
    // Started by hand because the worker runs on the test thread.
    worker.onStart();
    int total = 0;
    for (int provider = 0; provider < eventsPerProvider.size(); ++provider) {
        // Plain numbers 1, 2, … serve as ids; the worker uses them only as keys here.
        const LogProvider::_id id = LogProvider::_id(provider + 1);
        worker.onRegisteredProvider(id);
        worker.onSendOptions(id,
                             {{QStringLiteral("url"), collector.url(QStringLiteral("/v1/add")).toString()},
                              {QStringLiteral("dbg_force_timer_interval"), 3600000}});
        for (int n = 0; n < eventsPerProvider[provider]; ++n)
            worker.onSendEvent(id, QJsonObject{{QStringLiteral("n"), total++}});
    }
    // The spy is attached before onStopped so the finalized signal cannot be missed.
    QSignalSpy finalized(&worker, &telemetry::internal::NetworkQueueWorker::finalized);
    worker.onStopped();
    // Waiting runs the event loop, which lets the requests and replies happen.
    QVERIFY(finalized.wait(WAIT_MS));
    QCOMPARE(collector.requests().size(), expectedRequests);
    QList<int> delivered;
    // Failed requests are skipped, and the rest are sorted because provider batches may arrive in
    // either order.
    for (const HttpRequest& request : collector.requests().mid(failingReplies))
        delivered += numbersIn(request);
    std::sort(delivered.begin(), delivered.end());
    QCOMPARE(delivered.size(), total);
    // The count must equal the number logged and the largest n must be total - 1.
    QCOMPARE(delivered.last(), total - 1);
}

KESTRANE_TEST_MAIN(TestNetworkLogSender)
#include "tst_networklogsender.moc"
