#pragma once

#include <QString>

namespace platform::instance {

// An exclusive lock on a file, held until the object dies or the process ends,
// however it ends: the kernel drops it with the last descriptor. The descriptor
// is closed on exec, so child processes never inherit the lock.
class InstanceLock final
{
public:
    enum class State
    {
        Acquired,
        HeldElsewhere,
        Failed,
    };

    // Tries once, without waiting.
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    Q_DISABLE_COPY_MOVE(InstanceLock)

    State state() const { return m_state; }
    QString errorString() const { return m_error; }
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    State m_state = State::Failed;
    QString m_error;
};

} // namespace platform::instance
