// Reads any text as a device page and holds the one-pass reader against Qt's
// parser, which reads the texts outside the strict grammar: a text the reader
// takes, Qt takes too, and both give the same devices (every field the list
// keeps, and the object's text), in the same order, and the same tokens.
// Where an object repeats a key, the reader takes the last value (as the
// console's script does); Qt 5.15 keeps the first or the last depending on
// the other keys, so such texts are only held to being taken by both.
// Input: the text, in UTF-8.

#include "assistant/models/devicepage.h"
#include "repeatedkeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <cstdlib>

// Qt 5.15's JSON parser loses an array or object that a repeated key of the
// same object replaces, a small leak inside Qt (see fuzz_devicelist).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // os_type warnings only: nothing to read in them here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const std::optional<DevicePage> page = DevicePage::read(text);
    if (!page)
        return 0;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        std::abort();
    if (repeatsAKey(text))
        return 0;
    const QJsonObject response = document.object();

    const QJsonArray records = response.value(QLatin1String("data")).toArray();
    if (page->devices.size() != records.size())
        std::abort();
    for (int i = 0; i < records.size(); ++i) {
        const DeviceInfo expected = DeviceInfo::fromJson(records.at(i).toObject());
        const DeviceInfo& device = page->devices.at(i);
        if (device != expected || device.deviceInfoJson() != expected.deviceInfoJson())
            std::abort();
    }

    QStringList info;
    for (const QJsonValue& value : response.value(QLatin1String("info")).toArray()) {
        if (value.isString())
            info.append(value.toString());
    }
    if (page->info != info)
        std::abort();
    return 0;
}
