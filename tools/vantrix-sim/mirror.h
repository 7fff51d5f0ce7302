#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QSocketNotifier;

// A device that shows a real X display: pictures grabbed through XShm (or
// XGetImage without it), input injected with XTest, the pointer's shape from
// XFixes and the clipboard through the CLIPBOARD selection.
class Mirror final : public QObject
{
    Q_OBJECT

public:
    Mirror();
    ~Mirror() override;

    bool open(const QString& display, QString& error);
    QSize size() const { return m_size; }

    // Copies `area` of the screen into `image` (RGB32).
    void grab(const QRect& area, QImage& image);
    // Buttons 1 left, 2 middle, 3 right; `pressed` says whether the event's
    // button, or another, is held after it (so a release while another button
    // is held still says true).
    void mouse(const QPoint& at, int wheelX, int wheelY, int button, bool pressed);
    // A set-1 scan code, extended keys as 0xE0xx.
    void key(quint16 code, bool pressed);
    void setClipboard(const QString& text);
    bool cursor(QImage& shape, QPoint& hotSpot);

    // The X key code for a scan code, 0 when there is none.
    static int keycodeForScanCode(quint16 code);

Q_SIGNALS:
    void clipboardChanged(const QString& text);
    void cursorChanged();

private:
    void processEvents();
    void answerSelectionRequest(const void* event);

    struct X;
    std::unique_ptr<X> m_x;
    QSize m_size;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_clipboard;
    bool m_buttons[4] = {false, false, false, false};
};
