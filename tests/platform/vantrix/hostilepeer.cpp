#include "hostilepeer.h"

#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

HostilePeer::HostilePeer(QByteArray answer, bool closeAfter)
    : HostilePeer(QList<QByteArray>{std::move(answer)}, std::chrono::milliseconds(0), closeAfter)
{
}

HostilePeer::HostilePeer(QList<QByteArray> pieces, std::chrono::milliseconds pause, bool closeAfter,
                         PeerReading reading)
    : m_pieces(std::move(pieces)), m_pause(pause), m_closeAfter(closeAfter), m_reading(reading)
{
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
    m_port = ntohs(address.sin_port);
    [[maybe_unused]] const int piped = ::pipe2(m_stop, O_CLOEXEC);
    m_thread = std::thread([this] { run(); });
}

HostilePeer::~HostilePeer()
{
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

QByteArray HostilePeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool HostilePeer::pause(std::chrono::milliseconds time) const
{
    pollfd stop = {m_stop[0], POLLIN, 0};
    return ::poll(&stop, 1, int(time.count())) == 0;
}

void HostilePeer::run()
{
    pollfd accepting[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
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
    std::size_t body = header[0] | (header[1] << 8) | (header[2] << 16) | (std::size_t(header[3]) << 24);
    char sink[4096];
    while (body > 0) {
        const ssize_t n = ::recv(connection, sink, std::min(body, sizeof sink), 0);
        if (n <= 0)
            break;
        body -= std::size_t(n);
    }
    for (int i = 0; i < m_pieces.size(); ++i) {
        if (i > 0 && !pause(m_pause))
            break;
        ::send(connection, m_pieces.at(i).constData(), std::size_t(m_pieces.at(i).size()), MSG_NOSIGNAL);
    }
    if (!m_closeAfter && m_reading.chunk == 0) {
        // Hold the connection unread until the test is done.
        pause(std::chrono::milliseconds(-1));
    } else if (!m_closeAfter) {
        // Hold the connection, reading whatever comes at the given pace, until the test is done.
        std::vector<char> chunk(m_reading.chunk);
        pollfd holding[2] = {{connection, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        while (::poll(holding, 2, -1) > 0 && !holding[1].revents) {
            const ssize_t n = ::recv(connection, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                break;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(chunk.data(), int(n));
            }
            if (m_reading.pause.count() > 0 && !pause(m_reading.pause))
                break;
        }
    }
    ::close(connection);
}
