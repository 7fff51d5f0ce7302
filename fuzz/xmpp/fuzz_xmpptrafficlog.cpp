// Every stanza the client sends or receives passes through the redaction of
// the traffic log: it must run in linear time on anything and never leave the
// content of an auth or response element visible.
#include "xmpp/client/trafficlog.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString redacted = loxixmpp::redactSaslCredentials(text);
    if (redacted.contains(QStringLiteral("<auth>SECRET")) ||
        redacted.contains(QStringLiteral("<response>SECRET")))
        __builtin_trap();
    return 0;
}
