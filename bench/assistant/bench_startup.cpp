// Start-up and quit of Kestrane, beside a minimal Qt Quick program showing the
// same document in the same run. Start-up runs from process start until the
// console window's first frame is on screen (the document reports it on
// standard output), quit from that frame, at which the document quits, until
// the process has ended. Kestrane runs in a private home with logging off, on
// the offscreen platform with the software renderer, and sends its telemetry
// to collectors in this process, as it would to reachable ones: its quit
// delivers the exit records. The ratio of the start-up medians and the quit's
// median are printed at the end.

#include "common/settings/globalsettings.h"
#include "tests/support/httptestserver.h"

#include "bench/support/ratioreporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QProcessEnvironment g_environment;

struct Run
{
    bool ok = false;
    double startSeconds = 0;
    double quitSeconds = 0;
};

// One run of a program, its collectors answering meanwhile on this thread.
Run runOnce(const QString& program, const QStringList& arguments)
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(g_environment);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 frameAt = -1;
    qint64 endAt = -1;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (frameAt < 0 && process.readAllStandardOutput().contains("first frame"))
            frameAt = clock.nsecsElapsed();
    });
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, [&] {
        endAt = clock.nsecsElapsed();
        loop.quit();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    process.start(program, arguments);
    loop.exec();
    if (endAt < 0 || frameAt < 0 || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s %s\n", qPrintable(program), qPrintable(process.errorString()),
                     process.readAllStandardError().constData());
        return run;
    }
    run.ok = true;
    run.startSeconds = double(frameAt) / 1e9;
    run.quitSeconds = double(endAt - frameAt) / 1e9;
    return run;
}

QString document()
{
    return QUrl::fromLocalFile(QStringLiteral(FIRST_FRAME_DOCUMENT)).toString();
}

// part: the start-up (true) or the quit (false) of each run.
void measure(benchmark::State& state, const QString& program, const QStringList& arguments, bool part)
{
    for (auto _ : state) {
        const Run run = runOnce(program, arguments);
        if (!run.ok) {
            state.SkipWithError("the program did not show its first frame and end");
            return;
        }
        state.SetIterationTime(part ? run.startSeconds : run.quitSeconds);
    }
}

void BM_QuickProgramStart(benchmark::State& state)
{
    measure(state, QStringLiteral(QUICK_PROGRAM), {document()}, true);
}

void BM_KestraneStart(benchmark::State& state)
{
    measure(state, QStringLiteral(KESTRANE_PROGRAM), {}, true);
}

void BM_QuickProgramQuit(benchmark::State& state)
{
    measure(state, QStringLiteral(QUICK_PROGRAM), {document()}, false);
}

void BM_KestraneQuit(benchmark::State& state)
{
    measure(state, QStringLiteral(KESTRANE_PROGRAM), {}, false);
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseManualTime();
}

BENCHMARK(BM_QuickProgramStart)->Apply(configure);
BENCHMARK(BM_KestraneStart)->Apply(configure);
BENCHMARK(BM_QuickProgramQuit)->Apply(configure);
BENCHMARK(BM_KestraneQuit)->Apply(configure);

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    g_environment = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        g_environment.insert(QString::fromLatin1(folder), path);
    }

    // The audit collector under the audit endpoint's name, trusted through the
    // extra CA; the Sentrel collector on plain HTTP.
    const QString auditHost = QUrl(common::settings::GlobalSettings::auditLogUrl()).host();
    testsupport::HttpTestServer auditCollector;
    auditCollector.enableTls(testsupport::makeTrustedCertificate(home.path(), {auditHost}, false));
    auditCollector.start();
    testsupport::HttpTestServer sentrelCollector;
    sentrelCollector.start();
    g_environment.insert(QStringLiteral("KESTRANE_EXTRA_CA_FILE"), home.filePath(QStringLiteral("ca.crt")));
    g_environment.insert(QStringLiteral("KESTRANE_HOST_MAP"),
                         QStringLiteral("%1=%2").arg(auditHost).arg(auditCollector.serverPort()));
    {
        QSettings settings(home.filePath(QStringLiteral("XDG_CONFIG_HOME/TARVEX/Kestrane.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("telemetry/Sentrel/Enabled"), true);
        settings.setValue(QStringLiteral("telemetry/Sentrel/Host"),
                          sentrelCollector.url().toString(QUrl::StripTrailingSlash));
    }

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_environment.insert(QStringLiteral("KESTRANE_IPC_PORT"), QString::number(probe.serverPort()));
    probe.close();
    g_environment.insert(QStringLiteral("KESTRANE_CONSOLE_URL"), document());
    g_environment.insert(QStringLiteral("QML2_IMPORT_PATH"), QStringLiteral(FRAME_MARK_IMPORTS));
    g_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    g_environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMedians beside the minimal Qt Quick program (lower is better):\n");
    reporter.printRatio("Start to first frame", "BM_KestraneStart", "BM_QuickProgramStart", 1.7);
    const double quit = reporter.time("BM_KestraneQuit");
    if (quit >= 0)
        std::printf("  %-48s %8.2f ms (minimal program %.2f ms; target <= 100 ms) %s\n",
                    "Quit from the first frame, collectors reachable", quit,
                    reporter.time("BM_QuickProgramQuit"), quit <= 100 ? "ok" : "MISSED");
    // Each quit delivered its exit records; none is left waiting.
    std::printf("  exit records received: audit %d, Sentrel %d\n", int(auditCollector.requests().size()),
                int(sentrelCollector.requests().size()));
    return 0;
}
