#pragma once

#include "common/ipc/ipcmessage.h"
#include "common/ipc/socketdescriptor.h"
#include "common/link/sessionlink.h"

#include <QMap>
#include <QString>

// The controller's record of one viewer session: the takeover link, the
// viewer's process and connection, and what was negotiated with the device.
// A plain value, copied into and out of the session table.
struct FennSession
{
    enum State : int
    {
        Fresh = 0,
        New = 1,
        Connected = 2, // viewer process launched
        Authenticated = 3,
        Started = 5,
    };

    FennSession() = default;
    // The record of a link; viewer type "qel" for a "qel://" link, "fenn" otherwise.
    explicit FennSession(const QString& linkText);

    // 32 upper-case hexadecimal digits: a fresh random id without braces or dashes.
    static QString newUuid();
    // A fresh random id in braces, lower case: "{8-4-4-4-12}".
    static QString newSessionKey();

    int state = Fresh;
    SocketDescriptor descriptor = -1;
    SessionLink link;
    QString uuid;
    QString morvaUser;
    QString sessionKey;
    remote::ipc::IpcMessage pendingStartCommand;
    remote::ipc::IpcMessage pendingCommand;
    QString remoteLoxiProtocolVersion;
    QString remoteFennProtocolVersion;
    QString deviceRecordName;
    int deviceRecordId = -1;
    QString connectionType;
    QString linkViewerType;
    QString viewerType;
    bool processFailed = false;
    int processError = 0;
    QMap<QString, QString> remoteFeatures;
};
