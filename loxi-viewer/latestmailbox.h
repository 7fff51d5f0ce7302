#pragma once

#include <QMutex>

#include <optional>
#include <utility>

// Hands the newest value of one kind from the library's threads to the GUI
// thread. A value that has not been taken yet is replaced by a newer one, so
// at most one waits, however long the GUI thread is busy and however fast the
// remote side sends.
template <typename T> class LatestMailbox final
{
public:
    LatestMailbox() = default;
    Q_DISABLE_COPY_MOVE(LatestMailbox)

    // True when the box was empty: the caller then wakes the GUI thread once.
    bool post(T value)
    {
        return post(std::move(value), [](T&, const T&) {});
    }

    // The same, with fold(value, replaced) called first on a value replaced,
    // for what the newer one must carry on of it.
    template <typename Fold> bool post(T value, Fold fold)
    {
        std::optional<T> replaced; // released outside the lock
        const QMutexLocker locker(&m_mutex);
        const bool wasEmpty = !m_value;
        if (m_value)
            fold(value, *m_value);
        replaced = std::exchange(m_value, std::move(value));
        return wasEmpty;
    }

    // The waiting value, if any; empties the box.
    std::optional<T> take()
    {
        const QMutexLocker locker(&m_mutex);
        return std::exchange(m_value, std::nullopt);
    }

private:
    QMutex m_mutex;
    std::optional<T> m_value;
};
