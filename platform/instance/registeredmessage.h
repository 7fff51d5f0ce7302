#pragma once

#include <QString>

namespace platform::instance {

// A message id that every process of this user derives alike from <name>
// (case-insensitively), in the range 0xC000 to 0xFFFF, so that a frame can say
// which conversation it belongs to without a shared registry.
quint32 registerMessage(const QString& name);

} // namespace platform::instance
