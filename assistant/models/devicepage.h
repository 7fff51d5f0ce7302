#pragma once

#include "assistant/models/deviceinfo.h"

#include <QStringList>
#include <QString>

#include <optional>

// A page of the device list as the list takes it, read straight from the
// page's text in one pass: the devices under "data" (each as
// DeviceInfo::fromJson reads it, with its object's text kept) and the tokens
// under "info". Only the fields the list keeps are built, and the devices
// keep their objects' text as parts of the page's.
struct DevicePage
{
    DeviceInfoBatch devices;
    QStringList info;

    // The page when the text is one JSON object by the strict grammar (as
    // DevicePageSummary reads it), else none: such texts are left to Qt's
    // parser, which takes a few more and says why it refuses the rest.
    static std::optional<DevicePage> read(const QString& text);
};
