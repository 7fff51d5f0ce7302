#pragma once

#include <QStringView>

#include <optional>

// What the console's portal layer decides a page of the device list by,
// read from the page's text without building it: the device list parses the
// page once, when it takes it. One pass over the text, no allocation besides
// the rare escaped key, nesting bounded.
struct DevicePageSummary
{
    static constexpr int MAX_DEPTH = 1024;

    // The length of the top-level "data" list; -1 without one.
    int records = -1;
    // Of those, the records the device list takes: objects with a device
    // token (a text under "mdm_token" that is not empty).
    int readable = 0;
    // The number under "pagination" / "itemCount", when there is one.
    std::optional<double> itemCount;

    // A summary when the text is one JSON object, else none (not JSON, not an
    // object, nested deeper than MAX_DEPTH). Of a repeated key the last wins.
    static std::optional<DevicePageSummary> read(QStringView text);
};
