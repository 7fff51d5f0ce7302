// JIDs arrive from the wire (presence and command senders): parsing one into an
// endpoint record and deriving the login texts must hold for any text.
#include "xmpp/client/loxixmppclientaccount.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString jid = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const LoxiXmppClientPointInfo point(jid);
    for (const QString* part : {&point.user, &point.company, &point.domain, &point.resource}) {
        if (part->size() > jid.size())
            __builtin_trap();
    }
    if (point.host != point.domain || point.port != 5222 || !point.password.isEmpty())
        __builtin_trap();
    const LoxiXmppClientAccount account(point);
    if (!account.fullJid.startsWith(account.node))
        __builtin_trap();
    return 0;
}
