#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmppRosterManager.h>

// Takes the place of the library's roster manager in the client.
class LoxiXmppRosterManager final : public QXmppRosterManager
{
    Q_OBJECT

public:
    explicit LoxiXmppRosterManager(QXmppClient* client);
    ~LoxiXmppRosterManager() override;
    Q_DISABLE_COPY_MOVE(LoxiXmppRosterManager)

    bool handleStanza(const QDomElement& element) override;

    bool autoSubscribe() const { return m_autoSubscribe; }
    void setAutoSubscribe(bool autoSubscribe) { m_autoSubscribe = autoSubscribe; }

    // Returns the number of removal requests sent.
    int removeItems(const QStringList& jids);
    static bool needsSubscription(const QXmppRosterIq::Item& item);
    // Subscribes to every roster contact whose presence is not yet received;
    // returns the number of requests sent.
    int subscribeAll();

public slots:
    void onItemAdded(const QString& bareJid);

private:
    bool m_autoSubscribe = true;
    // Contacts to subscribe to once the server confirms them as roster items.
    QSet<QString> m_pendingAdds;
};
