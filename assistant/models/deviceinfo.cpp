/*
 * Turns one portal device object into a DeviceInfo and answers what the list asks of it. fromJson
 * reads each field with a default for a missing or wrongly typed value and routes os_type through
 * osTypeOf. It keeps the whole object as compact text, which deviceInfoJson returns as it is or
 * compacts again when the text is a slice of a page. keepLiveStateOf carries the controller's live
 * fields over to a freshly read device, and the equality operators compare only the fields the
 * portal sends.
 */
#include "assistant/models/deviceinfo.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cmath>
#include <limits>

// Some device pages write os_type as text ("4"). Read once here, so that the
// icon, the takeover address and the session link all see the same number.
int DeviceInfo::osTypeOf(const QJsonValue& value)
{
    // A missing or null value gives 0 without the warning below.
    if (value.isUndefined() || value.isNull())
        return 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Only an integral value in int range passes: 4.0 gives 4, while 4.5 or 3e10 fall through
        // to 0 with the warning.
        if (std::floor(number) == number && number >= double(std::numeric_limits<int>::min()) &&
            number <= double(std::numeric_limits<int>::max()))
            return int(number);
    } else if (value.isString()) {
        bool whole = false;
        // Surrounding spaces are dropped and base 10 is forced: " 4 " gives 4, while "4.0" or
        // "0x4" fail toInt and give 0.
        const int number = value.toString().trimmed().toInt(&whole, 10);
        if (whole)
            return number;
    }
    // A page of thousands of devices would log thousands of lines.
    static std::atomic<bool> logged{false};
    // exchange lets only the first caller log, across threads too.
    if (!logged.exchange(true)) {
        // QJsonDocument holds only an object or an array, so the value is wrapped in a one-element
        // array and the brackets are cut off again: [true] is shown as true, cut to 64 characters.
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        const QString shown = QString::fromUtf8(json.mid(1, json.size() - 2)).left(64);
        qWarning().noquote() << "os_type" << shown
                             << "is not a whole number: read as 0 (logged once, for the first such device)";
    }
    return 0;
}

DeviceInfo DeviceInfo::fromJson(const QJsonObject& object)
{
    DeviceInfo device;
    // toInt(0) and toString() give 0 and an empty text for a missing key, so the header's -1
    // defaults never survive a parse; an owner or company that is missing or not an object reads
    // as an empty object with the same result.
    device.id = object.value(QLatin1String("id")).toInt(0);
    device.idOwner = object.value(QLatin1String("id_owner")).toInt(0);
    device.name = object.value(QLatin1String("name")).toString();
    device.osType = osTypeOf(object.value(QLatin1String("os_type")));
    device.mdmToken = object.value(QLatin1String("mdm_token")).toString();
    device.lockType = object.value(QLatin1String("lock_type")).toInt(0);
    device.takeoverEnable = object.value(QLatin1String("takeover_enable")).toBool(false);
    device.isSupportNewQelTakeover = object.value(QLatin1String("is_support_new_qel_takeover")).toBool(false);
    device.friendlyName = object.value(QLatin1String("friendly_name")).toString();
    device.agentVersion = object.value(QLatin1String("agent_version")).toString();
    device.loginOnXmpp = object.value(QLatin1String("login_on_xmpp")).toString();

    const QJsonObject owner = object.value(QLatin1String("owner")).toObject();
    device.owner.id = owner.value(QLatin1String("id")).toInt(0);
    device.owner.username = owner.value(QLatin1String("username")).toString();
    device.owner.email = owner.value(QLatin1String("email")).toString();

    const QJsonObject company = object.value(QLatin1String("company")).toObject();
    device.company.id = company.value(QLatin1String("id")).toInt(0);
    device.company.name = company.value(QLatin1String("name")).toString();
    device.company.email = company.value(QLatin1String("email")).toString();
    device.company.subdomain = company.value(QLatin1String("subdomain")).toString();

    // The compact form is the whole text, so objectFrom stays 0 and objectCompact lets
    // deviceInfoJson return it without parsing.
    device.objectSource = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    device.objectLength = device.objectSource.size();
    device.objectCompact = true;
    return device;
}

QString DeviceInfo::deviceInfoJson() const
{
    // The device's slice of its source text; for a device read from a page, that is its part of
    // the shared page.
    const QStringView text = QStringView(objectSource).mid(objectFrom, objectLength);
    if (objectCompact)
        return text.toString();
    // A slice of a page keeps the page's spacing, so it is parsed and written again to give the
    // same compact text fromJson would keep.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString DeviceInfo::displayName() const
{
    // An empty friendly name counts as absent, as does an empty name.
    if (!friendlyName.isEmpty())
        return friendlyName;
    if (!name.isEmpty())
        return name;
    return QStringLiteral("{name}");
}

void DeviceInfo::keepLiveStateOf(const DeviceInfo& stored)
{
    // The status is taken whatever the address.
    currentStatus = stored.currentStatus;
    // The stored presence belongs to the stored XMPP address: it carries over while the address
    // stays "a@x", and drops to 0 when "a@x" becomes "b@x".
    presenceMark = loginOnXmpp == stored.loginOnXmpp ? stored.presenceMark : 0;
    isOnline = stored.isOnline;
    rmmHost = stored.rmmHost;
    fennVersion = stored.fennVersion;
}

bool operator==(const DeviceInfo& left, const DeviceInfo& right)
{
    // Live fields (status, presence mark, isOnline, rmmHost, fennVersion) and the object text are
    // left out, so a device re-read with only live changes compares equal.
    return left.id == right.id && left.mdmToken == right.mdmToken && left.idOwner == right.idOwner &&
           left.name == right.name && left.friendlyName == right.friendlyName &&
           left.loginOnXmpp == right.loginOnXmpp && left.osType == right.osType &&
           left.lockType == right.lockType && left.takeoverEnable == right.takeoverEnable &&
           left.isSupportNewQelTakeover == right.isSupportNewQelTakeover &&
           left.agentVersion == right.agentVersion && left.owner.id == right.owner.id &&
           left.owner.username == right.owner.username && left.owner.email == right.owner.email &&
           left.company.id == right.company.id && left.company.name == right.company.name &&
           left.company.email == right.company.email && left.company.subdomain == right.company.subdomain;
}

bool operator!=(const DeviceInfo& left, const DeviceInfo& right)
{
    return !(left == right);
}
