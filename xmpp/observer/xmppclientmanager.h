#pragma once

#include "xmpp/client/loxixmppclientbase.h"
#include "xmpp/client/loxixmppclientpointinfo.h"
#include "xmpp/observer/loxicheckresult.h"
#include "xmpp/observer/loxidevicepresencesinfo.h"
#include "xmpp/stanzas/loxicommandiq.h"
#include "xmpp/stanzas/loximessage.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <chrono>
#include <optional>

class LoxiXmppClientObserver;

// The controller's front to the devices' XMPP world: one observer per company,
// each watching the devices of its company; requests go to the observer of
// the addressee's company. Main thread only.
class XmppClientManager : public QObject
{
    Q_OBJECT

public:
    struct DeviceAddress
    {
        QString token;
        QString bareJid;
        // Set in change lists for a device that is gone.
        bool removed = false;
    };
    using ClientsListPtr = QSharedPointer<QList<DeviceAddress>>;

    struct CompanyPoint
    {
        QString key;
        QString domain;
    };
    using SubdomainsListPtr = QSharedPointer<QList<CompanyPoint>>;

    XmppClientManager();
    ~XmppClientManager() override;
    Q_DISABLE_COPY_MOVE(XmppClientManager)

    // The watched devices' presence, observer by observer in company order.
    QelPresenceInfoListPtr getPresencesInfo();

    static QString companyKeyOfJid(const QString& jid);
    LoxiXmppClientObserver* findObserver(const QString& key) const;
    QStringList observerKeys() const { return m_observers.keys(); }
    int watchedDeviceCount() const { return m_deviceIndex.size(); }
    // The company of the login that observation last started for.
    CompanyPoint loggedInCompany() const { return m_loggedInCompany; }

signals:
    void devicePresencesInfoChanged(const QString& bareJid, const LoxiDevicePresencesInfo& data);
    void checkPointResult(const QString& jid, LoxiCheckResult result,
                          const QJsonObject& data = QJsonObject());
    void pingPointResult(const QString& jid, LoxiCheckResult result, const QJsonObject& data = QJsonObject());
    void sigLoxiCommand(const LoxiCommandIq& iq);
    void sigLoxiCommandResponse(const LoxiCommandIq& iq);
    void sigLoxiMessage(const LoxiMessage& msg);
    void xmppConnected(const LoxiXmppClientPointInfo& pt);
    void xmppDisconnected(const LoxiXmppClientPointInfo& pt);
    void xmppError(QXmppClient::Error error, const LoxiXmppClientPointInfo& pt);
    void rosterReceived(const LoxiXmppClientPointInfo& pt);
    // Every observer is connected or has failed.
    void xmppConnectionStates(const QList<LoxiXmppClientBase::ConnectionState>& lst);

public slots:
    void doObservering(const XmppClientManager::ClientsListPtr& pDevices,
                       const XmppClientManager::SubdomainsListPtr& pSubdomains,
                       const LoxiXmppClientPointInfo& connectInfo,
                       const XmppClientManager::CompanyPoint& loggedInCompany);
    // Applies a changed device list; fills outPresencesLst with the presence of
    // the listed devices when one is given.
    void changeObservingList(const XmppClientManager::ClientsListPtr& pDevices,
                             const QelPresenceInfoListPtr& outPresencesLst = QelPresenceInfoListPtr());
    void stopObservering();
    void setMorvaUser(const QString& morvaUserName);
    void checkPoint(const QString& jid, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    void pingPoint(const QString& jid, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    void sendLoxiCommand(const LoxiCommandIq& iq, std::chrono::milliseconds timeout);
    void sendLoxiCommandResponse(const LoxiCommandIq& iq, const QString& body = QString());
    void onXmppConnected();
    void onXmppDisconnected();
    void onXmppError(QXmppClient::Error error);
    void onRosterReceived();

protected:
    // A new, unconnected observer; tests give their own.
    virtual LoxiXmppClientObserver* newObserver();

private:
    struct DeviceLocation
    {
        QString bareJid;
        QString key;
    };

    LoxiXmppClientPointInfo makeCompanyPoint(const QString& company, const QString& domain = QString()) const;
    LoxiXmppClientObserver* createObserver(const LoxiXmppClientPointInfo& point);
    void connectObserver(LoxiXmppClientObserver* observer);
    void updateObservedDevices(const QList<DeviceAddress>& devices, const QList<CompanyPoint>& companies,
                               const QelPresenceInfoListPtr& outPresences);
    // Stops watching the devices a whole new list no longer holds.
    void forgetUnlisted(const QList<DeviceAddress>& devices);
    void emitConnectionStatesIfSettled();
    LoxiXmppClientObserver* routeTo(const QString& jid, const char* what) const;
    // Ends the observer's connection now and deletes it once the signal it
    // may be emitting has returned.
    void retire(LoxiXmppClientObserver* observer);

    QMap<QString, LoxiXmppClientObserver*> m_observers;
    QHash<QString, DeviceLocation> m_deviceIndex;
    QString m_morvaUserName;
    LoxiXmppClientPointInfo m_connectInfo;
    CompanyPoint m_loggedInCompany;
    // The states last reported while every observer stays settled: one report
    // per settling, not one per event (a failed login ends with an error and
    // a disconnect).
    std::optional<QList<std::pair<int, int>>> m_reportedStates;
};

Q_DECLARE_METATYPE(XmppClientManager::ClientsListPtr)
Q_DECLARE_METATYPE(XmppClientManager::SubdomainsListPtr)
Q_DECLARE_METATYPE(XmppClientManager::CompanyPoint)
