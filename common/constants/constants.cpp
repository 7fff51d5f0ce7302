/*
 * Finds the row matching both location and environment by a linear search, returning a pointer
 * into the passed table, or nullptr when no row matches.
 */
#include "common/constants/portalhosts.h"

#include <algorithm>

const PortalHostEntry* findPortalHost(const QVector<PortalHostEntry>& table, int location, int environment)
{
    const auto it = std::find_if(table.cbegin(), table.cend(), [&](const PortalHostEntry& row) {
        return row.location == location && row.environment == environment;
    });
    return it == table.cend() ? nullptr : &*it;
}
