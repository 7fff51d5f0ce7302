/*
 * Declares the settings node for the environment name and location, whose fields come from
 * EnvOptions.
 */
#pragma once

#include "common/settings/node.h"

#include <QString>

namespace common::settings {

// Plain data, inherited by EnvSettings.
struct EnvOptions
{
    QString name;
    QString location;
};

// Group "Environment": the environment and location names.
class EnvSettings final : public Node, public EnvOptions
{
public:
    bool fromJson(const QJsonObject& object) override;
    bool read(QSettings& settings) override;
    bool toJson(QJsonObject& object) const override;
    bool write(QSettings& settings) const override;
};

} // namespace common::settings
