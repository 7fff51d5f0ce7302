#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class CUpdater;

// The thread of the update check: a check 30 s after start, then every five
// hours, and one at once on notify(). Deleting it stops the thread; a download
// in progress is cancelled, so that quitting never waits on a slow server.
class UpdaterThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdaterThread)

public:
    struct Timing
    {
        std::chrono::milliseconds firstCheck{30000};
        std::chrono::milliseconds laterChecks{18000000};
        std::chrono::milliseconds downloadTimeout{10000};
    };

    UpdaterThread();
    explicit UpdaterThread(const Timing& timing);
    ~UpdaterThread() override;

    CUpdater* updater() const { return m_updater.get(); }

    void notify();
    void stop();

protected:
    void run() override;

private:
    void wake(std::atomic_bool& flag);

    std::unique_ptr<CUpdater> m_updater;
    std::condition_variable m_condition;
    std::mutex m_mutex;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_checkNow{false};
    Timing m_timing;
};
