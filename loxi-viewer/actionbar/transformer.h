#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QWidget;

// Folds the bar's buttons away, or unfolds them, one every tick. Only enabled
// buttons are touched: a button that is off stays hidden when the bar unfolds.
class Transformer final : public QObject
{
    Q_OBJECT
public:
    enum Direction
    {
        Show = 0,
        Hide = 1,
    };

    static constexpr std::chrono::milliseconds TICK{10};

    Transformer(const QList<QWidget*>& widgets, Direction direction, QObject* parent = nullptr);

    void start();
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    void beforeNextIteration();
    void transformationDone();

private:
    void iterate();

    QList<QPointer<QWidget>> m_widgets;
    Direction m_direction;
    int m_next = 0;
    QTimer m_timer;
};
