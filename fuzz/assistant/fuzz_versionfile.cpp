// The version file as the download server sends it: any bytes, at most the
// size the downloader accepts. The record must hold numbers that the file
// really states, and the level computed from it must be one of 0 to 3.
#include "assistant/updater/cupdater.h"
#include "assistant/updater/versioninfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(CUpdater::kMaxVersionFileSize))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const VersionInfo remote = VersionInfo::parseFile(text);
    for (const int part : remote.parts)
        if (part < 0)
            std::abort();
    // What it prints reads back as the same numbers.
    const VersionInfo again = VersionInfo::parse(remote.toString());
    if (again.parts != remote.parts)
        std::abort();
    VersionInfo installed = VersionInfo::parse(QStringLiteral("6.21.14273.18080"));
    installed.protocol = 0;
    const int level = majorityLevel(installed, remote);
    if (level < 0 || level > 3 || (level > 0 && level < 3 && !remote.isNewerThan(installed)))
        std::abort();
    return 0;
}
