#pragma once

#include <QString>

namespace loxixmpp {

// The text of a logged stanza with the content of every SASL element (auth,
// challenge, response, success) replaced: together they carry the password, a
// proof derived from it, or what an offline guess of it needs (salt, iteration
// count, nonces, the server's signature). The element names stay.
QString redactSaslCredentials(const QString& text);

} // namespace loxixmpp
