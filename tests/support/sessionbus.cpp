/*
 * Starts a private dbus-daemon on a socket file in a temporary folder and reads the address it
 * prints. The destructor stops the daemon if it is still running.
 */
#include "tests/support/sessionbus.h"

namespace testsupport {

namespace {
constexpr int START_WAIT_MS = 10000;
}

SessionBus::SessionBus() = default;

SessionBus::~SessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // The daemon is terminated first and killed after 10 s; the last wait reaps the process.
        if (!m_daemon.waitForFinished(START_WAIT_MS))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

bool SessionBus::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as this QProcess's own child, so it can be stopped.
    // --print-address=1 writes the address to stdout, where it is read below.
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start();
    if (!m_daemon.waitForStarted(START_WAIT_MS)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // The loop waits for a whole line, so a partly written address is never taken; each wait may
    // take up to 10 s.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(START_WAIT_MS)) {
            m_error = QStringLiteral("dbus-daemon printed no address");
            return false;
        }
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    // An empty line counts as failure but leaves m_error unset.
    return !m_address.isEmpty();
}

} // namespace testsupport
