/*
 * Writes the simulator's record as one compact JSON object per line. Each line carries the
 * caller's fields plus the milliseconds since open, the device and the event.
 */
#include "tools/device-sim/recorder.h"

#include <QJsonDocument>

#include <cstdio>

namespace devicesim {

bool Recorder::open(const QString& path)
{
    m_clock.start();
    if (path.isEmpty())
        return m_file.open(stdout, QIODevice::WriteOnly);
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void Recorder::write(const QString& device, const QString& event, QJsonObject fields)
{
    // The three fixed keys are inserted last, so they replace any caller field with the same name.
    fields.insert(QStringLiteral("ms"), m_clock.elapsed());
    fields.insert(QStringLiteral("device"), device);
    fields.insert(QStringLiteral("event"), event);
    m_file.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
}

} // namespace devicesim
