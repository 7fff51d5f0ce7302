#include "xmpp/client/loxixmpphandlers.h"

#include "xmpp/client/loxixmppclientbase.h"

namespace LoxiXmpp {

void ClientAttachment::attachClient(LoxiXmppClientBase* client)
{
    m_client = client;
}

void ClientAttachment::detachClient()
{
    m_client.clear();
}

LoxiXmppClientBase* ClientAttachment::attachedClient() const
{
    return m_client;
}

bool ICommandHandler::handleCommand(const LoxiCommandIq&)
{
    return false;
}

bool ICommandResponseHandler::handleCommandResponse(const LoxiCommandIq&)
{
    return false;
}

} // namespace LoxiXmpp
