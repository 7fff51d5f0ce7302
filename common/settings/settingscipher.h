#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Masks settings values with a key built into the program: version byte 3, a
// flag byte, then a block of one random byte, an optional checksum or SHA-1 and
// the (optionally zlib-compressed) data, XOR-chained with the key. This keeps
// values from being read or edited by eye; it is no protection against anyone
// who has the program.
class SettingsCipher final
{
public:
    enum CompressionMode
    {
        CompressionAuto = 0,
        CompressionAlways = 1,
        CompressionNever = 2
    };
    enum ProtectionMode
    {
        ProtectionNone = 0,
        ProtectionChecksum = 1,
        ProtectionHash = 2
    };
    enum Error
    {
        ErrorNone = 0,
        ErrorNoKeySet = 1,
        ErrorUnknownVersion = 2,
        ErrorIntegrityFailed = 3
    };

    SettingsCipher();
    // For tests: a chosen key (none leaves the cipher without a key) and a fixed random byte source.
    SettingsCipher(std::optional<quint64> key, std::function<quint8()> randomByte);
    Q_DISABLE_COPY_MOVE(SettingsCipher)

    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    CompressionMode compressionMode() const { return m_compressionMode; }
    void setProtectionMode(ProtectionMode mode) { m_protectionMode = mode; }
    ProtectionMode protectionMode() const { return m_protectionMode; }
    Error lastError() const { return m_lastError; }

    // Base64 text (Latin-1) of the UTF-8 bytes' cipher text, and back.
    QString encryptText(const QString& text);
    QString decryptText(const QString& text);
    QByteArray encryptBytes(const QByteArray& plain);
    QByteArray decryptBytes(const QByteArray& cipher);

private:
    quint64 m_key = 0;
    QByteArray m_keyBytes;
    CompressionMode m_compressionMode = CompressionAuto;
    ProtectionMode m_protectionMode = ProtectionChecksum;
    Error m_lastError = ErrorNone;
    std::function<quint8()> m_randomByte;
};

// HMAC-SHA-256 (RFC 2104): message first, key second. Returns the 32 raw bytes.
QByteArray hmacSha256(const QByteArray& message, const QByteArray& key);
