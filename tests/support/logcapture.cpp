/*
 * Routes every Qt message into a process-wide list guarded by one mutex while a LogCapture lives.
 * The constructor clears the list and installs captureHandler, keeping the old handler, and each
 * message is still passed on to that old handler. The destructor puts the old handler back. The
 * list and the saved handler are file-level globals, so every LogCapture reads and clears the same
 * lines.
 */
#include "tests/support/logcapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace testsupport {

namespace {

QMutex captureMutex;
QList<LogCapture::Line> capturedLines;
QtMessageHandler previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&captureMutex);
        // The lock is released before forwarding, so the previous handler runs outside the mutex.
        capturedLines.append({type, text, QThread::currentThread()->objectName()});
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&captureMutex);
    capturedLines.clear();
    previousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&captureMutex);
    capturedLines.clear();
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&captureMutex);
    return capturedLines;
}

int LogCapture::count(QtMsgType type, const QString& text) const
{
    QMutexLocker lock(&captureMutex);
    int result = 0;
    // The match is on a substring: count(QtWarningMsg, "timeout") counts both "timeout" and "read
    // timeout after 5 s".
    for (const Line& line : qAsConst(capturedLines)) {
        if (line.type == type && line.text.contains(text))
            ++result;
    }
    return result;
}

void LogCapture::clear()
{
    QMutexLocker lock(&captureMutex);
    capturedLines.clear();
}

} // namespace testsupport
