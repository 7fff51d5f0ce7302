#pragma once

#include "common/settings/node.h"

#include <QString>

namespace common::settings {

struct SentrelOptions
{
    bool enabled = false;
    QString host; // base URL of the event collector
    QString url;  // full posting URL, derived by the settings root, never stored
    QString token;
};

// Group "telemetry/Sentrel": the event collector's settings. An empty stored
// host or token keeps the current one, so a blank entry cannot switch the
// collector off by accident.
class SentrelSettings final : public Node, public SentrelOptions
{
public:
    bool fromJson(const QJsonObject& object) override;
    bool read(QSettings& settings) override;
    bool toJson(QJsonObject& object) const override;
    bool write(QSettings& settings) const override;
};

} // namespace common::settings
