/*
 * Keeps the window's taskbar progress (range, value, visibility, paused, stopped) in fields so
 * callers can set it before any window exists, and mirrors each change onto the platform button
 * once setWindow has made one. Busy is the range 0 to 0. A paused or stopped bar shows a full 0 to
 * 100 bar in its place, and resume puts the kept range and value back.
 */
#include "loxi-viewer/taskbarprogressview.h"

namespace common {

namespace {
constexpr int FULL = 100;
}

TaskbarProgressView::TaskbarProgressView(QObject* parent) : QObject(parent) {}

TaskbarProgressView::~TaskbarProgressView() = default;

void TaskbarProgressView::setWindow(QWindow* window)
{
    delete m_button;
    m_button = new platform::TaskbarButton(this);
    m_button->setWindow(window);
    m_button->setValue(m_value);
    m_button->setRange(m_minimum, m_maximum);
    m_button->resume();
    if (m_paused)
        m_button->pause();
    if (m_stopped)
        m_button->stop();
    // Order matters: the full bar for a busy, paused or stopped state must come after the setRange
    // above, or the kept 0 to 0 range would replace it.
    if (isBusy() && (m_paused || m_stopped))
        showFullBar();
    m_button->setVisible(m_visible);
}

void TaskbarProgressView::setBusy()
{
    if (isBusy())
        return;
    m_minimum = 0;
    m_maximum = 0;
    if (!m_button)
        return;
    // A paused or stopped bar cannot run: it shows full instead.
    if (m_paused || m_stopped)
        showFullBar();
    else
        m_button->setRange(0, 0);
}

void TaskbarProgressView::stop()
{
    if (m_stopped && !m_paused)
        return;
    m_paused = false;
    m_stopped = true;
    if (!m_button)
        return;
    m_button->stop();
    if (isBusy())
        showFullBar();
    else
        applyRangeAndValue();
}

void TaskbarProgressView::resume()
{
    if (!m_paused && !m_stopped)
        return;
    m_paused = false;
    m_stopped = false;
    if (!m_button)
        return;
    // The kept range and value go back first, since stop, or a busy pause, left the full bar in
    // their place.
    applyRangeAndValue();
    m_button->resume();
}

void TaskbarProgressView::show()
{
    if (m_visible)
        return;
    m_visible = true;
    if (m_button)
        m_button->setVisible(true);
}

void TaskbarProgressView::hide()
{
    if (!m_visible)
        return;
    m_visible = false;
    if (m_button)
        m_button->setVisible(false);
}

void TaskbarProgressView::showFullBar()
{
    m_button->setRange(0, FULL);
    m_button->setValue(FULL);
}

void TaskbarProgressView::applyRangeAndValue()
{
    m_button->setRange(m_minimum, m_maximum);
    m_button->setValue(m_value);
}

} // namespace common
