// Feeds arbitrary bytes, read as one XML stanza, through both loxi stanza kinds.
#include "xmpp/stanzas/loxicommandiq.h"
#include "xmpp/stanzas/loximessage.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <cstddef>
#include <cstdint>

namespace {

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

QString serialise(const QXmppStanza& stanza)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    stanza.toXml(&writer);
    return xml;
}

LoxiCommandIq readBack(const QString& xml)
{
    QDomDocument document;
    if (!document.setContent(xml, true))
        __builtin_trap();
    LoxiCommandIq iq;
    iq.parse(document.documentElement());
    return iq;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(discardMessages);
    Q_UNUSED(previous);

    QDomDocument document;
    if (!document.setContent(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)), true))
        return 0;
    const QDomElement element = document.documentElement();

    LoxiCommandIq iq;
    iq.parse(element);
    LoxiCommandIq::isLoxiCommandIq(element);
    iq.jsonBody();
    serialise(iq);

    // What we write of the loxi element must be well-formed, and once read back
    // must write the same again. (One cycle may lose characters XML cannot carry
    // and a body of white space only, which the DOM parser drops.)
    LoxiCommandIq loxiOnly;
    loxiOnly.setCommand(iq.command());
    loxiOnly.setBody(iq.body());
    const LoxiCommandIq once = readBack(serialise(loxiOnly));
    const QString written = serialise(once);
    if (serialise(readBack(written)) != written)
        __builtin_trap();

    LoxiMessage message;
    message.parse(element);
    serialise(message);
    return 0;
}
