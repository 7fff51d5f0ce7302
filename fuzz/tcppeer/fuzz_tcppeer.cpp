// The kernel's TCP table as hostile text: the owner lookup must neither crash
// nor take more than linear time.

#include "platform/tcppeer/tcppeer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using platform::tcppeer::Endpoint;
    static const Endpoint peer{QHostAddress(QHostAddress::LocalHost), 40000};
    static const Endpoint server{QHostAddress(QHostAddress::LocalHost), 21285};
    const QByteArray table = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    (void)platform::tcppeer::socketOwner(table, peer, server);
    return 0;
}
