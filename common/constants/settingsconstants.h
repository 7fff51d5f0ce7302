/*
 * Names the settings groups and keys read by the environment, Sentrel and telemetry nodes, and
 * lists, as full slash-separated paths, the host settings a device-side command may read and
 * write. The QString constants are bare group or key names to be combined with one another. The
 * char arrays already carry their group, so they can sit in the constexpr HOST_SETTINGS_KEYS
 * array, whose order is fixed.
 */
#pragma once

#include <QString>

#include <array>

// Settings groups and keys of the environment, Sentrel and telemetry nodes.
inline const QString SENTREL_SETTINGS_GROUP = QStringLiteral("telemetry/Sentrel");
inline const QString ENVIRONMENT_SETTINGS_GROUP = QStringLiteral("Environment");
inline const QString TELEMETRY_SETTINGS_GROUP = QStringLiteral("Telemetry");
// A nested path: settings read under this group sit beneath the Telemetry group's path, not beside
// it.
inline const QString AUDIT_SETTINGS_GROUP = QStringLiteral("Telemetry/Audit");
inline const QString DEBUG_SETTINGS_GROUP = QStringLiteral("Debug");

// Bare key names with no slash, so one name such as KEY_ENABLED names a different setting under
// each group it is read in.
inline const QString KEY_ENABLED = QStringLiteral("Enabled");
inline const QString KEY_HOST = QStringLiteral("Host");
inline const QString KEY_TOKEN = QStringLiteral("Token");
inline const QString KEY_NAME = QStringLiteral("Name");
inline const QString KEY_LOCATION = QStringLiteral("Location");
inline const QString KEY_DEFAULT_LOCATION = QStringLiteral("DefaultLocation");
inline const QString KEY_PROXY_ENABLED = QStringLiteral("ProxyEnabled");
inline const QString KEY_PROXY_HOST = QStringLiteral("ProxyHost");
inline const QString KEY_PROXY_PORT = QStringLiteral("ProxyPort");
inline const QString KEY_PROXY_USER = QStringLiteral("ProxyUser");
inline const QString KEY_PROXY_PASSWORD = QStringLiteral("ProxyPassword");
inline const QString KEY_URL = QStringLiteral("Url");
inline const QString KEY_LEVEL = QStringLiteral("Level");

// Settings paths a device-side command may read and write, in their fixed order.
inline constexpr const char HOST_SETTING_BRISEL_VERBOSE_LEVEL[] = "Debug/BriselVerboseLevel";
inline constexpr const char HOST_SETTING_VANTRIX_VERBOSE_LEVEL[] = "Debug/VantrixVerboseLevel";
inline constexpr const char HOST_SETTING_WEBRTC_LOG_LEVEL[] = "Debug/WebRtcLogLevel";
// The same path as DEBUG_SETTINGS_GROUP joined to KEY_ENABLED with a slash ("Debug" + "/" +
// "Enabled"), so code using either form reads one value.
inline constexpr const char HOST_SETTING_DEBUG_ENABLED[] = "Debug/Enabled";
// Likewise DEBUG_SETTINGS_GROUP with KEY_LEVEL gives "Debug/Level".
inline constexpr const char HOST_SETTING_DEBUG_LEVEL[] = "Debug/Level";
inline constexpr const char HOST_SETTING_BRISEL_FORCED_RESTART[] = "Debug/BriselForcedRestart";
inline constexpr const char HOST_SETTING_FORCE_FENN[] = "Debug/ForceFenn";
// Equals ENVIRONMENT_SETTINGS_GROUP joined to KEY_NAME.
inline constexpr const char HOST_SETTING_ENVIRONMENT_NAME[] = "Environment/Name";
inline constexpr const char HOST_SETTING_BRISEL_NAT_TRAVERSAL[] = "Network/BriselNatTraversal";
inline constexpr const char HOST_SETTING_NAT_TRAVERSAL[] = "Network/NatTraversal";
inline constexpr const char HOST_SETTING_LOSSLESS_QUALITY[] = "LOXIViewer/Encoding/LosslessQuality";
inline constexpr const char HOST_SETTING_IMAGE_COMP_LEVEL[] = "VNCViewer/Encoding/ImageCompLevel";
inline constexpr const char HOST_SETTING_IMAGE_QUALITY_LEVEL[] = "VNCViewer/Encoding/ImageQualityLevel";
inline constexpr const char HOST_SETTING_USE_256_COLORS[] = "VNCViewer/Encoding/Use256Colors";
inline constexpr const char HOST_SETTING_USE_COPY_RECT[] = "VNCViewer/Encoding/UseCopyRect";

// The size is written out: one initializer too many fails to compile, while one too few leaves a
// trailing nullptr entry that any loop over the array would meet.
inline constexpr std::array<const char*, 15> HOST_SETTINGS_KEYS = {
    HOST_SETTING_BRISEL_VERBOSE_LEVEL, HOST_SETTING_VANTRIX_VERBOSE_LEVEL, HOST_SETTING_WEBRTC_LOG_LEVEL,
    HOST_SETTING_DEBUG_ENABLED,        HOST_SETTING_DEBUG_LEVEL,           HOST_SETTING_BRISEL_FORCED_RESTART,
    HOST_SETTING_FORCE_FENN,           HOST_SETTING_ENVIRONMENT_NAME,      HOST_SETTING_BRISEL_NAT_TRAVERSAL,
    HOST_SETTING_NAT_TRAVERSAL,        HOST_SETTING_LOSSLESS_QUALITY,      HOST_SETTING_IMAGE_COMP_LEVEL,
    HOST_SETTING_IMAGE_QUALITY_LEVEL,  HOST_SETTING_USE_256_COLORS,        HOST_SETTING_USE_COPY_RECT};
