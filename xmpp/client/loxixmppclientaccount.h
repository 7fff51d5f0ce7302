#pragma once

#include "xmpp/client/loxixmppclientpointinfo.h"

#include <QString>

// The texts needed to log in as an endpoint. credentialJid carries the password:
// it must never reach a log line.
class LoxiXmppClientAccount
{
public:
    explicit LoxiXmppClientAccount(const LoxiXmppClientPointInfo& point);

    QString password;
    QString user;
    QString company;
    int clientType = LoxiXmppClientPointInfo::ClientNone;
    QString node;
    QString host;
    QString domain;
    int port = 5222;
    QString resource;
    QString fullJid;
    QString credentialJid;
    QString companySuffix;
};

namespace loxixmpp {
inline const QString DEFAULT_PASSWORD = QStringLiteral("wplonk47");
} // namespace loxixmpp
