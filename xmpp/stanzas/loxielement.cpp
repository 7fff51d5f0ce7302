#include "xmpp/stanzas/loxielement.h"

#include <QDebug>
#include <QDomElement>
#include <QXmlStreamWriter>

namespace loxi {

namespace {

bool isXmlChar(char16_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

// The DOM parser lets control characters through that XML cannot carry; written
// as they are, the server would end the stream as not well-formed.
QString xmlSafe(const QString& text, const char* what)
{
    QString kept;
    kept.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept.append(c);
            kept.append(text.at(++i));
        } else if (isXmlChar(c.unicode())) {
            kept.append(c);
        }
    }
    if (kept.size() != text.size())
        qWarning().nospace() << "loxi " << what << ": dropped " << text.size() - kept.size()
                             << " characters that XML cannot carry";
    return kept;
}

} // namespace

QString bodyText(const QDomElement& loxiElement)
{
    // Only the direct text of <body>: the JSON never holds markup, and walking
    // nested elements would recurse as deep as a hostile sender nests them.
    QString text;
    const QDomElement body = loxiElement.firstChildElement(ELEMENT_BODY);
    for (QDomNode node = body.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText() || node.isCDATASection())
            text += node.nodeValue();
    }
    return text;
}

void writeLoxiElement(QXmlStreamWriter* writer, const QString& command, const QString& body)
{
    writer->writeStartElement(ELEMENT_LOXI);
    writer->writeAttribute(QStringLiteral("xmlns"), NS_LOXI);
    const QString safeCommand = xmlSafe(command, "command");
    if (!safeCommand.isEmpty())
        writer->writeAttribute(ATTRIBUTE_COMMAND, safeCommand);
    writer->writeTextElement(ELEMENT_BODY, xmlSafe(body, "body"));
    writer->writeEndElement();
}

} // namespace loxi
