#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace testsupport {

// The device side of the remoting protocol, answering every connection from a
// script instead of running a device: once the viewer's hello has arrived it
// sends the scripted bytes and leaves the connection to the viewer. For
// devices that misbehave in ways the simulator never does.
class ScriptedRemotingPeer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptedRemotingPeer)

public:
    explicit ScriptedRemotingPeer(QByteArray answer, QObject* parent = nullptr);

    // Listens on a free loopback port; false when it cannot.
    bool listen();
    // As VANTRIX_ENDPOINT takes it.
    QString endpoint() const;
    // Connections answered so far.
    int connections() const { return m_connections; }

    // A welcome the library takes: the session is established.
    static QByteArray welcome();
    // A message header whose length no reader accepts.
    static QByteArray garbage();

private:
    void onNewConnection();

    QTcpServer m_server;
    QByteArray m_answer;
    int m_connections = 0;
};

} // namespace testsupport
