#pragma once

#include "xmpp/stanzas/loxicommandiq.h"
#include "xmpp/stanzas/loxicommandresponsestatus.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What the handler of a command's outcome is given: who answered (or, when
// nothing came back, whom the command was for), the answer's JSON and how the
// command ended.
struct CommandResponse
{
    QString address;
    QJsonObject body;
    LoxiCommandResponseStatus status = LoxiCommandResult;
};

// The outcome of a sent command as its handler sees it; nothing for an IQ that
// is no answer (a get or a set that has not timed out).
std::optional<CommandResponse> commandResponseOf(const LoxiCommandIq& iq);
