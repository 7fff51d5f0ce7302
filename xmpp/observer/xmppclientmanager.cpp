/*
 * Keeps one observer per company key and spreads the device list of the logged-in company among
 * them. A token index records where each listed device is watched, so later lists can tell added,
 * removed and moved devices apart; doObservering takes a full list and forgets unlisted tokens
 * first, while changeObservingList applies changes and can collect presence records. After each
 * update, disconnected observers are connected and the others send their pending subscriptions.
 * Checks, commands and answers are routed by the company key of the target JID, observer signals
 * are forwarded, and a combined connection-state list is emitted once every observer has settled.
 */
#include "xmpp/observer/xmppclientmanager.h"

#include "xmpp/client/loxixmppcommandextention.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QLoggingCategory>
#include <QSet>
#include <QSslCertificate>
#include <QXmppConfiguration.h>
#include <QXmppUtils.h>

#include <cmath>

namespace {

// Connected, or disconnected with a nonzero error, counts as settled; any other state, including a
// disconnect with error 0, means the observer is still on its way.
bool isSettled(const LoxiXmppClientBase::ConnectionState& state)
{
    return state.state == LoxiXmppClientBase::ConnectionState::Connected ||
           (state.state == LoxiXmppClientBase::ConnectionState::Disconnected && state.error != 0);
}

} // namespace

XmppClientManager::XmppClientManager()
{
    // Registered here too, so the manager's forwarded signals can be queued even before any
    // observer exists.
    qRegisterMetaType<LoxiXmppClientPointInfo>("LoxiXmppClientPointInfo");
    qRegisterMetaType<ClientsListPtr>("XmppClientManager::ClientsListPtr");
    qRegisterMetaType<SubdomainsListPtr>("XmppClientManager::SubdomainsListPtr");
    qRegisterMetaType<CompanyPoint>("XmppClientManager::CompanyPoint");
    qRegisterMetaType<LoxiCheckResult>("LoxiCheckResult");
    registerPresenceMetaTypes();
}

// Signals are cut first so that nothing emitted while an observer is deleted reaches this manager
// during its destruction; observers still in the map are deleted at once, retired ones were left
// to deleteLater.
XmppClientManager::~XmppClientManager()
{
    for (LoxiXmppClientObserver* observer : qAsConst(m_observers)) {
        QObject::disconnect(observer, nullptr, this, nullptr);
        delete observer;
    }
}

// Every observer is created without a Qt parent, so the manager deletes it through retire or its
// destructor.
LoxiXmppClientObserver* XmppClientManager::newObserver()
{
    return new LoxiXmppClientObserver;
}

QString XmppClientManager::companyKeyOfJid(const QString& jid)
{
    const QString user = QXmppUtils::jidToUser(jid);
    if (user.isEmpty())
        return {};
    return user.section(QLatin1Char('.'), -1);
}

LoxiXmppClientObserver* XmppClientManager::findObserver(const QString& key) const
{
    return m_observers.value(key, nullptr);
}

// Records are gathered observer by observer in company-key order, each contributing only its
// watched devices.
QelPresenceInfoListPtr XmppClientManager::getPresencesInfo()
{
    auto all = QelPresenceInfoListPtr::create();
    for (LoxiXmppClientObserver* observer : qAsConst(m_observers))
        all->append(*observer->getPresencesInfo());
    return all;
}

// Starts from the connect info, so every field but the company, and the domain when one is given,
// comes from the login. An empty host is derived after the domain is set: domain d gives host
// xmpp.d.
LoxiXmppClientPointInfo XmppClientManager::makeCompanyPoint(const QString& company,
                                                            const QString& domain) const
{
    LoxiXmppClientPointInfo point = m_connectInfo;
    point.company = company;
    if (!domain.isEmpty())
        point.domain = domain;
    if (point.host.isEmpty())
        point.host = QStringLiteral("xmpp.") + point.domain;
    return point;
}

LoxiXmppClientObserver* XmppClientManager::createObserver(const LoxiXmppClientPointInfo& point)
{
    // An observer for another domain or without a company is refused with nullptr, which callers
    // must handle.
    if (point.domain != m_connectInfo.domain || point.company.isEmpty()) {
        qWarning().noquote().nospace()
            << "Unexpected jid domain: " << point.domain << " need: " << m_connectInfo.domain;
        return nullptr;
    }
    LoxiXmppClientObserver* observer = newObserver();
    observer->setPoint(point);
    // The new observer is wired before it takes the place of any observer stored under the same
    // company; the replaced one is retired and its watched items are not carried over.
    connectObserver(observer);
    if (LoxiXmppClientObserver* replaced = m_observers.value(point.company, nullptr))
        retire(replaced);
    m_observers.insert(point.company, observer);
    return observer;
}

void XmppClientManager::connectObserver(LoxiXmppClientObserver* observer)
{
    // Unique connections keep a repeated call from forwarding each signal twice. Content signals
    // are relayed as they are, while connection and roster signals go to slots that find their
    // observer through sender().
    const auto unique = Qt::UniqueConnection;
    connect(observer, &LoxiXmppClientObserver::sigLoxiMessage, this, &XmppClientManager::sigLoxiMessage,
            unique);
    connect(observer, &LoxiXmppClientBase::sigLoxiCommand, this, &XmppClientManager::sigLoxiCommand, unique);
    connect(observer, &LoxiXmppClientBase::sigLoxiCommandResponse, this,
            &XmppClientManager::sigLoxiCommandResponse, unique);
    connect(observer, &LoxiXmppClientObserver::checkPointResult, this, &XmppClientManager::checkPointResult,
            unique);
    connect(observer, &LoxiXmppClientObserver::pingPointResult, this, &XmppClientManager::pingPointResult,
            unique);
    connect(observer, &LoxiXmppClientObserver::devicePresencesInfoChanged, this,
            &XmppClientManager::devicePresencesInfoChanged, unique);
    connect(observer, &LoxiXmppClientBase::xmppConnected, this, &XmppClientManager::onXmppConnected, unique);
    connect(observer, &LoxiXmppClientBase::xmppDisconnected, this, &XmppClientManager::onXmppDisconnected,
            unique);
    connect(observer, &LoxiXmppClientBase::xmppError, this, &XmppClientManager::onXmppError, unique);
    connect(observer, &LoxiXmppClientBase::rosterReceived, this, &XmppClientManager::onRosterReceived,
            unique);
}

// Signals are cut first so the disconnect below does not reach this manager's slots; deletion is
// left to the event loop because retire can run while the observer is still emitting one of its
// own signals.
void XmppClientManager::retire(LoxiXmppClientObserver* observer)
{
    QObject::disconnect(observer, nullptr, this, nullptr);
    observer->disconnectClient();
    observer->deleteLater();
}

void XmppClientManager::doObservering(const ClientsListPtr& pDevices, const SubdomainsListPtr& pSubdomains,
                                      const LoxiXmppClientPointInfo& connectInfo,
                                      const CompanyPoint& loggedInCompany)
{
    // A different company key or domain means another login, so every observer and the token index
    // are dropped before the new data is stored.
    if (loggedInCompany.key != m_loggedInCompany.key || loggedInCompany.domain != m_loggedInCompany.domain)
        stopObservering();
    m_connectInfo = connectInfo;
    m_loggedInCompany = loggedInCompany;
    // An empty key means no company is logged in: after any stop above, nothing is watched.
    if (m_loggedInCompany.key.isEmpty())
        return;
    // A null list counts as empty; the list is taken as complete, so devices missing from it are
    // unwatched before the update.
    const QList<DeviceAddress> listed = pDevices ? *pDevices : QList<DeviceAddress>();
    forgetUnlisted(listed);
    updateObservedDevices(listed, pSubdomains ? *pSubdomains : QList<CompanyPoint>(),
                          QelPresenceInfoListPtr());
}

void XmppClientManager::forgetUnlisted(const QList<DeviceAddress>& devices)
{
    // On an empty index there is nothing to forget.
    if (m_deviceIndex.isEmpty())
        return;
    QSet<QString> tokens;
    QSet<QString> jids;
    tokens.reserve(devices.size());
    jids.reserve(devices.size());
    for (const DeviceAddress& device : devices) {
        tokens.insert(device.token);
        jids.insert(QXmppUtils::jidToBareJid(device.bareJid));
    }
    QHash<QString, QStringList> leavingByCompany;
    for (auto it = m_deviceIndex.begin(); it != m_deviceIndex.end();) {
        if (tokens.contains(it.key())) {
            ++it;
            continue;
        }
        // Another token may stand for the same address.
        if (!jids.contains(it->bareJid))
            leavingByCompany[it->key].append(it->bareJid);
        // Every unlisted token leaves the index. Example: tokens T1 and T2 point at the same
        // device; if only T2 is listed, T1's entry is erased but the device stays watched.
        it = m_deviceIndex.erase(it);
    }
    // Removals are grouped per company so each observer gets one call; a company without an
    // observer is skipped.
    for (auto it = leavingByCompany.cbegin(); it != leavingByCompany.cend(); ++it) {
        qDebug().nospace() << "Devices no longer listed, unwatched: " << it.value().size() << " of "
                           << it.key();
        if (LoxiXmppClientObserver* observer = findObserver(it.key()))
            observer->removeItemsFromObservable(it.value());
    }
}

void XmppClientManager::changeObservingList(const ClientsListPtr& pDevices,
                                            const QelPresenceInfoListPtr& outPresencesLst)
{
    // Ignored while no company is logged in; the list holds changes only, so nothing unlisted is
    // forgotten, and records of the listed devices are appended to the given list when it is not
    // null.
    if (m_loggedInCompany.key.isEmpty())
        return;
    updateObservedDevices(pDevices ? *pDevices : QList<DeviceAddress>(), {}, outPresencesLst);
}

void XmppClientManager::updateObservedDevices(const QList<DeviceAddress>& devices,
                                              const QList<CompanyPoint>& companies,
                                              const QelPresenceInfoListPtr& outPresences)
{
    qDebug().nospace() << "Add items to observe. Count:" << devices.size();
    // An empty index means a first fill; the capacity leaves room over the expected count, e.g.
    // 100 devices and 3 companies reserve ceil(103 × 1.3) = 134 entries.
    const bool firstFill = m_deviceIndex.isEmpty();
    if (firstFill)
        m_deviceIndex.reserve(int(std::ceil((devices.size() + companies.size()) * 1.3)));

    // Each listed company gets an observer even when none of its devices is listed yet.
    for (const CompanyPoint& company : companies) {
        if (!m_observers.contains(company.key))
            createObserver(makeCompanyPoint(company.key));
    }

    QHash<QString, QStringList> listedByCompany;
    for (const DeviceAddress& device : devices) {
        const LoxiXmppClientPointInfo parsed(device.bareJid);
        // Devices whose JID lacks a user, company or domain are skipped silently; another domain
        // is skipped with a warning.
        if (parsed.user.isEmpty() || parsed.company.isEmpty() || parsed.domain.isEmpty())
            continue;
        if (parsed.domain != m_connectInfo.domain) {
            qWarning().noquote().nospace()
                << "Unexpected jid domain: " << parsed.domain << " need: " << m_connectInfo.domain;
            continue;
        }
        const QString key = parsed.company;
        const QString bare = QXmppUtils::jidToBareJid(device.bareJid);
        // Collected before the action is chosen, so devices removed in this call are looked up
        // too; their records are gone by then and add nothing.
        if (outPresences)
            listedByCompany[key].append(bare);

        enum class Action
        {
            None,
            Add,
            Remove
        } action = Action::None;
        std::optional<DeviceLocation> old;
        const auto indexed = m_deviceIndex.find(device.token);
        // On the first fill every parsed device is watched; a token met twice keeps its first
        // index entry.
        if (firstFill) {
            if (indexed == m_deviceIndex.end())
                m_deviceIndex.insert(device.token, {bare, key});
            action = Action::Add;
        } else if (indexed == m_deviceIndex.end()) {
            if (!device.removed) {
                m_deviceIndex.insert(device.token, {bare, key});
                action = Action::Add;
            }
        } else if (indexed->key == key) {
            if (device.removed)
                action = Action::Remove;
        } else {
            // Other company: the old location is kept so it can be unwatched below, and the index
            // either loses the token or points to the new place.
            old = *indexed;
            if (device.removed) {
                action = Action::Remove;
            } else {
                *indexed = {bare, key};
                action = Action::Add;
            }
        }

        // Observers are created on demand; a failure only logs the key.
        if (action == Action::Add) {
            LoxiXmppClientObserver* observer = findObserver(key);
            if (!observer)
                observer = createObserver(makeCompanyPoint(key));
            if (observer)
                observer->addItemToObservable(device.bareJid);
            else
                qWarning().noquote().nospace() << "Can not create observer for key (company): " << key;
        } else if (action == Action::Remove) {
            // The removed device is unwatched in the observer of its listed company.
            m_deviceIndex.remove(device.token);
            if (LoxiXmppClientObserver* observer = findObserver(key))
                observer->removeItemsFromObservable({device.bareJid});
        }
        // The device moved between companies.
        if (action != Action::None && old && !old->bareJid.isEmpty()) {
            // Example: token T indexed as a.x@d under x, now listed as a.y@d: the index points to
            // y, observer y watches a.y@d and observer x drops a.x@d.
            if (LoxiXmppClientObserver* previous = findObserver(old->key))
                previous->removeItemsFromObservable({old->bareJid});
        }
    }

    // A copy: connecting may report synchronously, and a receiver may stop
    // everything from its slot.
    const QMap<QString, LoxiXmppClientObserver*> observers = m_observers;
    for (auto it = observers.cbegin(); it != observers.cend(); ++it) {
        LoxiXmppClientObserver* observer = it.value();
        // An observer removed or replaced while the loop ran is skipped.
        if (m_observers.value(it.key()) != observer)
            continue;
        observer->setMorvaUser(m_morvaUserName);
        // A disconnected observer is started only with a point that has a client type and a
        // domain; its subscriptions and presences wait for its roster, so the rest of the loop is
        // skipped for it.
        if (observer->client()->state() == QXmppClient::DisconnectedState) {
            const LoxiXmppClientPointInfo point = observer->point();
            if (point.clientType != 0 && !point.domain.isEmpty())
                observer->connectToPoint(point);
            continue;
        }
        // The empty list only sends pending subscriptions, which happens once this observer's
        // roster has arrived.
        observer->addItemsToObservable({});
        if (outPresences) {
            // Each observer contributes the records of this call's listed devices of its company.
            const QelPresenceInfoListPtr found = observer->getPresencesInfo(listedByCompany.value(it.key()));
            if (found != outPresences && !found->isEmpty())
                outPresences->append(*found);
        }
    }
}

void XmppClientManager::stopObservering()
{
    m_deviceIndex = {};
    // The map is emptied before retiring, so slots reached meanwhile find no observers; each
    // observer's watched set and pending roster removals are cleared first.
    const QMap<QString, LoxiXmppClientObserver*> observers = std::exchange(m_observers, {});
    for (LoxiXmppClientObserver* observer : observers) {
        observer->clearObservable();
        retire(observer);
    }
    // Forgetting the last reported states makes the next settled set be emitted even if it matches
    // the old one.
    m_reportedStates.reset();
}

void XmppClientManager::setMorvaUser(const QString& morvaUserName)
{
    // Stored so that observers created later get the name in the update loop, and pushed to the
    // existing ones now.
    m_morvaUserName = morvaUserName;
    for (LoxiXmppClientObserver* observer : qAsConst(m_observers))
        observer->setMorvaUser(morvaUserName);
}

LoxiXmppClientObserver* XmppClientManager::routeTo(const QString& jid, const char* what) const
{
    // The key comes from the target JID; with no observer the request is dropped with a warning
    // naming what was dropped.
    LoxiXmppClientObserver* observer = findObserver(companyKeyOfJid(jid));
    if (!observer)
        qWarning().noquote().nospace()
            << "No observer for the company of " << jid << ", " << what << " dropped";
    return observer;
}

void XmppClientManager::checkPoint(const QString& jid, std::chrono::milliseconds timeout)
{
    if (LoxiXmppClientObserver* observer = routeTo(jid, "check"))
        observer->checkPoint(jid, timeout, false);
}

void XmppClientManager::pingPoint(const QString& jid, std::chrono::milliseconds timeout)
{
    // Same path as checkPoint with the ping flag set, so the verdict comes back through
    // pingPointResult.
    if (LoxiXmppClientObserver* observer = routeTo(jid, "ping"))
        observer->checkPoint(jid, timeout, true);
}

void XmppClientManager::sendLoxiCommand(const LoxiCommandIq& iq, std::chrono::milliseconds timeout)
{
    // A command goes out through the command extension of the observer of its target's company.
    if (LoxiXmppClientObserver* observer = routeTo(iq.to(), "command"))
        observer->commandExtension()->sendLoxiCommand(iq, timeout);
}

void XmppClientManager::sendLoxiCommandResponse(const LoxiCommandIq& iq, const QString& body)
{
    // An answer is routed by its to address, the device being answered.
    if (LoxiXmppClientObserver* observer = routeTo(iq.to(), "answer"))
        observer->sendLoxiCommandResponse(iq, body);
}

void XmppClientManager::onXmppConnected()
{
    qDebug() << "Connected to xmpp OK !!!";
    // sender() is null when the slot is called directly rather than by a signal, and then nothing
    // is reported.
    auto* observer = qobject_cast<LoxiXmppClientObserver*>(sender());
    if (!observer)
        return;
    const QXmppConfiguration& configuration = observer->client()->configuration();
    qDebug().nospace() << "xmpp config: certs: " << configuration.caCertificates()
                       << " sasl:" << configuration.saslAuthMechanism()
                       << " streamSecurityMode:" << int(configuration.streamSecurityMode());
    emit xmppConnected(observer->point());
    // The combined state is checked after each connection event, since this observer may be the
    // last one to settle.
    emitConnectionStatesIfSettled();
}

void XmppClientManager::onXmppDisconnected()
{
    qDebug() << "DisConnected from xmpp OK !!!";
    auto* observer = qobject_cast<LoxiXmppClientObserver*>(sender());
    if (!observer)
        return;
    emit xmppDisconnected(observer->point());
    emitConnectionStatesIfSettled();
}

void XmppClientManager::onXmppError(QXmppClient::Error error)
{
    qWarning().nospace() << "Xmpp error. Code: " << int(error);
    auto* observer = qobject_cast<LoxiXmppClientObserver*>(sender());
    if (!observer)
        return;
    emit xmppError(error, observer->point());
    emitConnectionStatesIfSettled();
}

void XmppClientManager::onRosterReceived()
{
    auto* observer = qobject_cast<LoxiXmppClientObserver*>(sender());
    if (!observer)
        return;
    // The observer's own roster slot, connected in its constructor, runs before this one, so
    // pending roster removals are already applied; subscriptions are sent only while connected.
    if (observer->client()->isConnected()) {
        qDebug() << "Send subscriptions requests";
        observer->addItemsToObservable({});
    }
    emit rosterReceived(observer->point());
}

void XmppClientManager::emitConnectionStatesIfSettled()
{
    // Stopped from a slot of the event that led here.
    if (m_observers.isEmpty())
        return;
    // states carries the full states for receivers, summary only the state and error pairs that
    // decide whether anything changed.
    QList<LoxiXmppClientBase::ConnectionState> states;
    QList<std::pair<int, int>> summary;
    for (LoxiXmppClientObserver* observer : qAsConst(m_observers)) {
        const LoxiXmppClientBase::ConnectionState state = observer->currentConnectionState();
        // One unsettled observer cancels the report and clears the memo, so after a reconnect the
        // same settled picture is reported again.
        if (!isSettled(state)) {
            m_reportedStates.reset();
            return;
        }
        states.append(state);
        summary.append({state.state, state.error});
    }
    // Example: two observers both Connected with error 0 give [(Connected,0),(Connected,0)]; it is
    // emitted the first time, and a repeat of the same pairs is not.
    if (m_reportedStates == summary)
        return;
    m_reportedStates = summary;
    emit xmppConnectionStates(states);
}
