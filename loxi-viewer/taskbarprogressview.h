#pragma once

#include "platform/taskbar/taskbarbutton.h"

#include <QObject>
#include <QPointer>

class QWindow;

namespace common {

// The window's progress on its taskbar button: busy while connecting, hidden
// while connected, stopped and full once disconnected. Keeps the state until
// the window exists and applies it then.
class TaskbarProgressView final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskbarProgressView)

public:
    explicit TaskbarProgressView(QObject* parent = nullptr);
    ~TaskbarProgressView() override;

    // A new button for this window, showing the kept state.
    void setWindow(QWindow* window);
    // The window's button, or null before setWindow.
    platform::TaskbarButton* button() const { return m_button; }

    bool isBusy() const { return m_minimum == 0 && m_maximum == 0; }
    bool isVisible() const { return m_visible; }
    bool isPaused() const { return m_paused; }
    bool isStopped() const { return m_stopped; }

    void setBusy();
    void stop();
    void resume();
    void show();
    void hide();

private:
    void showFullBar();
    void applyRangeAndValue();

    QPointer<platform::TaskbarButton> m_button;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    bool m_visible = false;
    bool m_paused = false;
    bool m_stopped = false;
};

} // namespace common
