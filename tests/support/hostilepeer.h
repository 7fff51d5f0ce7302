#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>

namespace testsupport {

// How a held connection is read: `chunk` bytes every `pause` through a receive
// buffer of `receiveBuffer` bytes (0: the system's), or not at all with
// `chunk` 0. A device whose program reads slowly, or has stopped reading.
// With `untilReleased` nothing is read before HostilePeer::release(): a device
// busy for a while.
struct PeerReading
{
    std::size_t chunk = 4096;
    std::chrono::milliseconds pause{0};
    int receiveBuffer = 0;
    bool untilReleased = false;
};

// A remoting device side that misbehaves: on a thread of its own it accepts
// one connection on 127.0.0.1, reads the greeting, answers with the given
// bytes and then closes the connection or holds it open until destroyed. Held
// open, it reads what comes and sends nothing more: a device that has fallen
// silent. With `flood` it sends those bytes over and over instead, as fast as
// the other side reads, until that side closes the connection or the peer is
// destroyed.
class HostilePeer final
{
public:
    HostilePeer(QByteArray answer, bool closeAfter, QByteArray flood = {});
    // The answer in pieces, `pause` apart: a device slow to send a big message.
    HostilePeer(QList<QByteArray> pieces, std::chrono::milliseconds pause, bool closeAfter,
                PeerReading reading = PeerReading());
    ~HostilePeer();
    Q_DISABLE_COPY_MOVE(HostilePeer)

    quint16 port() const { return m_port; }
    // The client's side of the connection, once accepted.
    quint16 clientPort() const { return m_clientPort.load(); }
    // What the client sent after its greeting, so far.
    QByteArray received() const;
    // Whole copies of the flood sent so far.
    qint64 floodsSent() const { return m_floodsSent.load(); }
    // Waits until at least `count` copies of the flood went out; false when
    // the connection ended first or the time ran out.
    bool waitForFloods(qint64 count, std::chrono::milliseconds timeout) const;
    // The other side has closed the connection (or it broke).
    bool closedByClient() const { return m_closedByClient.load(); }
    // A second connection waits to be accepted: the client tried again.
    bool anotherConnectionWaiting() const;
    // Lets a peer made with PeerReading::untilReleased begin to read.
    void release();

private:
    void start();
    void run();
    void flood(int connection);
    // False when the test ends meanwhile.
    bool pause(std::chrono::milliseconds time) const;

    const QList<QByteArray> m_pieces;
    const std::chrono::milliseconds m_pause;
    const bool m_closeAfter;
    const PeerReading m_reading;
    const QByteArray m_flood;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<quint16> m_clientPort{0};
    std::atomic<qint64> m_floodsSent{0};
    std::atomic<bool> m_closedByClient{false};
    mutable std::mutex m_mutex;
    QByteArray m_received; // guarded by m_mutex
    std::thread m_thread;
};

} // namespace testsupport
