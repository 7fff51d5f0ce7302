#pragma once

#include "xmpp/client/loxixmppclientpointinfo.h"
#include "xmpp/observer/xmppclientmanager.h"

#include <QList>
#include <QString>

class QSettings;

namespace observation {

// The companies whose devices the technician's clients watch: the login's
// company key, and the same key without its trailing "-msp" parts when it has
// any (an MSP's devices live under both).
QList<XmppClientManager::CompanyPoint> companyPoints(const QString& companyKey);

// The login every company client is made from: the company service account on
// "xmpp." + domain, port 443, with this installation's resource.
LoxiXmppClientPointInfo connectionTemplate(const QString& domain, const QString& resourceId);

// This installation's XMPP resource id, Network/XmppResource: 32 characters,
// made and stored anew when the stored one is not.
QString resourceId(QSettings& settings);

} // namespace observation
