#pragma once

#include "assistant/commandresponse.h"
#include "assistant/takeover/startrdpdata.h"

#include <QJsonObject>
#include <QString>

namespace takeover {

// The session outcome of an answer to "start_loxi", and the Sentrel warning
// that a failed start reports (empty when it succeeded).
struct StartResult
{
    StartRdpData data;
    QJsonObject warning;
};
StartResult startResult(const CommandResponse& response);

// A "loxi_status" command of a device.
StartRdpData statusRecord(const QString& fromJid, const QJsonObject& body);

// The device token of a device address: the user part of its node.
QString deviceTokenOfJid(const QString& jid);

} // namespace takeover
