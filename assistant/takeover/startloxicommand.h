#pragma once

#include "xmpp/stanzas/loxicommandiq.h"

#include <QJsonObject>
#include <QString>

class QSettings;
struct SessionLink;

namespace takeover {

// Who asks for the session, as the device shows it to its user.
struct Technician
{
    QString morvaUser; // the technician's display name
    QString user;      // the local account name
    QString host;      // the local host name, lower case
};

// The body of "start_loxi": who asks, the session key, our protocol versions,
// the link's STUN servers and the device-side host settings from the store.
QJsonObject startLoxiBody(const QSettings& settings, const SessionLink& link, const QString& sessionKey,
                          const Technician& technician);

LoxiCommandIq startLoxiCommand(const QString& deviceJid, const QJsonObject& body);
LoxiCommandIq approvalCancelCommand(const QString& deviceJid, const QString& sessionKey, const QString& morvaUser);

} // namespace takeover
