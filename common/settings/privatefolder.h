#pragma once

#include <QString>

namespace common::settings {

// Makes folder a folder of this user alone (0700), creating it and whatever is
// missing above it (the XDG base folders of a new account) with that mode
// whatever the umask. Folders above it that exist are left as they are. False,
// with a warning, when a folder cannot be created or made private.
bool makePrivateFolder(const QString& folder);

} // namespace common::settings
