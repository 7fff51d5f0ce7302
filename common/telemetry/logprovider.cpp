/*
 * Out-of-line members of the provider base, and the registration of its id type for queued
 * signals.
 */
#include "common/telemetry/logprovider.h"

#include <QMetaType>

namespace telemetry::internal {

LogProvider::LogProvider() = default;

LogProvider::~LogProvider() = default;

void LogProvider::registerIdType()
{
    qRegisterMetaType<LogProvider::_id>("LogProvider::_id");
}

} // namespace telemetry::internal
