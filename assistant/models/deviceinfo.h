#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QVector>

// One managed device: the portal's device object and the live state the
// controller keeps beside it.
struct DeviceInfo
{
    struct Company
    {
        int id = -1;
        QString name;
        QString email;
        QString subdomain;
    };

    struct Owner
    {
        int id = -1;
        QString username;
        QString email;
    };

    int id = -1;
    int idOwner = -1;
    QString name;
    QString mdmToken; // the device token, the list's key
    int lockType = 0;
    QString friendlyName;
    Company company;
    Owner owner;
    bool isOnline = false;
    QString rmmHost;
    bool takeoverEnable = false;
    bool isSupportNewQelTakeover = false;
    QString fennVersion;
    int osType = 0;
    QString agentVersion;
    QString loginOnXmpp;   // the device's XMPP address
    int currentStatus = 0; // CurrentStatus
    int presenceMark = 0;  // the status the device's presence last gave
    // The object as received, as text: a part of the text it came in, which
    // the devices of one page share rather than each copy their part (a long
    // list is loaded far more often than its objects are asked for).
    QString objectSource;
    qsizetype objectFrom = 0;
    qsizetype objectLength = 0;
    // The text is already the compact one Qt writes (fromJson's), which Qt
    // would not read back the same: it drops a byte order mark starting a
    // string, which it writes as it is.
    bool objectCompact = false;

    // Missing keys give 0, empty texts and false (so a parsed device without
    // "id" has id 0); the live fields start at their defaults.
    static DeviceInfo fromJson(const QJsonObject& object);

    // The object as received, as compact text with its keys in order; made
    // when asked for, since few of the thousands of devices a list holds are
    // ever asked.
    QString deviceInfoJson() const;

    // os_type read as a number: a whole number as it is, a text of one ("4")
    // as that number, anything else 0 (logged once).
    static int osTypeOf(const QJsonValue& value);

    // The friendly name, else the name, else "{name}".
    QString displayName() const;

    // Takes over what the portal's object does not carry: the live status,
    // and the presence while the XMPP address stays the same.
    void keepLiveStateOf(const DeviceInfo& stored);
};

// Compares what the portal sends, not the live state nor the JSON text.
bool operator==(const DeviceInfo& left, const DeviceInfo& right);
bool operator!=(const DeviceInfo& left, const DeviceInfo& right);

using DeviceInfoBatch = QVector<DeviceInfo>;

Q_DECLARE_TYPEINFO(DeviceInfo, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(DeviceInfo)
