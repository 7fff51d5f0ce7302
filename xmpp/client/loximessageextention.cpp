/*
 * Claims incoming message stanzas in the client namespace that parse as loxi messages, and
 * re-emits them.
 */
#include "xmpp/client/loximessageextention.h"

#include <QDomElement>
#include <QLoggingCategory>

bool LoxiMessageExtention::handleStanza(const QDomElement& element)
{
    qDebug() << "ns = " << element.namespaceURI();
    if (element.namespaceURI() != QLatin1String("jabber:client"))
        return false;
    qDebug() << "nodeRecv.tagName() = " << element.tagName();
    if (element.tagName() != QLatin1String("message"))
        return false;
    LoxiMessage message;
    message.parse(element);
    if (!message.isLoxi())
        return false;
    // Returning true marks the stanza as handled, and false leaves it to the rest of the client.
    emit sigLoxiMessage(message);
    return true;
}
