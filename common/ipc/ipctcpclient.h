#pragma once

#include "common/ipc/ipcframebuffer.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <chrono>

namespace remote::ipc {

// The viewer's end of the channel: one connection to the controller on this
// computer. Closing is final; a new connection needs a new client.
class IpcTcpClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IpcTcpClient)

public:
    explicit IpcTcpClient(QObject* parent = nullptr);
    ~IpcTcpClient() override;

    // Starts connecting to 127.0.0.1 on ipcPort(); false when already connected.
    // True means only that an attempt is under way (or that the client is closed).
    bool connectToServer();
    bool isOpen() const;
    // False when closed; otherwise true only when the socket took every byte.
    bool sendMessage(const QString& text);
    // Blocks until every written byte has gone to the system; false when closed
    // or when the time ran out first.
    bool waitForBytesWritten(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void onReceiveMessage(const QString& text);
    void onIpcConnected();
    void onIpcDisconnected();

public Q_SLOTS:
    void connected();
    void closeConnection();
    void incomingData();
    void socketError(QAbstractSocket::SocketError socketError);

private:
    // Null once the connection is closed.
    QTcpSocket* m_socket;
    IpcFrameBuffer m_buffer;
    QHostAddress m_address;
    quint16 m_port = 0;
};

} // namespace remote::ipc
