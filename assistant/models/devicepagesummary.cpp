/*
 * Reads a page's summary by running the scanner in its summary-only mode.
 */
#include "assistant/models/devicepagesummary.h"

#include "assistant/models/devicepagescanner.h"

std::optional<DevicePageSummary> DevicePageSummary::read(QStringView text)
{
    return DevicePageScanner(text).read();
}
