// Speed of the controller-viewer channel, each figure against a baseline
// measured in the same run:
// - one-way message rate and round-trip latency of IpcTcpServer/IpcTcpClient
//   against a plain QTcpSocket pair with the same NUL framing;
// - one exchange of 1, 10 and 100 clients at once, each sending a status and
//   a request and waiting for the answer to the request, against as many plain
//   socket pairs (both sides set to low delay, as the channel's are);
// - receiving one 512 KiB message in 4 KiB reads against one read.
// The ratios are printed at the end.

#include "bench/support/ratioreporter.h"
#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcframebuffer.h"
#include "common/ipc/ipcport.h"
#include "common/ipc/ipctcpclient.h"
#include "common/ipc/ipctcpserver.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using remote::ipc::IpcFrameBuffer;
using remote::ipc::IpcTcpClient;
using remote::ipc::IpcTcpServer;

namespace {

// Messages sent per iteration in the one-way tests; each counts as one item processed.
constexpr int BATCH = 1000;
const QString MESSAGE = QStringLiteral(
    "STATUS:{\"session\":\"4f1c2a\",\"state\":2,\"text\":\"connected to the remote desktop\"}");

// Blocks in the event loop until the predicate holds; there is no time limit, so a message that
// never arrives leaves the benchmark waiting.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The channel: a started server and a client connected to it.
struct Channel
{
    // The server listens on localhost at ipcPort(), which main points at a free port through the
    // environment when none is set; the constructor returns only once the server has reported the
    // client, so a descriptor of 0 stands for none yet.
    Channel()
    {
        server.address = QHostAddress(QHostAddress::LocalHost);
        server.port = remote::ipc::ipcPort();
        if (!server.start())
            qFatal("IPC server did not start");
        // Connected before connectToServer so the signal cannot be emitted before it is caught.
        QObject::connect(&server, &IpcTcpServer::sigClientConnected,
                         [this](SocketDescriptor id) { client = id; });
        connection.connectToServer();
        spinUntil([this] { return client != 0; });
    }

    // The server is declared before the client, so it is constructed first and destroyed last.
    IpcTcpServer server;
    IpcTcpClient connection;
    SocketDescriptor client = 0;
};

// The baseline: plain sockets, the same framing written the obvious way.
class RawEnd final
{
public:
    // Does not own the socket; for the accepted end, QTcpServer is the socket's parent.
    explicit RawEnd(QTcpSocket* socket) : m_socket(socket)
    {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket, &QTcpSocket::readyRead, [this] {
            // Everything read so far is split at each NUL, and the unterminated tail is kept for
            // the next read: "ab\0c" delivers "ab", start becomes 3, and "c" stays to be joined
            // with later bytes.
            m_buffer.append(m_socket->readAll());
            int start = 0;
            int end;
            while ((end = m_buffer.indexOf('\0', start)) >= 0) {
                const QString text = QString::fromUtf8(m_buffer.constData() + start, end - start);
                start = end + 1;
                if (onMessage)
                    onMessage(text);
            }
            m_buffer.remove(0, start);
        });
    }

    void send(const QString& text)
    {
        // UTF-8 with a terminating NUL, the same framing the channel uses.
        QByteArray bytes = text.toUtf8();
        bytes.append('\0');
        m_socket->write(bytes);
    }

    std::function<void(const QString&)> onMessage;

private:
    QTcpSocket* m_socket;
    QByteArray m_buffer;
};

struct RawChannel
{
    RawChannel()
    {
        // Port 0 lets the system choose a free port, so several RawChannels can exist at once.
        if (!listener.listen(QHostAddress::LocalHost, 0))
            qFatal("raw server did not start");
        clientSocket.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        // Both ends must be connected before they are wrapped, or the first messages could come
        // before a readyRead handler exists.
        spinUntil([this] { return listener.hasPendingConnections(); });
        serverEnd = std::make_unique<RawEnd>(listener.nextPendingConnection());
        spinUntil([this] { return clientSocket.state() == QAbstractSocket::ConnectedState; });
        clientEnd = std::make_unique<RawEnd>(&clientSocket);
    }

    QTcpServer listener;
    QTcpSocket clientSocket;
    std::unique_ptr<RawEnd> serverEnd;
    std::unique_ptr<RawEnd> clientEnd;
};

void BM_OneWay_Channel(benchmark::State& state)
{
    Channel channel;
    // Counts only non-empty messages; the comparison adds 1 or 0.
    qint64 received = 0;
    QObject::connect(&channel.server, &IpcTcpServer::sigMessageReceived,
                     [&](SocketDescriptor, const QString& text) { received += text.size() > 0; });
    qint64 expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            channel.connection.sendMessage(MESSAGE);
        // expected accumulates over iterations, so each wait covers exactly this iteration's 1000
        // messages on top of those already received.
        expected += BATCH;
        spinUntil([&] { return received == expected; });
    }
    // The total message count, so the report shows a rate.
    state.SetItemsProcessed(expected);
}

void BM_OneWay_Baseline(benchmark::State& state)
{
    RawChannel channel;
    qint64 received = 0;
    channel.serverEnd->onMessage = [&](const QString& text) {
        received += text.size() > 0;
    };
    qint64 expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            channel.clientEnd->send(MESSAGE);
        expected += BATCH;
        spinUntil([&] { return received == expected; });
    }
    state.SetItemsProcessed(expected);
}

void BM_RoundTrip_Channel(benchmark::State& state)
{
    Channel channel;
    QObject::connect(&channel.server, &IpcTcpServer::sigMessageReceived,
                     [&](SocketDescriptor id, const QString& text) { channel.server.sendMessage(id, text); });
    qint64 answers = 0;
    QObject::connect(&channel.connection, &IpcTcpClient::onReceiveMessage, [&] { ++answers; });
    for (auto _ : state) {
        // One answer more than before this send.
        const qint64 expected = answers + 1;
        channel.connection.sendMessage(MESSAGE);
        spinUntil([&] { return answers == expected; });
    }
    state.SetItemsProcessed(answers);
}

void BM_RoundTrip_Baseline(benchmark::State& state)
{
    RawChannel channel;
    channel.serverEnd->onMessage = [&](const QString& text) {
        channel.serverEnd->send(text);
    };
    qint64 answers = 0;
    channel.clientEnd->onMessage = [&](const QString&) {
        ++answers;
    };
    for (auto _ : state) {
        const qint64 expected = answers + 1;
        channel.clientEnd->send(MESSAGE);
        spinUntil([&] { return answers == expected; });
    }
    state.SetItemsProcessed(answers);
}

// Every client sends a status, which is not answered, and a request, which is;
// one iteration is one such exchange of all of them. The second of two small
// writes is where a socket left to Nagle's algorithm waits for the delayed
// acknowledgement of the first.
const QString REQUEST = QStringLiteral("PING:") + MESSAGE;

// Requests are told from statuses by the PING: prefix alone.
bool isRequest(const QString& text)
{
    return text.startsWith(QLatin1String("PING:"));
}

void BM_Exchange_Channel(benchmark::State& state)
{
    const int count = int(state.range(0));
    // A server of its own on the same port as Channel's; the previous benchmark's server has been
    // destroyed when its function returned.
    IpcTcpServer server;
    server.address = QHostAddress(QHostAddress::LocalHost);
    server.port = remote::ipc::ipcPort();
    if (!server.start())
        qFatal("IPC server did not start");
    QObject::connect(&server, &IpcTcpServer::sigMessageReceived,
                     [&](SocketDescriptor id, const QString& text) {
                         if (isRequest(text))
                             server.sendMessage(id, text);
                     });
    int accepted = 0;
    QObject::connect(&server, &IpcTcpServer::sigClientConnected, [&] { ++accepted; });
    std::vector<std::unique_ptr<IpcTcpClient>> clients;
    int connected = 0;
    qint64 answers = 0;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<IpcTcpClient>());
        QObject::connect(clients.back().get(), &IpcTcpClient::onIpcConnected, [&] { ++connected; });
        QObject::connect(clients.back().get(), &IpcTcpClient::onReceiveMessage, [&] { ++answers; });
        clients.back()->connectToServer();
    }
    // Waits on both sides: each client has reported its connection and the server has accepted as
    // many clients.
    spinUntil([&] { return connected == count && accepted == count; });
    for (auto _ : state) {
        // One answer per client, because only the request is echoed.
        const qint64 expected = answers + count;
        for (const auto& client : clients)
            client->sendMessage(MESSAGE);
        // The status leaves in this turn of the event loop, the request in the next.
        QCoreApplication::processEvents();
        for (const auto& client : clients)
            client->sendMessage(REQUEST);
        // For example, with 10 clients, 20 messages are sent and 10 answers are awaited.
        spinUntil([&] { return answers == expected; });
    }
    state.SetItemsProcessed(answers);
}

void BM_Exchange_Baseline(benchmark::State& state)
{
    const int count = int(state.range(0));
    // One listener and socket pair per client, not one shared server.
    std::vector<std::unique_ptr<RawChannel>> channels;
    qint64 answers = 0;
    for (int i = 0; i < count; ++i) {
        channels.push_back(std::make_unique<RawChannel>());
        RawChannel& channel = *channels.back();
        // The reference is to the heap object the unique_ptr owns, so it stays valid when the
        // vector reallocates.
        channel.serverEnd->onMessage = [&channel](const QString& text) {
            if (isRequest(text))
                channel.serverEnd->send(text);
        };
        channel.clientEnd->onMessage = [&](const QString&) {
            ++answers;
        };
    }
    for (auto _ : state) {
        const qint64 expected = answers + count;
        for (const auto& channel : channels)
            channel->clientEnd->send(MESSAGE);
        // The same split into two event-loop turns as the channel version, so both send their two
        // writes the same way.
        QCoreApplication::processEvents();
        for (const auto& channel : channels)
            channel->clientEnd->send(REQUEST);
        spinUntil([&] { return answers == expected; });
    }
    state.SetItemsProcessed(answers);
}

// One 512 KiB message: ASCII only, or text with two-, three- and four-byte
// characters so that reads end inside characters.
QByteArray largeFrame(bool mixed)
{
    // 512 * 1024 = 524288 bytes of text.
    constexpr int size = 512 * 1024;
    const QByteArray pattern =
        mixed ? QStringLiteral("{\"user\":\"Zo\u00EB \u6771\u4EAC \U0001F600\"} ").toUtf8()
              : QByteArrayLiteral("{\"user\":\"Zoe Tokyo :-)\"} ");
    QByteArray frame;
    frame.reserve(size + 1);
    // Whole copies of the pattern while they fit, then 'x' up to exactly 524288 bytes and a NUL
    // terminator, so 524289 bytes in all, which the reserve covers without growing.
    while (frame.size() + pattern.size() <= size)
        frame.append(pattern);
    frame.append(size - frame.size(), 'x');
    frame.append('\0');
    return frame;
}

QByteArrayList cut(const QByteArray& frame, int readSize)
{
    // 524289 bytes in reads of 4096 give 128 full reads and a last one holding only the NUL, so
    // the message becomes complete only in the 129th read.
    QByteArrayList reads;
    for (int at = 0; at < frame.size(); at += readSize)
        reads.append(frame.mid(at, readSize));
    return reads;
}

// Each read hands over freshly allocated bytes, as QTcpSocket::readAll does.
void receive(benchmark::State& state, const QByteArrayList& reads)
{
    for (auto _ : state) {
        // A new buffer each iteration, so every pass parses the frame from empty.
        IpcFrameBuffer buffer;
        for (const QByteArray& read : reads) {
            buffer.append(QByteArray(read.constData(), read.size()));
            // Drains every message the read completed; with a single read the only message comes
            // out on the first append.
            while (const auto message = buffer.takeMessage())
                benchmark::DoNotOptimize(message->constData());
        }
    }
    // Counts the 512 KiB of text per iteration, without the terminator.
    state.SetBytesProcessed(state.iterations() * 512 * 1024);
}

void BM_Receive512K_Ascii_OneRead(benchmark::State& state)
{
    receive(state, {largeFrame(false)});
}

void BM_Receive512K_Ascii_4KReads(benchmark::State& state)
{
    receive(state, cut(largeFrame(false), 4096));
}

void BM_Receive512K_Mixed_OneRead(benchmark::State& state)
{
    receive(state, {largeFrame(true)});
}

void BM_Receive512K_Mixed_4KReads(benchmark::State& state)
{
    receive(state, cut(largeFrame(true), 4096));
}

// Real time, because the channel tests spend their time waiting in the event loop for socket
// events.
BENCHMARK(BM_OneWay_Channel)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OneWay_Baseline)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RoundTrip_Channel)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RoundTrip_Baseline)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The arguments become the name suffixes /1, /10 and /100 that printRatios looks up.
BENCHMARK(BM_Exchange_Channel)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Exchange_Baseline)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Receive512K_Ascii_OneRead)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Receive512K_Ascii_4KReads)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Receive512K_Mixed_OneRead)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Receive512K_Mixed_4KReads)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The names given here must match the registered benchmark names, argument suffix included, for a
// ratio to be found.
void printRatios(const benchsupport::RatioReporter& reporter)
{
    std::printf("\nRatios (lower is better):\n");
    reporter.printRatio("one-way, 1000 messages", "BM_OneWay_Channel", "BM_OneWay_Baseline", 1.5);
    reporter.printRatio("round trip", "BM_RoundTrip_Channel", "BM_RoundTrip_Baseline", 1.5);
    for (const char* count : {"1", "10", "100"}) {
        const std::string what = std::string("exchange of ") + count + " clients";
        reporter.printRatio(what.c_str(), std::string("BM_Exchange_Channel/") + count,
                            std::string("BM_Exchange_Baseline/") + count, 1.5);
    }
    reporter.printRatio("512 KiB ASCII, 4 KiB reads vs one read", "BM_Receive512K_Ascii_4KReads",
                        "BM_Receive512K_Ascii_OneRead", 2.0);
    reporter.printRatio("512 KiB mixed text, 4 KiB reads vs one read", "BM_Receive512K_Mixed_4KReads",
                        "BM_Receive512K_Mixed_OneRead", 2.0);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Never the product's port: a running controller may hold it.
    if (!qEnvironmentVariableIsSet(IPC_PORT_ENVIRONMENT_VARIABLE)) {
        // Port 0 asks the system for a free port; its number is exported before any server starts,
        // and the probe closes it when the block ends.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        qputenv(IPC_PORT_ENVIRONMENT_VARIABLE, QByteArray::number(probe.serverPort()));
    }
    // Debug output of the default category is switched off, so it is neither printed nor timed.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed from the reporter's collected results after all benchmarks have run and before
    // Shutdown.
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
