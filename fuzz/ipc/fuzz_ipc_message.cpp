// Splits any text with IpcMessage and checks what every split must give:
// trimmed parts, no separator in the command, and the same parts again after
// joining them with toString.

#include "common/ipc/ipcmessage.h"

#include <cstdint>
#include <cstdlib>

using remote::ipc::IpcMessage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const IpcMessage message(text);
    const QString command = message.command();
    const QString payload = message.data().toString();
    if (command != IpcMessage::commandOf(text).toString() || payload != IpcMessage::dataOf(text).toString())
        std::abort();
    if (command != command.trimmed() || payload != payload.trimmed() || command.contains(QLatin1Char(':')))
        std::abort();
    if (!text.contains(QLatin1Char(':')) && (command != text.trimmed() || !payload.isEmpty()))
        std::abort();
    const IpcMessage again(message.toString());
    if (again.command() != command || again.data().toString() != payload)
        std::abort();
    return 0;
}
