/*
 * Switches off debug lines, then installs a handler that prints only warning, critical and fatal
 * messages to stderr, as bare text with no category or location.
 */
#include "bench/support/warningsonly.h"

#include "common/log/debuglines.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace benchsupport {

void showWarningsOnly()
{
    setDebugLinesDropped(true);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

} // namespace benchsupport
