/*
 * Runs HttpDownloader against a local HttpTestServer, whose answers are either queued or computed
 * per request by a handler. Each case checks the success flag, the QNetworkReply error code
 * written through download()'s out pointer, and the bytes left in data(). fetch() gathers these
 * three into an Outcome, so each case asserts on a single value. Cases cover status codes, chunked
 * bodies, redirect forms and the hop limit, a redirect to a file URL, the inactivity time-out, a
 * size cap, an observer that stops the transfer, a cancel from another thread, and a refused port.
 */
#include "assistant/updater/httpdownloader.h"
#include "tests/support/freeport.h"
#include "tests/support/httptestserver.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace std::chrono_literals;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

namespace {

// Status defaults to 302; the Location value is sent exactly as given, whether absolute,
// root-relative or path-relative.
HttpResponse redirectTo(const QByteArray& location, int status = 302)
{
    HttpResponse response = HttpResponse::withStatus(status);
    response.headers.append(qMakePair(QByteArray("Location"), location));
    return response;
}

struct Outcome
{
    bool ok = false;
    // Starts at -1, so a value download() never wrote stays visible; successful rows expect 0.
    int error = -1;
    QByteArray data;
};

Outcome fetch(HttpDownloader& downloader, const QString& url, DownloadProgressObserver* observer = nullptr)
{
    Outcome outcome;
    // The error code lands in outcome.error through the pointer; the last argument 0 is passed
    // through unchanged.
    outcome.ok = downloader.download(url, observer, &outcome.error, 0);
    // data() is read even after a failure, so an error body such as the 404 text stays available.
    outcome.data = downloader.data();
    return outcome;
}

class StopAfter final : public DownloadProgressObserver
{
public:
    explicit StopAfter(qint64 bytes) : m_bytes(bytes) {}
    // Returning false stops the download once m_bytes have arrived, e.g. with 50 a report of done
    // = 50 returns false.
    bool onProgress(qint64 done, qint64, bool) override { return done < m_bytes; }

private:
    qint64 m_bytes;
};

} // namespace

class TestHttpDownloader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void redirects_data();
    void redirects();
    void redirectOutOfTheWeb();
    void inactivity_data();
    void inactivity();
    void sizeLimit_data();
    void sizeLimit();
    void observerStops();
    void cancelFromAnotherThread();
    void refusedConnection();
};

using Script = std::function<HttpResponse(const HttpRequest&)>;

void TestHttpDownloader::answers_data()
{
    QTest::addColumn<HttpResponse>("response");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("data");

    // A 200 answer gives ok with error 0 and the body exactly as sent.
    QTest::addRow("body") << HttpResponse::withStatus(200, "6.22.0.0\n") << true << 0 << QByteArray("6.22.0.0\n");
    QTest::addRow("empty body") << HttpResponse::withStatus(200) << true << 0 << QByteArray();
    HttpResponse chunked;
    chunked.chunks = {"6.2", "2.0", ".0"};
    // The chunks are joined into one body: 6.2 + 2.0 + .0 gives 6.22.0.0.
    QTest::addRow("chunked") << chunked << true << 0 << QByteArray("6.22.0.0");
    // Error statuses map to QNetworkReply codes: 404 to ContentNotFoundError and 500 to
    // InternalServerError.
    QTest::addRow("not found") << HttpResponse::withStatus(404, "missing") << false
                               << int(QNetworkReply::ContentNotFoundError) << QByteArray("missing");
    QTest::addRow("server error") << HttpResponse::withStatus(500) << false
                                  << int(QNetworkReply::InternalServerError) << QByteArray();
    // A 302 without Location is not followed and counts as a successful empty answer.
    QTest::addRow("redirect without Location is an answer")
        << HttpResponse::withStatus(302) << true << 0 << QByteArray();
}

void TestHttpDownloader::answers()
{
    QFETCH(HttpResponse, response);
    HttpTestServer server;
    server.start();
    server.queueResponse(response);
    HttpDownloader downloader;
    const Outcome outcome = fetch(downloader, server.url(QStringLiteral("/file")).toString());
    QFETCH(bool, ok);
    QCOMPARE(outcome.ok, ok);
    QFETCH(int, error);
    QCOMPARE(outcome.error, error);
    QFETCH(QByteArray, data);
    // Data is compared only on success, so the data column of failing rows goes unchecked.
    if (outcome.ok)
        QCOMPARE(outcome.data, data);
}

void TestHttpDownloader::redirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("form"); // how the Location names the next hop
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("requests");

    // requests counts every request the server sees, one per hop plus the final answer, so 1 hop
    // gives 2 and 11 hops give 12.
    QTest::addRow("one, absolute") << 1 << "absolute" << true << 0 << 2;
    QTest::addRow("one, root-relative") << 1 << "root" << true << 0 << 2;
    QTest::addRow("one, path-relative") << 1 << "path" << true << 0 << 2;
    QTest::addRow("eleven") << 11 << "root" << true << 0 << 12;
    // Twelve hops would need 13 requests, but the download fails after 12, so at most 11 redirects
    // are followed.
    QTest::addRow("twelve") << 12 << "root" << false << int(QNetworkReply::TooManyRedirectsError) << 12;
    // A chain without end stops at the same 12 requests.
    QTest::addRow("without end") << 1000 << "absolute" << false << int(QNetworkReply::TooManyRedirectsError)
                                 << 12;
}

void TestHttpDownloader::redirects()
{
    QFETCH(int, hops);
    QFETCH(QString, form);
    HttpTestServer server;
    server.start();
    server.setHandler([&](const HttpRequest& request) {
        // Hop n is at /dir/hop<n>; the last one answers.
        const int n = request.path().section(QLatin1String("hop"), 1).toInt();
        if (n >= hops)
            return HttpResponse::withStatus(200, "arrived");
        const QByteArray next = "hop" + QByteArray::number(n + 1);
        // Absolute Location with 301, root-relative with 307, and a bare name with the default
        // 302, which must resolve against /dir/.
        if (form == QLatin1String("absolute"))
            return redirectTo(server.url(QStringLiteral("/dir/") + QString::fromLatin1(next)).toEncoded(), 301);
        if (form == QLatin1String("root"))
            return redirectTo("/dir/" + next, 307);
        return redirectTo(next);
    });
    HttpDownloader downloader;
    const Outcome outcome = fetch(downloader, server.url(QStringLiteral("/dir/hop0")).toString());
    QFETCH(bool, ok);
    QCOMPARE(outcome.ok, ok);
    QFETCH(int, error);
    QCOMPARE(outcome.error, error);
    QFETCH(int, requests);
    // Every path staying under /dir/hop shows that all three Location forms were resolved against
    // the current URL.
    QCOMPARE(server.requests().size(), requests);
    for (const HttpRequest& request : server.requests())
        QVERIFY2(request.path().startsWith(QLatin1String("/dir/hop")), qPrintable(request.path()));
    if (outcome.ok)
        QCOMPARE(outcome.data, QByteArray("arrived"));
}

void TestHttpDownloader::redirectOutOfTheWeb()
{
    QTemporaryDir dir;
    QFile local(dir.filePath(QStringLiteral("secret")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("local file");
    local.close();
    HttpTestServer server;
    server.start();
    // Redirects to a file: URL of a real file; the download must fail with ProtocolUnknownError
    // and return none of that file's bytes.
    server.queueResponse(redirectTo(QUrl::fromLocalFile(local.fileName()).toEncoded()));
    HttpDownloader downloader;
    const Outcome outcome = fetch(downloader, server.url().toString());
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, int(QNetworkReply::ProtocolUnknownError));
    QVERIFY(outcome.data.isEmpty());
}

void TestHttpDownloader::inactivity_data()
{
    QTest::addColumn<HttpResponse>("response");
    QTest::addColumn<bool>("ok");

    HttpResponse silent;
    silent.silent = true;
    // The rows are built around the 600 ms wait set in inactivity: a silent server never answers
    // at all.
    QTest::addRow("no answer") << silent << false;
    HttpResponse late;
    // 1500 ms of silence before any byte is longer than the 600 ms wait.
    late.delay = 1500ms;
    late.body = "late";
    QTest::addRow("answer after the time-out") << late << false;
    HttpResponse stalled;
    stalled.chunks = {"6.", "22", ".0.0"};
    // The first chunk comes in time, but 1500 ms gaps follow it.
    stalled.chunkDelay = 1500ms;
    QTest::addRow("stalls between chunks") << stalled << false;
    // Each piece of data restarts the wait: a slow download that keeps coming is not cut.
    HttpResponse trickle;
    // Twelve digits, 0 to 9 then 0 and 1, give the body 012345678901; each 150 ms gap is well
    // under 600 ms.
    for (int i = 0; i < 12; ++i)
        trickle.chunks.append(QByteArray::number(i % 10));
    trickle.chunkDelay = 150ms;
    QTest::addRow("trickle within the time-out") << trickle << true;
}

void TestHttpDownloader::inactivity()
{
    QFETCH(HttpResponse, response);
    QFETCH(bool, ok);
    HttpTestServer server;
    server.start();
    server.queueResponse(response);
    // 600 ms is the wait all rows of inactivity_data are built around.
    HttpDownloader downloader(600ms);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = fetch(downloader, server.url().toString());
    QCOMPARE(outcome.ok, ok);
    if (ok) {
        QCOMPARE(outcome.data, QByteArray("012345678901"));
        // Eleven gaps of 150 ms lie between twelve chunks, so the body cannot arrive in under
        // 1'650 ms = 12 * 150 - 150.
        QVERIFY(clock.elapsed() >= 12 * 150 - 150);
    } else {
        QCOMPARE(outcome.error, int(QNetworkReply::OperationCanceledError));
        // The time-out must fire no earlier than about 600 ms (550 allows for timer slack) and
        // before the 1500 ms answers, or it would have waited for them.
        QVERIFY2(clock.elapsed() >= 550 && clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestHttpDownloader::sizeLimit_data()
{
    QTest::addColumn<HttpResponse>("response");
    QTest::addColumn<bool>("ok");

    // 1000 bytes pass and 1001 fail, so a body exactly at the limit is allowed.
    QTest::addRow("at the limit") << HttpResponse::withStatus(200, QByteArray(1000, 'x')) << true;
    QTest::addRow("one byte over") << HttpResponse::withStatus(200, QByteArray(1001, 'x')) << false;
    HttpResponse endless;
    for (int i = 0; i < 50; ++i)
        endless.chunks.append(QByteArray(100, 'y'));
    // 50 chunks of 100 bytes, 5000 in all, are stopped once the total passes 1000.
    QTest::addRow("chunks past the limit") << endless << false;
}

void TestHttpDownloader::sizeLimit()
{
    QFETCH(HttpResponse, response);
    QFETCH(bool, ok);
    HttpTestServer server;
    server.start();
    server.queueResponse(response);
    HttpDownloader downloader;
    downloader.setMaxSize(1000);
    const Outcome outcome = fetch(downloader, server.url().toString());
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.error, ok ? 0 : int(QNetworkReply::OperationCanceledError));
    // Even after a failure, no more than 1000 bytes are kept in data().
    QVERIFY(outcome.data.size() <= 1000);
}

void TestHttpDownloader::observerStops()
{
    HttpTestServer server;
    server.start();
    HttpResponse response;
    for (int i = 0; i < 20; ++i)
        response.chunks.append(QByteArray(10, 'z'));
    // 20 ms between chunks lets the observer see progress before all 200 bytes are in.
    response.chunkDelay = 20ms;
    server.queueResponse(response);
    HttpDownloader downloader;
    StopAfter observer(50);
    const Outcome outcome = fetch(downloader, server.url().toString(), &observer);
    // A download the observer stopped is incomplete, never a success.
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, int(QNetworkReply::OperationCanceledError));
}

void TestHttpDownloader::cancelFromAnotherThread()
{
    HttpTestServer server;
    server.start();
    HttpResponse trickle;
    for (int i = 0; i < 200; ++i)
        trickle.chunks.append("x");
    // 200 one-byte chunks 100 ms apart would take about 20 s, so finishing in under 3 s shows that
    // the cancel at about 300 ms ended the wait.
    trickle.chunkDelay = 100ms;
    server.queueResponse(trickle);

    HttpDownloader downloader;
    QThread* canceller = QThread::create([&downloader] {
        QThread::msleep(300);
        downloader.cancel();
    });
    canceller->start();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = fetch(downloader, server.url().toString());
    // The canceller thread is joined before it is deleted; the test owns the thread that
    // QThread::create returned.
    QVERIFY(canceller->wait(5000));
    delete canceller;
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, int(QNetworkReply::OperationCanceledError));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

    // Later downloads are refused without a request.
    const int requests = server.requests().size();
    // The cancel stays in effect, so this fetch fails and the server's request count is unchanged.
    QVERIFY(!fetch(downloader, server.url().toString()).ok);
    QCOMPARE(server.requests().size(), requests);
}

void TestHttpDownloader::refusedConnection()
{
    HttpDownloader downloader;
    // A port from freeTcpPort with no listener gives ConnectionRefusedError.
    const quint16 port = testsupport::freeTcpPort();
    const Outcome outcome = fetch(downloader, QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, int(QNetworkReply::ConnectionRefusedError));
}

KESTRANE_TEST_MAIN(TestHttpDownloader)
#include "tst_httpdownloader.moc"
