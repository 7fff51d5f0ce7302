#include "assistant/updater/updaterthread.h"

#include "assistant/updater/cupdater.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDebug>

namespace {

// Cancelling the download makes the thread end within moments; the bound only
// turns a thread that still does not end into a log line before the wait goes on.
constexpr std::chrono::milliseconds kStopBound{5000};

} // namespace

UpdaterThread::UpdaterThread() : UpdaterThread(Timing{}) {}

UpdaterThread::UpdaterThread(const Timing& timing)
    : m_updater(std::make_unique<CUpdater>(timing.downloadTimeout)), m_timing(timing)
{
    setObjectName(QStringLiteral("UpdaterThread"));
    m_updater->moveToThread(this);
}

UpdaterThread::~UpdaterThread()
{
    stop();
    qDebug() << "Wait for finish Updater thread";
    if (!wait(QDeadlineTimer(kStopBound))) {
        qCritical() << "Updater thread still running" << kStopBound.count() << "ms after stop";
        wait();
    }
    qDebug() << "Updater thread finished";
    m_updater.reset();
}

void UpdaterThread::notify()
{
    qDebug() << "Send Event Updater notify";
    wake(m_checkNow);
}

void UpdaterThread::stop()
{
    qDebug() << "Send Stop Updater notify";
    m_updater->cancel();
    wake(m_stop);
}

void UpdaterThread::wake(std::atomic_bool& flag)
{
    // Set under the mutex: a flag set between the thread's look at the flags and
    // its going to sleep would otherwise sleep until the next time-out.
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        flag = true;
    }
    m_condition.notify_one();
}

void UpdaterThread::run()
{
    std::chrono::milliseconds interval = m_timing.firstCheck;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checks run without the mutex, so that notify() and stop() never wait on a
    // download. The downloader is made for the first check, not at start: its
    // network manager loads plug-ins that the program's start can do without.
    const auto check = [this, &lock] {
        lock.unlock();
        m_updater->createDownloader();
        m_updater->checkVersion();
        lock.lock();
    };
    while (!m_stop) {
        const bool woken = m_condition.wait_for(lock, interval, [this] {
            qDebug() << "UpdaterThread received signal";
            return m_stop || m_checkNow;
        });
        if (!woken) {
            interval = m_timing.laterChecks;
            qDebug() << "Update by time, flStop:" << m_stop << " flEventCheck:" << m_checkNow;
            if (!m_stop)
                check();
        }
        if (m_stop)
            break;
        if (m_checkNow) {
            m_checkNow = false;
            qDebug() << "---------------process-----------";
            check();
        }
    }
    lock.unlock();
    qDebug() << "Exit from Updater thread";
    m_updater->releaseDownloader();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->processEvents(QEventLoop::AllEvents);
}
