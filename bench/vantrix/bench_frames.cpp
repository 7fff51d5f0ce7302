// Pictures per second and megapixels per second that reach a view's OnFrame
// through the remoting library, from the device simulator on loopback changing
// every pixel of every picture, at 1920x1080 and 3840x2160. Beside each, in the
// same run, a plain memcpy of frames of the same size; the ratios are printed
// at the end.

#include "remoting/embeddedclient.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using namespace remoting::embedded;

namespace {

// The device's JID: written into the simulator's config, and, with a resource appended, used as
// the peer to connect to.
const QString kJid = QStringLiteral("0123456789abcdef0123456789abcdef.acme@morva.test");

// Counts delivered frames and notes the end of the session. Both sit behind one mutex, and the
// condition variable wakes whoever waits in waitBeyond or waitEnded.
class CountingView final : public ExternalView
{
public:
    void OnConnected() override {}
    void OnDisconnected(RErrorCode) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    void OnRouteChanged(RRouteType) override {}
    // The view deletes each frame at once and only counts its arrival, so no pixel work enters the
    // measurement.
    void OnFrame(DesktopFrame* frame) override
    {
        delete frame;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_frames;
        m_changed.notify_all();
    }
    void OnCursorShape(CursorShape* shape) override { delete shape; }
    void OnClipboardEvent(const ClipboardEventParams&) override {}
    void OnDesktopSize(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void OnAudioPlayerReset(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void OnSelectScreen(bool, std::int32_t) override {}

    // Waits for the frame after `seen`; false when the session ended.
    bool waitBeyond(long long seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait also wakes when the session ends, so a dropped connection cannot block it
        // forever. The return value then tells which of the two cases happened.
        m_changed.wait(lock, [&] { return m_frames > seen || m_ended; });
        return m_frames > seen;
    }
    long long frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    void waitEnded()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long long m_frames = 0;
    bool m_ended = false;
};

// Writes a config with one device and one screen of the requested size and starts the simulator on
// it. It reads the port from the simulator's first output line, sets it in the environment,
// connects, and counts one iteration per new frame seen.
void deliveredFrames(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("devices.json")));
    config.open(QIODevice::WriteOnly);
    config.write(QJsonDocument(QJsonObject{
                                   {"devices", QJsonArray{QJsonObject{
                                                   {"remoting_jid", kJid},
                                                   {"loxi_token", "t"},
                                                   {"screens", QJsonArray{QJsonObject{{"width", width},
                                                                                      {"height", height}}}}}}}})
                     .toJson());
    config.close();
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(KESTRANE_VANTRIX_SIM),
              {QStringLiteral("--config"), config.fileName(), QStringLiteral("--fps"), QStringLiteral("0"),
               QStringLiteral("--full-change")});
    // Reads until a whole line has arrived, giving up when no output comes within 30 s. All the
    // work is in the condition.
    while (!sim.canReadLine() && sim.waitForReadyRead(30000)) {
    }
    // The port is the second space-separated word of that line. value(1) gives an empty array when
    // there is none, which is taken as a failed start. For example, a line "x 40123" gives
    // "40123".
    const QByteArray port = sim.readLine().trimmed().split(' ').value(1);
    if (port.isEmpty()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    qputenv("VANTRIX_ENDPOINT", "127.0.0.1:" + port);

    CountingView view;
    ConnectionParams params;
    params.server_host = "xmpp.morva.test";
    params.port = 443;
    params.password = "wplonk47";
    params.peer_jid = (kJid + QStringLiteral("/loxi-remoting")).toStdString();
    params.token = "t";
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    client->Connect(params, {}, &view);
    // The first frame is awaited before timing starts, so setting up the connection is counted in
    // no iteration.
    if (!view.waitBeyond(0)) {
        state.SkipWithError("no frames");
        delete client;
        return;
    }
    // Frames that arrived before the loop are excluded. Each iteration waits for a frame beyond
    // this count, then jumps to the latest count, so several frames arriving during one wait make
    // a single iteration.
    long long seen = view.frames();
    for (auto _ : state) {
        if (!view.waitBeyond(seen)) {
            state.SkipWithError("the session ended");
            break;
        }
        seen = view.frames();
    }
    // The client is disconnected and OnDisconnected awaited before the client is deleted, so no
    // handler is still running against the local view.
    client->Disconnect();
    view.waitEnded();
    delete client;
    sim.terminate();
    sim.waitForFinished();

    const double megapixels = double(width) * height / 1e6;
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by the
    // elapsed time. So 1 per iteration gives frames per second, and the megapixels per frame give
    // megapixels per second. At 1920x1080 a frame is 2.0736 MPix, so 60 frames/s reads as about
    // 124.4 MPix/s.
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MPix/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}

// Copies a buffer the size of one frame, at 4 bytes per pixel, in each iteration. This gives the
// copy rate that delivery is compared with.
void memcpyFrames(benchmark::State& state)
{
    // 1920x1080x4 = 8294400 bytes; 3840x2160x4 = 33177600 bytes.
    const std::size_t size = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 4;
    std::vector<std::uint8_t> source(size, 0x5a);
    std::vector<std::uint8_t> target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        // Together with DoNotOptimize, this keeps the compiler from dropping the copy as a write
        // that nothing reads.
        benchmark::ClobberMemory();
    }
    const double megapixels = double(state.range(0)) * double(state.range(1)) / 1e6;
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MPix/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Uses real time, because delivery waits on another process rather than using this thread's CPU.
// Each size runs for at least 3 s, so many frames enter the average.
BENCHMARK(deliveredFrames)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyFrames)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime()->Unit(benchmark::kMillisecond);

// Console output as usual; frames per second kept for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    // Keeps each run's fps counter under its benchmark name with the min_time part removed, so the
    // names of both benchmarks take the form printRatios looks up.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto fps = run.counters.find("fps");
            if (fps == run.counters.end())
                continue;
            std::string name = run.benchmark_name();
            const std::size_t option = name.find("/min_time:");
            // Erases from "/min_time:" up to the next slash. For example,
            // "deliveredFrames/1920/1080/min_time:3.000/real_time" becomes
            // "deliveredFrames/1920/1080/real_time".
            if (option != std::string::npos)
                name.erase(option, name.find('/', option + 1) - option);
            m_fps[name] = fps->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        // A size is skipped when either figure is missing, as when a benchmark was filtered out.
        for (const char* size : {"1920/1080", "3840/2160"}) {
            const auto delivered = m_fps.find(std::string("deliveredFrames/") + size + "/real_time");
            const auto copied = m_fps.find(std::string("memcpyFrames/") + size + "/real_time");
            if (delivered == m_fps.end() || copied == m_fps.end())
                continue;
            // Only the 1920x1080 line carries the 60 frames/s target. For example, 60 frames/s
            // delivered against 600 frames/s copied prints a ratio of 0.100.
            std::printf("%s: %.1f frames/s delivered, %.1f frames/s memcpy, ratio %.3f%s\n", size,
                        delivered->second, copied->second, delivered->second / copied->second,
                        std::string(size) == "1920/1080" ? (delivered->second >= 60 ? " (target 60 frames/s: ok)"
                                                                                     : " (target 60 frames/s: MISSED)")
                                                         : "");
        }
    }

private:
    std::map<std::string, double> m_fps;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // This runs after RunSpecifiedBenchmarks, because the fps figures exist only once the runs
    // have been reported.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
