#include "platform/instance/registeredmessage.h"

namespace platform::instance {

quint32 registerMessage(const QString& name)
{
    // FNV-1a: stable across processes and builds, unlike qHash with its seed.
    quint32 hash = 2166136261u;
    const QByteArray bytes = name.toCaseFolded().toUtf8();
    for (const char c : bytes) {
        hash ^= uchar(c);
        hash *= 16777619u;
    }
    return 0xC000u + hash % 0x4000u;
}

} // namespace platform::instance
