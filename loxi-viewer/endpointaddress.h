#pragma once

#include <QString>

// The remote device's identity and XMPP domain, split out of a takeover link's
// scheme and authority ("qel://<32 hex digits>.<resource>@<label>.<domain>").
struct EndpointAddress
{
    // True when the text is a "fenn://" or "qel://" address of the one accepted
    // shape (one trailing "/" and trailing white space allowed); otherwise the
    // record keeps what it held.
    bool parse(const QString& text);

    // The device's bare JID: id "." host label "@" domain; the resource is left out.
    QString bareJid() const;

    QString source;
    QString deviceId;
    QString resource;
    QString hostLabel;
    QString domain;
};
