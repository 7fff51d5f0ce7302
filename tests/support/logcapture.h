#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// Records every Qt message of the process (any thread) while it lives, and passes
// each on to the handler that was installed before. One at a time.
class LogCapture final
{
public:
    LogCapture();
    ~LogCapture();
    Q_DISABLE_COPY_MOVE(LogCapture)

    struct Line
    {
        QtMsgType type;
        QString text;
        QString thread; // object name of the thread that logged it
    };
    QList<Line> lines() const;
    // How many recorded lines of that type contain the text.
    int count(QtMsgType type, const QString& text) const;
    void clear();
};

} // namespace testsupport
