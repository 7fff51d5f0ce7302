#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// What the console knows of one device's presence: which kinds of endpoint of
// the device are online and, once its desktop agent was seen, its system.
struct LoxiDevicePresencesInfo
{
    // The device's JID node without its company part; the console finds the
    // device by it.
    QString user;
    QString bareJid;
    // LoxiXmppClientPointInfo::OsType of the desktop agent; 0 until one was seen.
    int osType = 0;
    // LoxiXmppClientPointInfo::ClientType flags of every resource online.
    int clientTypes = 0;

    // The record of a device with nothing online.
    static LoxiDevicePresencesInfo offline(const QString& bareJid);

    friend bool operator==(const LoxiDevicePresencesInfo& a, const LoxiDevicePresencesInfo& b)
    {
        return a.user == b.user && a.bareJid == b.bareJid && a.osType == b.osType &&
               a.clientTypes == b.clientTypes;
    }
    friend bool operator!=(const LoxiDevicePresencesInfo& a, const LoxiDevicePresencesInfo& b)
    {
        return !(a == b);
    }
};

// Presence snapshots are handed out as shared lists.
using QelPresenceInfoListPtr = QSharedPointer<QList<LoxiDevicePresencesInfo>>;
// Snapshots keyed by bare JID.
using QelPresenceInfoSetPtr = QSharedPointer<QHash<QString, LoxiDevicePresencesInfo>>;

Q_DECLARE_METATYPE(LoxiDevicePresencesInfo)
Q_DECLARE_METATYPE(QelPresenceInfoListPtr)
Q_DECLARE_METATYPE(QelPresenceInfoSetPtr)

// Registers the presence types under the names queued connections use; safe
// to call more than once.
void registerPresenceMetaTypes();
