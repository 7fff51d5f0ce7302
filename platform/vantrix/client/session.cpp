#include "session.h"

#include "log.h"
#include "options.h"
#include "ownedframe.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace remoting::embedded;

namespace vantrix {

namespace {

constexpr auto kDefaultHandshakeTimeout = 15000ms;
// A Ping this often once the device has shown it answers them; a device not
// heard from (a Pong, a picture, any byte) and taking nothing sent to it for
// kSilentIntervals of them is gone: a stopped process or a dropped network.
constexpr auto kDefaultKeepAliveInterval = 3000ms;
constexpr int kSilentIntervals = 4;
// Past this much unsent data the device has stopped reading.
constexpr std::size_t kMaxUnsent = 16u << 20;
constexpr std::size_t kMaxQueued = 8u << 20;
// This much in the kernel's queue toward the device, or a send it refused:
// what leaves the queue from then on, its program has read.
constexpr std::size_t kBacklog = 64u << 10;
constexpr std::size_t kReadChunk = 256u << 10;
// A disconnect ends within a second, whatever the device does.
constexpr auto kGoodbyeGrace = 250ms;
// Read at most this much before the loop turns again (to send, among others);
// a wake-up (input to send, a disconnect) ends the burst before the next message.
constexpr std::size_t kReadBurst = 32u << 20;
// Pixel buffers kept for reuse: the one being filled, the last picture, and
// the one or two the viewer typically still holds.
constexpr std::size_t kPooledBuffers = 4;
// A picture changed in more places than this counts as changed as a whole.
constexpr std::size_t kMaxChangedRects = 1024;

std::string errorText(int error)
{
    return std::strerror(error);
}

// Test-only lengths read from the environment: `fallback` when unset, and
// when not a whole number of milliseconds in 1..max.
std::chrono::milliseconds millisecondsFromEnv(const char* name, std::chrono::milliseconds fallback, long max,
                                              const char* what)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > max) {
        logLine(Log::Warning, std::string("ignoring ") + name + "=" + value);
        return fallback;
    }
    logLine(Log::Warning, std::string(what) + " " + std::to_string(ms) + " ms from " + name);
    return std::chrono::milliseconds(ms);
}

std::chrono::milliseconds handshakeTimeout()
{
    // A short wait for tests of a device that never answers.
    return millisecondsFromEnv("VANTRIX_HANDSHAKE_TIMEOUT_MS", kDefaultHandshakeTimeout,
                               std::numeric_limits<long>::max(), "handshake time-out");
}

std::chrono::milliseconds keepAliveInterval()
{
    // A short interval for tests of a device that falls silent.
    static const std::chrono::milliseconds interval = millisecondsFromEnv(
        "VANTRIX_KEEPALIVE_MS", kDefaultKeepAliveInterval, 60000, "keep-alive interval");
    return interval;
}

int millisecondsUntil(std::chrono::steady_clock::time_point when)
{
    // Rounded up: a wait cut short of `when` would spin on a zero timeout.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The kernel's own probes find a dropped network also with a device that
// predates Ping, on about the same time scale.
void setTcpKeepAlive(int fd, std::chrono::milliseconds interval)
{
    const int on = 1;
    const int seconds = std::max(1, static_cast<int>(interval.count() / 1000));
    const int probes = kSilentIntervals - 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Session::Session(const ConnectionParams& params, const InitialVideoParams& video, ExternalView* view)
    : m_params(params), m_video(video), m_view(view), m_handshakeTimeout(handshakeTimeout()),
      m_keepAliveInterval(keepAliveInterval())
{
}

Session::~Session()
{
    join();
    closeFd(m_socket);
}

bool Session::start()
{
    if (!m_wake.open()) {
        logLine(Log::Error, "cannot make a wake-up descriptor: " + errorText(errno));
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void Session::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.raise();
}

void Session::send(std::vector<std::uint8_t> bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queued.size() + bytes.size() > kMaxQueued) {
            logLine(Log::Warning, "dropping a message: the session has not taken the previous ones yet");
            return;
        }
        m_queued.insert(m_queued.end(), bytes.begin(), bytes.end());
    }
    m_wake.raise();
}

void Session::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

Session::Reason Session::reasonFromWire(std::uint32_t value)
{
    if (value <= 15 || value == END_SESSION)
        return static_cast<Reason>(value);
    logLine(Log::Warning, "the device gave the unknown reason " + std::to_string(value));
    return UNKNOWN_ERROR;
}

void Session::run()
{
    pthread_setname_np(pthread_self(), "vantrix-session");
    m_deadline = std::chrono::steady_clock::now() + m_handshakeTimeout;
    Reason reason = UNKNOWN_ERROR;
    if (connectSocket(reason) == Outcome::Connected) {
        wire::Hello hello;
        hello.serverHost = m_params.server_host;
        hello.port = m_params.port;
        hello.password = m_params.password;
        hello.label = m_params.label;
        hello.mode = m_params.mode;
        hello.ownJid = m_params.own_jid;
        hello.peerJid = m_params.peer_jid;
        hello.flags = m_params.flags | wire::kFlagKeepAlive;
        hello.iceServers = m_params.ice_servers;
        hello.networkFlags = m_params.network_flags;
        hello.token = m_params.token;
        hello.applyVideo = m_video.apply;
        hello.video[0] = toOption(m_video.params.video_enabled);
        hello.video[1] = toOption(m_video.params.lossless_quality);
        hello.video[2] = toOption(m_video.params.lossless_color);
        wire::Writer(m_out).hello(hello);

        for (;;) {
            pollfd fds[2] = {{m_socket, static_cast<short>(POLLIN | (m_out.size() > m_outPos ? POLLOUT : 0)), 0},
                             {m_wake.fd(), POLLIN, 0}};
            int timeout = -1;
            if (m_unhandled)
                timeout = 0;
            else if (!m_live)
                timeout = millisecondsUntil(m_deadline);
            else if (m_peerKeepsAlive)
                timeout = millisecondsUntil(keepAliveDue());
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                logLine(Log::Error, "poll failed: " + errorText(errno));
                reason = UNKNOWN_ERROR;
                break;
            }
            if (fds[1].revents && !takeWake(reason))
                break;
            if (((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) || m_unhandled) && !readSocket(reason))
                break;
            if ((fds[0].revents & POLLOUT) && !writeSocket(reason))
                break;
            // Unread bytes are life too, even when this round read none of them.
            if (m_live && m_peerKeepsAlive && !keepAlive((fds[0].revents & POLLIN) != 0, reason))
                break;
            if (!m_live && std::chrono::steady_clock::now() >= m_deadline) {
                logLine(Log::Warning, "no answer from the device within " +
                                          std::to_string(m_handshakeTimeout.count()) + " ms");
                reason = SIGNALING_TIMEOUT;
                break;
            }
        }
    }
    closeFd(m_socket);
    logLine(Log::Info, "session ended with reason " + std::to_string(reason));
    // Set first, so that a caller that saw OnDisconnected may connect again at
    // once (Connect then waits for this callback to return).
    m_finished.store(true, std::memory_order_release);
    m_view->OnDisconnected(reason);
}

bool Session::wait(int fd, short events, std::chrono::steady_clock::time_point deadline, Reason& reason)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            logLine(Log::Warning, "no connection to the device within " +
                                      std::to_string(m_handshakeTimeout.count()) + " ms");
            reason = SIGNALING_TIMEOUT;
            return false;
        }
        pollfd fds[2] = {{fd, events, 0}, {m_wake.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            logLine(Log::Error, "poll failed: " + errorText(errno));
            reason = UNKNOWN_ERROR;
            return false;
        }
        if (fds[1].revents) {
            m_wake.take();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopRequested) {
                logLine(Log::Info, "disconnect requested while connecting");
                reason = END_SESSION;
                return false;
            }
        }
        if (fds[0].revents)
            return true;
    }
}

Session::Outcome Session::connectSocket(Reason& reason)
{
    std::string host = m_params.server_host;
    std::string port = std::to_string(m_params.port);
    // Test-only: where the device side really listens.
    if (const char* endpoint = std::getenv("VANTRIX_ENDPOINT"); endpoint && *endpoint) {
        const std::string value = endpoint;
        const std::size_t colon = value.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
            logLine(Log::Warning, "ignoring VANTRIX_ENDPOINT=" + value + ": not host:port");
        } else {
            logLine(Log::Warning, "connecting to " + value + " from VANTRIX_ENDPOINT instead of " + host + ":" +
                                      port);
            host = value.substr(0, colon);
            port = value.substr(colon + 1);
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses); error != 0) {
        logLine(Log::Warning, "cannot resolve " + host + ":" + port + ": " + gai_strerror(error));
        reason = SIGNALING_ERROR;
        return Outcome::Ended;
    }
    reason = PEER_IS_OFFLINE;
    for (addrinfo* a = addresses; a; a = a->ai_next) {
        m_socket = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (m_socket < 0)
            continue;
        int result = ::connect(m_socket, a->ai_addr, a->ai_addrlen);
        int error = result == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            if (!wait(m_socket, POLLOUT, m_deadline, reason)) {
                ::freeaddrinfo(addresses);
                return Outcome::Ended;
            }
            socklen_t length = sizeof error;
            ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (error == 0) {
            ::freeaddrinfo(addresses);
            const int on = 1;
            ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setTcpKeepAlive(m_socket, m_keepAliveInterval);
            logLine(Log::Info, "connected to " + host + ":" + port);
            return Outcome::Connected;
        }
        logLine(Log::Info, "cannot connect to " + host + ":" + port + ": " + errorText(error));
        closeFd(m_socket);
    }
    ::freeaddrinfo(addresses);
    logLine(Log::Warning, "nothing answers at " + host + ":" + port + ": the device is offline");
    return Outcome::Ended;
}

bool Session::takeWake(Reason& reason)
{
    m_wake.take();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopRequested) {
        // The goodbye may take a while: callers sending meanwhile must not wait for it.
        lock.unlock();
        logLine(Log::Info, "disconnect requested");
        sayGoodbye();
        reason = END_SESSION;
        return false;
    }
    if (m_live && !m_queued.empty()) {
        m_out.insert(m_out.end(), m_queued.begin(), m_queued.end());
        m_queued.clear();
        if (m_out.size() - m_outPos > kMaxUnsent) {
            logLine(Log::Warning, "the device has stopped reading: " + std::to_string(m_out.size() - m_outPos) +
                                      " bytes unsent");
            reason = CHANNEL_CONNECTION_ERROR;
            return false;
        }
        return writeSocket(reason);
    }
    return true;
}

void Session::sayGoodbye()
{
    // Behind whatever is half sent (a Pong, input): the device must see whole messages.
    wire::Writer(m_out).bye(END_SESSION);
    // Closing with unread bytes resets the connection, and the device's kernel
    // then drops what its program has not read yet, the goodbye with it. So
    // the goodbye goes out, then a close of our half, and what the device
    // still sends is read until its own close; all within a bound, since a
    // device that floods or stopped reading must not hold up the disconnect.
    const auto deadline = std::chrono::steady_clock::now() + kGoodbyeGrace;
    std::vector<std::uint8_t> discard(kReadChunk);
    bool shut = false;
    for (;;) {
        if (!shut && m_outPos == m_out.size()) {
            ::shutdown(m_socket, SHUT_WR);
            shut = true;
        }
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0)
            break;
        pollfd fd{m_socket, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
        if (::poll(&fd, 1, timeout) < 0 && errno != EINTR)
            break;
        if (fd.revents & POLLOUT) {
            const ssize_t sent = ::send(m_socket, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (sent > 0)
                m_outPos += static_cast<std::size_t>(sent);
        }
        if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(m_socket, discard.data(), discard.size(), 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
        }
    }
    if (m_outPos != m_out.size())
        logLine(Log::Warning, "the device did not take the goodbye within " +
                                  std::to_string(kGoodbyeGrace.count()) + " ms");
    m_out.clear();
    m_outPos = 0;
}

bool Session::writeSocket(Reason& reason)
{
    while (m_outPos < m_out.size()) {
        const ssize_t sent = ::send(m_socket, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_backlog = true;
                return true;
            }
            if (errno == EINTR)
                continue;
            logLine(Log::Warning, "connection to the device broke while sending: " + errorText(errno));
            reason = CHANNEL_CONNECTION_ERROR;
            // A device that says goodbye and closes while a Ping is on its way
            // resets the connection; its goodbye is still there to be read.
            readSocket(reason);
            return false;
        }
        m_outPos += static_cast<std::size_t>(sent);
        m_bytesSent += static_cast<std::uint64_t>(sent);
    }
    m_out.clear();
    m_outPos = 0;
    return true;
}

bool Session::readSocket(Reason& reason)
{
    std::size_t total = 0;
    // A device that sends faster than the view takes its pictures keeps the
    // socket readable: what the caller asked for must not wait behind that.
    for (;;) {
        if (!handleBuffered(reason))
            return false;
        if (m_unhandled || total >= kReadBurst)
            return true;
        std::uint8_t* room = m_reader.reserve(kReadChunk);
        const ssize_t got = ::recv(m_socket, room, kReadChunk, 0);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            logLine(Log::Warning, "connection to the device broke: " + errorText(errno));
            reason = CHANNEL_CONNECTION_ERROR;
            return false;
        }
        if (got == 0) {
            if (m_reader.pending() > 0)
                logLine(Log::Warning, "the device closed the connection in the middle of a message (" +
                                          std::to_string(m_reader.pending()) + " bytes)");
            else
                logLine(Log::Warning, "the device closed the connection without a goodbye");
            reason = CHANNEL_CONNECTION_ERROR;
            return false;
        }
        m_reader.commit(static_cast<std::size_t>(got));
        total += static_cast<std::size_t>(got);
        m_lastHeard = std::chrono::steady_clock::now();
        m_unansweredPings = 0;
    }
}

bool Session::handleBuffered(Reason& reason)
{
    // One chunk holds thousands of small messages: a wake-up (a disconnect,
    // input to send) is looked at between two of them, and the rest wait.
    // One message is handled first whatever: input that raises the wake
    // faster than the loop turns must not stop the pictures.
    m_unhandled = false;
    wire::Message message;
    std::string error;
    for (bool first = true;; first = false) {
        if (!first && m_wake.raised()) {
            m_unhandled = true;
            return true;
        }
        const auto result = m_reader.next(message, error);
        if (result == wire::FrameReader::Result::NeedMore)
            return true;
        if (result == wire::FrameReader::Result::Error) {
            logLine(Log::Warning, "garbage from the device: " + error);
            reason = SIGNALING_ERROR;
            return false;
        }
        if (Log::instance().enabled(Log::Trace))
            logLine(Log::Trace, std::string("<< ") + wire::typeName(message.type) + " " +
                                    std::to_string(message.size) + " bytes");
        if (!(m_live ? handle(message, reason) : handleHandshake(message, reason)))
            return false;
    }
}

bool Session::handleHandshake(const wire::Message& message, Reason& reason)
{
    wire::Reader r(message.body, message.size);
    std::string error;
    switch (message.type) {
    case wire::Type::Welcome: {
        wire::Welcome welcome;
        if (!wire::decode(r, welcome, error))
            break;
        if (welcome.magic != wire::kMagic || welcome.version != wire::kVersion) {
            logLine(Log::Warning, "the device speaks protocol version " + std::to_string(welcome.version) +
                                      ", this library " + std::to_string(wire::kVersion));
            reason = INCOMPATIBLE_PROTOCOL;
            return false;
        }
        m_live = true;
        logLine(Log::Info, "session with " + m_params.peer_jid + " established");
        m_view->OnConnected();
        // What the caller queued while the session was being set up goes now.
        m_wake.raise();
        return true;
    }
    case wire::Type::Refuse:
    case wire::Type::Bye: {
        std::uint32_t value = 0;
        if (!wire::decodeU32(r, value, error))
            break;
        reason = reasonFromWire(value);
        logLine(Log::Warning, "the device refused the session with reason " + std::to_string(value));
        return false;
    }
    default:
        error = std::string("unexpected ") + wire::typeName(message.type) + " before the welcome";
        break;
    }
    logLine(Log::Warning, "garbage from the device: " + error);
    reason = SIGNALING_ERROR;
    return false;
}

bool Session::handle(const wire::Message& message, Reason& reason)
{
    wire::Reader r(message.body, message.size);
    std::string error;
    switch (message.type) {
    case wire::Type::Route: {
        std::uint32_t value = 0;
        if (!wire::decodeU32(r, value, error))
            break;
        if (value > ROUTE_RELAYED) {
            logLine(Log::Warning, "the device gave the unknown route " + std::to_string(value));
            value = ROUTE_UNKNOWN;
        }
        m_view->OnRouteChanged(static_cast<RRouteType>(value));
        return true;
    }
    case wire::Type::DesktopSize: {
        wire::DesktopSize size;
        if (!wire::decode(r, size, error))
            break;
        m_view->OnDesktopSize(size.width, size.height, size.dpiX, size.dpiY);
        return true;
    }
    case wire::Type::Rects: {
        wire::Rects rects;
        if (!wire::decode(r, rects, error))
            break;
        applyRects(rects);
        return true;
    }
    case wire::Type::Cursor: {
        wire::Cursor cursor;
        if (!wire::decode(r, cursor, error))
            break;
        m_view->OnCursorShape(new OwnedCursorShape(static_cast<std::int32_t>(cursor.width),
                                                   static_cast<std::int32_t>(cursor.height),
                                                   static_cast<std::int32_t>(cursor.hotX),
                                                   static_cast<std::int32_t>(cursor.hotY), cursor.pixels));
        return true;
    }
    case wire::Type::Clipboard: {
        wire::Clipboard clipboard;
        if (!wire::decode(r, clipboard, error))
            break;
        ClipboardEventParams params;
        params.format = clipboard.format;
        params.text = std::move(clipboard.text);
        m_view->OnClipboardEvent(params);
        return true;
    }
    case wire::Type::AudioReset: {
        wire::AudioReset audio;
        if (!wire::decode(r, audio, error))
            break;
        m_view->OnAudioPlayerReset(audio.samplingRate, audio.channels, audio.sampleSize, audio.frameMs,
                                   audio.bufferSize);
        return true;
    }
    case wire::Type::ScreenSelected: {
        wire::ScreenSelected selected;
        if (!wire::decode(r, selected, error))
            break;
        m_view->OnSelectScreen(selected.success, selected.total);
        return true;
    }
    case wire::Type::Ping:
    case wire::Type::Pong: {
        if (!wire::decodeEmpty(r, error))
            break;
        if (!m_peerKeepsAlive) {
            logLine(Log::Info, "the device answers keep-alives: silence of " +
                                   std::to_string((kSilentIntervals * m_keepAliveInterval).count()) +
                                   " ms ends the session");
            m_peerKeepsAlive = true;
            m_nextPing = std::chrono::steady_clock::now() + m_keepAliveInterval;
        }
        // With bytes still unsent the device is not reading: they tell it more than a Pong would.
        if (message.type == wire::Type::Ping && m_out.size() == m_outPos)
            wire::Writer(m_out).empty(wire::Type::Pong);
        return true;
    }
    case wire::Type::Bye: {
        std::uint32_t value = 0;
        if (!wire::decodeU32(r, value, error))
            break;
        reason = reasonFromWire(value);
        logLine(Log::Info, "the device ended the session with reason " + std::to_string(value));
        return false;
    }
    default:
        error = std::string("unexpected ") + wire::typeName(message.type);
        break;
    }
    logLine(Log::Warning, "garbage from the device: " + error);
    reason = SIGNALING_ERROR;
    return false;
}

std::chrono::steady_clock::time_point Session::keepAliveDue() const
{
    // Counting the Pings, not only the time: a loop held up by a slow view
    // has not asked the device for a sign of life meanwhile.
    if (m_unansweredPings >= kSilentIntervals - 1)
        return std::min(m_nextPing, lastSignOfLife() + kSilentIntervals * m_keepAliveInterval);
    return m_nextPing;
}

std::chrono::steady_clock::time_point Session::lastSignOfLife() const
{
    return std::max(m_lastHeard, m_lastTaken);
}

bool Session::keepAlive(bool heard, Reason& reason)
{
    const auto now = std::chrono::steady_clock::now();
    // Bytes leaving a backed-up queue in the kernel, also once nothing is
    // left to send here (and a Ping waits behind them). A short queue tells
    // nothing: a stopped program's kernel still takes Pings, keys and mouse
    // moves while its buffer has room.
    if (int queued = 0; ::ioctl(m_socket, SIOCOUTQ, &queued) == 0 && queued >= 0) {
        const std::uint64_t taken = m_bytesSent - std::min<std::uint64_t>(m_bytesSent, unsigned(queued));
        if (m_backlog && taken > m_bytesTaken)
            m_lastTaken = now;
        m_bytesTaken = taken;
        m_backlog = unsigned(queued) >= kBacklog;
    }
    const auto silence = kSilentIntervals * m_keepAliveInterval;
    if (!heard && m_unansweredPings >= kSilentIntervals - 1 && now - lastSignOfLife() >= silence) {
        logLine(Log::Warning, "nothing from the device for " + std::to_string(silence.count()) +
                                  " ms: the connection is lost");
        reason = CHANNEL_CONNECTION_ERROR;
        return false;
    }
    if (now < m_nextPing)
        return true;
    m_nextPing = now + m_keepAliveInterval;
    ++m_unansweredPings;
    // Bytes still unsent: a Ping would wait behind them, and their going out
    // is the device's sign of life meanwhile.
    if (m_out.size() != m_outPos)
        return true;
    wire::Writer(m_out).empty(wire::Type::Ping);
    return writeSocket(reason);
}

std::shared_ptr<PixelBuffer> Session::writableBuffer(bool whole)
{
    const auto heldOnlyByPool = [this](const std::shared_ptr<PixelBuffer>& buffer) {
        const bool pooled = std::find(m_buffers.begin(), m_buffers.end(), buffer) != m_buffers.end();
        return buffer.use_count() == (pooled ? 1 : 0) + (buffer == m_current ? 1 : 0);
    };
    // The last picture itself, when no frame holds it: nothing to copy.
    if (m_current && heldOnlyByPool(m_current))
        return m_current;
    const std::size_t bytes = std::size_t(m_frameWidth) * m_frameHeight * 4;
    std::shared_ptr<PixelBuffer> target;
    for (const auto& buffer : m_buffers) {
        if (heldOnlyByPool(buffer)) {
            target = buffer;
            break;
        }
    }
    if (target) {
        // A buffer of another size is reused too: a device that keeps
        // changing the picture's size costs no new memory.
        target->resize(bytes);
        if (!whole && !m_current)
            std::fill(target->begin(), target->end(), std::uint8_t(0));
    } else {
        target = std::make_shared<PixelBuffer>(bytes, 0);
        // A viewer that keeps many frames gets fresh buffers; the pool stays small.
        if (m_buffers.size() < kPooledBuffers)
            m_buffers.push_back(target);
    }
    if (!whole && m_current)
        std::memcpy(target->data(), m_current->data(), target->size());
    return target;
}

void Session::applyRects(const wire::Rects& rects)
{
    const bool sameSize = rects.frameWidth == m_frameWidth && rects.frameHeight == m_frameHeight;
    if (rects.rects.empty()) {
        // No pixels: it can only end a picture begun by earlier messages.
        // Anything else (a new size, a picture of nothing) changes nothing.
        if (rects.last && sameSize && m_target)
            finishPicture();
        return;
    }
    if (!sameSize) {
        m_frameWidth = rects.frameWidth;
        m_frameHeight = rects.frameHeight;
        m_current.reset();
        m_target.reset();
    }
    if (!m_target) {
        m_target = writableBuffer(rects.whole);
        m_changed.clear();
        m_changedAll = rects.whole || !m_current;
    }
    const std::size_t stride = std::size_t(m_frameWidth) * 4;
    for (const wire::Rect& rect : rects.rects) {
        if (!m_changedAll && m_changed.size() < kMaxChangedRects)
            m_changed.push_back({std::int32_t(rect.x), std::int32_t(rect.y), std::int32_t(rect.width),
                                 std::int32_t(rect.height)});
        else
            m_changedAll = true;
        const std::size_t rowBytes = std::size_t(rect.width) * 4;
        for (std::uint32_t row = 0; row < rect.height; ++row)
            std::memcpy(m_target->data() + (rect.y + row) * stride + std::size_t(rect.x) * 4,
                        rect.pixels + row * rowBytes, rowBytes);
    }
    if (rects.last)
        finishPicture();
}

void Session::finishPicture()
{
    m_current = std::move(m_target);
    if (m_changedAll)
        m_changed.clear();
    m_view->OnFrame(new SharedDesktopFrame(static_cast<std::int32_t>(m_frameWidth),
                                           static_cast<std::int32_t>(m_frameHeight), m_current,
                                           std::move(m_changed)));
    m_changed.clear();
}

} // namespace vantrix
