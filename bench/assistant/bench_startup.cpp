// Start-up time of Kestrane, from process start until the console window's
// first frame is on screen, beside a minimal Qt Quick program showing the same
// document in the same run. Both programs end at that frame (the document
// quits), so each figure includes the way out as well. Kestrane runs in a
// private home with logging and telemetry off, on the offscreen platform with
// the software renderer; the ratio is printed at the end.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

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

BENCHMARK(BM_QuickProgram)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Kestrane)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_milliseconds[run.run_name.function_name] =
                    run.real_accumulated_time * 1000.0 / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio() const
    {
        const auto kestrane = m_milliseconds.find("BM_Kestrane");
        const auto quick = m_milliseconds.find("BM_QuickProgram");
        if (kestrane == m_milliseconds.end() || quick == m_milliseconds.end() || quick->second <= 0)
            return;
        std::printf(
            "Kestrane start to first frame: %.1f ms; minimal Qt Quick program: %.1f ms; ratio %.2fx\n",
            kestrane->second, quick->second, kestrane->second / quick->second);
    }

private:
    std::map<std::string, double> m_milliseconds;
};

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
