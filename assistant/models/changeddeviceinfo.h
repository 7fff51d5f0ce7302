#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// One device record that a partial list refresh added, changed or removed.
struct ChangedDeviceInfo
{
    enum Kind : int
    {
        Updated = 0,
        Added = 1,
        Removed = 2,
    };

    QString token;
    QString loginOnXmpp;
    int kind = Updated;
};

using ChangedDeviceInfoList = QList<ChangedDeviceInfo>;
using ChangedDeviceInfoListPtr = QSharedPointer<ChangedDeviceInfoList>;

Q_DECLARE_METATYPE(ChangedDeviceInfoListPtr)
