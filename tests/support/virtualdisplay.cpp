/*
 * Starts Xvfb with one 640x480 screen of 24-bit depth and no TCP listening. It reads the display
 * number Xvfb prints and keeps ":" plus that number as the DISPLAY value. The destructor
 * terminates a running server and waits for it.
 */
#include "tests/support/virtualdisplay.h"

namespace testsupport {

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    m_server.waitForFinished();
}

bool VirtualDisplay::start()
{
    // -displayfd 1: Xvfb picks a free display number and writes it to its output.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("640x480x24")});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("Xvfb is missing (scripts/packages.txt lists it)");
        return false;
    }
    // The loop waits until a whole line has arrived. If 30 s pass with no output, it fails, taking
    // the server's error output as the reason.
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(30000)) {
            m_error = QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
    }
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb named no display");
        return false;
    }
    m_name = ":" + number;
    return true;
}

} // namespace testsupport
