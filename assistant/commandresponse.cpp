/*
 * Turns the IQ of a sent command into what its handler receives. A locally failed IQ is addressed
 * to its recipient, with no answer. A result or error IQ is addressed to its sender; for an error,
 * the body is rebuilt from the id, the error text and the condition number.
 */
#include "assistant/commandresponse.h"

std::optional<CommandResponse> commandResponseOf(const LoxiCommandIq& iq)
{
    // Checked before the type, so an IQ that failed locally counts as unanswered whatever type it
    // carries.
    if (iq.internalError() != LoxiCommandIq::NoError)
        return CommandResponse{iq.to(), iq.jsonBody(), LoxiCommandNoAnswer};
    switch (iq.type()) {
    case QXmppIq::Result:
        return CommandResponse{iq.from(), iq.jsonBody(), LoxiCommandResult};
    case QXmppIq::Error:
        return CommandResponse{iq.from(),
                               QJsonObject{{QStringLiteral("id"), iq.id()},
                                           {QStringLiteral("error"), iq.error().text()},
                                           {QStringLiteral("error_condition"), int(iq.error().condition())}},
                               LoxiCommandError};
    case QXmppIq::Get:
    case QXmppIq::Set:
        break;
    }
    return std::nullopt;
}
