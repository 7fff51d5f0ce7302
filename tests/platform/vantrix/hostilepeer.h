#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <thread>

// A device side that misbehaves: on a thread of its own it accepts one
// connection on 127.0.0.1, reads the greeting, answers with the given bytes
// and then closes the connection or holds it open until destroyed.
class HostilePeer final
{
public:
    HostilePeer(QByteArray answer, bool closeAfter);
    ~HostilePeer();
    Q_DISABLE_COPY_MOVE(HostilePeer)

    quint16 port() const { return m_port; }

private:
    void run();

    const QByteArray m_answer;
    const bool m_closeAfter;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
};
