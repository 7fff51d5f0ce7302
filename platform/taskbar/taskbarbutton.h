#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWindow>

namespace platform {

// What a taskbar button's progress indicator shows.
struct TaskbarProgress
{
    int minimum = 0;
    int maximum = 100;
    int value = 0;
    bool visible = false;
    bool paused = false;
    bool stopped = false;

    // Minimum and maximum both 0: under way, without a measure of how far.
    bool isBusy() const { return minimum == 0 && maximum == 0; }
    bool operator==(const TaskbarProgress& other) const;
    bool operator!=(const TaskbarProgress& other) const { return !(*this == other); }
};

// The progress indicator of the application's taskbar button. It keeps what it
// shows, and announces it as the application's launcher entry on the session
// bus ("com.canonical.Unity.LauncherEntry"), which the docks of the common
// desktops read: the fraction done, whether it is shown, and "urgent" while
// stopped. Without a session bus it only keeps the state.
class TaskbarButton final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskbarButton)

public:
    static const QString LAUNCHER_ENTRY_INTERFACE;

    // On the session bus.
    explicit TaskbarButton(QObject* parent = nullptr);
    TaskbarButton(const QDBusConnection& bus, QObject* parent);
    ~TaskbarButton() override;

    void setWindow(QWindow* window) { m_window = window; }
    QWindow* window() const { return m_window; }
    // "application://<desktop file name>.desktop", as docks name their launchers.
    QString applicationUri() const { return m_applicationUri; }

    const TaskbarProgress& progress() const { return m_progress; }
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setVisible(bool visible);
    void resume();
    void pause();
    void stop();

    // The properties of the last launcher entry update sent, or empty.
    QVariantMap lastAnnounced() const { return m_announced; }

Q_SIGNALS:
    void progressChanged();

private:
    void changed(const TaskbarProgress& progress);
    QVariantMap launcherProperties() const;
    void announce();

    QDBusConnection m_bus;
    QString m_applicationUri;
    QString m_objectPath;
    QPointer<QWindow> m_window;
    TaskbarProgress m_progress;
    QVariantMap m_announced;
};

} // namespace platform
