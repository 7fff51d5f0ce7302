/*
 * A plain TCP client of the controller-viewer port. say ends each message with a NUL. heard keeps
 * everything read in m_received and splits it on NUL each time, so a message that arrives in
 * pieces is joined back together.
 */
#include "tests/support/rawipcpeer.h"

#include <QHostAddress>
#include <QTest>

namespace testsupport {

RawIpcPeer::RawIpcPeer(quint16 port, int waitMs) : m_waitMs(waitMs)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(waitMs);
}

void RawIpcPeer::say(const QByteArray& text)
{
    socket.write(text + '\0');
    socket.flush();
}

QStringList RawIpcPeer::heard(int count)
{
    const auto messages = [this] {
        m_received += socket.readAll();
        return QString::fromUtf8(m_received.constData(), m_received.size()).split(QChar(0), Qt::SkipEmptyParts);
    };
    // The outcome of the wait is ignored: after a timeout, the messages read so far are returned,
    // possibly fewer than count.
    const bool enough = QTest::qWaitFor([&] { return messages().size() >= count; }, m_waitMs);
    Q_UNUSED(enough)
    return messages();
}

} // namespace testsupport
