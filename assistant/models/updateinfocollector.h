#pragma once

#include "assistant/models/deviceslistmodel.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>

class QTimer;

// Gathers device status changes and hands them to the device list as one
// batch per timer tick: each device once, with its last status, in ascending
// token order. Ticks come every 2000 ms while the list warms up after a
// login, every 5000 ms once the first batch went out.
class UpdateInfoCollector final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds WARM_UP_INTERVAL{2000};
    static constexpr std::chrono::milliseconds STEADY_INTERVAL{5000};

    explicit UpdateInfoCollector(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(UpdateInfoCollector)

    // A later status for the same token replaces the earlier one.
    void addStatus(const QString& token, int status);
    // Forgets what waits for the token: a status applied at once supersedes it.
    void dropStatus(const QString& token);
    // (Re)starts the timer at the warm-up interval, also from the steady state.
    void startWarmUp();
    // Stops the timer; what is pending is dropped.
    void stop();

    bool isActive() const;
    std::chrono::milliseconds interval() const;

Q_SIGNALS:
    void sigUpdateDeviceInfo(DevicesListModel::ScopeOfDevciesInfo scopeOfDevciesInfo);
    void sigUpdateDeviceStatus(DevicesListModel::ScopeOfDevciesStatus scopeOfDevciesInfo);

public Q_SLOTS:
    void slTimerTic();

private:
    QMap<QString, int> m_pendingStatuses;
    QTimer* m_timer;
};
