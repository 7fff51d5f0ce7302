/*
 * Keeps a progress state and mirrors it to the launcher through the LauncherEntry D-Bus Update
 * signal. Each setter builds the next state from the current one and hands it to changed. changed
 * skips a state equal to the current one; otherwise it stores the state, announces it and emits
 * progressChanged. Without a session bus, the state is still kept.
 */
#include "platform/taskbar/taskbarbutton.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDebug>
#include <QGuiApplication>

namespace platform {

const QString TaskbarButton::LAUNCHER_ENTRY_INTERFACE = QStringLiteral("com.canonical.Unity.LauncherEntry");

bool TaskbarProgress::operator==(const TaskbarProgress& other) const
{
    return minimum == other.minimum && maximum == other.maximum && value == other.value &&
           visible == other.visible && paused == other.paused && stopped == other.stopped;
}

TaskbarButton::TaskbarButton(QObject* parent) : TaskbarButton(QDBusConnection::sessionBus(), parent) {}

TaskbarButton::TaskbarButton(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    m_applicationUri = QStringLiteral("application://%1.desktop").arg(name);
    m_objectPath = QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(m_applicationUri));
    if (!m_bus.isConnected())
        qInfo() << "No session bus: taskbar progress is kept, not shown";
}

TaskbarButton::~TaskbarButton() = default;

void TaskbarButton::setRange(int minimum, int maximum)
{
    TaskbarProgress next = m_progress;
    next.minimum = minimum;
    // A maximum below the minimum is raised to it: setRange(10, 5) gives 10..10. The value is then
    // clamped into the new range.
    next.maximum = qMax(minimum, maximum);
    next.value = qBound(next.minimum, next.value, next.maximum);
    changed(next);
}

void TaskbarButton::setValue(int value)
{
    TaskbarProgress next = m_progress;
    // A value outside the range is clamped: 150 in 0..100 becomes 100.
    next.value = qBound(next.minimum, value, next.maximum);
    changed(next);
}

void TaskbarButton::setVisible(bool visible)
{
    TaskbarProgress next = m_progress;
    next.visible = visible;
    changed(next);
}

void TaskbarButton::resume()
{
    TaskbarProgress next = m_progress;
    next.paused = false;
    next.stopped = false;
    changed(next);
}

void TaskbarButton::pause()
{
    TaskbarProgress next = m_progress;
    next.paused = true;
    next.stopped = false;
    changed(next);
}

void TaskbarButton::stop()
{
    TaskbarProgress next = m_progress;
    next.stopped = true;
    next.paused = false;
    changed(next);
}

void TaskbarButton::changed(const TaskbarProgress& progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    announce();
    Q_EMIT progressChanged();
}

QVariantMap TaskbarButton::launcherProperties() const
{
    // Launchers know no busy bar: one under way without a measure shows empty.
    const double span = m_progress.maximum - m_progress.minimum;
    // Value 25 in 0..100 gives 0.25; an empty range such as 0..0 shows as 0.0.
    const double fraction = span > 0 ? (m_progress.value - m_progress.minimum) / span : 0.0;
    return {{QStringLiteral("progress"), fraction},
            {QStringLiteral("progress-visible"), m_progress.visible},
            {QStringLiteral("urgent"), m_progress.visible && m_progress.stopped}};
}

void TaskbarButton::announce()
{
    if (!m_bus.isConnected())
        return;
    const QVariantMap properties = launcherProperties();
    // Equal properties are not sent again: a pause changes the state but not what the launcher
    // shows.
    if (properties == m_announced)
        return;
    QDBusMessage update = QDBusMessage::createSignal(m_objectPath, LAUNCHER_ENTRY_INTERFACE, QStringLiteral("Update"));
    update << m_applicationUri << properties;
    if (!m_bus.send(update)) {
        qWarning() << "Taskbar progress not announced:" << m_bus.lastError().message();
        return;
    }
    // Only a message the bus accepted is remembered, so after a failed send the next call whose
    // properties differ from the last sent ones sends again.
    m_announced = properties;
}

} // namespace platform
