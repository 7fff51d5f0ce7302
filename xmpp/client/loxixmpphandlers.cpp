/*
 * Default bodies for the handler interfaces: every command and answer is declined, and attaching
 * or detaching does nothing, so an implementation overrides only what it needs.
 */
#include "xmpp/client/loxixmpphandlers.h"

namespace LoxiXmpp {

bool ICommandHandler::handleCommand(const LoxiCommandIq&)
{
    return false;
}

void ICommandHandler::attachClient(LoxiXmppClientBase*) {}

void ICommandHandler::detachClient() {}

bool ICommandResponseHandler::handleCommandResponse(const LoxiCommandIq&)
{
    return false;
}

void ICommandResponseHandler::attachClient(LoxiXmppClientBase*) {}

void ICommandResponseHandler::detachClient() {}

} // namespace LoxiXmpp
