#pragma once

class LoxiCommandIq;
class LoxiXmppClientBase;

namespace LoxiXmpp {

// Offered every incoming command that the client receives; registered with the
// client under a key (LoxiXmppClientBase::registerCommandHandler). The
// interface keeps no state: a handler that works through its client keeps the
// pointer it is given, so that an object serving both interfaces has one.
class ICommandHandler
{
public:
    virtual ~ICommandHandler() = default;

    // True when the handler has dealt with the command: no one else sees it.
    virtual bool handleCommand(const LoxiCommandIq& iq);
    // Called once, when the handler is registered.
    virtual void attachClient(LoxiXmppClientBase* client);
    // Called when the client is destroyed: drop every connection to it.
    virtual void detachClient();
};

// Offered every answer to a command the client sent.
class ICommandResponseHandler
{
public:
    virtual ~ICommandResponseHandler() = default;

    virtual bool handleCommandResponse(const LoxiCommandIq& iq);
    virtual void attachClient(LoxiXmppClientBase* client);
    virtual void detachClient();
};

} // namespace LoxiXmpp
