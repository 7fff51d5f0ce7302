#pragma once

#include <QString>

namespace loxixmpp {

// The text of a logged stanza with the content of every SASL element (auth,
// challenge, response, success) replaced: together they carry the password, a
// proof derived from it, or what an offline guess of it needs (salt, iteration
// count, nonces, the server's signature). The element names stay.
QString redactSaslCredentials(const QString& text);

// The text with the value of every JSON member "loxi_token", "session_key" or
// "password" replaced by its length, and every server of an "ice_servers"
// array with its password masked as maskedIceServerUrl does, in plain JSON and
// in JSON written as XML text (quotes as "&quot;"); the rest of the text
// stays. A value cut off by the end of the text is hidden to the end.
QString redactCredentialFields(const QString& text);

// What the logs show of a stanza or a command body: both of the above.
QString loggableStanza(const QString& text);

} // namespace loxixmpp
