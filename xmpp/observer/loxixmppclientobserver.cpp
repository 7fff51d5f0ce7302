/*
 * Tracks, for one company, a set of watched device JIDs and the presence of each, and checks
 * whether single devices answer. Watched items enter as New and are subscribed to through the
 * roster once it has arrived; removals made before that wait in a pending set that
 * onRosterReceived applies. Presence stanzas fill a per-device map of resources under a shared
 * recursive mutex, and the derived record is rebuilt lazily through a dirty flag and reported by
 * devicePresencesInfoChanged. Check and ping requests remember their ids, so that the matching
 * response or its failure becomes a Reachable or NotReachable verdict.
 */
#include "xmpp/observer/loxixmppclientobserver.h"

#include "common/constants/productconstants.h"
#include "common/protocol/protocolconstants.h"
#include "common/protocol/protocolversion.h"
#include "xmpp/client/loximessageextention.h"
#include "xmpp/client/loxixmppcommandextention.h"
#include "xmpp/client/loxixmpprostermanager.h"
#include "xmpp/client/trafficlog.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QXmppUtils.h>

LoxiXmppClientObserver::LoxiXmppClientObserver(QObject*)
    : m_presenceMutex(QSharedPointer<QRecursiveMutex>::create())
{
    registerPresenceMetaTypes();
    qRegisterMetaType<LoxiCheckResult>("LoxiCheckResult");
    qRegisterMetaType<LoxiMessage>("LoxiMessage");
    setClientType(LoxiXmppClientPointInfo::ClientCompanyService);

    // The QXmpp client takes ownership of an added extension, so the destructor does not delete
    // it; its messages reach onLoxiMessage.
    m_messageExtension = new LoxiMessageExtention;
    client()->addExtension(m_messageExtension);

    // One handler object serves both registrations under one name, so the commands and the answers
    // meant for the controller meet in one place.
    m_hostCommandReceiver = QSharedPointer<LoxiXmppHostCommandReceiverHandler>::create();
    registerCommandHandler(HOST_RECEIVER_HANDLER_NAME, m_hostCommandReceiver);
    registerResponseHandler(HOST_RECEIVER_HANDLER_NAME, m_hostCommandReceiver);

    // This connection is made before any outside receiver can connect, so with direct delivery the
    // pending roster removals are applied before others react to the roster.
    connect(this, &LoxiXmppClientBase::rosterReceived, this, &LoxiXmppClientObserver::onRosterReceived);
    connect(m_messageExtension, &LoxiMessageExtention::sigLoxiMessage, this,
            &LoxiXmppClientObserver::onLoxiMessage);
}

LoxiXmppClientObserver::~LoxiXmppClientObserver()
{
    {
        QMutexLocker locker(m_presenceMutex.data());
        m_presences.clear();
    }
    m_hostCommandReceiver.reset();
}

void LoxiXmppClientObserver::addItemToObservable(const QString& jid)
{
    const QString bareJid = QXmppUtils::jidToBareJid(jid);
    // A pending roster removal is cancelled even for a JID that is already watched, so a device
    // removed and re-added before the roster arrives stays in the roster.
    m_pendingRosterRemovals.remove(bareJid);
    // Duplicates keep their current state; a full JID with a resource is watched by its bare form.
    if (m_observable.contains(bareJid))
        return;
    m_observable.insert(bareJid, New);
    m_observableChanged = true;
}

void LoxiXmppClientObserver::addItemsToObservable(const QStringList& jids)
{
    for (const QString& jid : jids)
        addItemToObservable(jid);
    qDebug().nospace() << "Add items to observable. Count: " << jids.size();
    qDebug().nospace() << "Observable items total count: " << m_observable.size();

    LoxiXmppRosterManager* roster = rosterManager();
    // Subscribing is put off when there is no client, the roster has not arrived or nothing new
    // was added; the later call comes with an empty list, from the roster handler or from the
    // manager's update loop.
    if (!client() || !roster->isRosterReceived() || !m_observableChanged)
        return;

    const LoxiXmppClientPointInfo own(ownBareJid());
    for (auto it = m_observable.begin(); it != m_observable.end(); ++it) {
        if (it.value() != New)
            continue;
        const QString& bareJid = it.key();
        // A JID of another company is only logged; it is still subscribed below.
        if (LoxiXmppClientPointInfo(bareJid).company != own.company)
            qWarning().noquote().nospace() << "INVALID Observing: " << bareJid << " vs " << ownBareJid();
        const QXmppRosterIq::Item entry = roster->getRosterEntry(bareJid);
        // An entry with an empty bare JID means the device is not in the roster at all, so a first
        // subscription is asked; an entry whose subscription does not deliver presence is asked
        // again.
        if (entry.bareJid().isEmpty()) {
            roster->subscribe(bareJid, QString());
            it.value() = SubscriptionRequested;
        } else if (LoxiXmppRosterManager::needsSubscription(entry)) {
            roster->subscribe(bareJid, QString());
            it.value() = SubscriptionRenewed;
        } else {
            it.value() = SubscriptionDelivers;
        }
    }
    // Cleared only after every New item was handled, so calls made before the roster arrived leave
    // it set and the roster handler's later call still subscribes.
    m_observableChanged = false;
}

void LoxiXmppClientObserver::removeItemsFromObservable(const QStringList& jids)
{
    QStringList bareJids;
    bareJids.reserve(jids.size());
    for (const QString& jid : jids)
        bareJids.append(QXmppUtils::jidToBareJid(jid));
    {
        QMutexLocker locker(m_presenceMutex.data());
        for (const QString& bareJid : qAsConst(bareJids)) {
            m_observable.remove(bareJid);
            // The device's presence record goes with it, and no presence change is emitted for it.
            m_presences.remove(bareJid);
        }
    }
    // Without a client, or before the roster arrives, the JIDs fall through to the pending set
    // below.
    if (client() && rosterManager()->isRosterReceived()) {
        rosterManager()->removeItems(bareJids);
        return;
    }
    // Left in the roster, the subscriptions would bring these devices back
    // with the next login.
    for (const QString& bareJid : qAsConst(bareJids))
        m_pendingRosterRemovals.insert(bareJid);
}

// Presence records are kept, but getPresencesInfo() skips them since they are no longer watched;
// with the pending removals dropped, devices removed before the roster arrived are no longer taken
// out of it.
void LoxiXmppClientObserver::clearObservable()
{
    m_observable.clear();
    m_observableChanged = false;
    m_pendingRosterRemovals.clear();
}

// Rebuilds the record only when its resources changed: the client-type flags are the OR of each
// stored presence's sender type, so two resources of different types yield both flags. The system
// type is copied from agent resources only; with two agents the one last in resource order wins,
// and the value stays after the agent goes offline because nothing here resets it.
void LoxiXmppClientObserver::recompute(DevicePresenceEntry& entry)
{
    if (!entry.dirty)
        return;
    entry.info.clientTypes = 0;
    for (const QXmppPresence& presence : qAsConst(entry.resources)) {
        const LoxiXmppClientPointInfo sender(presence.from());
        entry.info.clientTypes |= sender.clientType;
        if (sender.clientType == LoxiXmppClientPointInfo::ClientAgent)
            entry.info.osType = sender.osType;
    }
    entry.dirty = false;
}

QelPresenceInfoListPtr LoxiXmppClientObserver::getPresencesInfo()
{
    auto list = QelPresenceInfoListPtr::create();
    QMutexLocker locker(m_presenceMutex.data());
    for (auto it = m_presences.begin(); it != m_presences.end(); ++it) {
        // Records left behind by clearObservable are skipped here because their JIDs are no longer
        // watched.
        if (!m_observable.contains(it.key()))
            continue;
        recompute(it.value());
        list->append(it.value().info);
    }
    return list;
}

QelPresenceInfoListPtr LoxiXmppClientObserver::getPresencesInfo(const QStringList& jids)
{
    auto list = QelPresenceInfoListPtr::create();
    QMutexLocker locker(m_presenceMutex.data());
    for (const QString& jid : jids) {
        // Looked up without normalising and without checking the watched set, so a full JID with a
        // resource finds nothing while a record of an unwatched device is still returned; an empty
        // list gives an empty result.
        const auto it = m_presences.find(jid);
        if (it == m_presences.end())
            continue;
        recompute(it.value());
        list->append(it.value().info);
    }
    return list;
}

bool LoxiXmppClientObserver::disconnectClient()
{
    // The pending ids go with the disconnect, so these checks can never end.
    m_checks.clear();
    return LoxiXmppClientBase::disconnectClient();
}

bool LoxiXmppClientObserver::isWatched(const QString& bareJid, const QString&)
{
    // Every JID but the account's own bare JID counts as watched, whatever the resource and
    // whether or not it is in the watched set.
    return bareJid != ownBareJid();
}

void LoxiXmppClientObserver::onPresenceStateChanged(const QString& bareJid, const QString& resource,
                                                    QXmppPresence::Type type, const QXmppPresence& presence)
{
    // Only available and unavailable presences change the records; all other types are ignored
    // here.
    if (type != QXmppPresence::Available && type != QXmppPresence::Unavailable)
        return;
    const QSharedPointer<QRecursiveMutex> mutex = m_presenceMutex;
    QMutexLocker locker(mutex.data());
    auto it = m_presences.find(bareJid);
    // A first available presence creates the record; each later one replaces the stored presence
    // of its resource.
    if (type == QXmppPresence::Available) {
        if (it == m_presences.end()) {
            DevicePresenceEntry entry;
            entry.info = LoxiDevicePresencesInfo::offline(bareJid);
            it = m_presences.insert(bareJid, entry);
        }
        it->dirty = true;
        it->resources.insert(resource, presence);
    } else {
        // An unavailable presence for a device without a record reports it offline without
        // creating one.
        if (it == m_presences.end()) {
            emit devicePresencesInfoChanged(bareJid, LoxiDevicePresencesInfo::offline(bareJid));
            return;
        }
        it->dirty = true;
        // The record stays after its last resource leaves, now with no client-type flags but with
        // the last system type.
        it->resources.remove(resource);
    }
    recompute(*it);
    // Copied before the signal because a receiver may change the map or delete this observer;
    // nothing of the observer is touched after the emit.
    const LoxiDevicePresencesInfo info = it->info;
    emit devicePresencesInfoChanged(bareJid, info);
}

void LoxiXmppClientObserver::onSubscriptionReceived(const QString& bareJid)
{
    LoxiXmppRosterManager* roster = rosterManager();
    // Requests that come before the roster arrives are dropped without any answer.
    if (!roster->isRosterReceived())
        return;
    // No one is given the controller's presence.
    roster->refuseSubscription(bareJid, QString());
    // Watched devices are asked when the watched list is processed.
    if (bareJid != ownBareJid() && !m_observable.contains(bareJid))
        roster->subscribe(bareJid, QString());
}

void LoxiXmppClientObserver::onXmppDisconnected()
{
    // The guard lets the loop stop as soon as a receiver deletes this observer; the base handler
    // then never runs.
    const QPointer<LoxiXmppClientObserver> self(this);
    {
        const QSharedPointer<QRecursiveMutex> mutex = m_presenceMutex;
        QMutexLocker locker(mutex.data());
        // Iterating a copy keeps the loop valid when a receiver removes records, for example
        // through removeItemsFromObservable; each device with a record is reported offline once,
        // then the map is emptied.
        const QMap<QString, DevicePresenceEntry> present = m_presences;
        for (auto it = present.cbegin(); it != present.cend(); ++it) {
            emit devicePresencesInfoChanged(it.key(), LoxiDevicePresencesInfo::offline(it.key()));
            if (!self)
                return;
        }
        m_presences.clear();
    }
    // The base handler runs only after the lock is released.
    LoxiXmppClientBase::onXmppDisconnected();
}

void LoxiXmppClientObserver::onRosterReceived()
{
    const QStringList roster = rosterManager()->getRosterBareJids();
    qDebug().nospace() << "Roster size: " << roster.size();
    // The size is logged on every roster arrival; the removal pass runs only when removals were
    // made before it.
    if (m_pendingRosterRemovals.isEmpty())
        return;
    QStringList leaving;
    for (const QString& bareJid : roster) {
        // Only JIDs both pending and present in the roster leave it, and a JID watched again is
        // kept; pending JIDs absent from the roster are simply forgotten when the set is cleared.
        if (m_pendingRosterRemovals.contains(bareJid) && !m_observable.contains(bareJid))
            leaving.append(bareJid);
    }
    m_pendingRosterRemovals.clear();
    rosterManager()->removeItems(leaving);
}

void LoxiXmppClientObserver::checkPoint(const QString& jid, std::chrono::milliseconds timeout,
                                        bool flPingOnly)
{
    LoxiCommandIq request;
    request.setType(QXmppIq::Get);
    request.setTo(jid);
    request.setCommand(protocol::CMD_CHECK_POINT);
    qDebug().noquote().nospace() << "ping to: " << jid;

    // Both protocol-version keys carry the same version text.
    QJsonObject body{{protocol::LOXI_PROTOCOL_VER, loxiProtocolVersion().text},
                     {protocol::FENN_PROTOCOL_VER, loxiProtocolVersion().text}};
    if (flPingOnly) {
        body.insert(QStringLiteral("ping"), true);
        // The prefix marks the id as a ping, so onLoxiCommandResponse reports the verdict through
        // pingPointResult instead of checkPointResult.
        request.setId(PING_ID_PREFIX + request.id());
    }
    request.setJsonBody(body);
    // Recorded before the send, so that a verdict delivered during it is recognised as this
    // observer's check.
    m_checks.insert(request.id());
    // Not connected: the verdict comes back from inside this call.
    commandExtension()->sendLoxiCommand(request, timeout);
}

void LoxiXmppClientObserver::pingPoint(const QString& jid, std::chrono::milliseconds timeout)
{
    checkPoint(jid, timeout, true);
}

void LoxiXmppClientObserver::onLoxiCommand(const LoxiCommandIq& iq)
{
    qDebug().noquote().nospace() << "LoxiCommand received: " << iq.command() << " iq: " << iq.id()
                                 << " data: " << loxixmpp::loggableStanza(iq.body());
    // Logs the command with a loggable form of its body, then leaves all handling to the base
    // class.
    LoxiXmppClientBase::onLoxiCommand(iq);
}

void LoxiXmppClientObserver::onLoxiCommandResponse(const LoxiCommandIq& iq)
{
    const QString id = iq.id();
    const QString command = iq.command();
    if (iq.type() == QXmppIq::Error)
        qDebug().noquote().nospace() << "catch error: " << iq.error().text();

    // A server or a client that cannot deliver or does not know the command
    // answers one of our checks with an error that has no loxi element: it is
    // still the check's answer.
    const bool ownCheck = m_checks.remove(id);
    // A check_point response is treated as a verdict even when its id is not recorded, as after
    // disconnectClient emptied the set; every other response goes to the base handler.
    if (!ownCheck && command != protocol::CMD_CHECK_POINT) {
        LoxiXmppClientBase::onLoxiCommandResponse(iq);
        return;
    }
    qDebug().noquote().nospace() << "Recieved check_point response type:" << int(iq.type())
                                 << " internalError:" << iq.internalError();

    QString jid = iq.from();
    LoxiCheckResult result = NotReachable;
    QJsonObject data;
    // With an internal error set the verdict is NotReachable, and the JID is read from the to
    // address instead of from.
    if (iq.internalError() != LoxiCommandIq::NoError) {
        jid = iq.to();
    } else if (iq.type() == QXmppIq::Result) {
        result = Reachable;
        data = iq.jsonBody();
    } else if (iq.type() == QXmppIq::Error &&
               iq.error().condition() == QXmppStanza::Error::FeatureNotImplemented) {
        // Data stays empty for this case; any other error condition keeps NotReachable.
        result = Reachable;
    }
    // Example: a ping's id is the prefix plus the generated id, the answer carries the same id, so
    // it is emitted as pingPointResult.
    if (id.startsWith(PING_ID_PREFIX))
        emit pingPointResult(jid, result, data);
    else
        emit checkPointResult(jid, result, data);
}

void LoxiXmppClientObserver::onLoxiMessage(const LoxiMessage& msg)
{
    qDebug().noquote().nospace() << "LoxiMessage received: " << int(msg.type()) << " type:" << int(msg.type())
                                 << " id:" << msg.id() << " data: " << loxixmpp::loggableStanza(msg.body());
    // Sonar pings are answered here and never forwarded through sigLoxiMessage; every other
    // message is.
    if (msg.command() == protocol::CMD_SONAR_PING)
        answerSonarPing(msg);
    else
        emit sigLoxiMessage(msg);
}

void LoxiXmppClientObserver::answerSonarPing(const LoxiMessage& ping)
{
    const QPointer<LoxiXmppClientObserver> self(this);
    emit sonarPingReceived(ping);
    // A receiver of sonarPingReceived may delete this observer, so the echo is built only if it
    // still exists.
    if (!self)
        return;
    LoxiMessage echo;
    echo.setTo(ping.from());
    echo.setCommand(protocol::CMD_SONAR_ECHO);
    echo.setBody(QString::fromUtf8(QJsonDocument(buildHostInfo()).toJson(QJsonDocument::Compact)));
    // Without a connection the echo is dropped, with no retry.
    if (client()->isConnected())
        client()->sendPacket(echo);
}
