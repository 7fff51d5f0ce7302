/*
 * Takes key events for chosen keys through an application-wide event filter. install() and
 * remove() attach and detach the filter once each. eventFilter turns the X key code into a scan
 * code, asks the Target whether that key is taken, and if so hands the press or release to the
 * Target and stops further delivery.
 */
#include "platform/input/keyboardcapture.h"

#include "platform/input/scancodes.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace platforminput {

KeyboardCapture::KeyboardCapture(Target& target) : m_target(target) {}

KeyboardCapture::~KeyboardCapture()
{
    remove();
}

// Calling it again is harmless; the installed flag prevents a second filter.
bool KeyboardCapture::install()
{
    if (m_installed)
        return true;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    application->installEventFilter(this);
    m_installed = true;
    return true;
}

void KeyboardCapture::remove()
{
    if (!m_installed)
        return;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    m_installed = false;
}

bool KeyboardCapture::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The native scan code on X is the server's key code; 0 means the key has no scan code and
    // passes through.
    const quint16 scanCode = scanCodeFromXKeyCode(key->nativeScanCode());
    if (scanCode == 0 || !m_target.takesKey(scanCode))
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Accepted: no shortcut of the application fires for a taken key.
        event->accept();
        return true;
    }
    // Returning true stops delivery, so no widget also receives the key.
    m_target.capturedKey(scanCode, type == QEvent::KeyPress);
    return true;
}

} // namespace platforminput
