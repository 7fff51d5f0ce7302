#pragma once

#include "common/protocol/protocolversion.h"

#include <QMetaType>
#include <QString>

// A device's answer to "start_loxi", or one of its status commands, as the
// session logic receives it.
struct StartRdpData
{
    QString deviceToken;
    QString status;
    QString statusReason;
    QString sessionKey;
    QString loxiToken;
    QString errorText;
    int timeout = 0;
    // Unset (0, 0, empty text) unless a successful start answer carried one.
    ProtocolVersion protocolVersion;
};

Q_DECLARE_METATYPE(StartRdpData)
