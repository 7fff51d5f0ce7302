#include "eventrecord.h"

#include <QJsonDocument>

bool EventRecord::open(const QString& path, QString& error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = m_file.errorString();
        return false;
    }
    return true;
}

void EventRecord::write(QJsonObject event)
{
    if (!m_file.isOpen())
        return;
    event.insert(QStringLiteral("seq"), ++m_seq);
    m_file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
}
