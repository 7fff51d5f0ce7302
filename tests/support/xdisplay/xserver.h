#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

namespace testsupport {

// A virtual X server (Xvfb) of its own for tests of what a person sees, on a
// free display number, with helpers that act on it from outside as a person
// or a desktop would: a system-tray host, screenshots, pointer clicks and a
// window's close button.
class XServer final
{
public:
    XServer();
    ~XServer();
    Q_DISABLE_COPY_MOVE(XServer)

    // Starts Xvfb; false (with the reason in error()) when it does not come up.
    bool start(int width = 1024, int height = 768);
    // Acts on an X server that is already running, such as one a program
    // under test started, instead of starting one.
    void attach(const QString& display) { m_display = display; }
    QString display() const { return m_display; }
    QString error() const { return m_error; }
    // The system environment with DISPLAY pointing here and the xcb platform.
    QProcessEnvironment environment() const;
    // Sends this process's own windows here (xcb without GL); call before the
    // application object is made.
    void useInThisProcess() const;

    // Starts a tray host (trayer) docked at the top right of the screen.
    bool startTrayHost();

    // The whole screen.
    QImage grab() const { return grabDisplay(m_display); }
    // The whole screen of any display, such as one a program under test started.
    static QImage grabDisplay(const QString& display);
    // Pointer click with the given button (1 left, 3 right) at a screen position.
    bool click(int x, int y, int button) const;
    bool pressKey(const QString& key) const;
    // Types a text into the window that has the keyboard focus.
    bool typeText(const QString& text) const;
    // Gives the keyboard focus to the top-level window with this title.
    bool focusWindow(const QString& title) const;
    // The screen area of the top-level window with this title; empty when none.
    QRect windowGeometry(const QString& title) const;
    // Moves the top-level window with this title, as a person drags it.
    bool moveWindow(const QString& title, int x, int y) const;
    bool movePointer(int x, int y) const;
    // The pointer's shape as the X server shows it now (ARGB), and its hot spot.
    QImage cursor(QPoint* hotSpot) const;
    // Asks the top-level window with this title to close, as a window
    // manager's close button does; false when no such window exists.
    bool closeWindow(const QString& title) const;

private:
    bool runTool(const QString& program, const QStringList& arguments) const;
    static bool runTool(const QProcessEnvironment& environment, const QString& program,
                        const QStringList& arguments);

    QProcess m_server;
    QProcess m_trayHost;
    QString m_display;
    QString m_error;
};

} // namespace testsupport
