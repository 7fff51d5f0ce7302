/*
 * Checks the settings cipher and the encrypted settings store built on it. Fixed vectors pin the
 * exact output for one key and a constant random byte, layout rows check the version byte, flags
 * and sizes, and round trips cover every pairing of compression and protection mode. Damaged,
 * forged and keyless input must give an empty result with a matching lastError and warning, and
 * the HMAC helper is checked against fixed hex vectors. EncryptedSettings is tested by writing
 * through it and reading the shared user store with a plain settings object, and by planting raw
 * values there.
 */
#include "common/settings/encryptedsettings.h"
#include "common/settings/settingscipher.h"
#include "common/settings/settingsstore.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QSettings>

namespace {

// Key shared by the vector rows; the "other key" row shows that a cipher text made under another
// key fails the integrity check.
constexpr quint64 kTestKey = 0x0123456789abcdefULL;

// Builds a cipher whose random byte source always returns randomByte, so the same text always
// encrypts to the same output and vectors can be fixed.
std::unique_ptr<SettingsCipher> fixedCipher(quint64 key = kTestKey, quint8 randomByte = 0x5a)
{
    return std::make_unique<SettingsCipher>(key, [randomByte] { return randomByte; });
}

} // namespace

class TestSettingsCipher : public QObject
{
    Q_OBJECT

private slots:
    void fixedVectors_data();
    void fixedVectors();
    void layout_data();
    void layout();
    void roundTrip_data();
    void roundTrip();
    void randomByteVaries();
    void badCipherText_data();
    void badCipherText();
    void forgedCompressedSize();
    void noKey();
    void hmacRfc4231_data();
    void hmacRfc4231();
    void hmacLongKeyIsHashedFirst();
    void encryptedSettingsStore();
    void encryptedSettingsBadValues_data();
    void encryptedSettingsBadValues();
};

// Computed independently of this code from the byte format.
void TestSettingsCipher::fixedVectors_data()
{
    // Each row pairs a protection mode and a text with the exact Base64 output of fixedCipher()
    // with compression off; the empty rows show that even empty text gets a header, and a longer
    // one under hash.
    QTest::addColumn<int>("protection");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cipher");
    QTest::addRow("abc checksum") << int(SettingsCipher::ProtectionChecksum) << "abc"
                                  << "AwK15miAhaM=";
    QTest::addRow("abc hash") << int(SettingsCipher::ProtectionHash) << "abc"
                              << "AwS10eNUBQcioidQxWl/QjHycSBbCvDUlfc=";
    QTest::addRow("abc none") << int(SettingsCipher::ProtectionNone) << "abc"
                              << "AwC1GdA6";
    QTest::addRow("empty checksum") << int(SettingsCipher::ProtectionChecksum) << ""
                                    << "AwK1eNM=";
    QTest::addRow("empty hash") << int(SettingsCipher::ProtectionHash) << ""
                                << "AwS1ojAak4jAimiXaV/XB0RdIkAzvdM=";
    QTest::addRow("unicode checksum") << int(SettingsCipher::ProtectionChecksum)
                                      << QStringLiteral("Grüße, 世界") << "AwK1uOMtOL4h45M7vBWWa944QgM=";
    QTest::addRow("unicode hash") << int(SettingsCipher::ProtectionHash) << QStringLiteral("Grüße, 世界")
                                  << "AwS1RroSJ/kUpMs/6VC85gpGdWn3LJKQwQNQXmqGzahv1q+Fu74=";
}

void TestSettingsCipher::fixedVectors()
{
    QFETCH(int, protection);
    QFETCH(QString, text);
    QFETCH(QString, cipher);
    auto encryptor = fixedCipher();
    encryptor->setCompressionMode(SettingsCipher::CompressionNever);
    encryptor->setProtectionMode(SettingsCipher::ProtectionMode(protection));
    QCOMPARE(encryptor->encryptText(text), cipher);
    // Decryption reads the mode from the flags, whatever the cipher's own settings.
    auto decryptor = fixedCipher(kTestKey, 0);
    QCOMPARE(decryptor->decryptText(cipher), text);
    QCOMPARE(decryptor->lastError(), SettingsCipher::ErrorNone);
}

void TestSettingsCipher::layout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("base64Size");
    // Sizes follow Base64 rounding: 5 bytes take two 3-byte groups and so 8 characters, 8 bytes
    // take three groups and so 12; "abc" adds exactly 3 bytes to the empty layout, one per
    // character.
    QTest::addRow("empty") << "" << 2 << 5 << 8;
    QTest::addRow("abc is not compressed") << "abc" << 2 << 8 << 12;
    // A size of -1 marks the compressed row, where only a bound is checked; flags 3 instead of 2
    // is the compression bit, value 1, set on top of the default protection.
    QTest::addRow("repetitive text is compressed") << QString(1000, QLatin1Char('x')) << 3 << -1 << -1;
}

void TestSettingsCipher::layout()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(int, size);
    QFETCH(int, base64Size);
    SettingsCipher cipher;
    const QString encrypted = cipher.encryptText(text);
    const QByteArray bytes = QByteArray::fromBase64(encrypted.toLatin1());
    // Byte 0 holds the format version, 3 in every row, and byte 1 the flags.
    QCOMPARE(int(bytes.at(0)), 3);
    QCOMPARE(int(bytes.at(1)), flags);
    if (size >= 0) {
        QCOMPARE(bytes.size(), size);
        QCOMPARE(encrypted.size(), base64Size);
    } else {
        // For 1000 repeated characters the decoded block must stay under 250 bytes.
        QVERIFY(bytes.size() < text.size() / 4);
    }
    // A separate default cipher decrypts the text, so default ciphers agree on their key.
    QCOMPARE(SettingsCipher().decryptText(encrypted), text);
}

void TestSettingsCipher::roundTrip_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protection");
    // Three compression modes times three protection modes give nine rows, named like "auto hash".
    const QList<QPair<const char*, int>> compressions = {{"auto", SettingsCipher::CompressionAuto},
                                                         {"always", SettingsCipher::CompressionAlways},
                                                         {"never", SettingsCipher::CompressionNever}};
    const QList<QPair<const char*, int>> protections = {{"none", SettingsCipher::ProtectionNone},
                                                        {"checksum", SettingsCipher::ProtectionChecksum},
                                                        {"hash", SettingsCipher::ProtectionHash}};
    for (const auto& [compressionName, compression] : compressions) {
        for (const auto& [protectionName, protection] : protections)
            QTest::addRow("%s %s", compressionName, protectionName) << compression << protection;
    }
}

void TestSettingsCipher::roundTrip()
{
    QFETCH(int, compression);
    QFETCH(int, protection);
    // The texts cover empty, one character, non-ASCII with a control character, a long run that
    // compression shrinks, and JSON shaped like stored account data.
    const QStringList texts = {"",
                               "a",
                               "abc",
                               QStringLiteral("Grüße, 世界 \u0001"),
                               QString(5000, QLatin1Char('z')),
                               QStringLiteral("{\"accountName\":\"tech@example.com\",\"morvaId\":42}")};
    for (const QString& text : texts) {
        SettingsCipher cipher;
        cipher.setCompressionMode(SettingsCipher::CompressionMode(compression));
        cipher.setProtectionMode(SettingsCipher::ProtectionMode(protection));
        const QString encrypted = cipher.encryptText(text);
        // The plain text must not show through; texts shorter than two characters are exempt,
        // since the empty text is contained in any string and one character can occur in Base64 by
        // chance.
        QVERIFY(!encrypted.contains(text) || text.size() < 2);
        QCOMPARE(cipher.decryptText(encrypted), text);
        QCOMPARE(cipher.lastError(), SettingsCipher::ErrorNone);
    }
}

void TestSettingsCipher::randomByteVaries()
{
    QSet<QString> seen;
    // Without a fixed random source, 64 encryptions of the same text must not all be equal, while
    // each still decrypts.
    for (int i = 0; i < 64; ++i) {
        const QString encrypted = SettingsCipher().encryptText(QStringLiteral("same text"));
        QCOMPARE(SettingsCipher().decryptText(encrypted), QStringLiteral("same text"));
        seen.insert(encrypted);
    }
    QVERIFY(seen.size() > 1);
}

void TestSettingsCipher::badCipherText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("warning");

    // Each damaged input is derived from one valid cipher text of fixedCipher(), so it differs
    // from a good value in a single known way.
    const QString valid = fixedCipher()->encryptText(QStringLiteral("secret value"));
    const QString otherKey = fixedCipher(0xfedcba9876543210ULL)->encryptText(QStringLiteral("secret value"));
    QByteArray flipped = QByteArray::fromBase64(valid.toLatin1());
    // Flipping the lowest bit of the last byte must be caught by the default protection.
    flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 0x01);
    QByteArray hashed;
    {
        auto cipher = fixedCipher();
        cipher->setProtectionMode(SettingsCipher::ProtectionHash);
        hashed = QByteArray::fromBase64(cipher->encryptText(QStringLiteral("secret value")).toLatin1());
        // Flips one bit in byte 5, past the version and flag bytes, of a hash-protected cipher
        // text; the hash mode must catch it as the checksum mode does.
        hashed[5] = char(hashed.at(5) ^ 0x40);
    }

    const QString notCipher = QStringLiteral("Invalid version or not a cyphertext.");
    const QString integrity = QStringLiteral("Integrity check of the cypher failed.");
    QTest::addRow("plain text") << "hello" << int(SettingsCipher::ErrorUnknownVersion) << notCipher;
    // Empty input and input with no usable Base64 both count as no cipher text: a warning, but
    // ErrorNone rather than a failure.
    QTest::addRow("empty") << "" << int(SettingsCipher::ErrorNone) << "Empty cypher";
    QTest::addRow("not Base64 at all") << "@@@@" << int(SettingsCipher::ErrorNone) << "Empty cypher";
    QTest::addRow("other key") << otherKey << int(SettingsCipher::ErrorIntegrityFailed) << integrity;
    QTest::addRow("flipped bit") << QString::fromLatin1(flipped.toBase64())
                                 << int(SettingsCipher::ErrorIntegrityFailed) << integrity;
    QTest::addRow("flipped bit under hash")
        << QString::fromLatin1(hashed.toBase64()) << int(SettingsCipher::ErrorIntegrityFailed) << integrity;
    // Dropping the last 4 Base64 characters removes 3 bytes, which the integrity check must
    // notice.
    QTest::addRow("truncated Base64")
        << valid.left(valid.size() - 4) << int(SettingsCipher::ErrorIntegrityFailed) << integrity;
    QTest::addRow("version and flags only")
        << "AwI=" << int(SettingsCipher::ErrorIntegrityFailed) << integrity;
    QTest::addRow("hash flag, short block")
        << "AwS1" << int(SettingsCipher::ErrorIntegrityFailed) << integrity;
    // A lone version byte gives an empty result with neither an error nor a warning.
    QTest::addRow("version byte only") << "Aw==" << int(SettingsCipher::ErrorNone) << "";
}

void TestSettingsCipher::badCipherText()
{
    QFETCH(QString, text);
    QFETCH(int, error);
    QFETCH(QString, warning);
    auto cipher = fixedCipher();
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // Every row expects an empty string; the rows differ only in lastError and in the warning.
    QCOMPARE(cipher->decryptText(text), QString());
    QCOMPARE(int(cipher->lastError()), error);
}

// A cipher text that claims a huge uncompressed size must not make the
// decryption allocate it.
void TestSettingsCipher::forgedCompressedSize()
{
    // qCompress output starts with the uncompressed length as four big-endian bytes; these four
    // claim nearly 4 GiB, while the zlib stream after them comes from a real compression of
    // "tiny".
    QByteArray forged("\xff\xff\xff\xf0", 4);
    forged.append(qCompress(QByteArray("tiny"), 9).mid(4));
    auto cipher = fixedCipher();
    // With compression and protection off, the forged bytes become the exact plain payload, so on
    // decryption only the size check can reject them.
    cipher->setCompressionMode(SettingsCipher::CompressionNever);
    cipher->setProtectionMode(SettingsCipher::ProtectionNone);
    QByteArray bytes = cipher->encryptBytes(forged);
    bytes[1] = 1; // flags are outside the chain: mark the block compressed
    QTest::ignoreMessage(QtWarningMsg, "Compressed data of the cypher is damaged.");
    QCOMPARE(cipher->decryptBytes(bytes), QByteArray());
    QCOMPARE(cipher->lastError(), SettingsCipher::ErrorIntegrityFailed);

    // The same with the true size decrypts.
    QByteArray honest = qCompress(QByteArray("tiny"), 9);
    bytes = cipher->encryptBytes(honest);
    bytes[1] = 1;
    // With the honest length header the same path decompresses to "tiny", so the earlier failure
    // came from the forged length alone.
    QCOMPARE(cipher->decryptBytes(bytes), QByteArray("tiny"));
}

void TestSettingsCipher::noKey()
{
    // No key is given, so both directions must fail with "No key set."; the random source is
    // fixed.
    SettingsCipher cipher(std::nullopt, [] { return quint8(0); });
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(cipher.encryptBytes("abc"), QByteArray());
    QCOMPARE(cipher.lastError(), SettingsCipher::ErrorNoKeySet);
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(cipher.decryptText(QStringLiteral("AwK15miAhaM=")), QString());
}

void TestSettingsCipher::hmacRfc4231_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected"); // hex; case 5 is compared on its first 128 bits

    // Each row gives key, message and the expected HMAC-SHA-256 as lowercase hex; cases 6 and 7
    // use a 131-byte key, longer than the 64-byte block.
    QTest::addRow("case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                            << QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::addRow("case 2 short key")
        << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
        << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QTest::addRow("case 3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                            << QByteArray("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    QTest::addRow("case 4") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819")
                            << QByteArray(50, '\xcd')
                            << QByteArray("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
    QTest::addRow("case 5 truncated") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                                      << QByteArray("a3b6167473100ee06e0c796c2955552b");
    QTest::addRow("case 6 key longer than block")
        << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    QTest::addRow("case 7 key and data longer than block")
        << QByteArray(131, '\xaa')
        << QByteArray(
               "This is a test using a larger than block-size key and a larger than block-size data. The key "
               "needs to be hashed before being used by the HMAC algorithm.")
        << QByteArray("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
}

void TestSettingsCipher::hmacRfc4231()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    const QByteArray mac = hmacSha256(message, key);
    QCOMPARE(mac.size(), 32);
    // Comparing only the first expected.size() hex digits lets the truncated case check 32 digits,
    // that is 128 bits, while the full rows compare all 64.
    QCOMPARE(mac.toHex().left(expected.size()), expected);
}

void TestSettingsCipher::hmacLongKeyIsHashedFirst()
{
    // 65 bytes is one more than the 64-byte SHA-256 block, so the key must be replaced by its
    // digest; a 64-byte key is at the limit, is used as is, and so gives a different MAC.
    const QByteArray key(65, 'k');
    const QByteArray message("message");
    QCOMPARE(hmacSha256(message, key),
             hmacSha256(message, QCryptographicHash::hash(key, QCryptographicHash::Sha256)));
    const QByteArray blockKey(64, 'k');
    QVERIFY(hmacSha256(message, blockKey) !=
            hmacSha256(message, QCryptographicHash::hash(blockKey, QCryptographicHash::Sha256)));
}

void TestSettingsCipher::encryptedSettingsStore()
{
    // Writes to the real user store; the three values cover text, an integer and the AuthData byte
    // array.
    EncryptedSettings settings;
    settings.setValue(QStringLiteral("Console/Token"), QStringLiteral("s3cr3t-token"));
    settings.setValue(QStringLiteral("Console/Count"), 5);
    settings.setValue(QStringLiteral("AuthData"), QByteArray("{\"accountName\":\"tech\"}"));

    // Written through: another store object sees only cipher text.
    const auto plain = common::settings::createUserSettings();
    // A plain reader sees a Base64 string whose first decoded byte is the version 3, with no trace
    // of the secret.
    const QString stored = plain->value(QStringLiteral("Console/Token")).toString();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(QStringLiteral("s3cr3t")));
    QCOMPARE(int(QByteArray::fromBase64(stored.toLatin1()).at(0)), 3);

    QCOMPARE(settings.value(QStringLiteral("Console/Token")), QVariant(QStringLiteral("s3cr3t-token")));
    // The integer comes back as the text "5", not as 5, because values are stored as encrypted
    // text.
    QCOMPARE(settings.value(QStringLiteral("Console/Count")), QVariant(QStringLiteral("5")));
    QCOMPARE(settings.stringValue(QStringLiteral("Console/Missing"), QStringLiteral("fallback")),
             QStringLiteral("fallback"));
    // A missing key yields the given default unchanged, here the integer 7.
    QCOMPARE(settings.value(QStringLiteral("Console/Missing"), 7), QVariant(7));
    QCOMPARE(settings.authData(), QByteArray("{\"accountName\":\"tech\"}"));

    settings.setValue(QStringLiteral("AuthData"), QByteArray());
    QCOMPARE(settings.authData(), QByteArray());
    EncryptedSettings fresh;
    // A new object reads the same file, so values outlive the object that wrote them.
    QCOMPARE(fresh.stringValue(QStringLiteral("Console/Token")), QStringLiteral("s3cr3t-token"));
}

void TestSettingsCipher::encryptedSettingsBadValues_data()
{
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QVariant>("expected");
    // Every row expects an empty string, never the "default" passed to value(): a value that is
    // present but unreadable is not treated as missing.
    const QVariant empty{QString()};
    QTest::addRow("plain text") << QVariant(QStringLiteral("hello")) << "Invalid version or not a cyphertext."
                                << empty;
    QTest::addRow("empty text") << QVariant(QStringLiteral("")) << "" << empty;
    // A number is read back as its text and then fails as a cipher, while a string list is
    // rejected before decryption with its own warning that names the key.
    QTest::addRow("number") << QVariant(12345) << "Invalid version or not a cyphertext." << empty;
    QTest::addRow("list") << QVariant(QStringList{"a", "b"})
                          << "Settings value Console/Raw is not a cypher text." << empty;
    QTest::addRow("Base64 of other data")
        << QVariant(QStringLiteral("aGVsbG8gd29ybGQ=")) << "Invalid version or not a cyphertext." << empty;
}

void TestSettingsCipher::encryptedSettingsBadValues()
{
    QFETCH(QVariant, raw);
    QFETCH(QString, warning);
    QFETCH(QVariant, expected);
    {
        // Raw values are planted through a plain settings object and synced; the scope closes it
        // before the encrypted store reads the same key.
        const auto plain = common::settings::createUserSettings();
        plain->setValue(QStringLiteral("Console/Raw"), raw);
        plain->sync();
    }
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    EncryptedSettings settings;
    QCOMPARE(settings.value(QStringLiteral("Console/Raw"), QStringLiteral("default")), expected);
}

KESTRANE_TEST_MAIN(TestSettingsCipher)
#include "tst_settingscipher.moc"
