/*
 * Starts the Kestrane program as child processes through KestraneRun and checks it from outside:
 * by what its shared log says, by what it leaves in the user and encrypted settings, and by which
 * HTTP requests reach local test servers. init empties the logs and user settings and turns
 * telemetry off before every case, so each case counts only its own runs. initTestCase starts one
 * TLS audit collector for the whole class. reachAuditCollector points a run at that collector
 * through environment variables. Most cases get a listening instance from startFirst and end it
 * with terminate, so that the exit's drain and records are part of what they check.
 */
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/settings/settingsstore.h"
#include "tests/assistant/kestranerun.h"
#include "tests/support/freeport.h"
#include "tests/support/httptestserver.h"
#include "tests/support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using testsupport::KestraneRun;
using namespace std::chrono_literals;

namespace {

// Upper bound used alike for a start, a second start's hand-over, a console line appearing and a
// quit.
constexpr int kStartTimeoutMs = 30000;

// Key under which storedLogin and quitDeliversExitRecord write a login before starting;
// EncryptedSettings::authData() then reads it back.
const QString AUTH_DATA = QStringLiteral("AuthData");

// Counts occurrences anywhere in the log, not whole lines. A pattern ending in a newline matches
// only at a line's end, so "PROTOCOL_VERSION: 0\n" does not count a line reading
// "PROTOCOL_VERSION: 01".
int countLines(const QString& log, const QString& text)
{
    return log.count(text);
}

} // namespace

// Each private slot is a Qt Test case, and the cases run in declaration order; a slot ending in
// _data supplies the rows for the slot of the same name without it.
class TestKestrane final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startsListensAndReports();
    void secondStart_data();
    void secondStart();
    void simultaneousStarts();
    void storedLogin_data();
    void storedLogin();
    void consoleThatFailsToLoad();
    void quitDeliversExitRecord_data();
    void quitDeliversExitRecord();
    void portTakenIsShownInTheConsole();
    void updateCheck_data();
    void updateCheck();

private:
    // A first instance that has finished starting.
    std::unique_ptr<KestraneRun> startFirst();
    // Sends the run's audit events to the test's collector: its quit then ends
    // once they are taken, not after retrying an unreachable host until the
    // end of its drain time.
    void reachAuditCollector(KestraneRun& run) const;

    // Holds the collector's certificate files for the whole class; its ca.crt is the file
    // reachAuditCollector gives each run, so the directory must outlive every run.
    QTemporaryDir m_certificates;
    // One server for all cases, so its requests pile up across them; quitDeliversExitRecord
    // therefore reads only the requests after its own start.
    std::unique_ptr<testsupport::HttpTestServer> m_auditCollector;
};

void TestKestrane::initTestCase()
{
    m_auditCollector = std::make_unique<testsupport::HttpTestServer>();
    // The certificate names the host of the audit log URL, so a run that maps that host to this
    // server accepts it under that name.
    m_auditCollector->enableTls(testsupport::makeTrustedCertificate(
        m_certificates.path(), {QUrl(common::settings::GlobalSettings::auditLogUrl()).host()}, false));
    m_auditCollector->start();
}

void TestKestrane::reachAuditCollector(KestraneRun& run) const
{
    run.setEnvironment(QStringLiteral("KESTRANE_EXTRA_CA_FILE"), m_certificates.filePath(QStringLiteral("ca.crt")));
    // The value is one host=port pair: the audit log URL's host, then the collector's local port,
    // so the run's audit posts land on this server.
    run.setEnvironment(QStringLiteral("KESTRANE_HOST_MAP"),
                       QStringLiteral("%1=%2")
                           .arg(QUrl(common::settings::GlobalSettings::auditLogUrl()).host())
                           .arg(m_auditCollector->serverPort()));
}

void TestKestrane::init()
{
    // With the log emptied, counts such as "one Command line" cover only the runs of the current
    // case.
    KestraneRun::clearLogs();
    const auto settings = common::settings::createUserSettings();
    // Drops whatever an earlier case stored, such as the activating mark or a telemetry host.
    settings->clear();
    // No telemetry unless a case collects it: an unreachable collector holds up every exit.
    settings->setValue(QStringLiteral("telemetry/Sentrel/Enabled"), false);
    // Synced before any run starts, since the child process reads these settings from storage and
    // not from this object.
    settings->sync();
    KestraneRun::enableLogging();
}

void TestKestrane::cleanup()
{
    // Only a failed case prints the program's log, which keeps the output of passing runs short.
    if (QTest::currentTestFailed())
        qInfo().noquote() << KestraneRun::log();
}

std::unique_ptr<KestraneRun> TestKestrane::startFirst()
{
    // A free port for the viewers' IPC server, because a port held by another program makes the
    // start report a refusal (see portTakenIsShownInTheConsole).
    auto first = std::make_unique<KestraneRun>(testsupport::freeTcpPort());
    reachAuditCollector(*first);
    first->start();
    // Waits for either listening or exit, so a program that dies early fails at once rather than
    // after 30 s; the second isListening check tells the two apart and turns an exit into nullptr.
    if (!QTest::qWaitFor(
            [&] { return first->isListening() || first->process().state() == QProcess::NotRunning; },
            kStartTimeoutMs) ||
        !first->isListening())
        return nullptr;
    return first;
}

void TestKestrane::startsListensAndReports()
{
    // A plain HTTP server for telemetry, separate from the audit collector; its URL becomes the
    // telemetry host below.
    testsupport::HttpTestServer collector;
    collector.start();
    {
        const auto settings = common::settings::createUserSettings();
        settings->setValue(QStringLiteral("telemetry/Sentrel/Enabled"), true);
        settings->setValue(QStringLiteral("telemetry/Sentrel/Host"),
                           collector.url().toString(QUrl::StripTrailingSlash));
    }

    const auto first = startFirst();
    QVERIFY(first);
    const QString log = KestraneRun::log();
    // The expected text is the program path directly followed by a newline, so it matches only a
    // start with no arguments, and it must appear exactly once.
    QCOMPARE(countLines(log, QStringLiteral("] Command line: ") + KestraneRun::program() + QLatin1Char('\n')),
             1);
    QCOMPARE(countLines(log, QStringLiteral("] PRODUCT_VERSION: 6.21.14273.18080\n")), 1);
    QCOMPARE(countLines(log, QStringLiteral("] PROTOCOL_VERSION: 0\n")), 1);
    QCOMPARE(countLines(log, QStringLiteral("Remoting IPC server is listening on port ") +
                                 QString::number(first->ipcPort())),
             1);

    // The event goes out at the latest when the program drains its telemetry on the way out.
    QVERIFY(first->terminate());
    QStringList names;
    for (const testsupport::HttpRequest& request : collector.requests()) {
        QCOMPARE(request.path(), QStringLiteral("/eventlogcollector/insert"));
        // Each body is a JSON array of envelopes, and the event itself sits under keyValue.
        for (const QJsonValue& envelope : QJsonDocument::fromJson(request.body).array()) {
            const QJsonObject event = envelope.toObject().value(QLatin1String("keyValue")).toObject();
            names.append(event.value(QLatin1String("name")).toString());
            QCOMPARE(event.value(QLatin1String("instance_id")).toString().size(), 32);
        }
    }
    // Comparing whole lists checks count and order together: one start event, then one finish
    // event, and nothing sent twice.
    QCOMPARE(names, (QStringList{QStringLiteral("Kestrane started"), QStringLiteral("Kestrane finished")}));

    // A first run marks itself for the first login to report.
    const auto settings = common::settings::createUserSettings();
    QCOMPARE(settings->value(QStringLiteral("activating")).toInt(), 1);
}

void TestKestrane::secondStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedLine");
    // The query holds a token, which the loop in secondStart checks never reaches the log.
    const QString link = QStringLiteral("qel://device@host.example.test?token=abc&version=1.0");
    QTest::addRow("no argument") << QStringList() << QStringLiteral("Another start asks to show the console");
    QTest::addRow("link")
        << QStringList{link}
        << QStringLiteral("Takeover link kept until the console is ready, length %1").arg(link.size());
    // Only the first argument counts as the link, so the logged length stays that of link despite
    // the extra arguments.
    QTest::addRow("link and more")
        << QStringList{link, QStringLiteral("qel://other"), QStringLiteral("x")}
        << QStringLiteral("Takeover link kept until the console is ready, length %1").arg(link.size());
    // The expected length is QString::size(), counted in UTF-16 units; each of these accented and
    // CJK characters is one unit.
    const QString unicode = QStringLiteral("fenn://d\u00e9vice@h\u00f4st?token=\u4e2d");
    QTest::addRow("non-ASCII link")
        << QStringList{unicode}
        << QStringLiteral("Takeover link kept until the console is ready, length %1").arg(unicode.size());
}

void TestKestrane::secondStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedLine);
    const auto first = startFirst();
    QVERIFY(first);

    // A different port from the first instance, so the second's quiet exit comes from finding the
    // running instance and not from a taken port.
    KestraneRun second(testsupport::freeTcpPort());
    second.start(arguments);
    // The second start must end on its own, normally and with code 0, after handing over its
    // arguments.
    QVERIFY(second.process().waitForFinished(kStartTimeoutMs));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY(!second.isListening());
    // The hand-over took no time-out: the running instance took the words at once.
    const QString log = KestraneRun::log();
    // Both starts are logged. Neither message about confirming the hand-over appears.
    QCOMPARE(countLines(log, QStringLiteral("] Command line: ")), 2);
    QCOMPARE(countLines(log, QStringLiteral("accepted the message")), 0);
    QCOMPARE(countLines(log, QStringLiteral("did not confirm the message in time")), 0);

    // The first instance may log the hand-over after the second has already exited, so this line
    // is polled for up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(countLines(KestraneRun::log(), expectedLine), 1, 10000);
    // A link's query carries the session's credentials: neither start logs it.
    for (const QString& argument : qAsConst(arguments)) {
        const int query = argument.indexOf(QLatin1Char('?'));
        if (query >= 0)
            QVERIFY2(!KestraneRun::log().contains(argument.mid(query + 1)), qPrintable(argument));
    }
    // The hand-over must leave the first instance running.
    QVERIFY(first->process().state() == QProcess::Running);
    QVERIFY(first->terminate());
}

void TestKestrane::simultaneousStarts()
{
    // Whichever wins the lock stays; the other's word reaches it even while the
    // winner is still starting up.
    const quint16 port = testsupport::freeTcpPort();
    // Both runs share one port, so only one of them can listen on it.
    KestraneRun a(port);
    KestraneRun b(port);
    reachAuditCollector(a);
    reachAuditCollector(b);
    a.start();
    b.start();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return a.process().state() == QProcess::NotRunning || b.process().state() == QProcess::NotRunning;
        },
        kStartTimeoutMs));
    // If both runs have ended by now, a counts as the one that ended, and the listening check on b
    // below fails.
    KestraneRun& ended = a.process().state() == QProcess::NotRunning ? a : b;
    KestraneRun& staying = &ended == &a ? b : a;
    // The loser exits with code 0, like a second start in secondStart.
    QCOMPARE(ended.process().exitCode(), 0);
    // The loser's request reaches the winner exactly once, even when it was sent while the winner
    // was still starting.
    QTRY_COMPARE_WITH_TIMEOUT(
        countLines(KestraneRun::log(), QStringLiteral("Another start asks to show the console")), 1,
        kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(staying.isListening(), kStartTimeoutMs);
    QVERIFY(staying.terminate());
}

void TestKestrane::storedLogin_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("kept");
    // Only a login with isLoggedIn and autoLoginEnabled both true is expected to survive a start;
    // every other row, including the truncated JSON, is expected to be emptied.
    QTest::addRow("auto-login, logged in")
        << QByteArray(R"({"isLoggedIn":true,"autoLoginEnabled":true})") << true;
    QTest::addRow("logged in only") << QByteArray(R"({"isLoggedIn":true,"autoLoginEnabled":false})") << false;
    QTest::addRow("auto-login only") << QByteArray(R"({"isLoggedIn":false,"autoLoginEnabled":true})")
                                     << false;
    QTest::addRow("logout value") << QByteArray("{}") << false;
    QTest::addRow("not JSON") << QByteArray("{\"isLoggedIn\":tr") << false;
}

void TestKestrane::storedLogin()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, kept);
    // Written before the program starts, so it reads this value at start-up.
    EncryptedSettings(nullptr).setValue(AUTH_DATA, stored);

    const auto first = startFirst();
    QVERIFY(first);
    // A login that was dropped reads back as an empty QByteArray.
    const QByteArray expected = kept ? stored : QByteArray();
    QCOMPARE(EncryptedSettings(nullptr).authData(), expected);
    QVERIFY(first->terminate());
    // Checked again after the quit, so the login must stay as it was both while the program runs
    // and after it exits.
    QCOMPARE(EncryptedSettings(nullptr).authData(), expected);
    // A login was stored before: not a first run.
    QVERIFY(!common::settings::createUserSettings()->contains(QStringLiteral("activating")));
}

// Another program holds the viewers' port: the technician reads why no
// takeover can work, in the console and in the log, as the program starts.
void TestKestrane::portTakenIsShownInTheConsole()
{
    // Bound to a free local port chosen by the system; the program is then given this same port as
    // its viewers' port.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    QTemporaryDir folder;
    QFile console(folder.filePath(QStringLiteral("console.qml")));
    QVERIFY(console.open(QIODevice::WriteOnly));
    // A minimal console whose NotificationServiceObj logs every showMessageError call, so the
    // message shown to the technician can be read from the log.
    console.write(R"(import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    Item {
        objectName: "NotificationServiceObj"

        function showMessageError(text) {
            console.log("console call: showMessageError " + text)
        }
    }
}
)");
    console.close();

    // The held port becomes the run's IPC port, so the program's listen on it cannot succeed.
    KestraneRun run(holder.serverPort());
    reachAuditCollector(run);
    run.setEnvironment(QStringLiteral("KESTRANE_CONSOLE_URL"), QUrl::fromLocalFile(console.fileName()).toString());
    run.start();
    const QString text = QStringLiteral("Takeover is not possible: another program uses the local port %1")
                             .arg(holder.serverPort());
    // The message must appear exactly once through the console and exactly once as the program's
    // own log line with its "] " prefix.
    QTRY_COMPARE_WITH_TIMEOUT(countLines(KestraneRun::log(), QStringLiteral("console call: showMessageError ") + text),
                              1, kStartTimeoutMs);
    QCOMPARE(countLines(KestraneRun::log(), QStringLiteral("] ") + text), 1);
    QVERIFY(run.terminate());
}

void TestKestrane::consoleThatFailsToLoad()
{
    KestraneRun run(testsupport::freeTcpPort());
    // A console URL that cannot load: the program must end by itself with exit code 1 and one
    // failure line, without any terminate.
    run.setEnvironment(QStringLiteral("KESTRANE_CONSOLE_URL"),
                       QStringLiteral("file:///nonexistent/main.qml"));
    run.start();
    QVERIFY(run.process().waitForFinished(kStartTimeoutMs));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 1);
    QCOMPARE(countLines(KestraneRun::log(), QStringLiteral("initialization of application failed!")), 1);
}

void TestKestrane::quitDeliversExitRecord_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("authStatus");
    QTest::addRow("nobody signed in") << QByteArray() << QStringLiteral("User Logged Out");
    QTest::addRow("kept login") << QByteArray(R"({"isLoggedIn":true,"autoLoginEnabled":true})")
                                << QStringLiteral("User Logged In");
}

void TestKestrane::quitDeliversExitRecord()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, authStatus);
    // A row with an empty value writes nothing, which leaves the login cleared by init.
    if (!stored.isEmpty())
        EncryptedSettings(nullptr).setValue(AUTH_DATA, stored);
    // The shared collector holds requests from earlier cases, so only those after this point are
    // counted.
    const int before = m_auditCollector->requests().size();
    const auto first = startFirst();
    QVERIFY(first);

    // The quit ends, with the exit record taken by the reachable collector.
    QVERIFY(first->terminate());
    QList<QJsonObject> exits;
    for (const testsupport::HttpRequest& request : m_auditCollector->requests().mid(before)) {
        for (const QJsonValue& event : QJsonDocument::fromJson(request.body).array()) {
            // Only events with actionType 10000 count as exit records, and exactly one of them
            // must arrive.
            if (event.toObject().value(QLatin1String("actionType")).toInt() == 10000)
                exits.append(event.toObject());
        }
    }
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().value(QLatin1String("oldValue")).toObject().value(QLatin1String("userAuthStatus")),
             QJsonValue(authStatus));
    // oldValue carries the row's sign-in state, while newValue must be "User Exit" in both rows.
    QCOMPARE(exits.first().value(QLatin1String("newValue")).toObject().value(QLatin1String("userAuthStatus")),
             QJsonValue(QStringLiteral("User Exit")));
}

void TestKestrane::updateCheck_data()
{
    QTest::addColumn<testsupport::HttpResponse>("answer");
    QTest::addColumn<QString>("consoleLine"); // empty: the check must still be running at quit

    QTest::addRow("newer minor version")
        << testsupport::HttpResponse::withStatus(200, "6.22.0.0\nnext\n")
        << "Console told of a version: 6.21.14273.18080 6.22.0.0 %1/download/TarvexRemoteControl.exe 2";
    QTest::addRow("no version file")
        << testsupport::HttpResponse::withStatus(404)
        << "Console told of a version: 6.21.14273.18080 0.0.0.0 %1/download/TarvexRemoteControl.exe 0";
    // Six hundred one-space chunks, 100 ms apart, would take about 60 s to arrive, far longer than
    // the 500 ms wait before the quit.
    testsupport::HttpResponse trickle;
    for (int i = 0; i < 600; ++i)
        trickle.chunks.append(" ");
    trickle.chunkDelay = 100ms;
    QTest::addRow("quit while the server trickles") << trickle << QString();
}

void TestKestrane::updateCheck()
{
    QFETCH(testsupport::HttpResponse, answer);
    QFETCH(QString, consoleLine);
    const QString base = common::settings::GlobalSettings::downloadBaseUrl();
    const QString host = QUrl(base).host();
    // The audit collector's host is served too, as in reachAuditCollector.
    const QString auditHost = QUrl(common::settings::GlobalSettings::auditLogUrl()).host();
    QTemporaryDir certificates;
    testsupport::HttpTestServer server;
    // One server and one certificate serve both the download host and the audit host.
    server.enableTls(testsupport::makeTrustedCertificate(certificates.path(), {host, auditHost}, false));
    server.start();
    // Only /download/ paths get the row's answer; audit posts and any other path get a plain 200.
    server.setHandler([&](const testsupport::HttpRequest& request) {
        return request.path().startsWith(QLatin1String("/download/")) ? answer
                                                                        : testsupport::HttpResponse::withStatus(200);
    });
    QSignalSpy received(&server, &testsupport::HttpTestServer::requestReceived);

    KestraneRun run(testsupport::freeTcpPort());
    run.setEnvironment(QStringLiteral("KESTRANE_FIRST_UPDATE_CHECK_MS"), QStringLiteral("0"));
    run.setEnvironment(QStringLiteral("KESTRANE_EXTRA_CA_FILE"), certificates.filePath(QStringLiteral("ca.crt")));
    run.setEnvironment(QStringLiteral("KESTRANE_HOST_MAP"),
                       QStringLiteral("%1=%3,%2=%3").arg(host, auditHost).arg(server.serverPort()));
    run.setEnvironment(QStringLiteral("KESTRANE_CONSOLE_URL"),
                       QUrl::fromLocalFile(QStringLiteral(TEST_DOCUMENTS "/recording.qml")).toString());
    run.start();
    // The first request the server sees must be the version file, not an audit post.
    QVERIFY(received.wait(kStartTimeoutMs));
    QCOMPARE(received.first().first().value<testsupport::HttpRequest>().path(),
             QStringLiteral("/download/qel_windows_version"));

    // Rows with a console line end as soon as that line appears; the trickling row goes on to quit
    // in the middle of the download.
    if (!consoleLine.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(KestraneRun::log().contains(consoleLine.arg(base)), 15000);
        QVERIFY(run.terminate());
        return;
    }
    // Gives the download time to begin before the quit.
    QTest::qWait(500);
    // The check is cancelled, not waited for: the answer would trickle for a minute.
    QVERIFY(run.terminate());
    const QString log = KestraneRun::log();
    // One finish line and no "still running" line mean the updater thread stopped during the quit
    // rather than being left behind.
    QCOMPARE(countLines(log, QStringLiteral("Updater thread finished")), 1);
    QCOMPARE(countLines(log, QStringLiteral("Updater thread still running")), 0);
}

KESTRANE_TEST_MAIN(TestKestrane)
#include "tst_kestrane.moc"
