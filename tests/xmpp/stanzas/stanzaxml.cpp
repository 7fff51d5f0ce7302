/*
 * Helpers shared by the stanza tests. They parse text into a namespace-aware DOM and fail the
 * running test on malformed XML, write a stanza back to text through its own toXml, and read a
 * fixture file below the directory named by KESTRANE_SOURCE_DIR.
 */
#include "tests/xmpp/stanzas/stanzaxml.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamWriter>
#include <QXmppStanza.h>

namespace stanzaxml {

QDomDocument parse(const QString& xml)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(xml, true, &error, &line, &column))
        QTest::qFail(
            qPrintable(QStringLiteral("not well-formed (%1:%2): %3").arg(line).arg(column).arg(error)),
            __FILE__, __LINE__);
    return document;
}

QString serialise(const QXmppStanza& stanza)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    stanza.toXml(&writer);
    return xml;
}

QString fixture(const QString& name)
{
    QFile file(qEnvironmentVariable("KESTRANE_SOURCE_DIR") + QStringLiteral("/tests/xmpp/stanzas/fixtures/") +
               name);
    if (!file.open(QIODevice::ReadOnly)) {
        QTest::qFail(qPrintable(QStringLiteral("missing fixture ") + file.fileName()), __FILE__, __LINE__);
        // qFail does not leave the calling test, so the caller goes on with an empty string.
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace stanzaxml
