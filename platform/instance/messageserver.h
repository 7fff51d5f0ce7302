#pragma once

#include "platform/instance/frame.h"

#include <QLocalServer>
#include <QObject>

#include <chrono>
#include <functional>

namespace platform::instance {

// The receiving end: a local socket server that hands every frame to one
// handler on the thread it lives on and answers each frame with an
// acknowledgement once the handler has returned. Only processes of this user
// may connect.
class MessageServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageServer)

public:
    // Returns whether the frame was handled; the sender learns the answer.
    using Handler = std::function<bool(const Frame&)>;

    // A connection that sends no complete frame for this long is dropped.
    static constexpr std::chrono::milliseconds IDLE_TIMEOUT{5000};

    explicit MessageServer(Handler handler, QObject* parent = nullptr);
    ~MessageServer() override;

    // Takes over <socketPath>, removing a file left by a process that died:
    // call it only while holding the instance lock that guards the path.
    bool listen(const QString& socketPath);
    QString errorString() const;

private:
    void acceptConnections();

    QLocalServer m_server;
    Handler m_handler;
};

} // namespace platform::instance
