/*
 * Connects a TakeoverMessenger and one LoxiXmppClientObserver in both directions. The messenger's
 * outgoing check-point and command signals reach the observer's send calls. The observer's
 * check-point results, command responses and incoming commands reach the messenger's slots. Each
 * connection uses the receiver as its context object, so Qt drops it when that receiver is
 * destroyed.
 */
#pragma once

#include "assistant/takeover/takeovermessenger.h"
#include "xmpp/observer/loxixmppclientobserver.h"

namespace testsupport {

// Connects the messenger to one company client, as the controller connects it
// to the client manager that routes to every company's client.
inline void wireToObserver(TakeoverMessenger& messenger, LoxiXmppClientObserver& observer)
{
    // The observer is the context object here, so the lambda is disconnected before the observer
    // it captures by reference is destroyed.
    QObject::connect(&messenger, &TakeoverMessenger::sendCheckPoint, &observer,
                     [&observer](const QString& jid, std::chrono::milliseconds timeout) {
                         observer.checkPoint(jid, timeout);
                     });
    // qOverload chooses the sendLoxiCommand overload whose parameters match the signal, because
    // the base class declares more than one.
    QObject::connect(&messenger, &TakeoverMessenger::sendLoxiCommand, &observer,
                     qOverload<const LoxiCommandIq&, std::chrono::milliseconds>(&LoxiXmppClientBase::sendLoxiCommand));
    QObject::connect(&messenger, &TakeoverMessenger::sendLoxiCommandResponse, &observer,
                     qOverload<const LoxiCommandIq&, const QString&>(&LoxiXmppClientBase::sendLoxiCommandResponse));
    QObject::connect(&observer, &LoxiXmppClientObserver::checkPointResult, &messenger,
                     &TakeoverMessenger::onCheckPointResult);
    QObject::connect(&observer, &LoxiXmppClientBase::sigLoxiCommandResponse, &messenger,
                     &TakeoverMessenger::onLoxiCommandResponse);
    QObject::connect(&observer, &LoxiXmppClientBase::sigLoxiCommand, &messenger, &TakeoverMessenger::onLoxiCommand);
}

} // namespace testsupport
