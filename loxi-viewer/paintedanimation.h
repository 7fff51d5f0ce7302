#pragma once

#include <QObject>
#include <QPixmap>
#include <QTimer>

#include <chrono>
#include <functional>

// A looping animation whose frames are painted on demand: what a movie file
// would be, without one. Shows itself by handing each frame out.
class PaintedAnimation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaintedAnimation)

public:
    using FramePainter = std::function<QPixmap(int frame)>;

    PaintedAnimation(FramePainter painter, int frameCount, std::chrono::milliseconds interval,
                     QObject* parent = nullptr);
    ~PaintedAnimation() override;

    // From the first frame on.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    int currentFrame() const { return m_frame; }
    QPixmap currentPixmap() const { return m_painter(m_frame); }

Q_SIGNALS:
    void frameChanged(const QPixmap& pixmap);

private:
    void advance();

    FramePainter m_painter;
    int m_frameCount;
    int m_frame = 0;
    QTimer m_timer;
};
