/*
 * Turns "major.minor" texts into ProtocolVersion values and checks a peer's remote-desktop version
 * against this program's own. parse yields only the numbers, while the text constructor also
 * rebuilds a normalized text. The two own versions are built once from protocolconstants.h and
 * kept as function-local statics.
 */
#include "common/protocol/protocolversion.h"

#include "common/protocol/protocolconstants.h"

#include <QStringList>

namespace {

int partToInt(const QString& part)
{
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    // -1 marks a part that is not a number; e.g. "1.x" gives minor -1, which
    // checkLoxiProtocolCompatibility reports as Invalid.
    return ok ? value : -1;
}

QString formatVersion(int major, int minor)
{
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

} // namespace

ProtocolVersion::ProtocolVersion(const QString& versionText) : ProtocolVersion(parse(versionText))
{
    // The text is rebuilt from the numbers, so "01.2.7" becomes "1.2".
    text = formatVersion(major, minor);
}

ProtocolVersion ProtocolVersion::parse(const QString& versionText)
{
    const QStringList parts = versionText.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    ProtocolVersion version;
    version.major = parts.isEmpty() ? 0 : partToInt(parts.at(0));
    version.minor = parts.size() >= 2 ? partToInt(parts.at(1)) : 0;
    return version;
}

QString ProtocolVersion::toString()
{
    if (text.isEmpty())
        text = formatVersion(major, minor);
    return text;
}

const ProtocolVersion& loxiProtocolVersion()
{
    static const ProtocolVersion version(protocol::LOXI_PROTOCOL_VERSION_OWN);
    return version;
}

const ProtocolVersion& fennProtocolVersion()
{
    static const ProtocolVersion version(protocol::FENN_PROTOCOL_VERSION_OWN);
    return version;
}

// With own version 1.0, a peer at 0.9 is Outdated, while peers at 1.0 and 2.3 are Compatible.
ProtocolVersion::Compatibility checkLoxiProtocolCompatibility(const ProtocolVersion& peer)
{
    const ProtocolVersion& own = loxiProtocolVersion();
    if (peer.major < 0 || peer.minor < 0)
        return ProtocolVersion::Invalid;
    if (own.major > peer.major)
        return ProtocolVersion::Outdated;
    if (own.major != peer.major)
        return ProtocolVersion::Compatible;
    if (own.minor > peer.minor)
        return ProtocolVersion::OlderMinor;
    return ProtocolVersion::Compatible;
}
