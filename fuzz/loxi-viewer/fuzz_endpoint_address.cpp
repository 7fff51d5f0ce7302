// Feeds the reading of a device's address out of a takeover link's scheme and
// authority with any text another process could hand over.

#include "loxi-viewer/endpointaddress.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    EndpointAddress address;
    if (!address.parse(text))
        return 0;
    // What was accepted must compose the JID the device is reached by.
    if (address.deviceId.size() != 32 || address.resource.isEmpty() || address.hostLabel.isEmpty() ||
        address.domain.isEmpty() || address.hostLabel.contains(QLatin1Char('.')) ||
        address.domain.contains(QLatin1Char('/')) || !address.bareJid().startsWith(address.deviceId))
        std::abort();
    return 0;
}
