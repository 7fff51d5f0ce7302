// Start-up time of Kestrane, from process start until the console window's
// first frame is on screen, beside a minimal Qt Quick program showing the same
// document in the same run. Both programs end at that frame (the document
// quits), so each figure includes the way out as well. Kestrane runs in a
// private home with logging and telemetry off, on the offscreen platform with
// the software renderer; the ratio of the medians is printed at the end.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include "bench/support/ratioreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QProcessEnvironment g_environment;

void runUntilExit(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(g_environment);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError(
                qPrintable(QStringLiteral("%1 failed: %2").arg(program, process.errorString())));
            return;
        }
    }
}

QString document()
{
    return QUrl::fromLocalFile(QStringLiteral(FIRST_FRAME_DOCUMENT)).toString();
}

void BM_QuickProgram(benchmark::State& state)
{
    runUntilExit(state, QStringLiteral(QUICK_PROGRAM), {document()});
}

void BM_Kestrane(benchmark::State& state)
{
    runUntilExit(state, QStringLiteral(KESTRANE_PROGRAM), {});
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

BENCHMARK(BM_QuickProgram)->Apply(configure);
BENCHMARK(BM_Kestrane)->Apply(configure);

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
    {
        QSettings settings(home.filePath(QStringLiteral("XDG_CONFIG_HOME/TARVEX/Kestrane.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("telemetry/Sentrel/Enabled"), false);
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_environment.insert(QStringLiteral("KESTRANE_IPC_PORT"), QString::number(probe.serverPort()));
    probe.close();
    g_environment.insert(QStringLiteral("KESTRANE_CONSOLE_URL"), document());
    g_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    g_environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double kestrane = reporter.time("BM_Kestrane");
    const double quick = reporter.time("BM_QuickProgram");
    if (kestrane > 0 && quick > 0)
        std::printf("\nStart to first frame (medians): Kestrane %.1f ms, minimal Qt Quick program %.1f ms, "
                    "ratio %.2fx\n",
                    kestrane, quick, kestrane / quick);
    return 0;
}
