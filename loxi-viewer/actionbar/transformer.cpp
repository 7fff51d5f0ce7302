/*
 * Works through the widget list one entry per timer tick, showing or hiding each enabled widget by
 * the direction. The tick after the last widget stops the timer and reports completion. Guarded
 * pointers let a widget destroyed in the meantime be skipped.
 */
#include "loxi-viewer/actionbar/transformer.h"

#include <QWidget>

Transformer::Transformer(const QList<QWidget*>& widgets, Direction direction, QObject* parent)
    : QObject(parent), m_direction(direction)
{
    for (QWidget* widget : widgets)
        m_widgets.append(widget);
    m_timer.setInterval(TICK);
    connect(&m_timer, &QTimer::timeout, this, &Transformer::iterate);
}

void Transformer::start()
{
    m_next = 0;
    m_timer.start();
}

void Transformer::iterate()
{
    Q_EMIT beforeNextIteration();
    if (m_next >= m_widgets.size()) {
        m_timer.stop();
        m_next = 0;
        Q_EMIT transformationDone();
        return;
    }
    QWidget* widget = m_widgets.at(m_next++);
    if (widget && widget->isEnabled())
        widget->setVisible(m_direction == Show);
}
