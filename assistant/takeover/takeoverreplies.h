#pragma once

#include "assistant/takeover/startrdpdata.h"
#include "xmpp/stanzas/loxicommandresponsestatus.h"
#include "xmpp/stanzas/loxicommandiq.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace takeover {

// An answer to a command the controller sent, or the report that none came.
struct CommandResponse
{
    QString jid;
    QJsonObject json;
    LoxiCommandResponseStatus status = LoxiCommandResult;
};

// Commands (get, set) are not answers: std::nullopt. An error answer gives
// {"id", "error", "error_condition"}, so that it can be matched to its request.
std::optional<CommandResponse> commandResponse(const LoxiCommandIq& iq);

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
