#pragma once

#include <QString>

namespace common::settings {

// The maker's service addresses. They live under the reserved ".invalid" domain
// until the real ones are configured; this is the one place to change them.
inline const QString DEFAULT_SENTREL_HOST = QStringLiteral("https://collector.tarvex.invalid");
inline const QString DEFAULT_SENTREL_TOKEN = QStringLiteral("5d0c7e2a91b34f6e8a27c4d9e0f1b3a6");
inline const QString SENTREL_INSERT_PATH = QStringLiteral("/eventlogcollector/insert");

// Single DNS labels put in front of the applied portal domain.
inline const QString AUDIT_HOST_LABEL = QStringLiteral("audit");
inline const QString PLUGINS_LOG_HOST_LABEL = QStringLiteral("rdlog");
inline const QString DOWNLOAD_HOST_LABEL = QStringLiteral("download");

} // namespace common::settings
