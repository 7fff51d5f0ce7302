#pragma once

#include "assistant/models/deviceinfo.h"

#include <QString>

// What the viewer sessions need of the controller around them: the device
// list, the technician's name, and the windows a viewer may ask for.
class SessionHost
{
public:
    virtual ~SessionHost() = default;

    // The device's record; one without a device token when the list does not hold it.
    virtual DeviceInfo deviceInfo(const QString& token) const = 0;
    // The signed-in technician's display name; empty when unknown.
    virtual QString technicianName() const = 0;
    // Raises the console and shows the error there.
    virtual void showError(const QString& text) = 0;
    // Shows the About dialog; its native window id.
    virtual qint64 showAboutDialog() = 0;
};
