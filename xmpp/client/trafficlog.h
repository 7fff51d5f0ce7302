#pragma once

#include <QString>

namespace loxixmpp {

// The text of a logged stanza with the content of every SASL auth and response
// element replaced, since those carry the password or a proof derived from it.
QString redactSaslCredentials(const QString& text);

} // namespace loxixmpp
