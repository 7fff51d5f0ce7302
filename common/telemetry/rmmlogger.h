/*
 * Declares the singleton plug-in logger. Events pass through log unchanged while the logger is
 * enabled. The constructor and destructor are private, so instance() is the only way to reach the
 * logger.
 */
#pragma once

#include "common/telemetry/initializer.h"
#include "common/telemetry/loggerinterface.h"

namespace telemetry::rmm {

// Plug-in log events, posted with the product's API key.
class RmmLogger final : public internal::LoggerInterface, public common::Initializer
{
    Q_OBJECT
public:
    static RmmLogger& instance();

    void applyOptions(const QJsonObject& options) override;
    QJsonValue fieldValue(const QString& key) const override;
    void setFieldValues(const QJsonObject& fields) override;
    void removeFields(std::initializer_list<QString> keys) override;
    void reset() override;

private:
    RmmLogger();
    ~RmmLogger() override;
    Q_DISABLE_COPY_MOVE(RmmLogger)
};

} // namespace telemetry::rmm
