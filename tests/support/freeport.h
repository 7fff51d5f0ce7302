#pragma once

#include <QtGlobal>

namespace testsupport {

// A TCP port on 127.0.0.1 that was free a moment ago. Bind it soon: another
// process may take it in between.
quint16 freeTcpPort();
// A port free for both TCP and UDP on 127.0.0.1 (for servers that listen on both).
quint16 freeTcpUdpPort();

} // namespace testsupport
