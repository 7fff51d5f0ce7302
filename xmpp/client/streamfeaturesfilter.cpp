/*
 * Removes every stream management offer (an "sm" element in a urn:xmpp:sm: namespace) from a
 * stream features element in place, then lets the library and later extensions read the edited
 * element.
 */
#include "xmpp/client/streamfeaturesfilter.h"

#include <QDomElement>
#include <QXmppStreamFeatures.h>

bool StreamFeaturesFilter::handleStanza(const QDomElement& element)
{
    if (!QXmppStreamFeatures::isStreamFeatures(element))
        return false;
    QDomElement child = element.firstChildElement();
    while (!child.isNull()) {
        // Taken before any removal: a removed child has no next sibling left to step to.
        const QDomElement next = child.nextSiblingElement();
        if (child.tagName() == QLatin1String("sm") &&
            child.namespaceURI().startsWith(QLatin1String("urn:xmpp:sm:")))
            QDomElement(element).removeChild(child);
        child = next;
    }
    return false;
}
