/*
 * Runs DevicePageScanner over the text; any refusal yields no page.
 */
#include "assistant/models/devicepage.h"

#include "assistant/models/devicepagescanner.h"

std::optional<DevicePage> DevicePage::read(const QString& text)
{
    DevicePage page;
    if (!DevicePageScanner(text, page).read())
        return std::nullopt;
    return page;
}
