// Frames per second the remote view shows at 1920x1080, end to end from the
// device simulator (as fast as the viewer takes them; every pixel changing,
// or a band of a tenth of the picture as a typical desktop changes), in the
// scaled fit (into 1280x720) and the original fit, beside the rate at which
// the remoting library alone delivers the same frames to a view that only
// counts them, in the same run, three runs each in turns. Printed as ratios
// of the medians of the time per frame.

#include "bench/support/ratioreporter.h"
#include "loxi-viewer/rspviewwidget.h"
#include "remoting/embeddedclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <vector>

using namespace remoting::embedded;

namespace {

const QString DEVICE = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString JID = DEVICE + QStringLiteral(".acme@morva.test");
constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// The simulator with one full-HD device of which `percent` of the picture
// changes each frame.
class Simulator final
{
public:
    explicit Simulator(int percent)
    {
        QFile config(m_dir.filePath(QStringLiteral("devices.json")));
        config.open(QIODevice::WriteOnly);
        config.write(
            QJsonDocument(
                QJsonObject{{"devices", QJsonArray{QJsonObject{
                                            {"remoting_jid", JID},
                                            {"loxi_token", "t"},
                                            {"screens", QJsonArray{QJsonObject{{"width", WIDTH},
                                                                               {"height", HEIGHT}}}}}}}})
                .toJson());
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KESTRANE_VANTRIX_SIM),
                        {QStringLiteral("--config"), config.fileName(), QStringLiteral("--fps"),
                         QStringLiteral("0"), QStringLiteral("--change"), QString::number(percent)});
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
        }
        const QByteArray port = m_process.readLine().trimmed().split(' ').value(1);
        if (!port.isEmpty())
            qputenv("VANTRIX_ENDPOINT", "127.0.0.1:" + port);
        m_ok = !port.isEmpty();
    }
    ~Simulator()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }
    Q_DISABLE_COPY_MOVE(Simulator)
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ok = false;
};

SessionLink link()
{
    return SessionLink(
        QStringLiteral("qel://") + DEVICE + QStringLiteral(".ann@acme.morva.test/?params=") +
        QString::fromLatin1(QByteArray("token=bench&version=1.0&os_type=3&loxi_token=t").toBase64()));
}

// Counts what the library hands over, and nothing else.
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
    void OnAudioPlayerReset(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) override
    {}
    void OnSelectScreen(bool, std::int32_t) override {}

    bool waitBeyond(long long seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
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

void libraryDelivery(benchmark::State& state)
{
    Simulator sim(int(state.range(0)));
    if (!sim.ok()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    ConnectionParams params;
    params.server_host = "xmpp.morva.test";
    params.port = 443;
    params.password = "wplonk47";
    params.peer_jid = (JID + QStringLiteral("/loxi-remoting")).toStdString();
    params.token = "t";
    CountingView view;
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    client->Connect(params, {}, &view);
    if (!view.waitBeyond(0)) {
        state.SkipWithError("no frames");
        delete client;
        return;
    }
    long long seen = view.frames();
    for (auto _ : state) {
        if (!view.waitBeyond(seen)) {
            state.SkipWithError("the session ended");
            break;
        }
        seen = view.frames();
    }
    client->Disconnect();
    view.waitEnded();
    delete client;
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// Counts the pictures the widget paints.
class PaintCounter final : public QObject
{
public:
    long long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void shownFrames(benchmark::State& state, RspViewer::RspViewerFitType fit, QSize size)
{
    Simulator sim(int(state.range(0)));
    if (!sim.ok()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    RspViewWidget view;
    view.resize(size);
    view.show();
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.setFitType(fit, size.width(), size.height());
    bool ended = false;
    QObject::connect(&view, &RspViewWidget::sigRemoteHostDisconnected, [&ended] { ended = true; });
    if (!view.setConnectionParams(link())) {
        state.SkipWithError("no connection parameters");
        return;
    }
    view.initClient();
    view.connectClient();
    // Sleeps until events come. The overload with a time limit ignores
    // WaitForMoreEvents and would spin a core, which the viewer's own threads
    // then lack; a timer bounds the sleep instead.
    QTimer tick;
    tick.start(50);
    const auto waitFor = [&](const auto& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && !ended && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    };
    const auto waitForPaint = [&](long long seen) {
        return waitFor([&] { return counter.paints > seen; });
    };
    if (!waitFor([&] { return view.currentImage() && !view.currentImage()->isNull(); }) ||
        !waitForPaint(counter.paints)) {
        state.SkipWithError("nothing shown");
        return;
    }
    for (auto _ : state) {
        if (!waitForPaint(counter.paints)) {
            state.SkipWithError("the session ended");
            break;
        }
    }
    if (view.disconnectClient())
        waitFor([&] { return ended; });
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void shownScaled(benchmark::State& state)
{
    shownFrames(state, RspViewer::FitScale, QSize(1280, 720));
}

void shownOriginal(benchmark::State& state)
{
    shownFrames(state, RspViewer::FitToOrigin, QSize(WIDTH, HEIGHT));
}

// The argument: the share of the picture that changes each frame, in percent.
void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(100)->Arg(10)->UseRealTime()->MinTime(3.0)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(libraryDelivery)->Apply(configure);
BENCHMARK(shownScaled)->Apply(configure);
BENCHMARK(shownOriginal)->Apply(configure);

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The runs of the view and of the library alone take turns, so that a
    // change in the machine's load meets both sides; the medians are compared.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("Time per frame shown at 1920x1080, beside the library's own delivery:\n");
    for (const char* change : {"100", "10"}) {
        const std::string suffix = std::string("/") + change;
        const std::string scaled = std::string("scaled into 1280x720 / library, ") + change + "% changing";
        const std::string original = std::string("original / library, ") + change + "% changing";
        reporter.printRatio(scaled.c_str(), "shownScaled" + suffix, "libraryDelivery" + suffix, 1.3);
        reporter.printRatio(original.c_str(), "shownOriginal" + suffix, "libraryDelivery" + suffix, 1.3);
    }
    benchmark::Shutdown();
    return 0;
}
