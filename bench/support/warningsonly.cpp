#include "bench/support/warningsonly.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace benchsupport {

void showWarningsOnly()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

} // namespace benchsupport
