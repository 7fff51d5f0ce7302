#pragma once

#include <QPointer>

class LoxiCommandIq;
class LoxiXmppClientBase;

namespace LoxiXmpp {

// The client base a handler was registered with.
class ClientAttachment
{
public:
    virtual ~ClientAttachment() = default;

    // Called once, when the handler is registered.
    virtual void attachClient(LoxiXmppClientBase* client);
    // Called when the client is destroyed: drop every connection to it.
    virtual void detachClient();

protected:
    LoxiXmppClientBase* attachedClient() const;

private:
    QPointer<LoxiXmppClientBase> m_client;
};

// Offered every incoming command that the client receives; registered with the
// client under a key (LoxiXmppClientBase::registerCommandHandler).
class ICommandHandler : public ClientAttachment
{
public:
    // True when the handler has dealt with the command: no one else sees it.
    virtual bool handleCommand(const LoxiCommandIq& iq);
};

// Offered every answer to a command the client sent.
class ICommandResponseHandler : public ClientAttachment
{
public:
    virtual bool handleCommandResponse(const LoxiCommandIq& iq);
};

} // namespace LoxiXmpp
