/*
 * Replaces the library roster manager and additionally swallows roster IQs the base refused. It
 * adds bulk helpers for removing contacts and subscribing to contacts, and can subscribe
 * automatically once a pending contact is confirmed.
 */
#include "xmpp/client/loxixmpprostermanager.h"

#include <QDomElement>
#include <QLoggingCategory>
#include <QXmppUtils.h>

LoxiXmppRosterManager::LoxiXmppRosterManager(QXmppClient* client) : QXmppRosterManager(client) {}

LoxiXmppRosterManager::~LoxiXmppRosterManager()
{
    qDebug() << "destroy LoxiXmppRosterManager";
}

bool LoxiXmppRosterManager::handleStanza(const QDomElement& element)
{
    if (QXmppRosterManager::handleStanza(element))
        return true;
    // Roster pushes the library refuses (say, from a foreign sender) are dropped
    // here rather than answered by the client as unsupported.
    return element.tagName() == QLatin1String("iq") && QXmppRosterIq::isRosterIq(element);
}

int LoxiXmppRosterManager::removeItems(const QStringList& jids)
{
    int sent = 0;
    for (const QString& jid : jids) {
        // Resources are stripped first, and only the removals that removeItem reports as sent are
        // counted.
        if (removeItem(QXmppUtils::jidToBareJid(jid)))
            ++sent;
    }
    return sent;
}

bool LoxiXmppRosterManager::needsSubscription(const QXmppRosterIq::Item& item)
{
    // Items with To or Both already receive the contact's presence, so every other subscription
    // type needs a request.
    return item.subscriptionType() != QXmppRosterIq::Item::To &&
           item.subscriptionType() != QXmppRosterIq::Item::Both;
}

int LoxiXmppRosterManager::subscribeAll()
{
    int sent = 0;
    const QStringList bareJids = getRosterBareJids();
    for (const QString& bareJid : bareJids) {
        // Subscribes with an empty reason, and counts only the requests that are reported as sent.
        if (needsSubscription(getRosterEntry(bareJid)) && subscribe(bareJid, QString()))
            ++sent;
    }
    return sent;
}

void LoxiXmppRosterManager::onItemAdded(const QString& bareJid)
{
    // Only bare JIDs waiting in m_pendingAdds go on; removing them means a repeated push
    // subscribes at most once.
    if (!m_pendingAdds.remove(bareJid))
        return;
    if (m_autoSubscribe)
        subscribe(bareJid, QString());
}
