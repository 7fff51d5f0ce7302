#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>

// The portal's change notices as they reach the controller over XMPP: one JSON
// object per message, each key a kind of change.
namespace portalevent {

// The message command that carries them.
inline const QString SERVER_EVENT = QStringLiteral("server_event");

// The event of a message body; a body that is no JSON object gives an empty one.
QJsonObject parse(const QString& body);

// The whole numbers of an array, in order; other elements are skipped and
// anything but an array gives none.
QList<int> ids(const QJsonValue& value);

// The objects of an array that hold both "jid" and "token", in order.
QList<QJsonObject> addressChanges(const QJsonValue& value);

// The kinds the console applies itself, in the order they are handed to it,
// with the console's function for each.
struct ScriptEvent
{
    const char* key;
    const char* function;
};
inline constexpr std::array<ScriptEvent, 6> SCRIPT_EVENTS{{
    {"groupsChanges", "eventGroupsChanges"},
    {"companiesChanges", "eventCompaniesChanges"},
    {"accessScopeChanges", "eventAccessScopeChanges"},
    {"deviceGroupsLinksChanges", "eventDeviceGroupsLinksChanges"},
    {"userRolesChanges", "eventUserRolesChanges"},
    {"deviceChanges", "eventDevicesChanges"},
}};

} // namespace portalevent
