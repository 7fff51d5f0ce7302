/*
 * Builds portal device JSON for the model tests. A Device struct holds the fields a test varies.
 * toJson turns it into a device object with a fixed owner id and OS type, and response wraps a
 * list of such objects into a SUCCESS page text, with an optional info list of tokens. named makes
 * quick devices from bare tokens. Q_DECLARE_METATYPE lets a Device travel through QTest data
 * columns.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// Portal device objects as the console hands them to the device list.
namespace devicefixtures {

struct Device
{
    Device() = default;
    Device(const QString& token_, const QString& name_, const QString& friendlyName_ = QString())
        : token(token_), name(name_), friendlyName(friendlyName_)
    {}

    QString token;
    QString name;
    QString friendlyName;
    int id = 1;
    int companyId = 1;
    QString companyName = QStringLiteral("Acme");
    QString login;
};

inline QJsonObject toJson(const Device& device)
{
    QJsonObject object{
        {QStringLiteral("id"), device.id},
        {QStringLiteral("id_owner"), 3},
        {QStringLiteral("name"), device.name},
        {QStringLiteral("friendly_name"), device.friendlyName},
        {QStringLiteral("os_type"), 3},
        {QStringLiteral("login_on_xmpp"),
         device.login.isEmpty() ? device.token + QStringLiteral("@acme.example.test") : device.login},
        {QStringLiteral("company"),
         QJsonObject{{QStringLiteral("id"), device.companyId}, {QStringLiteral("name"), device.companyName}}},
    };
    // A null token leaves the mdm_token key out entirely, while an empty but non-null string still
    // writes it, so a test can tell a missing key from an empty one.
    if (!device.token.isNull())
        object.insert(QStringLiteral("mdm_token"), device.token);
    return object;
}

inline QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// {"status": "SUCCESS", "data": [devices], "info": [tokens]}
inline QString response(const QVector<Device>& devices, const QStringList& info = {})
{
    QJsonArray data;
    for (const Device& device : devices)
        data.append(toJson(device));
    QJsonObject object{{QStringLiteral("status"), QStringLiteral("SUCCESS")}, {QStringLiteral("data"), data}};
    if (!info.isEmpty())
        object.insert(QStringLiteral("info"), QJsonArray::fromStringList(info));
    return text(object);
}

// Devices named after their tokens: "a" is "Device a".
inline QVector<Device> named(const QStringList& tokens)
{
    QVector<Device> devices;
    // For tokens {"a", "b"} this gives two devices named "Device a" and "Device b", each with no
    // friendly name and the default id, company and login.
    for (const QString& token : tokens)
        devices.append({token, QStringLiteral("Device ") + token});
    return devices;
}

} // namespace devicefixtures

Q_DECLARE_METATYPE(devicefixtures::Device)
