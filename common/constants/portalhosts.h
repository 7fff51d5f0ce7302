#pragma once

#include <QString>
#include <QVector>

// One portal host pair for a (location, environment) combination.
struct PortalHostEntry
{
    int location = -1;
    int environment = -1;
    QString morvaHost;
    QString zeloHost;
};

// The built-in table of portal hosts. The settings root keeps its own copy and
// may replace or add rows at run time; this table itself never changes.
// TEST names the local stand-ins (tools/portal) under the reserved ".test" domain; the
// other hosts live under ".invalid" until each deployment fills in its own.
inline const QVector<PortalHostEntry> PORTAL_HOSTS = {
    {0, 0, QStringLiteral("morva.test"), QStringLiteral("zelo.test")},
    {0, 1, QStringLiteral("portal.staging.euc1.tarvex.invalid"),
     QStringLiteral("platform.staging.euc1.tarvex.invalid")},
    {0, 2, QStringLiteral("portal.demo.euc1.tarvex.invalid"), QStringLiteral("platform.demo.euc1.tarvex.invalid")},
    {0, 3, QStringLiteral("portal.euc1.tarvex.invalid"), QStringLiteral("platform.euc1.tarvex.invalid")},
    {1, 3, QStringLiteral("portal.us1.tarvex.invalid"), QStringLiteral("platform.us1.tarvex.invalid")},
};

// The row for (location, environment) in the given table, or nullptr when there is none.
const PortalHostEntry* findPortalHost(const QVector<PortalHostEntry>& table, int location, int environment);
