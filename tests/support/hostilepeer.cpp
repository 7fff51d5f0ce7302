/*
 * A scripted TCP peer on loopback whose work all runs on one thread started by the constructor.
 * That thread accepts one connection, skips the greeting, sends the pieces, and then floods, holds
 * the connection silently, or reads it. Two pipes reach into its polls: a byte on m_stop ends
 * every wait, and a byte on m_release starts a delayed reader. Atomics and the mutex-guarded
 * m_received let the test thread watch progress while run() continues.
 */
#include "hostilepeer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

HostilePeer::HostilePeer(QByteArray answer, bool closeAfter, QByteArray flood)
    : m_pieces{std::move(answer)}, m_pause(0), m_closeAfter(closeAfter), m_flood(std::move(flood))
{
    start();
}

HostilePeer::HostilePeer(QList<QByteArray> pieces, std::chrono::milliseconds pause, bool closeAfter,
                         PeerReading reading)
    : m_pieces(std::move(pieces)), m_pause(pause), m_closeAfter(closeAfter), m_reading(reading)
{
    start();
}

void HostilePeer::start()
{
    // SOCK_CLOEXEC keeps this descriptor out of child processes that the tests start.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listening: the accepted connection takes it, window scale included.
    if (m_reading.receiveBuffer > 0)
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &m_reading.receiveBuffer,
                     sizeof m_reading.receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Port 0 was bound, so the number the system chose is read back here for port().
    m_port = ntohs(address.sin_port);
    [[maybe_unused]] const int piped = ::pipe2(m_stop, O_CLOEXEC);
    [[maybe_unused]] const int releasePiped = ::pipe2(m_release, O_CLOEXEC);
    // The thread starts last, once the listener and both pipes exist, because run() polls all of
    // them.
    m_thread = std::thread([this] { run(); });
}

HostilePeer::~HostilePeer()
{
    // Nothing ever reads the byte back, so the stop pipe stays readable. Every current and later
    // poll on it, including pause(), returns at once, and run() ends before join.
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
    ::close(m_release[0]);
    ::close(m_release[1]);
}

bool HostilePeer::anotherConnectionWaiting() const
{
    // Only the first connection is ever accepted; a later one stays queued.
    pollfd listening = {m_listener, POLLIN, 0};
    // poll with a zero timeout only checks whether the queue is non-empty. The clientPort check
    // limits this to the time after the first accept.
    return m_clientPort.load() != 0 && ::poll(&listening, 1, 0) > 0;
}

void HostilePeer::release()
{
    [[maybe_unused]] const ssize_t written = ::write(m_release[1], "x", 1);
}

QByteArray HostilePeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool HostilePeer::pause(std::chrono::milliseconds time) const
{
    pollfd stop = {m_stop[0], POLLIN, 0};
    // Returns true on a timeout (poll returns 0) and false once stop is readable. A negative time
    // waits with no limit, so pause(-1) lasts until destruction.
    return ::poll(&stop, 1, int(time.count())) == 0;
}

bool HostilePeer::waitForFloods(qint64 count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_floodsSent.load() < count) {
        if (m_closedByClient.load() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void HostilePeer::run()
{
    pollfd accepting[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    // A stop before any client connects ends the thread without calling accept.
    if (::poll(accepting, 2, -1) <= 0 || accepting[1].revents)
        return;
    sockaddr_in client{};
    socklen_t clientLength = sizeof client;
    const int connection = ::accept(m_listener, reinterpret_cast<sockaddr*>(&client), &clientLength);
    m_clientPort = ntohs(client.sin_port);
    // The greeting: a 5-byte header and its body.
    unsigned char header[5];
    std::size_t got = 0;
    while (got < sizeof header) {
        const ssize_t n = ::recv(connection, header + got, sizeof header - got, 0);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    // The body length is the first four header bytes read little-endian; the fifth byte is not
    // used. For example, bytes 20 01 00 00 give 0x120 = 288 body bytes, which are then read and
    // dropped.
    std::size_t body = header[0] | (header[1] << 8) | (header[2] << 16) | (std::size_t(header[3]) << 24);
    char sink[4096];
    while (body > 0) {
        const ssize_t n = ::recv(connection, sink, std::min(body, sizeof sink), 0);
        if (n <= 0)
            break;
        body -= std::size_t(n);
    }
    for (int i = 0; i < m_pieces.size(); ++i) {
        // The first piece goes out at once. Each later piece waits m_pause, and a stop during that
        // wait sends nothing more.
        if (i > 0 && !pause(m_pause))
            break;
        ::send(connection, m_pieces.at(i).constData(), std::size_t(m_pieces.at(i).size()), MSG_NOSIGNAL);
    }
    if (!m_flood.isEmpty()) {
        flood(connection);
    } else if (!m_closeAfter && m_reading.chunk == 0) {
        // Hold the connection unread until the test is done.
        pause(std::chrono::milliseconds(-1));
    } else if (!m_closeAfter) {
        // Hold the connection, reading whatever comes at the given pace, until the test is done.
        pollfd released[2] = {{m_release[0], POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // With untilReleased, the peer waits for release() or stop. If stop comes first, reading
        // is false, the loop is skipped, and the connection closes unread.
        const bool reading = !m_reading.untilReleased || (::poll(released, 2, -1) > 0 && !released[1].revents);
        std::vector<char> chunk(m_reading.chunk);
        pollfd holding[2] = {{connection, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        while (reading && ::poll(holding, 2, -1) > 0 && !holding[1].revents) {
            const ssize_t n = ::recv(connection, chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                // recv returning 0 (orderly close) or an error both count as the client having
                // closed.
                m_closedByClient.store(true);
                break;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(chunk.data(), int(n));
            }
            // After each chunk the peer waits the given pause, so the client sees a reader of
            // about chunk bytes per pause.
            if (m_reading.pause.count() > 0 && !pause(m_reading.pause))
                break;
        }
    }
    ::close(connection);
}

void HostilePeer::flood(int connection)
{
    // Many copies in one buffer: one system call sends thousands of small messages.
    const int copies = std::max(1, (256 << 10) / int(m_flood.size()));
    const QByteArray burst = m_flood.repeated(copies);
    qint64 sentBytes = 0;
    char sink[4096];
    pollfd fds[2] = {{connection, POLLOUT | POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0 && !fds[1].revents) {
        if (fds[0].revents & POLLIN) {
            // What the client says (its goodbye among it) is read and dropped;
            // only the end of the connection counts.
            if (::recv(connection, sink, sizeof sink, MSG_DONTWAIT) == 0)
                break;
        }
        if (fds[0].revents & (POLLERR | POLLHUP))
            break;
        if (!(fds[0].revents & POLLOUT))
            continue;
        // Sends always resume where the last partial send stopped. Because the burst holds whole
        // copies, the modulo wraps at a copy boundary.
        const qint64 offset = sentBytes % burst.size();
        const ssize_t sent = ::send(connection, burst.constData() + offset,
                                    std::size_t(burst.size() - offset), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            break;
        }
        sentBytes += sent;
        // Counts whole copies only: with a 10-byte flood, 25 bytes sent give 2.
        m_floodsSent.store(sentBytes / m_flood.size());
    }
    // Any end other than the stop pipe (a close, a hang-up or a send error) is recorded as closed
    // by the client.
    m_closedByClient.store(!fds[1].revents);
}

} // namespace testsupport
