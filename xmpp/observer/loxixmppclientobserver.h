#pragma once

#include "xmpp/client/loxixmppclientbase.h"
#include "xmpp/host/loxixmpphostcommandreceiverhandler.h"
#include "xmpp/observer/loxicheckresult.h"
#include "xmpp/observer/loxidevicepresencesinfo.h"
#include "xmpp/stanzas/loximessage.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>

#include <chrono>

class LoxiMessageExtention;

// The controller's client for one company: follows the presence of the
// devices it is told to watch (subscribing to them as needed), checks whether
// a device answers, and answers sonar pings. Main thread only.
class LoxiXmppClientObserver : public LoxiXmppClientBase
{
    Q_OBJECT

public:
    // What was done for one watched item; only New drives behaviour.
    enum ObservableState
    {
        New = 0,
        // In the roster without a subscription that delivers presence: asked again.
        SubscriptionRenewed = 1,
        // Not in the roster: asked.
        SubscriptionRequested = 2,
        // The roster subscription already delivers presence.
        SubscriptionDelivers = 3,
    };

    inline static const QString HOST_RECEIVER_HANDLER_NAME = QStringLiteral("host_receiver_handler");

    // The observer takes no Qt parent: its owner deletes it.
    explicit LoxiXmppClientObserver(QObject* parent = nullptr);
    ~LoxiXmppClientObserver() override;
    Q_DISABLE_COPY_MOVE(LoxiXmppClientObserver)

    void addItemToObservable(const QString& jid);
    // Adds the items and, once the roster is in, subscribes to every new one;
    // with an empty list it only sends what is still pending.
    void addItemsToObservable(const QStringList& jids);
    // Forgets the items and their presence records, and takes them out of the
    // account's roster (which ends the subscriptions): at once when the roster
    // is in, else as soon as it arrives.
    void removeItemsFromObservable(const QStringList& jids);
    void clearObservable();
    // -1 when the bare JID is not watched.
    int observableState(const QString& bareJid) const { return m_observable.value(bareJid, -1); }
    bool isObservableChanged() const { return m_observableChanged; }
    int observableCount() const { return m_observable.size(); }
    // Items removed while the roster was not in, waiting to leave it.
    int pendingRosterRemovals() const { return m_pendingRosterRemovals.size(); }

    // Every watched device with a presence record, in bare-JID order.
    QelPresenceInfoListPtr getPresencesInfo();
    // The record of each given JID (looked up as given) that has one, in list order.
    QelPresenceInfoListPtr getPresencesInfo(const QStringList& jids);

    bool disconnectClient() override;
    bool isWatched(const QString& bareJid, const QString& resource) override;

    LoxiMessageExtention* messageExtension() const { return m_messageExtension; }

    // The one object that answers commands addressed to the controller itself,
    // registered as command and as response handler.
    QSharedPointer<LoxiXmppHostCommandReceiverHandler> hostCommandReceiver() const { return m_hostCommandReceiver; }

signals:
    void devicePresencesInfoChanged(const QString& bareJid, const LoxiDevicePresencesInfo& data);
    void checkPointResult(const QString& jid, LoxiCheckResult result,
                          const QJsonObject& data = QJsonObject());
    void pingPointResult(const QString& jid, LoxiCheckResult result, const QJsonObject& data = QJsonObject());
    void sigLoxiMessage(const LoxiMessage& msg);
    void sonarPingReceived(const LoxiMessage& msg);
    void changeJidsEvent(const QList<QJsonObject>& objects);

public slots:
    // Asks the device whether it answers; the verdict comes as checkPointResult
    // (pingPointResult for a ping). A time-out of zero or less waits for ever.
    void checkPoint(const QString& jid, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000),
                    bool flPingOnly = false);
    void pingPoint(const QString& jid, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    virtual void onRosterReceived();
    void onLoxiMessage(const LoxiMessage& msg);

protected slots:
    void onPresenceStateChanged(const QString& bareJid, const QString& resource, QXmppPresence::Type type,
                                const QXmppPresence& presence) override;
    void onSubscriptionReceived(const QString& bareJid) override;
    void onXmppDisconnected() override;
    void onLoxiCommand(const LoxiCommandIq& iq) override;
    void onLoxiCommandResponse(const LoxiCommandIq& iq) override;

private:
    struct DevicePresenceEntry
    {
        // Resource -> its last available presence.
        QMap<QString, QXmppPresence> resources;
        bool dirty = false;
        LoxiDevicePresencesInfo info;
    };

    static void recompute(DevicePresenceEntry& entry);
    void answerSonarPing(const LoxiMessage& ping);

    // Shared so that a receiver that deletes this observer from a signal
    // emitted under the lock leaves the lock alive for its unlocking.
    QSharedPointer<QRecursiveMutex> m_presenceMutex;
    QMap<QString, DevicePresenceEntry> m_presences;
    LoxiMessageExtention* m_messageExtension = nullptr;
    QHash<QString, int> m_observable;
    bool m_observableChanged = false;
    QSet<QString> m_pendingRosterRemovals;
    // Ids of the checks this observer sent that have not ended yet.
    QSet<QString> m_checks;
    QSharedPointer<LoxiXmppHostCommandReceiverHandler> m_hostCommandReceiver;
};
