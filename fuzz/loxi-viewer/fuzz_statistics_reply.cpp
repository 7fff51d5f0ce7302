// Feeds the statistics client's reading of the plug-in log endpoint's answer
// with any bytes a server could send back.

#include "loxi-viewer/httpclient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const bool announced = HttpClient::updateAnnounced(body);
    // An answer that announces an update has to say so in so many bytes.
    if (announced && size < sizeof(R"({"update":true})") - 1)
        std::abort();
    return 0;
}
