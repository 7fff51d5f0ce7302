/*
 * Masks and unmasks settings bytes. encryptBytes first compresses according to the mode. It then
 * puts a checksum or SHA-1 of the possibly compressed data in front, and one random byte before
 * that. It XOR-chains this block with the eight key bytes and adds the version and flag bytes.
 * decryptBytes undoes these steps in reverse and checks integrity before inflating. The text forms
 * wrap the byte forms in UTF-8 and Base64. lastError reports the outcome of the latest call.
 * hmacSha256 stands apart and uses no cipher state.
 */
#include "common/settings/settingscipher.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

constexpr quint64 kBuiltInKey = 0x4b9d27e35a1c86f3ULL;
constexpr char kVersion = 3;
constexpr quint8 kFlagCompressed = 1;
constexpr quint8 kFlagChecksum = 2;
constexpr quint8 kFlagHash = 4;
constexpr int kChecksumSize = 2;
// Length in bytes of a SHA-1 digest.
constexpr int kHashSize = 20;
// qCompress puts the uncompressed length in front of the zlib stream as four big-endian bytes.
constexpr int kSizePrefix = 4;
// zlib cannot expand data by more than about 1032 to 1; a larger claimed size
// is a forged header that would otherwise make qUncompress allocate it up front.
constexpr qint64 kMaxInflateRatio = 1032;
// SHA-256 block size in bytes; HMAC pads the key to this length.
constexpr int kHmacBlockSize = 64;

QByteArray checksumBytes(const QByteArray& data)
{
    const quint16 checksum = qChecksum(data.constData(), uint(data.size()));
    QByteArray bytes(kChecksumSize, Qt::Uninitialized);
    // Big-endian, so the stored checksum bytes are the same on every host.
    qToBigEndian(checksum, bytes.data());
    return bytes;
}

QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

} // namespace

SettingsCipher::SettingsCipher()
    : SettingsCipher(kBuiltInKey, [] { return quint8(QRandomGenerator::global()->generate()); })
{}

// A key with no value leaves m_keyBytes empty, and every later encrypt or decrypt then fails with
// ErrorNoKeySet.
SettingsCipher::SettingsCipher(std::optional<quint64> key, std::function<quint8()> randomByte)
    : m_randomByte(std::move(randomByte))
{
    if (!key)
        return;
    m_key = *key;
    m_keyBytes.resize(8);
    // Byte 0 holds the key's lowest eight bits, byte 7 its highest.
    for (int i = 0; i < 8; ++i)
        m_keyBytes[i] = char(quint8(m_key >> (8 * i)));
}

QString SettingsCipher::encryptText(const QString& text)
{
    return QString::fromLatin1(encryptBytes(text.toUtf8()).toBase64());
}

QString SettingsCipher::decryptText(const QString& text)
{
    return QString::fromUtf8(decryptBytes(QByteArray::fromBase64(text.toLatin1())));
}

QByteArray SettingsCipher::encryptBytes(const QByteArray& plain)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return {};
    }
    QByteArray data = plain;
    quint8 flags = 0;
    if (m_compressionMode == CompressionAlways) {
        data = qCompress(plain, 9);
        flags |= kFlagCompressed;
    } else if (m_compressionMode == CompressionAuto) {
        QByteArray compressed = qCompress(plain, 9);
        // Auto keeps the compressed form only when it is shorter. Short values usually grow under
        // zlib's overhead, so they stay plain.
        if (compressed.size() < plain.size()) {
            data = std::move(compressed);
            flags |= kFlagCompressed;
        }
    }
    QByteArray integrity;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= kFlagChecksum;
        integrity = checksumBytes(data);
    } else if (m_protectionMode == ProtectionHash) {
        flags |= kFlagHash;
        integrity = sha1(data);
    }

    QByteArray block;
    block.reserve(1 + integrity.size() + data.size());
    // The random first byte feeds the chain, so the same value masks differently each time it is
    // written.
    block.append(char(m_randomByte()));
    block.append(integrity);
    block.append(data);
    char last = 0;
    for (int p = 0; p < block.size(); ++p) {
        // Each byte is XORed with key byte p % 8 and with the previous output byte. For example, p
        // = 9 uses key byte 1 and output byte 8, so changing one input byte changes every byte
        // after it.
        block[p] = char(block[p] ^ m_keyBytes[p % 8] ^ last);
        last = block[p];
    }

    QByteArray result;
    result.reserve(2 + block.size());
    result.append(kVersion);
    result.append(char(flags));
    result.append(block);
    m_lastError = ErrorNone;
    return result;
}

QByteArray SettingsCipher::decryptBytes(const QByteArray& cipher)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return {};
    }
    if (cipher.isEmpty()) {
        qWarning("Empty cypher");
        return {};
    }
    if (cipher.at(0) != kVersion) {
        m_lastError = ErrorUnknownVersion;
        qWarning("Invalid version or not a cyphertext.");
        return {};
    }
    // A cipher of only the version byte gives flags 0 and an empty block.
    const quint8 flags = cipher.size() > 1 ? quint8(cipher.at(1)) : 0;
    QByteArray block = cipher.mid(2);
    char last = 0;
    for (int p = 0; p < block.size(); ++p) {
        const char c = block[p];
        block[p] = char(m_keyBytes[p % 8] ^ block[p] ^ last);
        // The chain runs on the masked byte, saved before it is overwritten, because encryption
        // chained on its output bytes.
        last = c;
    }
    // Drops the random leading byte, which only served the chain.
    block.remove(0, 1);

    bool intact = true;
    if (flags & kFlagChecksum) {
        intact = block.size() >= kChecksumSize &&
                 block.left(kChecksumSize) == checksumBytes(block.mid(kChecksumSize));
        block.remove(0, kChecksumSize);
    } else if (flags & kFlagHash) {
        intact = block.size() >= kHashSize && block.left(kHashSize) == sha1(block.mid(kHashSize));
        block.remove(0, kHashSize);
    }
    if (!intact) {
        m_lastError = ErrorIntegrityFailed;
        qWarning("Integrity check of the cypher failed.");
        return {};
    }

    if (flags & kFlagCompressed) {
        // -1 marks a block too short to hold the length prefix, which the check below then
        // rejects.
        const qint64 claimed = block.size() >= kSizePrefix ? qFromBigEndian<quint32>(block.constData()) : -1;
        // For a 100-byte block, (100 - 4) * 1032 + 64 = 99136 bytes is the largest length accepted
        // before inflating.
        const qint64 limit = (block.size() - kSizePrefix) * kMaxInflateRatio + 64;
        QByteArray inflated = claimed >= 0 && claimed <= limit ? qUncompress(block) : QByteArray();
        // Catches both an empty result from a refused or failed inflation and output whose length
        // differs from the prefix.
        if (inflated.size() != claimed) {
            m_lastError = ErrorIntegrityFailed;
            qWarning("Compressed data of the cypher is damaged.");
            return {};
        }
        block = std::move(inflated);
    }
    m_lastError = ErrorNone;
    return block;
}

QByteArray hmacSha256(const QByteArray& message, const QByteArray& key)
{
    // Keys longer than the block are hashed first, as HMAC requires; shorter ones are padded with
    // zeros in the loop below.
    QByteArray shortKey =
        key.size() > kHmacBlockSize ? QCryptographicHash::hash(key, QCryptographicHash::Sha256) : key;
    QByteArray innerPad(kHmacBlockSize, '\0');
    QByteArray outerPad(kHmacBlockSize, '\0');
    for (int i = 0; i < kHmacBlockSize; ++i) {
        const char k = i < shortKey.size() ? shortKey.at(i) : '\0';
        innerPad[i] = char(k ^ 0x36);
        outerPad[i] = char(k ^ 0x5c);
    }
    const QByteArray inner = QCryptographicHash::hash(innerPad + message, QCryptographicHash::Sha256);
    return QCryptographicHash::hash(outerPad + inner, QCryptographicHash::Sha256);
}
