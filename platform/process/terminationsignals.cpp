/*
 * Turns SIGINT, SIGTERM and SIGHUP into the Qt signal received through a pipe. The handler writes
 * the signal number as one byte to the non-blocking write end. A socket notifier on the read end
 * drains the bytes on the event loop's thread. The write end is a global, so a second object
 * installs nothing. The destructor restores the default handling before it closes the pipe.
 */
#include "platform/process/terminationsignals.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform::process {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The handler may only write to a descriptor; everything else happens when the
// event loop sees the byte.
int g_writeEnd = -1;

extern "C" void onSignal(int signalNumber)
{
    // Restored because the interrupted code may be between a call and its errno check.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // When the pipe is full, the non-blocking write fails instead of blocking inside the handler,
    // and that signal emits nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    if (g_writeEnd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Termination requests keep their default handling: %s",
                 g_writeEnd >= 0 ? "already watched" : std::strerror(errno));
        return;
    }
    g_writeEnd = fds[1];
    m_notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes most interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_notifier->setEnabled(false);
    ::close(int(m_notifier->socket()));
    ::close(g_writeEnd);
    g_writeEnd = -1;
}

void TerminationSignals::onReadable()
{
    unsigned char byte = 0;
    // Drains the pipe until it is empty, so signals that arrived together each emit once.
    while (::read(int(m_notifier->socket()), &byte, 1) == 1)
        Q_EMIT received(int(byte));
}

} // namespace platform::process
