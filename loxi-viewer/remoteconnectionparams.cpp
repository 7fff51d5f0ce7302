/*
 * Fills the remoting library's connection parameters from a session link and the user's settings.
 * build parses the device address from the link's scheme and authority, derives the viewer's own
 * JID and the peer JID on the XMPP server of that address's domain, then adds network flags from
 * the settings and ICE servers from the link's TURN parameters.
 */
#include "loxi-viewer/remoteconnectionparams.h"

#include "common/constants/settingsconstants.h"
#include "common/link/iceservers.h"
#include "loxi-viewer/endpointaddress.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSettings>

namespace remoteconnectionparams {

namespace {

const QString PASSWORD = QStringLiteral("wplonk47");
const QString OWN_JID_PREFIX = QStringLiteral("fennviewer-");
const QString PEER_RESOURCE = QStringLiteral("/loxi-remoting");
constexpr int CONNECTION_MODE = 2;
constexpr int VIEWER_ID_LENGTH = 32;

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

QString viewerId(const QString& linkToken)
{
    if (!linkToken.isEmpty())
        return linkToken;
    // Each of the 32 characters is drawn on its own, uniformly from these 62 letters and digits,
    // by Qt's global generator.
    static const QString alphabet =
        QStringLiteral("1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString id;
    id.reserve(VIEWER_ID_LENGTH);
    for (int i = 0; i < VIEWER_ID_LENGTH; ++i)
        id.append(alphabet.at(int(QRandomGenerator::global()->bounded(quint32(alphabet.size())))));
    return id;
}

int networkFlags(const QSettings& settings)
{
    const QVariant value = settings.value(QLatin1String(HOST_SETTING_NAT_TRAVERSAL));
    if (value.isNull())
        return DEFAULT_NETWORK_FLAGS;
    bool ok = false;
    const int flags = value.toString().trimmed().toInt(&ok);
    // Zero, a negative number or text that is not an integer falls back to the default without a
    // warning.
    if (!ok || flags <= 0)
        return DEFAULT_NETWORK_FLAGS;
    // Any bit outside NETWORK_FLAGS_MASK rejects the whole value. With the mask 0x107, 0x103
    // passes, while 0x10 is warned about and replaced by the default.
    if ((flags & NETWORK_FLAGS_MASK) != flags) {
        qWarning().noquote() << "Invalid value NatTraversal: " + QString::number(flags);
        return DEFAULT_NETWORK_FLAGS;
    }
    return flags;
}

std::optional<remoting::embedded::ConnectionParams> build(const SessionLink& link, const QSettings& settings)
{
    // The address is the link's scheme and authority: its path and query are
    // the link's parameters, not part of the device's address.
    EndpointAddress address;
    if (!address.parse(link.scheme + QStringLiteral("://") + link.authority))
        return std::nullopt;

    // A link without a token gets a new random id on every call, so two builds for the same link
    // produce different own JIDs.
    const QString id = viewerId(link.token);
    remoting::embedded::ConnectionParams params;
    params.flags = 0;
    params.server_host = utf8(QStringLiteral("xmpp.") + address.domain);
    params.port = SERVER_PORT;
    params.mode = CONNECTION_MODE;
    params.own_jid =
        utf8(OWN_JID_PREFIX + id + QLatin1Char('.') + address.hostLabel + QLatin1Char('@') + address.domain);
    params.password = utf8(PASSWORD);
    params.peer_jid = utf8(address.bareJid() + PEER_RESOURCE);
    params.token = utf8(link.loxiToken);

    params.network_flags = networkFlags(settings);
    qDebug().noquote() << "start with network_settings_flags=" + QString::number(params.network_flags);

    QStringList servers;
    QStringList logged;
    // ICE servers are added only for a valid link whose TURN parameters parse. Otherwise the list
    // stays empty and an empty list is logged. The log takes its text from maskedIceServers, not
    // from the strings passed to the library.
    if (link.valid && parseIceServers(servers, IceServerStun | IceServerTurn, link.turnParams)) {
        for (const QString& server : qAsConst(servers))
            params.ice_servers.push_back(utf8(server));
        logged = maskedIceServers(IceServerStun | IceServerTurn, link.turnParams);
    }
    qDebug().noquote() << "iceServers: " + logged.join(QLatin1Char(','));
    return params;
}

} // namespace remoteconnectionparams
