#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// A session id as the controller hands it to a viewer.
inline const QString SESSION_ID = QStringLiteral("0123456789abcdef0123456789abcdef");

// A takeover link whose parameters travel Base64-coded in "params"; the
// device's system is "3" (Windows) or "4" (macOS).
inline QString takeoverLink(const QByteArray& osType = "3")
{
    const QByteArray params = "token=dev-1&version=1.0&turnParams=stun%3As.example.test%3A3478&os_type=" + osType;
    return QStringLiteral("qel://0123456789abcdef0123456789abcdef.ann@relay.example.test/?params=") +
           QString::fromLatin1(params.toBase64());
}

// "STATUS:" with the payload the viewer writes for this object, trimmed as the
// controller reads it.
inline QString statusMessage(const QJsonObject& status)
{
    return QStringLiteral("STATUS:") + QString::fromUtf8(QJsonDocument(status).toJson()).trimmed();
}
