/*
 * Runs the update check end to end. An UpdaterThread drives a CUpdater that fetches the version
 * file from a TLS HttpTestServer, reached through KESTRANE_HOST_MAP, which maps the download host
 * of an ONPREMISE environment to the server's port. Its report goes to an AssistantWindow whose
 * console is a recording QML document that keeps each call in a calls property. The server, its
 * certificate directory and the settings store are members shared by all cases, and init() resets
 * the handler to 404 so each case sets its own answers.
 */
#include "assistant/assistantwindow.h"
#include "assistant/updater/cupdater.h"
#include "assistant/updater/updaterthread.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/httptestserver.h"
#include "tests/support/testmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

namespace {

const QString DOMAIN_NAME = QStringLiteral("morva.test");
const QString DOWNLOAD_HOST = QStringLiteral("download.") + DOMAIN_NAME;
// Installer link expected as the third argument of every onNewVersion call.
const QString INSTALLER = QStringLiteral("https://download.morva.test/download/TarvexRemoteControl_onpremise.exe");
const QString VERSION_PATH = QStringLiteral("/download/qel_windows_version");

// Checks only on request: the timed checks would come after an hour.
UpdaterThread::Timing onRequest()
{
    UpdaterThread::Timing timing;
    timing.firstCheck = 1h;
    timing.laterChecks = 1h;
    return timing;
}

QVariantList calls(const AssistantWindow& window)
{
    // Each entry of calls is a list that starts with the called method's name and is followed by
    // its arguments.
    return window.engine()->rootObjects().first()->property("calls").toList();
}

QVariantList newVersionCalls(const AssistantWindow& window)
{
    QVariantList found;
    for (const QVariant& call : calls(window))
        if (call.toList().value(0).toString() == QLatin1String("onNewVersion"))
            found.append(call);
    return found;
}

} // namespace

class TestUpdateCheck final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void consoleHearsOfTheCheck_data();
    void consoleHearsOfTheCheck();
    void timedChecks();
    void quitDuringDownload_data();
    void quitDuringDownload();
    void settingsOfADownloadedInstaller();

private:
    // Declared before m_server, so the certificate directory outlives the server that uses its
    // files.
    QTemporaryDir m_dir;
    HttpTestServer m_server;
    EncryptedSettings m_settings;
};

void TestUpdateCheck::initTestCase()
{
    // The software scene graph backend lets the QML windows render without a GPU.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Registers the id type under the name LogProvider::_id, so the spies on sendEvent can hold
    // its arguments.
    qRegisterMetaType<telemetry::internal::LogProvider::_id>("LogProvider::_id");
    common::settings::GlobalSettings::applyEnvironment(
        {QStringLiteral("TEST"), QStringLiteral("ONPREMISE"), DOMAIN_NAME, QStringLiteral("zelo.test")});
    QCOMPARE(common::settings::GlobalSettings::downloadBaseUrl(), QStringLiteral("https://") + DOWNLOAD_HOST);

    // The certificate names the download host, so TLS checks pass for the name the updater
    // connects to.
    m_server.enableTls(testsupport::makeTrustedCertificate(m_dir.path(), {DOWNLOAD_HOST}, false));
    m_server.start();
    // Read once, by the first network manager of the process.
    qputenv("KESTRANE_HOST_MAP", QStringLiteral("%1=%2").arg(DOWNLOAD_HOST).arg(m_server.serverPort()).toUtf8());
}

void TestUpdateCheck::init()
{
    // timedChecks replaces the handler, so every case starts again from a default 404 answer.
    m_server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(404); });
}

void TestUpdateCheck::consoleHearsOfTheCheck_data()
{
    QTest::addColumn<QList<HttpResponse>>("answers");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("warningError"); // -1: no warning

    auto file = [](const QByteArray& body) { return HttpResponse::withStatus(200, body); };
    QTest::addRow("newer build") << QList<HttpResponse>{file("6.21.14300.0\r\nfixes\r\n")} << "6.21.14300.0" << 1
                                 << -1;
    QTest::addRow("newer minor") << QList<HttpResponse>{file("6.22.100.0\n")} << "6.22.100.0" << 2 << -1;
    QTest::addRow("newer protocol") << QList<HttpResponse>{file("6.21.14273.18080\n\n1\n")} << "6.21.14273.18080"
                                    << 3 << -1;
    QTest::addRow("the same") << QList<HttpResponse>{file("6.21.14273.18080")} << "6.21.14273.18080" << 0 << -1;
    HttpResponse moved = HttpResponse::withStatus(302);
    moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/mirror/qel_windows_version")));
    QTest::addRow("through a redirect") << QList<HttpResponse>{moved, file("7.0.0.0")} << "7.0.0.0" << 2 << -1;
    QTest::addRow("missing file") << QList<HttpResponse>{HttpResponse::withStatus(404)} << "0.0.0.0" << 0
                                  << int(QNetworkReply::ContentNotFoundError);
    QTest::addRow("empty file") << QList<HttpResponse>{file("")} << "0.0.0.0" << 0 << 0;
    // 100 KiB of padding after the version goes past the downloader's size cap, giving
    // OperationCanceledError.
    QTest::addRow("oversized file") << QList<HttpResponse>{file("9.0.0.0\n" + QByteArray(100 * 1024, ' '))}
                                    << "0.0.0.0" << 0 << int(QNetworkReply::OperationCanceledError);
}

void TestUpdateCheck::consoleHearsOfTheCheck()
{
    QFETCH(QList<HttpResponse>, answers);
    QFETCH(QString, remote);
    QFETCH(int, level);
    QFETCH(int, warningError);
    for (const HttpResponse& answer : answers)
        m_server.queueResponse(answer);
    // The server lives for the whole run and keeps requests from earlier cases, so only those made
    // after this point are checked.
    const int before = m_server.requests().size();

    QSignalSpy events(&telemetry::sentrel::SentrelLogger::instance(),
                      &telemetry::internal::LogProvider::sendEvent);
    AssistantWindow window(&m_settings, true);
    // The recording console stores each call it receives instead of showing it.
    window.setConsoleUrl(QUrl::fromLocalFile(QStringLiteral(TEST_DOCUMENTS "/recording.qml")));
    QVERIFY(window.start());
    UpdaterThread thread(onRequest());
    connect(thread.updater(), &CUpdater::sigVersionInfo, &window, &AssistantWindow::onNewVersion);
    thread.start();
    // notify() asks for a check now rather than after the hour-long first wait.
    thread.notify();

    QTRY_COMPARE(newVersionCalls(window).size(), 1);
    QCOMPARE(newVersionCalls(window).first().toList(),
             (QVariantList{QStringLiteral("onNewVersion"), QStringLiteral("6.21.14273.18080"), remote, INSTALLER,
                           level}));

    const QList<HttpRequest> requests = m_server.requests().mid(before);
    // One request per queued answer, so the redirect row makes two.
    QCOMPARE(requests.size(), answers.size());
    QCOMPARE(requests.first().path(), VERSION_PATH);
    for (const HttpRequest& request : requests)
        QCOMPARE(request.header("host"), DOWNLOAD_HOST.toUtf8());

    QList<QJsonObject> warnings;
    for (const QList<QVariant>& arguments : qAsConst(events)) {
        const QJsonObject keyValue = arguments.at(1).toJsonObject().value(QLatin1String("keyValue")).toObject();
        if (keyValue.value(QLatin1String("name")).toString() == QLatin1String("update info unavailable"))
            warnings.append(keyValue);
    }
    if (warningError < 0) {
        QVERIFY(warnings.isEmpty());
    } else {
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().value(QLatin1String("category")).toString(), QStringLiteral("updater"));
        // networkError is sent as the decimal string of the code.
        QCOMPARE(warnings.first().value(QLatin1String("networkError")).toString(), QString::number(warningError));
    }
}

void TestUpdateCheck::timedChecks()
{
    // Every request, requested or timed, is answered with 6.22.0.0.
    m_server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(200, "6.22.0.0"); });
    UpdaterThread::Timing timing;
    timing.firstCheck = 1500ms;
    timing.laterChecks = 1h;
    UpdaterThread thread(timing);
    QSignalSpy reports(thread.updater(), &CUpdater::sigVersionInfo);
    QElapsedTimer clock;
    clock.start();
    thread.start();

    // A request before the first timed check is answered at once ...
    thread.notify();
    QVERIFY(reports.wait(5000));
    // The requested check must come back well before the 1500 ms timed one.
    QVERIFY2(clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));
    // ... and the first timed check then counts from that wake-up.
    QVERIFY(reports.wait(10000));
    // The timed wait restarted at the notify, so the second report comes at least 1500 ms after
    // the start.
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(reports.size(), 2);
    // Argument 3 is the level, 2 for 6.22 against the local version.
    QCOMPARE(reports.last().at(3).toInt(), 2);
}

void TestUpdateCheck::quitDuringDownload_data()
{
    QTest::addColumn<HttpResponse>("answer");

    HttpResponse stalled;
    stalled.silent = true;
    QTest::addRow("server stays silent") << stalled;
    HttpResponse trickle;
    for (int i = 0; i < 600; ++i)
        trickle.chunks.append(" ");
    trickle.chunkDelay = 100ms;
    QTest::addRow("server trickles") << trickle;
}

void TestUpdateCheck::quitDuringDownload()
{
    QFETCH(HttpResponse, answer);
    m_server.queueResponse(answer);
    QSignalSpy received(&m_server, &HttpTestServer::requestReceived);
    auto thread = std::make_unique<UpdaterThread>(onRequest());
    thread->start();
    thread->notify();
    // Waits until the request reaches the server, then 300 ms more so that the download is under
    // way.
    QVERIFY(received.wait(5000));
    QTest::qWait(300);

    QElapsedTimer clock;
    clock.start();
    // Destroying the thread mid-download must take under 3 s, both for a silent server and for a
    // 600-chunk trickle that would last about 60 s.
    thread.reset();
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestUpdateCheck::settingsOfADownloadedInstaller()
{
    QTemporaryDir dir;
    CUpdater updater;
    m_settings.setValue(QStringLiteral("installator/downloaded_version"), QStringLiteral("6.30.1.2"));
    m_settings.setValue(QStringLiteral("installator/downloaded_cheksum"), QStringLiteral("ab12"));
    m_settings.setValue(QStringLiteral("installator/downloaded_protocol"), QStringLiteral("2"));
    // The three installator keys are read into downloadedVersion(): the version, the checksum into
    // text, and the protocol as a number.
    updater.loadSettings(&m_settings);
    QCOMPARE(updater.downloadedVersion().toString(), QStringLiteral("6.30.1.2"));
    QCOMPARE(updater.downloadedVersion().text, QStringLiteral("ab12"));
    QCOMPARE(updater.downloadedVersion().protocol, 2);

    // A null store leaves the record as it was.
    updater.loadSettings(nullptr);
    QCOMPARE(updater.downloadedVersion().protocol, 2);
}

// Builds the test program's main with QApplication as the application class.
KESTRANE_TEST_MAIN_WITH(QApplication, TestUpdateCheck)
#include "tst_updatecheck.moc"
