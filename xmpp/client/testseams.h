#pragma once

#include <QString>

namespace loxixmpp {

// Overrides for running against a local server, read once from the
// environment; all absent in normal use:
//   KESTRANE_XMPP_HOST, KESTRANE_XMPP_PORT  where every client connects
//   KESTRANE_XMPP_CA_FILE                   a CA the clients trust as well
struct XmppTestSeams
{
    QString host;
    int port = 0;
    QString caFile;
};

const XmppTestSeams& xmppTestSeams();

// Adds the extra CA to the default SSL configuration, once per process.
void trustExtraCa();

} // namespace loxixmpp
