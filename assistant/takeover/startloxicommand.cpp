/*
 * Builds the XMPP commands that start a remote session on a device and cancel a pending approval.
 * startLoxiBody gathers the technician, session key, own protocol versions, the link's STUN
 * servers and device-side settings into one JSON body. startLoxiCommand wraps that body in a get
 * query to the device's address, and approvalCancelCommand sends a set query naming the same
 * session key.
 */
#include "assistant/takeover/startloxicommand.h"

#include "common/link/iceservers.h"
#include "common/link/sessionlink.h"
#include "common/protocol/protocolconstants.h"
#include "common/protocol/protocolversion.h"
#include "common/settings/settingsstore.h"

#include <QDebug>
#include <QJsonArray>
#include <QSettings>

namespace takeover {

namespace {

// Bits the device's NAT traversal setting may have: 0, 1, 2 and 8.
constexpr int natTraversalMask = 0x107;

// A port setting: -1 when absent, 0 when it is not a number.
int portSetting(const QSettings& settings, const QString& key)
{
    // An absent key gives -1, which keeps both port fields out of the body; a present value such
    // as "abc" becomes 0 and is still sent.
    if (!settings.contains(key))
        return -1;
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

// A value the device takes in its stored type: the settings file keeps texts,
// so a text that is a whole number is sent as a number.
QJsonValue asStored(const QSettings& settings, const QString& key)
{
    // An absent key is sent as the number 0; a stored " 3 " is sent as 3, while "yes" stays the
    // text "yes".
    if (!settings.contains(key))
        return 0;
    const QString text = settings.value(key).toString();
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    return ok ? QJsonValue(number) : QJsonValue(text);
}

} // namespace

QJsonObject startLoxiBody(const QSettings& settings, const SessionLink& link, const QString& sessionKey,
                          const Technician& technician)
{
    using common::settings::readBool;
    using common::settings::readInt;

    QJsonObject body{
        {protocol::MORVA_USER, technician.morvaUser},
        {QStringLiteral("user"), technician.user},
        {QStringLiteral("host"), technician.host},
        {protocol::SESSION_KEY, sessionKey},
        {protocol::LOXI_PROTOCOL_VER, protocol::LOXI_PROTOCOL_VERSION_OWN},
        {protocol::FENN_PROTOCOL_VER, protocol::FENN_PROTOCOL_VERSION_OWN},
        {QStringLiteral("verbose_level"), readInt(settings, QStringLiteral("Debug/BriselVerboseLevel"), 0)},
        {QStringLiteral("forced_restart"), asStored(settings, QStringLiteral("Debug/BriselForcedRestart"))},
        {QStringLiteral("enable_vp9"), readBool(settings, QStringLiteral("Brisel/EnableVp9"), false)},
        {QStringLiteral("enable_curtain"), readBool(settings, QStringLiteral("Brisel/EnableCurtain"), false)},
    };

    QStringList iceServers;
    QStringList loggedServers;
    // Without a valid link carrying TURN parameters no "ice_servers" field is sent, and the log
    // line below shows an empty list.
    if (link.valid && !link.turnParams.isEmpty()) {
        // Only STUN: the device never gets the technician's TURN credentials.
        parseIceServers(iceServers, IceServerStun, link.turnParams);
        body.insert(QStringLiteral("ice_servers"), QJsonArray::fromStringList(iceServers));
        // Only the log gets the masked form of each server; the body keeps the servers as parsed.
        for (const QString& server : qAsConst(iceServers))
            loggedServers << maskedIceServerUrl(server);
    }
    qInfo().noquote() << "iceServers:" << loggedServers;

    const int natTraversal = readInt(settings, QStringLiteral("Network/BriselNatTraversal"), 0);
    // Sent only when positive with no bit outside the mask: 5 (bits 0 and 2) passes, 8 is logged
    // and dropped, and 0 or below is dropped silently.
    if (natTraversal > 0 && (natTraversal & ~natTraversalMask) == 0)
        body.insert(QStringLiteral("network_settings_flags"), natTraversal);
    else if (natTraversal > 0)
        qWarning().noquote() << "Invalid value BriselNatTraversal:" << natTraversal;

    const int portMin = portSetting(settings, QStringLiteral("Network/BriselUdpPortMin"));
    const int portMax = portSetting(settings, QStringLiteral("Network/BriselUdpPortMax"));
    // Both ports must be present; one alone sends neither.
    if (portMin != -1 && portMax != -1) {
        body.insert(QStringLiteral("udp_port_min"), portMin);
        body.insert(QStringLiteral("udp_port_max"), portMax);
    }
    return body;
}

LoxiCommandIq startLoxiCommand(const QString& deviceJid, const QJsonObject& body)
{
    LoxiCommandIq iq;
    iq.setType(QXmppIq::Get);
    iq.setTo(deviceJid);
    iq.setCommand(protocol::CMD_START_LOXI);
    iq.setJsonBody(body);
    return iq;
}

LoxiCommandIq approvalCancelCommand(const QString& deviceJid, const QString& sessionKey, const QString& morvaUser)
{
    // An empty key is only logged; the command is still built and returned.
    if (sessionKey.isEmpty())
        qWarning() << "Empty sessionKey";
    LoxiCommandIq iq;
    iq.setType(QXmppIq::Set);
    iq.setTo(deviceJid);
    iq.setCommand(protocol::CMD_ACTION_LOXI);
    iq.setJsonBody({{protocol::ACTION, protocol::ACTION_APPROVAL_CANCEL},
                    {protocol::SESSION_KEY, sessionKey},
                    {protocol::MORVA_USER, morvaUser}});
    return iq;
}

} // namespace takeover
