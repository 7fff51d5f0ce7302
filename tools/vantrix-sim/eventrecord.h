#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

// Appends every event the devices receive to a file, one JSON object a line,
// flushed at once so that a reader sees each event as soon as it happened.
class EventRecord final
{
public:
    bool open(const QString& path, QString& error);
    // Adds "seq" (counting from 1) to the object and writes it.
    void write(QJsonObject event);

private:
    QFile m_file;
    qint64 m_seq = 0;
};
