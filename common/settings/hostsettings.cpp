#include "common/settings/hostsettings.h"

#include "common/constants/settingsconstants.h"
#include "common/settings/settingsstore.h"

#include <QJsonValue>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

struct HostSetting
{
    const char* path;
    const QString& type;
};

// An INI file returns every value as text; a whole number in the 32-bit range
// is given back as the number it was stored as.
QVariant typedValue(const QVariant& value)
{
    if (value.userType() != QMetaType::QString)
        return value;
    bool ok = false;
    const int number = value.toString().toInt(&ok);
    return ok ? QVariant(number) : value;
}

QVariantMap readGroup(QSettings& settings, const QString& groupPath, std::initializer_list<HostSetting> keys)
{
    QVariantMap group;
    settings.beginGroup(groupPath);
    for (const HostSetting& key : keys) {
        const QVariant value = settings.value(QLatin1String(key.path));
        if (value.isValid() && !value.isNull())
            group.insert(QLatin1String(key.path),
                         key.type == HOST_SETTING_TYPE_DWORD ? typedValue(value) : value);
    }
    settings.endGroup();
    return group;
}

void insertIfNotEmpty(QVariantMap& parent, const QString& name, const QVariantMap& group)
{
    if (!group.isEmpty())
        parent.insert(name, group);
}

// The viewers' settings sit one group deeper, under "Encoding".
void insertEncoding(QVariantMap& result, const QString& viewer, const QVariantMap& encoding)
{
    QVariantMap group;
    insertIfNotEmpty(group, QStringLiteral("Encoding"), encoding);
    insertIfNotEmpty(result, viewer, group);
}

// A JSON number that is whole and fits a signed 32-bit integer; anything else is 0.
int dwordValue(const QString& path, const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number &&
            number >= double(std::numeric_limits<qint32>::min()) &&
            number <= double(std::numeric_limits<qint32>::max()))
            return int(number);
    }
    qWarning("Host setting %s is not a whole 32-bit number, 0 is stored", qUtf8Printable(path));
    return 0;
}

void writeBlock(QSettings& settings, const QJsonObject& object, std::initializer_list<HostSetting> block)
{
    const QJsonObject group = hostSettingsGroupObject(object, QLatin1String(block.begin()->path));
    if (group.isEmpty())
        return;
    for (const HostSetting& setting : block)
        writeHostSetting(QLatin1String(setting.path), setting.type, settings, group);
}

} // namespace

QVariantMap readHostSettings()
{
    const QString& dword = HOST_SETTING_TYPE_DWORD;
    const QString& text = HOST_SETTING_TYPE_STRING;
    const auto settings = common::settings::createUserSettings();
    QVariantMap result;

    insertIfNotEmpty(result, DEBUG_SETTINGS_GROUP,
                     readGroup(*settings, DEBUG_SETTINGS_GROUP,
                               {{"BriselVerboseLevel", dword},
                                {"VantrixVerboseLevel", dword},
                                {"WebRtcLogLevel", dword},
                                {"Enabled", dword},
                                {"Level", dword},
                                {"BriselForcedRestart", dword},
                                {"ForceFenn", dword}}));

    QVariantMap environment;
    settings->beginGroup(ENVIRONMENT_SETTINGS_GROUP);
    const QVariant name = settings->value(KEY_NAME);
    if (!name.isNull())
        environment.insert(KEY_NAME, name.toString());
    settings->endGroup();
    result.insert(ENVIRONMENT_SETTINGS_GROUP, environment);

    insertEncoding(result, QStringLiteral("LOXIViewer"),
                   readGroup(*settings, QStringLiteral("LOXIViewer/Encoding"), {{"LosslessQuality", dword}}));
    insertIfNotEmpty(result, QStringLiteral("Network"),
                     readGroup(*settings, QStringLiteral("Network"),
                               {{"NatTraversal", dword}, {"BriselNatTraversal", dword}}));
    insertEncoding(result, QStringLiteral("VNCViewer"),
                   readGroup(*settings, QStringLiteral("VNCViewer/Encoding"),
                             {{"Use256Colors", text},
                              {"UseCopyRect", text},
                              {"ImageQualityLevel", dword},
                              {"ImageCompLevel", dword}}));
    return result;
}

void writeHostSettings(const QJsonObject& object)
{
    const auto settings = common::settings::createUserSettings();
    const QString& dword = HOST_SETTING_TYPE_DWORD;
    const QString& text = HOST_SETTING_TYPE_STRING;
    writeBlock(*settings, object,
               {{HOST_SETTING_DEBUG_LEVEL, dword},
                {HOST_SETTING_BRISEL_VERBOSE_LEVEL, dword},
                {HOST_SETTING_VANTRIX_VERBOSE_LEVEL, dword},
                {HOST_SETTING_WEBRTC_LOG_LEVEL, dword},
                {HOST_SETTING_DEBUG_ENABLED, dword},
                {HOST_SETTING_BRISEL_FORCED_RESTART, dword},
                {HOST_SETTING_FORCE_FENN, dword}});
    writeBlock(*settings, object,
               {{HOST_SETTING_IMAGE_COMP_LEVEL, dword},
                {HOST_SETTING_IMAGE_QUALITY_LEVEL, dword},
                {HOST_SETTING_USE_256_COLORS, text},
                {HOST_SETTING_USE_COPY_RECT, text}});
    writeBlock(*settings, object, {{HOST_SETTING_LOSSLESS_QUALITY, dword}});
    writeBlock(*settings, object,
               {{HOST_SETTING_BRISEL_NAT_TRAVERSAL, dword}, {HOST_SETTING_NAT_TRAVERSAL, dword}});
    writeBlock(*settings, object, {{HOST_SETTING_ENVIRONMENT_NAME, text}});
    settings->sync();
}

QString hostSettingKeyName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QJsonObject hostSettingsGroupObject(const QJsonObject& object, const QString& path)
{
    QStringList groups = path.split(QLatin1Char('/'));
    groups.removeLast();
    QJsonObject current = object;
    for (const QString& group : qAsConst(groups)) {
        const QJsonValue member = current.value(group);
        if (!member.isObject())
            return {};
        current = member.toObject();
    }
    return current;
}

void writeHostSetting(const QString& path, const QString& valueType, QSettings& settings,
                      const QJsonObject& groupObject)
{
    const QString key = hostSettingKeyName(path);
    if (!groupObject.contains(key))
        return;
    const QJsonValue value = groupObject.value(key);
    if (valueType == HOST_SETTING_TYPE_DWORD)
        settings.setValue(path, dwordValue(path, value));
    else if (valueType == HOST_SETTING_TYPE_STRING && value.isString())
        settings.setValue(path, value.toString());
    else
        settings.setValue(path, value.toVariant());
}
