#pragma once

#include "xmpp/stanzas/loxicommandiq.h"
#include "xmpp/stanzas/loxicommandresponsestatus.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

// The asking side of the host commands, as another controller would see their
// answers. Declared for that side; nothing in this program creates it.
class LoxiXmppHostCommandSenderHandler : public QObject
{
    Q_OBJECT

signals:
    void getRemoteHostInfoResultReceived(const QString& jid, const QJsonObject& data,
                                         LoxiCommandResponseStatus status);
    void getHostSettingsResultReceived(const QString& jid, const QJsonObject& data, LoxiCommandResponseStatus status);
    void setHostSettingsResultReceived(const QString& jid, const QJsonObject& data, LoxiCommandResponseStatus status);
    void getHostLogsResultReceived(const QString& jid, const QJsonObject& data, LoxiCommandResponseStatus status);
    void checkTurnResultReceived(const QString& jid, const QJsonObject& data, LoxiCommandResponseStatus status);
    void errorFileOfferReceived(const LoxiCommandIq& iq, const QJsonObject& json);
};
