#pragma once

#include <QString>
#include <QWindow>

#include <memory>

namespace platform::instance {
class InstanceLock;
class MessageServer;
struct Frame;
} // namespace platform::instance

// Decides whether another instance of the program runs and carries the words
// and texts between instances. The first instance for an identifier holds its
// lock and, once its native window exists, listens for the others; a later one
// is a client and only sends.
class MessageWidgetWin final : public QWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageWidgetWin)

public:
    explicit MessageWidgetWin(const QString& identifier);
    ~MessageWidgetWin() override;

public Q_SLOTS:
    bool isClient() const;
    void setAppId(const QString& rsAppId);
    // The time-out is not used: a send waits at most about 5 s to connect and
    // 5 s for the receiver's acknowledgement.
    bool sendMessage(const QString& rsMessage, int timeout);
    bool sendMessage(const QString& rsMessage);
    bool sendMessageCopyData(int nMessageId, const QString& rcData);

Q_SIGNALS:
    void messageReceived(const QString& message);
    void messageCopyDataReceived(int nMessageId, const QByteArray& data);

protected:
    bool event(QEvent* event) override;

private:
    bool send(const platform::instance::Frame& frame);
    bool handleFrame(const platform::instance::Frame& frame);
    void startListening();

    bool m_isClient = false;
    QString m_appId;
    QString m_folder;
    std::unique_ptr<platform::instance::InstanceLock> m_lock;
    // Declared after the lock so that it goes first: closing the listener
    // removes its socket file, which by then may belong to the next instance
    // if the lock were already free.
    std::unique_ptr<platform::instance::MessageServer> m_server;
};
