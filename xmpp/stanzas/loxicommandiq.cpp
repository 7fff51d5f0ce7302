#include "xmpp/stanzas/loxicommandiq.h"

#include "common/log/maskedtext.h"
#include "xmpp/stanzas/loxielement.h"

#include <QDebug>
#include <QDomElement>
#include <QJsonDocument>
#include <QJsonParseError>

void LoxiCommandIq::setJsonBody(const QJsonObject& body)
{
    m_body = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject LoxiCommandIq::jsonBody() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(m_body.toUtf8(), &error);
    if (document.isNull()) {
        // A body that does not parse cannot be searched for its credentials.
        qWarning().noquote().nospace()
            << "json error: " << error.errorString() << " body:" << maskedText(m_body);
        return {};
    }
    // Valid JSON that is not an object reads as the empty object, without a log line.
    return document.object();
}

bool LoxiCommandIq::isLoxiCommandIq(const QDomElement& element)
{
    return element.firstChildElement(loxi::ELEMENT_LOXI).namespaceURI() == loxi::NS_LOXI;
}

void LoxiCommandIq::parseElementFromChild(const QDomElement& element)
{
    const QDomElement loxiElement = element.firstChildElement(loxi::ELEMENT_LOXI);
    m_command = loxiElement.attribute(loxi::ATTRIBUTE_COMMAND);
    m_body = loxi::bodyText(loxiElement);
}

void LoxiCommandIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    loxi::writeLoxiElement(writer, m_command, m_body);
}
