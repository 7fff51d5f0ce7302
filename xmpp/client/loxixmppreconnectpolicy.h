#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QXmppClient.h>

#include <chrono>

// Reconnect delays in milliseconds; the viewer is built with the same policy.
extern const int n_min_reconnection_time_ms;
extern const int n_1st_reconnection_time_ms;
extern const int n_2nd_reconnection_time_ms;
extern const int n_3rd_reconnection_time_ms;
extern const int n_max_reconnection_time_ms;

// Reconnects one client after it lost its connection, with delays that grow
// with the failed attempts. The library's own automatic reconnection must be
// off for the client: two timers would race each other.
class LoxiXmppReconnectPolicy final : public QObject
{
    Q_OBJECT

public:
    // Lives as long as the client (it becomes the client's child).
    explicit LoxiXmppReconnectPolicy(QXmppClient* client);
    Q_DISABLE_COPY_MOVE(LoxiXmppReconnectPolicy)

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The delay of the pending reconnect, or zero when none is scheduled.
    std::chrono::milliseconds scheduledDelay() const;
    int attempts() const { return m_attempts; }
    bool receivedConflict() const { return m_conflict; }

    // Cancels a pending reconnect (the owner connects or disconnects on purpose).
    void cancel();
    // Runs the pending reconnect now instead of at the end of its delay.
    void reconnectNow();

signals:
    void reconnectScheduled(int delayMs);

private:
    void onError(QXmppClient::Error error);
    void onConnected();
    void reconnect();
    std::chrono::milliseconds socketErrorDelay() const;

    QPointer<QXmppClient> m_client;
    QTimer m_timer;
    int m_attempts = 0;
    bool m_conflict = false;
    bool m_enabled = true;
};
