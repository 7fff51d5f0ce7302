/*
 * Watches one client's errors, picks a delay from the kind of error and from the number of
 * attempts, and starts a single-shot timer whose timeout calls reconnect. A successful connection
 * stops the timer and resets the attempt count and the conflict flag. Disabling the policy or
 * calling cancel stops a pending reconnect.
 */
#include "xmpp/client/loxixmppreconnectpolicy.h"

#include <QLoggingCategory>

using namespace std::chrono_literals;

const int n_min_reconnection_time_ms = 1000;
const int n_1st_reconnection_time_ms = 10000;
const int n_2nd_reconnection_time_ms = 20000;
const int n_3rd_reconnection_time_ms = 40000;
const int n_max_reconnection_time_ms = 60000;

// The client becomes the parent, so the policy is destroyed together with it.
LoxiXmppReconnectPolicy::LoxiXmppReconnectPolicy(QXmppClient* client) : QObject(client), m_client(client)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LoxiXmppReconnectPolicy::reconnect);
    connect(client, &QXmppClient::error, this, &LoxiXmppReconnectPolicy::onError);
    connect(client, &QXmppClient::connected, this, &LoxiXmppReconnectPolicy::onConnected);
}

void LoxiXmppReconnectPolicy::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_timer.stop();
}

std::chrono::milliseconds LoxiXmppReconnectPolicy::scheduledDelay() const
{
    return m_timer.isActive() ? m_timer.intervalAsDuration() : 0ms;
}

void LoxiXmppReconnectPolicy::cancel()
{
    m_timer.stop();
}

void LoxiXmppReconnectPolicy::reconnectNow()
{
    // With no reconnect pending this does nothing, so it never starts a connection that no error
    // asked for.
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    reconnect();
}

// Example of the delays for the current attempt count: 0 to 4 attempts wait 10 s, 5 to 9 wait 20
// s, 10 to 14 wait 40 s, and 15 or more wait 60 s.
std::chrono::milliseconds LoxiXmppReconnectPolicy::socketErrorDelay() const
{
    if (m_attempts < 5)
        return std::chrono::milliseconds(n_1st_reconnection_time_ms);
    if (m_attempts < 10)
        return std::chrono::milliseconds(n_2nd_reconnection_time_ms);
    if (m_attempts < 15)
        return std::chrono::milliseconds(n_3rd_reconnection_time_ms);
    return std::chrono::milliseconds(n_max_reconnection_time_ms);
}

void LoxiXmppReconnectPolicy::onError(QXmppClient::Error error)
{
    // One failure often arrives as several errors (a stream error, then the
    // socket closing): the first decides the delay. Restarting the timer would
    // let a socket error cut a conflict's long wait short.
    if (!m_enabled || !m_client || m_timer.isActive())
        return;

    std::chrono::milliseconds delay = 0ms;
    switch (error) {
    case QXmppClient::XmppStreamError:
        // A conflict only sets the flag reported by receivedConflict; every stream error waits the
        // longest delay.
        if (m_client->xmppStreamError() == QXmppStanza::Error::Conflict)
            m_conflict = true;
        delay = std::chrono::milliseconds(n_max_reconnection_time_ms);
        break;
    case QXmppClient::SocketError:
        delay = socketErrorDelay();
        break;
    case QXmppClient::KeepAliveError:
        delay = std::chrono::milliseconds(n_min_reconnection_time_ms);
        break;
    // NoError schedules nothing and emits nothing.
    case QXmppClient::NoError:
        return;
    }
    m_timer.start(delay);
    emit reconnectScheduled(int(delay.count()));
}

void LoxiXmppReconnectPolicy::onConnected()
{
    // Stops a reconnect still pending, since the client is already connected.
    m_timer.stop();
    m_attempts = 0;
    m_conflict = false;
}

void LoxiXmppReconnectPolicy::reconnect()
{
    if (!m_enabled || !m_client)
        return;
    // Connecting a client whose connection is still being set up fails in the
    // library and ends in another error: a reconnect loop.
    if (m_client->state() != QXmppClient::DisconnectedState) {
        qInfo() << "Reconnect skipped, the client is not disconnected:" << m_client->state();
        return;
    }
    qInfo() << "Reconnecting to server";
    // The count rises before connecting and falls back to zero only in onConnected, so each failed
    // attempt lengthens the next socket error's delay.
    ++m_attempts;
    // Reconnects with the client's last configuration and presence.
    m_client->connectToServer(m_client->configuration(), m_client->clientPresence());
}
