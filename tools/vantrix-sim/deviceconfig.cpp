#include "deviceconfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

constexpr int kMaxScreens = 8;
constexpr int kMaxScreenSide = 8192;

std::optional<QList<QSize>> readScreens(const QJsonValue& value, QString& error)
{
    if (value.isUndefined())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<QSize> screens;
    for (const QJsonValue& item : array) {
        const int width = item.toObject().value(QLatin1String("width")).toInt();
        const int height = item.toObject().value(QLatin1String("height")).toInt();
        if (width <= 0 || height <= 0 || width > kMaxScreenSide || height > kMaxScreenSide) {
            error = QStringLiteral("screen sizes are whole numbers from 1 to %1").arg(kMaxScreenSide);
            return std::nullopt;
        }
        screens.append(QSize(width, height));
    }
    if (screens.isEmpty() || screens.size() > kMaxScreens) {
        error = QStringLiteral("\"screens\" holds 1 to %1 screens").arg(kMaxScreens);
        return std::nullopt;
    }
    return screens;
}

QString firstText(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString text = object.value(QLatin1String(key)).toString();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

bool readDevice(const QJsonObject& entry, const QJsonObject& company, const QString& domain,
                QList<DeviceConfig>& out, QString& error)
{
    // The shared fixture keeps the portal's device JSON under "portal" and the
    // remoting settings under "remoting"; a plain file has them all at the top.
    const QJsonObject portal = entry.value(QLatin1String("portal")).toObject();
    QJsonObject object = entry;
    for (const QJsonObject& inner : {portal, entry.value(QLatin1String("remoting")).toObject()}) {
        for (auto it = inner.begin(); it != inner.end(); ++it)
            object.insert(it.key(), it.value());
    }
    DeviceConfig device;
    device.jid = object.value(QLatin1String("remoting_jid")).toString();
    if (device.jid.isEmpty()) {
        const QString token = firstText(object, {"mdm_token", "token"});
        QString subdomain = object.value(QLatin1String("company")).toObject().value(QLatin1String("subdomain")).toString();
        if (subdomain.isEmpty())
            subdomain = company.value(QLatin1String("subdomain")).toString();
        if (token.isEmpty() || subdomain.isEmpty() || domain.isEmpty()) {
            error = QStringLiteral("a device needs \"remoting_jid\", or \"mdm_token\", its company's "
                                   "\"subdomain\" and the top-level \"morvaDomain\"");
            return false;
        }
        device.jid = token + QLatin1Char('.') + subdomain + QLatin1Char('@') + domain;
    }
    device.jid = device.jid.toLower();
    device.token = firstText(object, {"loxi_token", "loxiToken"});
    if (device.token.isEmpty()) {
        error = QStringLiteral("device %1 has no \"loxi_token\"").arg(device.jid);
        return false;
    }
    if (object.contains(QLatin1String("remoting_password")))
        device.password = object.value(QLatin1String("remoting_password")).toString();
    QString screenError;
    if (const auto screens = readScreens(object.value(QLatin1String("screens")), screenError))
        device.screens = *screens;
    else if (!screenError.isEmpty()) {
        error = QStringLiteral("device %1: %2").arg(device.jid, screenError);
        return false;
    }
    device.route = object.value(QLatin1String("route")).toInt(device.route);
    device.online = object.value(QLatin1String("online")).toBool(device.online);
    device.mirrorDisplay = object.value(QLatin1String("mirror")).toString();
    for (const DeviceConfig& other : out) {
        if (other.jid == device.jid) {
            error = QStringLiteral("device %1 is listed twice").arg(device.jid);
            return false;
        }
    }
    out.append(device);
    return true;
}

} // namespace

DeviceConfigResult parseDeviceConfig(const QByteArray& json)
{
    DeviceConfigResult result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        result.error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("not a JSON object");
        return result;
    }
    const QJsonObject root = document.object();
    const QString domain = firstText(root, {"morvaDomain", "domain"});
    const auto readList = [&](const QJsonValue& devices, const QJsonObject& company) {
        for (const QJsonValue& device : devices.toArray()) {
            if (!readDevice(device.toObject(), company, domain, result.devices, result.error))
                return false;
        }
        return true;
    };
    if (!readList(root.value(QLatin1String("devices")), {}))
        return {{}, result.error};
    for (const QJsonValue& company : root.value(QLatin1String("companies")).toArray()) {
        if (!readList(company.toObject().value(QLatin1String("devices")), company.toObject()))
            return {{}, result.error};
    }
    if (result.devices.isEmpty())
        result.error = QStringLiteral("no devices");
    return result;
}

DeviceConfigResult loadDeviceConfig(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    // A fixture of thousands of devices is a few megabytes; anything far above is a mistake.
    if (file.size() > (64 << 20))
        return {{}, QStringLiteral("%1 is too big").arg(path)};
    return parseDeviceConfig(file.readAll());
}

QList<QSize> parseScreens(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,4})x([0-9]{1,4})$"));
    QList<QSize> screens;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() > kMaxScreens)
        return {};
    for (const QString& part : parts) {
        const QRegularExpressionMatch match = pattern.match(part.trimmed());
        if (!match.hasMatch())
            return {};
        const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
        if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxScreenSide || size.height() > kMaxScreenSide)
            return {};
        screens.append(size);
    }
    return screens;
}
