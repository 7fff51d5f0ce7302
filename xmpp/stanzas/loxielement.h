#pragma once

#include <QString>

class QDomElement;
class QXmlStreamWriter;

// The child element both loxi stanza kinds carry: <loxi xmlns="urn:xmpp:loxi"
// command="..."><body>JSON</body></loxi>.
namespace loxi {

inline const QString NS_LOXI = QStringLiteral("urn:xmpp:loxi");
inline const QString ELEMENT_LOXI = QStringLiteral("loxi");
inline const QString ELEMENT_BODY = QStringLiteral("body");
inline const QString ATTRIBUTE_COMMAND = QStringLiteral("command");

// Text of the first child element <body> of a loxi element, empty when there is none.
QString bodyText(const QDomElement& loxiElement);

void writeLoxiElement(QXmlStreamWriter* writer, const QString& command, const QString& body);

} // namespace loxi
