// Feeds arbitrary text through the host map reader and looks every entry up
// again: each accepted exact entry must route its own name.
#include "common/network/hostmap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const common::network::HostMap::Parsed parsed = common::network::HostMap::parse(text);
    for (const common::network::HostMap::Entry& entry : parsed.map.entries()) {
        if (entry.port == 0)
            __builtin_trap();
        if (!entry.pattern.startsWith(QLatin1Char('*')) && parsed.map.portFor(entry.pattern) == 0)
            __builtin_trap();
    }
    parsed.map.portFor(text);
    return 0;
}
