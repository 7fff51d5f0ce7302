// Feeds arbitrary settings values through the cipher: as stored Base64 text, as
// raw cipher bytes, and as plain bytes that must survive a round trip in every mode.
#include "common/settings/settingscipher.h"

#include <cstddef>
#include <cstdint>

namespace {

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(discardMessages);
    Q_UNUSED(previous);
    if (size == 0)
        return 0;

    const quint8 selector = data[0];
    const QByteArray input(reinterpret_cast<const char*>(data + 1), int(size - 1));
    SettingsCipher cipher(0x0123456789abcdefULL, [selector] { return selector; });
    switch (selector % 3) {
    case 0:
        SettingsCipher().decryptText(QString::fromLatin1(input));
        break;
    case 1:
        cipher.decryptBytes(input);
        break;
    default: {
        cipher.setCompressionMode(SettingsCipher::CompressionMode((selector / 3) % 3));
        cipher.setProtectionMode(SettingsCipher::ProtectionMode((selector / 9) % 3));
        const QByteArray encrypted = cipher.encryptBytes(input);
        if (cipher.decryptBytes(encrypted) != input || cipher.lastError() != SettingsCipher::ErrorNone)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
