#pragma once

#include <QObject>
#include <QString>

namespace SharedTools {

// Kept for the interface of the single-instance base; the message window does
// the work and no instance of this class is created.
class QtLocalPeer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtLocalPeer)

public:
    using QObject::QObject;

public Q_SLOTS:
    void receiveConnection();

Q_SIGNALS:
    void messageReceived(const QString& message);
};

} // namespace SharedTools
