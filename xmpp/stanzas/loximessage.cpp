/*
 * Reads and writes the device notice message, whose own body element wraps the loxi element
 * instead of plain text. Parsing leaves a message without that element untouched, and writing
 * emits only the attributes and children the devices expect, building the loxi part through the
 * shared loxi helpers.
 */
#include "xmpp/stanzas/loximessage.h"

#include "xmpp/stanzas/loxielement.h"

#include <QDomElement>
#include <QXmlStreamWriter>

namespace {

// Maps each type to its wire name; a value outside the enum falls back to chat.
QString typeName(QXmppMessage::Type type)
{
    switch (type) {
    case QXmppMessage::Error:
        return QStringLiteral("error");
    case QXmppMessage::Normal:
        return QStringLiteral("normal");
    case QXmppMessage::Chat:
        return QStringLiteral("chat");
    case QXmppMessage::GroupChat:
        return QStringLiteral("groupchat");
    case QXmppMessage::Headline:
        return QStringLiteral("headline");
    }
    return QStringLiteral("chat");
}

void writeAttributeIfSet(QXmlStreamWriter* writer, const QString& name, const QString& value)
{
    if (!value.isEmpty())
        writer->writeAttribute(name, value);
}

} // namespace

void LoxiMessage::parse(const QDomElement& element)
{
    // The namespace check alone decides: a missing body or loxi element yields a null element
    // whose namespace is empty, so such messages return before the base parse and isLoxi stays
    // false.
    const QDomElement loxiElement =
        element.firstChildElement(loxi::ELEMENT_BODY).firstChildElement(loxi::ELEMENT_LOXI);
    if (loxiElement.namespaceURI() != loxi::NS_LOXI)
        return;

    m_isLoxi = true;
    QXmppMessage::parse(element);

    const QString command = loxiElement.attribute(loxi::ATTRIBUTE_COMMAND);
    // Without a command, the command and body keep their previous values.
    if (!command.isEmpty()) {
        m_command = command;
        m_body = loxi::bodyText(loxiElement);
    }
}

void LoxiMessage::toXml(QXmlStreamWriter* writer) const
{
    // The library's message writer adds many children of its own; the devices
    // expect exactly this form.
    writer->writeStartElement(QStringLiteral("message"));
    writeAttributeIfSet(writer, QStringLiteral("xml:lang"), lang());
    writeAttributeIfSet(writer, QStringLiteral("id"), id());
    writeAttributeIfSet(writer, QStringLiteral("to"), to());
    writeAttributeIfSet(writer, QStringLiteral("from"), from());
    writer->writeAttribute(QStringLiteral("type"), typeName(type()));
    if (!subject().isEmpty())
        writer->writeTextElement(QStringLiteral("subject"), subject());
    // The body element is written only with a command, so a body set without a command is not
    // sent.
    if (!m_command.isEmpty()) {
        writer->writeStartElement(loxi::ELEMENT_BODY);
        loxi::writeLoxiElement(writer, m_command, m_body);
        writer->writeEndElement();
    }
    if (!thread().isEmpty())
        writer->writeTextElement(QStringLiteral("thread"), thread());
    error().toXml(writer);
    writer->writeEndElement();
}
