/*
 * Helpers for watching companies over XMPP. They work out which company keys to watch and the
 * connection template for each company client. They also keep a per-installation resource id in
 * settings, so every launch presents the same resource.
 */
#include "assistant/observation/xmppobservation.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>
#include <QXmppUtils.h>

namespace observation {

namespace {

const QString RESOURCE_KEY = QStringLiteral("Network/XmppResource");
constexpr int RESOURCE_LENGTH = 32;
constexpr int OBSERVER_PORT = 443;

} // namespace

QList<XmppClientManager::CompanyPoint> companyPoints(const QString& companyKey)
{
    // The full key always comes first. A second point is added only when stripping changes the
    // key.
    QList<XmppClientManager::CompanyPoint> points{{companyKey, QString()}};
    // The lazy (.+?) leaves all trailing "-msp" repeats to the last group. For example,
    // "acme-msp-msp" gives "acme". An empty key does not match, since .+ needs one character, so
    // it yields one point.
    static const QRegularExpression mspSuffixes(QStringLiteral("^((.+?)(-msp){0,})$"));
    const QRegularExpressionMatch match = mspSuffixes.match(companyKey);
    const QString shortened = match.hasMatch() ? match.captured(2) : companyKey;
    if (shortened != companyKey)
        points.append({shortened, QString()});
    return points;
}

LoxiXmppClientPointInfo connectionTemplate(const QString& domain, const QString& resourceId)
{
    LoxiXmppClientPointInfo point;
    point.user = loxixmpp::COMPANY_SERVICE_PREFIX;
    point.domain = domain;
    point.host = QStringLiteral("xmpp.") + domain;
    point.port = OBSERVER_PORT;
    point.clientType = LoxiXmppClientPointInfo::ClientCompanyService;
    point.resource = QStringLiteral("qel-") + resourceId;
    return point;
}

QString resourceId(QSettings& settings)
{
    const QString stored = settings.value(RESOURCE_KEY).toString();
    // A stored value of any other length, including none, is replaced.
    if (stored.size() == RESOURCE_LENGTH)
        return stored;
    const QString made = QXmppUtils::generateStanzaHash(RESOURCE_LENGTH);
    qDebug().noquote() << "New XMPP resource id, the stored one had" << stored.size() << "characters";
    // Written back so the next launch reuses the same resource id.
    settings.setValue(RESOURCE_KEY, made);
    return made;
}

} // namespace observation
