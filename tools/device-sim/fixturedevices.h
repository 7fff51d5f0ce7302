#pragma once

#include <QList>
#include <QString>

#include <variant>

namespace devicesim {

// One managed device of the shared fixture file, as the simulator needs it.
struct FixtureDevice
{
    QString token;    // the portal's mdm_token
    QString login;    // XMPP account node, <token>.<company>
    QString password;
    int osType = 0;   // 3 Windows, 4 macOS
    QString loxiToken;
};

struct FixtureWorld
{
    QString domain; // the XMPP domain: the fixture's Morva domain
    QList<FixtureDevice> devices;
};

// Reads the fixture file; an error text when it cannot be used. Devices
// without an XMPP account are left out.
std::variant<FixtureWorld, QString> readFixture(const QString& path);

} // namespace devicesim
