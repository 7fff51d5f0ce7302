/*
 * Sends one frame over a new local socket connection and waits for the receiver's acknowledgement.
 * Connecting is retried until the connect time-out runs out. Writing and reading then share one
 * acknowledgement deadline, so the whole exchange stays within the two time-outs.
 */
#include "platform/instance/messageclient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

namespace platform::instance {
namespace {

constexpr std::chrono::milliseconds RETRY_INTERVAL{50};

bool connectWithin(QLocalSocket& socket, const QString& socketPath, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            return true;
        socket.abort();
        // Gives up when no more than one retry interval is left, so a sleep never overruns the
        // deadline: with 30 ms left it returns false instead of sleeping 50 ms.
        if (deadline.remainingTimeAsDuration() <= RETRY_INTERVAL)
            return false;
        QThread::msleep(quint64(RETRY_INTERVAL.count()));
    }
}

} // namespace

SendResult sendFrame(const QString& socketPath, const Frame& frame, const SendTimeouts& timeouts)
{
    QLocalSocket socket;
    if (!connectWithin(socket, socketPath, timeouts.connect))
        return SendResult::NoListener;

    const QDeadlineTimer deadline(timeouts.acknowledge);
    socket.write(encodeFrame(frame));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return SendResult::NoAcknowledgement;
    }
    while (socket.bytesAvailable() < ACK_SIZE) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return SendResult::NoAcknowledgement;
    }
    const QByteArray ack = socket.read(ACK_SIZE);
    // The reply must equal one of the two acknowledgements this frame could get; any other bytes,
    // such as another tag, count as no acknowledgement.
    if (ack != encodeAck(frame.tag, true) && ack != encodeAck(frame.tag, false))
        return SendResult::NoAcknowledgement;
    return ack.at(4) != '\0' ? SendResult::Handled : SendResult::NotHandled;
}

} // namespace platform::instance
