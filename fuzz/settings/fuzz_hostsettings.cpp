// Builds a "settings_event" write request of any shape from arbitrary bytes
// (group and key names drawn mostly from the real ones, values of every JSON
// type, numbers of every bit pattern), writes it and reads the store back. The
// store lives in a private temporary home.
#include "common/settings/hostsettings.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// Installed as the message handler so that Qt's log output from the settings code is dropped.
void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Every object key at any depth comes from this list, so requests hit real group and key names as
// well as unknown ones and the empty key; with 23 names, a byte of 30 picks index 7, "Enabled".
const char* const kNames[] = {"Debug",
                              "Environment",
                              "LOXIViewer",
                              "Network",
                              "VNCViewer",
                              "Encoding",
                              "Level",
                              "Enabled",
                              "BriselVerboseLevel",
                              "VantrixVerboseLevel",
                              "WebRtcLogLevel",
                              "BriselForcedRestart",
                              "ForceFenn",
                              "Name",
                              "LosslessQuality",
                              "NatTraversal",
                              "BriselNatTraversal",
                              "ImageCompLevel",
                              "ImageQualityLevel",
                              "Use256Colors",
                              "UseCopyRect",
                              "Other",
                              ""};

// Turns the fuzzer's bytes into a request, reading one byte per decision from front to back.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // Past the end it returns 0 without advancing, so a short input still ends in small values: a
    // 0 makes value() take case 0, which gives an empty object, or null at depth 6.
    uint8_t byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    bool atEnd() const { return m_offset >= m_size; }

    QJsonObject object(int depth)
    {
        QJsonObject result;
        // From 0 to 5 members, and the loop stops once the bytes run out; a repeated name
        // overwrites the earlier member, so the object can end up with fewer members than drawn.
        const int members = byte() % 6;
        for (int i = 0; i < members && !atEnd(); ++i)
            result.insert(QLatin1String(kNames[byte() % std::size(kNames)]), value(depth));
        return result;
    }

private:
    // One byte picks one of eight shapes, and depth caps nesting at six levels, so recursion stays
    // bounded whatever the input.
    QJsonValue value(int depth)
    {
        switch (byte() % 8) {
        case 0:
            return depth < 6 ? QJsonValue(object(depth + 1)) : QJsonValue();
        case 1: {
            // Eight bytes, the first most significant, become the raw bits of a double, so
            // infinities, NaNs, subnormals and negative zero all reach the store.
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = bits << 8 | byte();
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            return number;
        }
        case 2:
            // A signed byte scaled by a power of two up to 2^39 gives whole numbers well past the
            // 32-bit range, in either sign.
            return double(int8_t(byte())) * double(1ULL << (byte() % 40));
        case 3: {
            // From 0 to 15 characters, each between 0x20 and 0x7F.
            const int length = byte() % 16;
            QString text;
            for (int i = 0; i < length; ++i)
                text += QChar(0x20 + byte() % 0x60);
            return text;
        }
        case 4:
            return bool(byte() & 1);
        case 5:
            return QJsonValue();
        case 6: {
            QJsonArray array;
            // At depth 6 an array always stays empty.
            const int items = depth < 6 ? byte() % 4 : 0;
            for (int i = 0; i < items; ++i)
                array.append(value(depth + 1));
            return array;
        }
        default:
            // Inserting an Undefined value into a QJsonObject removes that key instead of storing
            // it.
            return QJsonValue(QJsonValue::Undefined);
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Static, so the directory lasts for the whole run; Qt replaces the XXXXXX with a unique
    // suffix.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/fuzz-hostsettings-XXXXXX"));
    if (!home.isValid())
        __builtin_trap();
    // HOME and XDG_CONFIG_HOME are set once, before the first input, so every write lands in the
    // temporary home and not in the user's own configuration.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qInstallMessageHandler(discardMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    // The store is shared across inputs, so each write starts from whatever earlier inputs left
    // behind.
    writeHostSettings(input.object(0));
    const QJsonObject stored = QJsonObject::fromVariantMap(readHostSettings());
    // Whatever was written, Environment must read back as an object.
    if (!stored.value(QStringLiteral("Environment")).isObject())
        __builtin_trap();
    // A DWORD setting always reads back as a number.
    const QJsonObject debug = stored.value(QStringLiteral("Debug")).toObject();
    for (auto it = debug.constBegin(); it != debug.constEnd(); ++it) {
        if (!it.value().isDouble())
            __builtin_trap();
    }
    return 0;
}
