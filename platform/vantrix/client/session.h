#pragma once

#include "ownedframe.h"
#include "wakesignal.h"
#include "remoting/externalview.h"
#include "remoting/records.h"
#include "wire/wire.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrix {

// One accepted Connect: a worker thread that owns the socket, runs a poll loop
// woken by an eventfd when the caller queues something, turns messages into
// callbacks and ends with exactly one OnDisconnected.
class Session final
{
public:
    Session(const remoting::embedded::ConnectionParams& params, const remoting::embedded::InitialVideoParams& video,
            remoting::embedded::ExternalView* view);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool start();
    // Ends the session from the caller's side (END_SESSION).
    void stop();
    // Queues an encoded message; sent once the device has welcomed the session.
    void send(std::vector<std::uint8_t> bytes);
    void join();
    // The session has ended: OnDisconnected has been called, or is running now.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    bool onWorkerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    using Reason = remoting::embedded::RErrorCode;
    enum class Outcome
    {
        Connected,
        Ended,
    };

    void run();
    Outcome connectSocket(Reason& reason);
    bool wait(int fd, short events, std::chrono::steady_clock::time_point deadline, Reason& reason);
    // Each returns false with `reason` set when the session must end.
    bool takeWake(Reason& reason);
    // Sends the goodbye and winds the connection down, without a reset where the device allows.
    void sayGoodbye();
    bool readSocket(Reason& reason);
    bool handleBuffered(Reason& reason);
    bool writeSocket(Reason& reason);
    bool handle(const wire::Message& message, Reason& reason);
    bool handleHandshake(const wire::Message& message, Reason& reason);
    // Pings when due, and ends a session whose device has fallen silent;
    // `heard`: the socket has bytes this round.
    bool keepAlive(bool heard, Reason& reason);
    std::chrono::steady_clock::time_point keepAliveDue() const;
    std::chrono::steady_clock::time_point lastSignOfLife() const;
    void applyRects(const wire::Rects& rects);
    void finishPicture();
    std::shared_ptr<PixelBuffer> writableBuffer(bool whole);
    static Reason reasonFromWire(std::uint32_t value);

    remoting::embedded::ConnectionParams m_params;
    remoting::embedded::InitialVideoParams m_video;
    remoting::embedded::ExternalView* m_view;
    std::chrono::milliseconds m_handshakeTimeout;
    std::chrono::milliseconds m_keepAliveInterval;

    int m_socket = -1;
    bool m_live = false;
    std::chrono::steady_clock::time_point m_deadline;
    // Set once the device has sent a Ping or a Pong: only then is it pinged,
    // and only then does its silence end the session.
    bool m_peerKeepsAlive = false;
    std::chrono::steady_clock::time_point m_lastHeard;
    // A device busy taking a backlog says nothing meanwhile, yet its program
    // reads: a closed receive window reopens only then.
    std::chrono::steady_clock::time_point m_lastTaken;
    bool m_backlog = false;         // since the last look at the kernel's queue
    std::uint64_t m_bytesSent = 0;  // handed to the kernel
    std::uint64_t m_bytesTaken = 0; // of those, gone from the kernel's queue
    std::chrono::steady_clock::time_point m_nextPing;
    int m_unansweredPings = 0; // due since the last byte came
    wire::FrameReader m_reader;
    // Messages read but not handled yet: a wake-up came between them.
    bool m_unhandled = false;
    std::vector<std::uint8_t> m_out;
    std::size_t m_outPos = 0;

    std::uint32_t m_frameWidth = 0;
    std::uint32_t m_frameHeight = 0;
    // Buffers for reuse, of any size; those only this list holds are free.
    std::vector<std::shared_ptr<PixelBuffer>> m_buffers;
    std::shared_ptr<PixelBuffer> m_current; // the last complete picture
    std::shared_ptr<PixelBuffer> m_target;  // the picture being put together
    // Where the picture being put together differs from the last one; empty
    // when it is new as a whole.
    std::vector<remoting::embedded::DesktopRect> m_changed;
    bool m_changedAll = true;

    std::mutex m_mutex; // guards the two below
    std::vector<std::uint8_t> m_queued;
    bool m_stopRequested = false;

    // Raised for the worker when the caller queued something or asked to
    // stop: a long read ends early.
    WakeSignal m_wake;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
};

} // namespace vantrix
