/*
 * Sends command IQs through the client and records the ids of get and set commands, which are the
 * only ones that expect an answer. A result, an error or a time-out removes the id, and the first
 * of these emits sigLoxiCommandResponse, so each tracked command gets at most one answer. Incoming
 * command IQs that are not answers are parsed and emitted as sigLoxiCommand.
 */
#include "xmpp/client/loxixmppcommandextention.h"

#include "xmpp/client/trafficlog.h"

#include <QDomElement>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>
#include <QXmppClient.h>

using namespace std::chrono_literals;

namespace {

QString indentedXml(const QDomElement& element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, 2);
    return text;
}

} // namespace

LoxiXmppCommandExtention::LoxiXmppCommandExtention()
{
    // The registration lets LoxiCommandIq travel through queued signal connections.
    qRegisterMetaType<LoxiCommandIq>("LoxiCommandIq");
}

void LoxiXmppCommandExtention::clearPendingIds()
{
    m_pendingIds.clear();
}

void LoxiXmppCommandExtention::sendLoxiCommand(const LoxiCommandIq& commandIq)
{
    // A zero time-out starts no timer, so this overload waits for the answer for ever.
    sendLoxiCommand(commandIq, 0ms);
}

void LoxiXmppCommandExtention::sendLoxiCommand(const LoxiCommandIq& commandIq,
                                               std::chrono::milliseconds timeout)
{
    // Without a connection the caller still gets an answer at once, marked NotConnected, and no id
    // is recorded.
    if (!client() || !client()->isConnected()) {
        LoxiCommandIq notSent(commandIq);
        notSent.setInternalError(LoxiCommandIq::NotConnected);
        emit sigLoxiCommandResponse(notSent);
        return;
    }
    // Result and error IQs are sent without tracking, because nothing answers them.
    if (commandIq.type() == QXmppIq::Get || commandIq.type() == QXmppIq::Set) {
        m_pendingIds.insert(commandIq.id());
        if (timeout > 0ms)
            QTimer::singleShot(timeout, this, [this, commandIq] { onTimeout(commandIq); });
    }
    client()->sendPacket(commandIq);
}

void LoxiXmppCommandExtention::onTimeout(LoxiCommandIq commandIq)
{
    // Returns at once when the id is no longer pending, either because the answer came first or
    // because clearPendingIds ran.
    if (!m_pendingIds.remove(commandIq.id()))
        return;
    commandIq.setInternalError(LoxiCommandIq::NoAnswer);
    emit sigLoxiCommandResponse(commandIq);
}

bool LoxiXmppCommandExtention::handleStanza(const QDomElement& element)
{
    if (element.tagName() != QLatin1String("iq"))
        return false;

    const QString id = element.attribute(QStringLiteral("id"));
    const QString type = element.attribute(QStringLiteral("type"));
    const bool wasPending = m_pendingIds.remove(id);

    if (type == QLatin1String("result")) {
        qDebug().noquote() << "result stanza: " << loxixmpp::loggableStanza(indentedXml(element));
        // Returning false on an unknown id leaves the result to other extensions, such as the
        // roster manager.
        if (!wasPending)
            return false;
        LoxiCommandIq answer;
        answer.parse(element);
        emit sigLoxiCommandResponse(answer);
        return true;
    }
    if (type == QLatin1String("error")) {
        if (!wasPending)
            return false;
        qDebug().noquote() << "error stanza: " << loxixmpp::loggableStanza(indentedXml(element));
        LoxiCommandIq answer;
        answer.parse(element);
        emit sigLoxiCommandResponse(answer);
        return true;
    }
    // Any other IQ is claimed only when it is recognized as a command.
    if (!LoxiCommandIq::isLoxiCommandIq(element))
        return false;
    LoxiCommandIq command;
    command.parse(element);
    emit sigLoxiCommand(command);
    return true;
}
