/*
 * Buffers device status changes in a token-ordered map and emits them as one batch per timer tick.
 * The timer starts at the warm-up interval and switches to the steady one after the first
 * non-empty batch. stop clears the buffer, so nothing from before reaches the next start.
 */
#include "assistant/models/updateinfocollector.h"

#include <QtDebug>
#include <QTimer>

using namespace std::chrono_literals;

UpdateInfoCollector::UpdateInfoCollector(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    // Registered under these names so the batch types can travel through queued connections, where
    // the signals name them by these typedefs.
    qRegisterMetaType<DevicesListModel::ScopeOfDevciesInfo>("DevicesListModel::ScopeOfDevciesInfo");
    qRegisterMetaType<DevicesListModel::ScopeOfDevciesStatus>("DevicesListModel::ScopeOfDevciesStatus");
    connect(m_timer, &QTimer::timeout, this, &UpdateInfoCollector::slTimerTic);
}

void UpdateInfoCollector::addStatus(const QString& token, int status)
{
    m_pendingStatuses.insert(token, status);
}

void UpdateInfoCollector::dropStatus(const QString& token)
{
    m_pendingStatuses.remove(token);
}

void UpdateInfoCollector::startWarmUp()
{
    m_timer->start(WARM_UP_INTERVAL);
    qDebug("UpdateInfoCollector: started warm up with interval %d ms", int(WARM_UP_INTERVAL.count()));
}

void UpdateInfoCollector::stop()
{
    m_timer->stop();
    m_pendingStatuses.clear();
    qDebug("UpdateInfoCollector: stopped");
}

bool UpdateInfoCollector::isActive() const
{
    return m_timer->isActive();
}

std::chrono::milliseconds UpdateInfoCollector::interval() const
{
    return m_timer->intervalAsDuration();
}

void UpdateInfoCollector::slTimerTic()
{
    const auto interval = m_timer->intervalAsDuration();
    // Warm-up is read from the timer's own interval, with no separate flag. An empty tick
    // therefore keeps the 2000 ms interval; the first tick that sends a batch switches to 5000 ms.
    const bool warmingUp = interval == WARM_UP_INTERVAL;
    if (warmingUp)
        qDebug("UpdateInfoCollector: ticked warm up interval %d ms", int(interval.count()));
    if (m_pendingStatuses.isEmpty())
        return;

    DevicesListModel::ScopeOfDevciesStatus batch;
    batch.reserve(m_pendingStatuses.size());
    // QMap iterates in ascending key order, so the batch is sorted by token.
    for (auto it = m_pendingStatuses.cbegin(); it != m_pendingStatuses.cend(); ++it)
        batch.append({it.key(), it.value()});
    // Cleared before the emit, so any status added while the signal is handled waits for the next
    // tick instead of being lost.
    m_pendingStatuses.clear();
    Q_EMIT sigUpdateDeviceStatus(batch);

    if (warmingUp) {
        m_timer->setInterval(STEADY_INTERVAL);
        qDebug("UpdateInfoCollector: warm up ended, interval %d ms", int(STEADY_INTERVAL.count()));
    }
}
