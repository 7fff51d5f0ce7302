// Reads any text as a device page and holds the summary against Qt's parser,
// which the device list parses pages with: a text the summary takes as an
// object Qt takes too (Qt also takes a few texts outside the grammar), and
// then both find the same number of records and the same item count, unless an
// object repeats a key (Qt keeps the first or the last value by chance). The
// records it counts as readable are the devices with a token that the list
// makes of the page.
// Input: the text, in UTF-8.

#include "assistant/models/devicepage.h"
#include "assistant/models/devicepagesummary.h"
#include "repeatedkeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Qt 5.15's JSON parser loses an array or object that a repeated key of the
// same object replaces, a small leak inside Qt (see fuzz_devicelist).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const std::optional<DevicePageSummary> summary = DevicePageSummary::read(text);
    if (!summary)
        return 0;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        std::abort();
    const std::optional<DevicePage> devices = DevicePage::read(text);
    if (!devices)
        std::abort();
    const auto withToken = std::count_if(devices->devices.cbegin(), devices->devices.cend(),
                                         [](const DeviceInfo& device) { return !device.mdmToken.isEmpty(); });
    if (summary->readable != withToken)
        std::abort();

    if (repeatsAKey(text))
        return 0;
    const QJsonObject page = document.object();
    const QJsonValue records = page.value(QLatin1String("data"));
    if (summary->records != (records.isArray() ? records.toArray().size() : -1))
        std::abort();
    const QJsonValue count =
        page.value(QLatin1String("pagination")).toObject().value(QLatin1String("itemCount"));
    if (summary->itemCount.has_value() != count.isDouble())
        std::abort();
    if (summary->itemCount && *summary->itemCount != count.toDouble())
        std::abort();
    return 0;
}
