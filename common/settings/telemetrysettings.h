/*
 * Holds the telemetry proxy's options as a plain copyable record and joins it to the store's node
 * interface.
 */
#pragma once

#include "common/settings/node.h"

#include <QString>

namespace common::settings {

struct TelemetryOptions
{
    bool proxyEnabled = false;
    QString proxyHost;
    // 0 when the stored value is missing or out of range.
    quint16 proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;
};

// Group "Telemetry": the proxy the telemetry sender goes through.
class TelemetrySettings final : public Node, public TelemetryOptions
{
public:
    bool fromJson(const QJsonObject& object) override;
    bool read(QSettings& settings) override;
    bool toJson(QJsonObject& object) const override;
    bool write(QSettings& settings) const override;
};

} // namespace common::settings
