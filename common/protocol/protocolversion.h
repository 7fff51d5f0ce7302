#pragma once

#include <QString>

// A "major.minor" protocol version as a peer reports it.
struct ProtocolVersion
{
    // Result of checkLoxiProtocolCompatibility. Values below Outdated are usable.
    enum Compatibility {
        Compatible = 0,
        OlderMinor = 1,
        Outdated = 3,
        Invalid = 4,
    };

    ProtocolVersion() = default;
    explicit ProtocolVersion(const QString& versionText);

    // Splits at "." keeping empty parts; a part that is not a decimal number gives -1.
    // The result's text is empty.
    static ProtocolVersion parse(const QString& versionText);

    QString toString();

    int major = 0;
    int minor = 0;
    QString text;
};

// The remote-desktop protocol version this program speaks ("1.0").
const ProtocolVersion& loxiProtocolVersion();
// The older viewer's protocol version this program speaks ("0.0").
const ProtocolVersion& fennProtocolVersion();

ProtocolVersion::Compatibility checkLoxiProtocolCompatibility(const ProtocolVersion& peer);
