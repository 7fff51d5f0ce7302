// The controller's IPC server under hostile local peers. The peers are plain
// blocking sockets on threads of their own, the server runs on the main
// thread's event loop as in the controller, and a prober measures the round
// trip of a well-behaved client while an attack goes on.

#include "common/ipc/ipcframebuffer.h"
#include "common/ipc/ipctcpserver.h"
#include "tests/support/freeport.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Freed memory waits in the sanitizer's quarantine (256 MB by default) and
// counts as resident: keep it small so that resident memory shows what is held.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif
#endif

using remote::ipc::IpcTcpServer;
using namespace std::chrono_literals;

namespace {

constexpr int PROBES = 20;

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

constexpr qint64 MiB = 1024 * 1024;

// A blocking socket of a peer thread, closed with the object.
class PeerSocket final
{
public:
    PeerSocket() = default;
    explicit PeerSocket(quint16 port, bool blocking = true)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                      (!blocking && errno == EINPROGRESS);
    }
    ~PeerSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PeerSocket(PeerSocket&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_connected(other.m_connected)
    {}
    PeerSocket& operator=(PeerSocket&&) = delete;
    Q_DISABLE_COPY(PeerSocket)

    bool isConnected() const { return m_connected; }
    int fd() const { return m_fd; }

    bool send(const QByteArray& bytes)
    {
        for (qint64 at = 0; at < bytes.size();) {
            const ssize_t sent =
                ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            at += sent;
        }
        return true;
    }

    // One message up to its NUL, or nothing after 30 s or at the end of the stream.
    std::optional<QByteArray> receive()
    {
        for (;;) {
            const int nul = m_received.indexOf('\0');
            if (nul >= 0) {
                const QByteArray message = m_received.left(nul);
                m_received.remove(0, nul + 1);
                return message;
            }
            pollfd wanted = {m_fd, POLLIN, 0};
            if (::poll(&wanted, 1, 30000) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return std::nullopt;
            m_received.append(chunk, int(got));
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    QByteArray m_received;
};

QByteArray frame(const QByteArray& text)
{
    return text + '\0';
}

// Flood messages are numbered from 0 to FLOOD_CYCLE - 1 and again, so that the
// flooder builds one cycle once and then writes at the speed of the system.
constexpr qint64 FLOOD_CYCLE = 100000;

// The server under attack: answers "PING:x" with "PONG:x" and checks that
// the numbered "FLOOD:n" messages of each client arrive once and in order.
struct AnsweringServer
{
    AnsweringServer()
    {
        server.port = testsupport::freeTcpPort();
        QObject::connect(&server, &IpcTcpServer::sigClientConnected,
                         [this](SocketDescriptor) { maxClients = std::max(maxClients, ++clients); });
        QObject::connect(&server, &IpcTcpServer::sigClientDisconnected,
                         [this](SocketDescriptor) { --clients; });
        QObject::connect(&server, &IpcTcpServer::sigMessageReceived,
                         [this](SocketDescriptor id, const QString& text) {
                             if (text.startsWith(QLatin1String("PING:"))) {
                                 if (!server.sendMessage(id, QStringLiteral("PONG:") + text.mid(5)))
                                     ++failedSends;
                             } else if (text.startsWith(QLatin1String("FLOOD:"))) {
                                 const qint64 number = QStringView(text).mid(6).toLongLong();
                                 qint64& received = floods[id];
                                 outOfOrder += number != received % FLOOD_CYCLE;
                                 ++received;
                             } else {
                                 other.append(text);
                             }
                         });
    }

    qint64 floodReceived() const
    {
        qint64 total = 0;
        for (const auto& entry : floods)
            total += entry.second;
        return total;
    }

    IpcTcpServer server;
    int clients = 0;
    int maxClients = 0;
    int failedSends = 0;
    qint64 outOfOrder = 0;
    // Numbered messages received from each client.
    std::map<SocketDescriptor, qint64> floods;
    QStringList other;
};

// Round trips of a client that behaves, in milliseconds; empty when one failed.
std::vector<double> probe(PeerSocket& socket, const std::atomic<bool>& stopped)
{
    std::vector<double> times;
    for (int i = 0; i < PROBES && !stopped; ++i) {
        const QByteArray text = "PING:" + QByteArray::number(i);
        QElapsedTimer timer;
        timer.start();
        if (!socket.send(frame(text)) || socket.receive() != "PONG:" + QByteArray::number(i))
            return {};
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        std::this_thread::sleep_for(10ms);
    }
    return times;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * fraction))];
}

// What one attack does on its thread. engaged() is called once the attack is
// in full swing; then it holds until stop is set.
struct Attack
{
    std::function<void(quint16 port, const std::function<void()>& engaged, const std::atomic<bool>& stop)>
        run;
};

enum class Kind
{
    Flood,
    NeverReads,
    Parked,
    ManyConnections,
    Drip
};

struct Outcome
{
    std::vector<double> roundTrips;
    qint64 peakGrowth = 0;
    qint64 sent = 0;
    bool timedOut = false;
};

QByteArray dripText()
{
    QByteArray text = "DRIP:";
    while (text.size() < 6000)
        text += QStringLiteral("ü東😀a").toUtf8();
    return text;
}

void flood(quint16 port, const std::function<void()>& engaged, const std::atomic<bool>& stop,
           std::atomic<qint64>& sent)
{
    QByteArray cycle;
    for (qint64 number = 0; number < FLOOD_CYCLE; ++number)
        cycle += frame("FLOOD:" + QByteArray::number(number));
    PeerSocket socket(port);
    bool told = false;
    for (qint64 rounds = 1; !stop && socket.send(cycle); ++rounds) {
        sent = rounds * FLOOD_CYCLE;
        if (!told && rounds == 4) {
            told = true;
            engaged();
        }
    }
    if (!told)
        engaged();
}

void neverReads(quint16 port, const std::function<void()>& engaged, const std::atomic<bool>& stop,
                std::atomic<qint64>& sent)
{
    PeerSocket socket(port);
    const QByteArray ping = frame("PING:" + QByteArray(64 * 1024, 'x'));
    // 96 MiB of answers if nothing stops it.
    for (int i = 0; i < 1536 && socket.send(ping); ++i)
        ++sent;
    engaged();
    while (!stop)
        std::this_thread::sleep_for(5ms);
}

void parked(quint16 port, const std::function<void()>& engaged, const std::atomic<bool>& stop)
{
    const QByteArray unfinished(int(remote::ipc::IpcFrameBuffer::DEFAULT_MESSAGE_LIMIT) - 1, 'p');
    std::vector<PeerSocket> peers;
    for (int i = 0; i < 200; ++i) {
        peers.emplace_back(port);
        peers.back().send(unfinished);
    }
    engaged();
    while (!stop)
        std::this_thread::sleep_for(5ms);
}

// Each peer asks once: a peer the server kept gets its answer, a refused one
// sees its connection closed. Peers connect in waves that fit the system's
// accept queue (handshakes beyond it are retried only after a second or more);
// the kept ones stay, so that all are there at once in the end.
void manyConnections(quint16 port, const std::function<void()>& engaged, const std::atomic<bool>& stop,
                     std::atomic<qint64>& refused)
{
    constexpr int PEERS = 500;
    constexpr int WAVE = 25;
    const QByteArray ping = frame("PING:storm");
    std::vector<PeerSocket> peers;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (peers.size() < size_t(PEERS) && !stop) {
        std::vector<pollfd> waiting;
        for (int i = 0; i < WAVE; ++i) {
            peers.emplace_back(port, false);
            waiting.push_back({peers.back().fd(), POLLOUT, 0});
        }
        while (!waiting.empty() && !stop && std::chrono::steady_clock::now() < deadline) {
            if (::poll(waiting.data(), nfds_t(waiting.size()), 100) < 0)
                break;
            for (pollfd& peer : waiting) {
                if (peer.revents == 0)
                    continue;
                if (peer.events == POLLOUT) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(peer.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    const bool sent = error == 0 && ::send(peer.fd, ping.constData(), size_t(ping.size()),
                                                           MSG_NOSIGNAL) == ping.size();
                    peer.events = sent ? POLLIN : 0;
                    refused += !sent;
                } else {
                    char byte = 0;
                    refused += ::recv(peer.fd, &byte, 1, 0) <= 0;
                    peer.events = 0;
                }
            }
            waiting.erase(
                std::remove_if(waiting.begin(), waiting.end(), [](const pollfd& p) { return p.events == 0; }),
                waiting.end());
        }
    }
    engaged();
    while (!stop)
        std::this_thread::sleep_for(5ms);
}

void drip(quint16 port, const std::function<void()>& engaged, const std::atomic<bool>& stop)
{
    PeerSocket socket(port);
    engaged();
    const QByteArray text = frame(dripText());
    for (int round = 0; round < 2 && !stop; ++round) {
        for (const char byte : text) {
            if (!socket.send(QByteArray(1, byte)))
                return;
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestIpcHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void attack_data();
    void attack();
    void otherUserIsRefused();

private:
    Outcome runAttack(AnsweringServer& fixture, Kind kind);
};

void TestIpcHostile::initTestCase()
{
    // 500 peers and the server's ends of their connections in one process.
    rlimit files = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 1200) {
        QTest::qSkip("fewer than 1200 open files allowed", __FILE__, __LINE__);
        return;
    }
}

Outcome TestIpcHostile::runAttack(AnsweringServer& fixture, Kind kind)
{
    Outcome outcome;
    std::atomic<bool> engaged{false};
    std::atomic<bool> stop{false};
    std::atomic<qint64> sent{0};
    QEventLoop loop;
    const quint16 port = fixture.server.port;
    // The prober is there first, as the viewer of a running session would be.
    auto early = std::make_unique<PeerSocket>(port);
    if (!QTest::qWaitFor([&] { return fixture.clients == 1; }))
        return outcome;
    const auto onEngaged = [&] {
        engaged = true;
    };
    std::thread attacker([&] {
        switch (kind) {
        case Kind::Flood:
            flood(port, onEngaged, stop, sent);
            break;
        case Kind::NeverReads:
            neverReads(port, onEngaged, stop, sent);
            break;
        case Kind::Parked:
            parked(port, onEngaged, stop);
            break;
        case Kind::ManyConnections:
            manyConnections(port, onEngaged, stop, sent);
            break;
        case Kind::Drip:
            drip(port, onEngaged, stop);
            break;
        }
    });
    std::thread prober([&] {
        while (!engaged)
            std::this_thread::sleep_for(1ms);
        outcome.roundTrips = probe(*early, stop);
        early.reset();
        stop = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    const qint64 before = residentBytes();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
    sampler.start(10ms);
    QTimer::singleShot(120s, &loop, [&] {
        outcome.timedOut = true;
        stop = true;
        loop.quit();
    });
    loop.exec();
    // The attacker may still wait for the server to take its last bytes.
    while (!QTest::qWaitFor([&] { return stop.load(); }, 10))
        ;
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        attacker.join();
        joined = true;
    });
    while (!joined)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    joiner.join();
    prober.join();
    peak = std::max(peak, residentBytes());
    outcome.peakGrowth = peak - before;
    outcome.sent = sent;
    return outcome;
}

void TestIpcHostile::attack_data()
{
    QTest::addColumn<Kind>("kind");
    // Bounds on the growth of resident memory, with room for a loaded machine
    // and the sanitizers; an unbounded server exceeds them many times over.
    QTest::addColumn<qint64>("maxGrowth");
    QTest::addColumn<QString>("expectedLog");

    QTest::addRow("one peer floods") << Kind::Flood << 96 * MiB << QString();
    QTest::addRow("one peer never reads its answers")
        << Kind::NeverReads << 64 * MiB << QStringLiteral("does not read its messages");
    QTest::addRow("200 peers park a MiB each")
        << Kind::Parked << 96 * MiB << QStringLiteral("bytes of unfinished messages, closing client");
    QTest::addRow("500 concurrent connections")
        << Kind::ManyConnections << 48 * MiB << QStringLiteral("clients are connected");
    QTest::addRow("one peer drips multi-byte characters byte by byte") << Kind::Drip << 48 * MiB << QString();
}

void TestIpcHostile::attack()
{
    QFETCH(Kind, kind);
    QFETCH(qint64, maxGrowth);
    QFETCH(QString, expectedLog);

    AnsweringServer fixture;
    QVERIFY(fixture.server.start());
    const testsupport::LogCapture log;
    const Outcome outcome = runAttack(fixture, kind);
    QVERIFY(!outcome.timedOut);

    const double median = percentile(outcome.roundTrips, 0.5);
    qInfo("round trips: median %.1f ms, 90th percentile %.1f ms; resident memory grew %lld MiB", median,
          percentile(outcome.roundTrips, 0.9), outcome.peakGrowth / MiB);
    QCOMPARE(int(outcome.roundTrips.size()), PROBES);
    // Milliseconds when the loop is shared fairly, also on a loaded machine
    // under the sanitizers; a loop held by one peer takes a large part of a
    // second per turn.
    QVERIFY2(median < 100, "a fresh client waits behind the attacker");
    QVERIFY2(outcome.peakGrowth < maxGrowth,
             qPrintable(QStringLiteral("resident memory grew %1 MiB").arg(outcome.peakGrowth / MiB)));
    QVERIFY(fixture.maxClients <= IpcTcpServer::MAX_CLIENTS);
    if (!expectedLog.isEmpty())
        QVERIFY(log.count(QtDebugMsg, expectedLog) > 0);

    // Everyone gone, the server is back to its resting state.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.clients, 0, 30000);
    switch (kind) {
    case Kind::Flood:
        QCOMPARE(fixture.floodReceived(), outcome.sent);
        QCOMPARE(fixture.outOfOrder, 0);
        break;
    case Kind::NeverReads:
        QCOMPARE(log.count(QtDebugMsg, expectedLog), 1);
        QCOMPARE(fixture.failedSends, 1);
        QVERIFY(outcome.sent < 1536);
        break;
    case Kind::Parked:
        break;
    case Kind::ManyConnections:
        // The prober holds one place.
        QCOMPARE(outcome.sent, 500 - (IpcTcpServer::MAX_CLIENTS - 1));
        QCOMPARE(log.count(QtDebugMsg, expectedLog), 500 - (IpcTcpServer::MAX_CLIENTS - 1));
        break;
    case Kind::Drip:
        const QString dripped = QString::fromUtf8(dripText());
        QCOMPARE(fixture.other, (QStringList{dripped, dripped}));
        break;
    }
}

// A process of another user gets nothing from the channel.
void TestIpcHostile::otherUserIsRefused()
{
    if (::geteuid() != 0) {
        QTest::qSkip("running a peer as another user needs root", __FILE__, __LINE__);
        return;
    }
    AnsweringServer fixture;
    QVERIFY(fixture.server.start());
    const testsupport::LogCapture log;
    int result[2];
    QCOMPARE(::pipe(result), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only calls that are safe after fork, then out without running exit handlers.
        char answer = 'x';
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(fixture.server.port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, "PING:1", 7, MSG_NOSIGNAL) == 7) {
                char byte = 0;
                pollfd wanted = {fd, POLLIN, 0};
                answer = ::poll(&wanted, 1, 10000) <= 0 ? 't' : ::recv(fd, &byte, 1, 0) > 0 ? 'a' : 'c';
            }
        }
        [[maybe_unused]] const auto written = ::write(result[1], &answer, 1);
        ::_exit(0);
    }
    ::close(result[1]);
    char answer = 0;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        [[maybe_unused]] const auto got = ::read(result[0], &answer, 1);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    reader.join();
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // 'c': closed without an answer; 'a' would be an answer, 't' no decision.
    QCOMPARE(answer, 'c');
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("refused: it belongs to user 65534")), 1);
    QCOMPARE(fixture.maxClients, 0);

    // The same user is served.
    PeerSocket own(fixture.server.port);
    QVERIFY(own.send(frame("PING:2")));
    std::optional<QByteArray> pong;
    std::atomic<bool> answered{false};
    std::thread ownReader([&] {
        pong = own.receive();
        answered = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered.load(), 30000);
    ownReader.join();
    QCOMPARE(pong, std::optional<QByteArray>("PONG:2"));
    QCOMPARE(fixture.maxClients, 1);
}

KESTRANE_TEST_MAIN(TestIpcHostile)
#include "tst_ipchostile.moc"
