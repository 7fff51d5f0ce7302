/*
 * Default construction and destruction; reset atomically clears the initialized flag.
 */
#include "common/telemetry/initializer.h"

namespace common {

Initializer::Initializer() = default;

Initializer::~Initializer() = default;

void Initializer::reset()
{
    m_initialized.exchange(false);
}

} // namespace common
