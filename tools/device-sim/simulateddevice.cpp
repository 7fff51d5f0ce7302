/*
 * Runs one simulated device as an XMPP client session. An Extension hooked into the client hands
 * each incoming iq and message to the device, which records it and, for a loxi command, asks the
 * rule book how to answer. Answers and follow-up commands are written as raw XML stanzas, with
 * placeholders filled from the commands received, and can be delayed by single-shot timers tied to
 * the device. Results to commands the device sent itself are recognised by the ids kept in
 * m_awaited. Every stanza handled, plus connection, error and subscription events, goes to the
 * shared Recorder.
 */
#include "tools/device-sim/simulateddevice.h"

#include "tools/device-sim/recorder.h"
#include "tools/device-sim/rulebook.h"

#include <QDebug>
#include <QDomElement>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppPresence.h>
#include <QXmppStanza.h>

#include <functional>
#include <utility>

namespace devicesim {

namespace {

const QString loxiNamespace = QStringLiteral("urn:xmpp:loxi");
const QString stanzaErrorNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// A stanza the simulator writes element by element, so that what goes on the
// wire is the device's own XML and not the product's stanza classes.
class WrittenStanza final : public QXmppStanza
{
public:
    // Callers capture their locals by reference in this callback, so a stanza is only used inside
    // the sendPacket call that receives it.
    explicit WrittenStanza(std::function<void(QXmlStreamWriter*)> write) : m_write(std::move(write)) {}
    void toXml(QXmlStreamWriter* writer) const override { m_write(writer); }

private:
    std::function<void(QXmlStreamWriter*)> m_write;
};

// Characters XML cannot carry would make the server end the device's stream.
QString xmlText(const QString& text)
{
    // Disallowed characters are dropped, not escaped. A body containing U+0001 therefore goes out
    // without that character.
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u != 0xFFFE && u != 0xFFFF))
            kept.append(c);
    }
    return kept;
}

// The element declares its own default namespace, so its body child also lands in the loxi
// namespace. Both the command and the body pass through xmlText first.
void writeLoxi(QXmlStreamWriter* writer, const QString& command, const QString& body)
{
    writer->writeStartElement(QStringLiteral("loxi"));
    writer->writeDefaultNamespace(loxiNamespace);
    writer->writeAttribute(QStringLiteral("command"), xmlText(command));
    writer->writeTextElement(QStringLiteral("body"), xmlText(body));
    writer->writeEndElement();
}

// Only the first loxi child in the loxi namespace counts. A loxi element in any other namespace is
// skipped, and when none matches a null element is returned.
QDomElement loxiChild(const QDomElement& parent)
{
    for (QDomElement child = parent.firstChildElement(QStringLiteral("loxi")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("loxi"))) {
        if (child.namespaceURI() == loxiNamespace)
            return child;
    }
    return {};
}

// Joins the text and CDATA children of the first body element and ignores nested elements. With no
// body element the result is empty.
QString loxiBody(const QDomElement& loxi)
{
    QString text;
    const QDomElement body = loxi.firstChildElement(QStringLiteral("body"));
    for (QDomNode node = body.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText() || node.isCDATASection())
            text += node.nodeValue();
    }
    return text;
}

} // namespace

class SimulatedDevice::Extension final : public QXmppClientExtension
{
public:
    explicit Extension(SimulatedDevice& device) : m_device(device) {}

    // Returning true claims the stanza. Returning false leaves it to the library and its other
    // extensions.
    bool handleStanza(const QDomElement& element) override
    {
        if (element.tagName() == QLatin1String("iq"))
            return m_device.handleIq(element);
        if (element.tagName() == QLatin1String("message"))
            return m_device.handleMessage(element);
        return false;
    }

private:
    SimulatedDevice& m_device;
};

SimulatedDevice::SimulatedDevice(const FixtureDevice& device, const QString& resource,
                                 const ServerAddress& server, const RuleBook& rules, Recorder& recorder)
    : m_device(device), m_resource(resource), m_server(server), m_rules(rules), m_recorder(recorder)
{
    // token and loxi_token stay fixed for the device's lifetime. handleIq adds session_key, action
    // and id with each command it receives.
    m_placeholders.insert(QStringLiteral("token"), m_device.token);
    m_placeholders.insert(QStringLiteral("loxi_token"), m_device.loxiToken);
    m_client.addExtension(new Extension(*this));
    connect(&m_client, &QXmppClient::connected, this, [this] {
        m_recorder.write(m_device.token, QStringLiteral("online"),
                         {{QStringLiteral("jid"), m_client.configuration().jid()}});
        emit online();
    });
    connect(&m_client, &QXmppClient::disconnected, this,
            [this] { m_recorder.write(m_device.token, QStringLiteral("offline")); });
    connect(&m_client, &QXmppClient::error, this, [this](QXmppClient::Error error) {
        qWarning().noquote() << "device" << m_device.token << "XMPP error" << error;
        m_recorder.write(m_device.token, QStringLiteral("error"), {{QStringLiteral("code"), int(error)}});
    });
    // connectToServer turns off automatic acceptance, so subscription requests arrive here. Each
    // Subscribe is approved and recorded; every other presence type is ignored.
    connect(&m_client, &QXmppClient::presenceReceived, this, [this](const QXmppPresence& presence) {
        if (presence.type() != QXmppPresence::Subscribe)
            return;
        QXmppPresence approval(QXmppPresence::Subscribed);
        approval.setTo(presence.from());
        m_client.sendPacket(approval);
        m_recorder.write(m_device.token, QStringLiteral("subscription"),
                         {{QStringLiteral("from"), presence.from()}});
    });
}

SimulatedDevice::~SimulatedDevice()
{
    // Disconnecting on destruction ends the stream when the device object goes away.
    m_client.disconnectFromServer();
}

void SimulatedDevice::connectToServer()
{
    QXmppConfiguration configuration;
    configuration.setHost(m_server.host);
    configuration.setPort(m_server.port);
    configuration.setDomain(m_server.domain);
    configuration.setUser(m_device.login);
    configuration.setPassword(m_device.password);
    configuration.setResource(m_resource);
    // The connection fails unless TLS can be used. Reconnection is off, so a dropped device stays
    // offline after its one offline record.
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setAutoAcceptSubscriptions(false);
    configuration.setAutoReconnectionEnabled(false);
    m_client.connectToServer(configuration);
}

bool SimulatedDevice::handleIq(const QDomElement& element)
{
    const QString type = element.attribute(QStringLiteral("type"));
    const QDomElement loxi = loxiChild(element);
    const bool isCommand = type == QLatin1String("get") || type == QLatin1String("set");
    const QString id = element.attribute(QStringLiteral("id"));
    // Pings, discovery, the session's own requests and their answers are the library's.
    if (isCommand ? loxi.isNull() : !m_awaited.remove(id))
        return false;
    // For answers to the device's own commands that lack a loxi child, the command and body are
    // simply empty.
    const Request request{id, element.attribute(QStringLiteral("from")),
                          loxi.attribute(QStringLiteral("command")), loxiBody(loxi)};
    record(QStringLiteral("received"), QStringLiteral("iq"), type, request.id, request.from, request.command,
           request.body);
    // Answers to the device's own commands are only recorded, never answered in turn.
    if (!isCommand)
        return true;

    // Each command replaces the commander, so later follow-up sends without a target go to the
    // latest sender.
    m_commander = request.from;
    // A body that is not a JSON object parses to an empty object, and the placeholders from
    // earlier commands stay. Only string values are taken: {"session_key":"s1","action":"lock"}
    // sets ${session_key} to s1 and ${action} to lock.
    const QJsonObject json = QJsonDocument::fromJson(request.body.toUtf8()).object();
    for (const QString& key : {QStringLiteral("session_key"), QStringLiteral("action")}) {
        if (json.value(key).isString())
            m_placeholders.insert(key, json.value(key).toString());
    }
    m_placeholders.insert(QStringLiteral("id"), request.id);
    const AnswerRule rule = m_rules.find(m_device.token, request.command);
    // The timer copies the request and the rule. Because the timer is tied to this device, the
    // pending answer is dropped if the device is destroyed first.
    if (rule.delayMs > 0)
        QTimer::singleShot(rule.delayMs, this, [this, request, rule] { answer(request, rule); });
    else
        answer(request, rule);
    return true;
}

bool SimulatedDevice::handleMessage(const QDomElement& element)
{
    // In a message, the loxi element sits inside the body element, unlike an iq, where it is a
    // direct child. Messages are only recorded, never answered.
    const QDomElement loxi = loxiChild(element.firstChildElement(QStringLiteral("body")));
    if (loxi.isNull())
        return false;
    record(QStringLiteral("received"), QStringLiteral("message"), element.attribute(QStringLiteral("type")),
           element.attribute(QStringLiteral("id")), element.attribute(QStringLiteral("from")),
           loxi.attribute(QStringLiteral("command")), loxiBody(loxi));
    return true;
}

void SimulatedDevice::answer(const Request& request, const AnswerRule& rule)
{
    // Kind None sends no iq, but the rule's follow-up sends still run below.
    if (rule.kind != AnswerRule::Kind::None) {
        const bool isResult = rule.kind == AnswerRule::Kind::Result;
        const bool withLoxi = rule.kind != AnswerRule::Kind::BareError;
        const QString type = isResult ? QStringLiteral("result") : QStringLiteral("error");
        const QString body = withLoxi ? bodyText(rule.body) : QString();
        const QString condition = rule.condition;
        m_client.sendPacket(WrittenStanza([&](QXmlStreamWriter* writer) {
            writer->writeStartElement(QStringLiteral("iq"));
            writer->writeAttribute(QStringLiteral("id"), request.id);
            writer->writeAttribute(QStringLiteral("to"), request.from);
            writer->writeAttribute(QStringLiteral("type"), type);
            if (withLoxi)
                writeLoxi(writer, request.command, body);
            if (!isResult) {
                writer->writeStartElement(QStringLiteral("error"));
                writer->writeAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
                // The element name comes from the rule. The rule book's unknown-command rule
                // yields an error of type cancel holding feature-not-implemented in the
                // stanza-error namespace. A BareError carries no loxi child at all.
                writer->writeStartElement(condition);
                writer->writeDefaultNamespace(stanzaErrorNamespace);
                writer->writeEndElement();
                writer->writeEndElement();
            }
            writer->writeEndElement();
        }));
        record(QStringLiteral("sent"), QStringLiteral("iq"), type, request.id, request.from,
               withLoxi ? request.command : QString(), body);
    }
    // Each follow-up's delay counts from this point, not from the previous follow-up. Start_loxi's
    // ready status therefore goes out 1500 ms after the answer.
    for (const SendAction& action : rule.then)
        send(action);
}

void SimulatedDevice::send(const SendAction& action)
{
    if (action.delayMs > 0)
        QTimer::singleShot(action.delayMs, this, [this, action] { sendCommand(action); });
    else
        sendCommand(action);
}

void SimulatedDevice::sendCommand(const SendAction& action)
{
    // With no target, the command goes to the last commander. Before any command has been received
    // there is no one to send to, so the action is dropped and recorded as dropped.
    const QString to = action.to.isEmpty() ? m_commander : action.to;
    if (to.isEmpty()) {
        qWarning().noquote() << "device" << m_device.token << "has no one to send" << action.command << "to";
        m_recorder.write(m_device.token, QStringLiteral("dropped"),
                         {{QStringLiteral("command"), action.command}});
        return;
    }
    // Ids take the form token-N, with N counting from 1 for each device object, so the third send
    // of device abc is "abc-3". The id is kept so handleIq can claim the answer.
    const QString id = QStringLiteral("%1-%2").arg(m_device.token).arg(++m_sent);
    const QString body = bodyText(action.body);
    m_awaited.insert(id);
    m_client.sendPacket(WrittenStanza([&](QXmlStreamWriter* writer) {
        writer->writeStartElement(QStringLiteral("iq"));
        writer->writeAttribute(QStringLiteral("id"), id);
        writer->writeAttribute(QStringLiteral("to"), to);
        writer->writeAttribute(QStringLiteral("type"), action.iqType);
        writeLoxi(writer, action.command, body);
        writer->writeEndElement();
    }));
    record(QStringLiteral("sent"), QStringLiteral("iq"), action.iqType, id, to, action.command, body);
}

// Placeholders are filled when the stanza is built, which happens after any delay. A command
// received during the wait therefore changes the values sent. An object becomes compact JSON, a
// string is sent as it is, and any other value yields an empty string.
QString SimulatedDevice::bodyText(const QJsonValue& body) const
{
    const QJsonValue filled = fillPlaceholders(body, m_placeholders);
    if (filled.isObject())
        return QString::fromUtf8(QJsonDocument(filled.toObject()).toJson(QJsonDocument::Compact));
    return filled.toString();
}

void SimulatedDevice::record(const QString& event, const QString& kind, const QString& type,
                             const QString& id, const QString& peer, const QString& command,
                             const QString& body)
{
    // The peer is stored under "to" for sent stanzas and under "from" for everything else.
    QJsonObject fields{{QStringLiteral("stanza"), kind},    {QStringLiteral("type"), type},
                       {QStringLiteral("id"), id},          {QStringLiteral("resource"), m_resource},
                       {event == QLatin1String("sent") ? QStringLiteral("to") : QStringLiteral("from"), peer},
                       {QStringLiteral("command"), command}, {QStringLiteral("body"), body}};
    // When the body parses as a JSON object, it is also stored parsed under "json", so readers of
    // the record need not parse the body again.
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8());
    if (json.isObject())
        fields.insert(QStringLiteral("json"), json.object());
    m_recorder.write(m_device.token, event, fields);
}

} // namespace devicesim
