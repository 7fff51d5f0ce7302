#pragma once

#include "common/link/sessionlink.h"
#include "remoting/records.h"

#include <QString>

#include <optional>

class QSettings;

// The remoting library's connection parameters as the viewer fills them from a
// takeover link and the user's settings.
namespace remoteconnectionparams {

// Network flags used when the setting holds nothing usable.
inline constexpr int DEFAULT_NETWORK_FLAGS = 7;
// The only bits the network flags may use.
inline constexpr int NETWORK_FLAGS_MASK = 0x107;
inline constexpr int SERVER_PORT = 443;

// The link's own viewer token, or a fresh random id of 32 letters and digits.
QString viewerId(const QString& linkToken);

// Network/NatTraversal when it is a positive whole number within the mask,
// else the default (with a warning when it uses other bits).
int networkFlags(const QSettings& settings);

// None when the link's scheme and authority name no reachable device.
std::optional<remoting::embedded::ConnectionParams> build(const SessionLink& link, const QSettings& settings);

} // namespace remoteconnectionparams
