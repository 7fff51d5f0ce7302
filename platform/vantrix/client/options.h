/*
 * Maps an optional boolean, held as a possibly null shared_ptr, to the wire's three-state option,
 * where null means Unset.
 */
#pragma once

#include "wire/wire.h"

#include <memory>

namespace vantrix {

inline wire::Option toOption(const std::shared_ptr<bool>& value)
{
    if (!value)
        return wire::Option::Unset;
    return *value ? wire::Option::True : wire::Option::False;
}

} // namespace vantrix
