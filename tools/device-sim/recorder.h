#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>

namespace devicesim {

// Writes one JSON object a line, each flushed at once so that a reader can
// follow the record while the devices run.
class Recorder final
{
public:
    // An empty path writes to the standard output.
    bool open(const QString& path);
    void write(const QString& device, const QString& event, QJsonObject fields = {});

private:
    QFile m_file;
    QElapsedTimer m_clock;
};

} // namespace devicesim
