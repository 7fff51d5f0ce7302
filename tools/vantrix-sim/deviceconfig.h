#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// One simulated device as the configuration file describes it.
struct DeviceConfig
{
    QString jid; // bare peer JID: "<device token>.<company subdomain>@<domain>"
    QString token;
    QString password = QStringLiteral("wplonk47");
    QList<QSize> screens{QSize(1024, 768)}; // side by side, left to right
    int route = 1;
    bool online = true;
    QString mirrorDisplay; // an X display to mirror instead of the synthetic scene
};

struct DeviceConfigResult
{
    QList<DeviceConfig> devices;
    QString error; // set when the file cannot be used
};

// Reads the devices of a JSON file: every object in the top-level "devices"
// array and in the "devices" array of each entry of "companies". A device's
// keys may also sit in its "portal" and "remoting" objects (the shared test
// fixture's shape). Keys other than those read are ignored.
DeviceConfigResult loadDeviceConfig(const QString& path);
DeviceConfigResult parseDeviceConfig(const QByteArray& json);
// "1280x800,1024x768" -> two screens; empty on any fault.
QList<QSize> parseScreens(const QString& text);
