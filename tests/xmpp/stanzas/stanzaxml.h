#pragma once

#include <QDomDocument>
#include <QString>

class QXmppStanza;

namespace stanzaxml {

// Parses with namespace processing on, as the XMPP stream hands stanzas over.
// Fails the current test when the text is not well-formed.
QDomDocument parse(const QString& xml);

QString serialise(const QXmppStanza& stanza);

// Contents of tests/xmpp/stanzas/fixtures/<name>, surrounding white space removed.
QString fixture(const QString& name);

} // namespace stanzaxml
