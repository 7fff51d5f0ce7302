/*
 * Turns a device's answers into StartRdpData records: the answer to a start command together with
 * the warning event a failure reports, and an unsolicited status command. Both key the record by
 * the token taken from the sender's address.
 */
#include "assistant/takeover/takeoverreplies.h"

#include "common/protocol/protocolconstants.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

#include <QDebug>

namespace takeover {

StartResult startResult(const CommandResponse& response)
{
    const QString token = deviceTokenOfJid(response.address);
    qInfo().noquote() << "onLoxiResultReceived:" << token << "jid:" << response.address << "status:" << response.status;
    StartResult result;
    StartRdpData& data = result.data;
    data.deviceToken = token;
    data.sessionKey = response.body.value(protocol::SESSION_KEY).toString();
    data.loxiToken = response.body.value(protocol::LOXI_TOKEN).toString();
    // Key, token and time-out are read whatever the status; a missing time-out becomes 0.
    data.timeout = response.body.value(protocol::TIMEOUT).toInt(0);
    switch (response.status) {
    case LoxiCommandResult:
        data.status = response.body.value(protocol::LOXI_STATUS).toString();
        // A device that sends no protocol version is taken to speak LOXI_PROTOCOL_VERSION_ASSUMED.
        data.protocolVersion = ProtocolVersion(
            response.body.value(protocol::LOXI_PROTOCOL_VER).toString(protocol::LOXI_PROTOCOL_VERSION_ASSUMED));
        qInfo().noquote() << "Start chrome rdp session" << response.address << "result:" << data.status;
        break;
    // Both failure kinds force STATUS_ERROR and fill errorText, so the session sees an error
    // rather than the device's status. The warning message is the device's text for an error and
    // "timeout" when no answer came.
    case LoxiCommandError:
        data.errorText = response.body.value(QStringLiteral("error")).toString();
        data.status = protocol::STATUS_ERROR;
        qWarning().noquote() << "xmpp error:" << data.errorText;
        result.warning = {{QStringLiteral("name"), QStringLiteral("xmpperror")},
                          {QStringLiteral("message"), data.errorText}};
        break;
    case LoxiCommandNoAnswer:
        data.errorText = QStringLiteral("Timeout. Can not delivery command by xmpp to ") + response.address;
        data.status = protocol::STATUS_ERROR;
        qWarning().noquote() << data.errorText;
        result.warning = {{QStringLiteral("name"), QStringLiteral("xmpperror")},
                          {QStringLiteral("message"), QStringLiteral("timeout")}};
        break;
    }
    return result;
}

StartRdpData statusRecord(const QString& fromJid, const QJsonObject& body)
{
    // Unlike a start answer, a status record carries the status reason but no time-out or protocol
    // version.
    StartRdpData data;
    data.deviceToken = deviceTokenOfJid(fromJid);
    data.sessionKey = body.value(protocol::SESSION_KEY).toString();
    data.loxiToken = body.value(protocol::LOXI_TOKEN).toString();
    data.status = body.value(protocol::LOXI_STATUS).toString();
    data.statusReason = body.value(protocol::STATUS_REASON).toString();
    return data;
}

QString deviceTokenOfJid(const QString& jid)
{
    return LoxiXmppClientPointInfo(jid).user;
}

} // namespace takeover
