// Every stanza the client sends or receives passes through the redaction of
// the traffic log: it must run in linear time on anything and never leave the
// content of a SASL element (auth, challenge, response, success) visible, nor
// the value of a credential member of a command body, nor the password of a
// server in its "ice_servers".
#include "xmpp/client/trafficlog.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString redacted = loxixmpp::loggableStanza(text);
    for (const char* name : {"auth", "challenge", "response", "success"}) {
        if (redacted.contains(QLatin1Char('<') + QLatin1String(name) + QLatin1String(">SECRET")))
            __builtin_trap();
    }
    for (const char* key : {"\"loxi_token\":\"SECRET", "\"password\":\"SECRET", "&quot;session_key&quot;:&quot;SECRET",
                            "\"ice_servers\":[\"stun://u:SECRET@", "&quot;ice_servers&quot;:[&quot;stun://u:SECRET@"}) {
        if (redacted.contains(QLatin1String(key)))
            __builtin_trap();
    }
    return 0;
}
