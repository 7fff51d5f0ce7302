// Feeds arbitrary bytes, read as a "settings_event" write request, through the
// host settings writer and reads the store back. The store lives in a private
// temporary home.
#include "common/settings/hostsettings.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/fuzz-hostsettings-XXXXXX"));
    if (!home.isValid())
        __builtin_trap();
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qInstallMessageHandler(discardMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument request =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    writeHostSettings(request.object());
    const QJsonObject stored = QJsonObject::fromVariantMap(readHostSettings());
    if (!stored.value(QStringLiteral("Environment")).isObject())
        __builtin_trap();
    // A DWORD setting always reads back as a number.
    const QJsonValue level = stored.value(QStringLiteral("Debug")).toObject().value(QStringLiteral("Level"));
    if (!level.isUndefined() && !level.isDouble())
        __builtin_trap();
    return 0;
}
