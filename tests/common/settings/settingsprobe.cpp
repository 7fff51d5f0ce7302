// Runs one settings operation in a fresh process and prints its result as JSON,
// so that tests see what the store holds on disk rather than an in-process cache.
//   settingsprobe [--system-dir DIR] global | hostread | hostwrite JSON
#include "common/settings/globalsettings.h"
#include "common/settings/hostsettings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

using common::settings::GlobalSettings;

namespace {

// Collects each resolved global value into one flat object whose keys the resolution tests look
// up; telemetrySettings is read once, so the five proxy fields come from the same call.
QJsonObject globalSettingsJson()
{
    const auto telemetry = GlobalSettings::telemetrySettings();
    return QJsonObject{
        {QStringLiteral("environment"), GlobalSettings::environment()},
        {QStringLiteral("location"), GlobalSettings::location()},
        {QStringLiteral("environmentIndex"), GlobalSettings::environmentIndex()},
        {QStringLiteral("locationIndex"), GlobalSettings::locationIndex()},
        {QStringLiteral("morvaDomain"), GlobalSettings::morvaDomain()},
        {QStringLiteral("zeloDomain"), GlobalSettings::zeloDomain()},
        {QStringLiteral("auditLogUrl"), GlobalSettings::auditLogUrl()},
        {QStringLiteral("auditEnabled"), GlobalSettings::auditEnabled()},
        {QStringLiteral("pluginsLogUrl"), GlobalSettings::pluginsLogUrl()},
        {QStringLiteral("downloadBaseUrl"), GlobalSettings::downloadBaseUrl()},
        {QStringLiteral("sentrel"), GlobalSettings::sentrelOptionsJson()},
        {QStringLiteral("proxyEnabled"), telemetry.proxyEnabled},
        {QStringLiteral("proxyHost"), telemetry.proxyHost},
        {QStringLiteral("proxyPort"), telemetry.proxyPort},
        {QStringLiteral("proxyUser"), telemetry.proxyUser},
        {QStringLiteral("proxyPassword"), telemetry.proxyPassword},
    };
}

} // namespace

// Expects [--system-dir DIR] MODE [JSON]; the system directory is honoured only as the first two
// arguments.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == QLatin1String("--system-dir")) {
        // Runs before anything opens a system-scope store, so every later system-scope read uses
        // DIR instead of the platform's usual location.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, args.at(1));
        args = args.mid(2);
    }
    // value returns an empty string past the end, so a missing mode reaches the unknown-mode
    // branch.
    const QString mode = args.value(0);
    QJsonObject result;
    if (mode == QLatin1String("global")) {
        result = globalSettingsJson();
    } else if (mode == QLatin1String("hostread")) {
        result = QJsonObject::fromVariantMap(readHostSettings());
    } else if (mode == QLatin1String("hostwrite")) {
        // A missing or unparsable JSON argument is handed on as an empty object; result stays
        // empty, so a write prints {}.
        writeHostSettings(QJsonDocument::fromJson(args.value(1).toUtf8()).object());
    } else {
        std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
        // Exit code 2 with the message on stderr, which ProbeHome::run turns into the test's
        // failure text.
        return 2;
    }
    // Compact output keeps the whole result on one line.
    QTextStream(stdout) << QJsonDocument(result).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}
