#pragma once

#include "common/constants/portalhosts.h"
#include "common/settings/envsettings.h"
#include "common/settings/sentrelsettings.h"
#include "common/settings/telemetrysettings.h"

#include <QJsonObject>
#include <QReadWriteLock>
#include <QString>
#include <QVector>

namespace common::settings {

struct EnvironmentInfo
{
    QString name;
    QString location;
    QString morvaDomain;
    QString zeloDomain;
};

struct PortalDomains
{
    QString morvaDomain;
    QString zeloDomain;
};

// The process-wide settings root: which environment and location the program
// works against, their portal domains and the telemetry endpoints that follow.
// Built on first use from any thread. The console applies a location on the main
// thread while other threads (the update check, the telemetry sender) read, so
// the fields and the portal table sit behind a read-write lock and every
// accessor returns a copy.
class GlobalSettings final
{
public:
    ~GlobalSettings();
    Q_DISABLE_COPY_MOVE(GlobalSettings)

    static GlobalSettings& instance();

    static QString pluginsLogUrl();
    static QString auditLogUrl();
    static bool auditEnabled();
    static QString morvaDomain();
    static QString zeloDomain();
    static QString downloadBaseUrl();
    static QString environment(); // the applied environment name
    static QString location();    // the applied location name
    static int environmentIndex();
    static int locationIndex();
    static TelemetrySettings telemetrySettings();
    static QJsonObject sentrelOptionsJson();
    // The RMM logger's options: the plug-in log endpoint, posted with the product's key.
    static QJsonObject rmmOptionsJson();

    static void applyEnvironment(const EnvironmentInfo& info);

    static QString currentEnvironmentName();
    static QString currentLocation();
    static QString environmentName(int index);
    static QString locationName(int index);

    // {"name", "default_location", "locations": {name: {"morvaDomain", "zeloDomain",
    // "locationName"}}} for the applied environment: what the console offers to sign in to.
    static QJsonObject environmentsJson();
    static QJsonObject environmentsJson(const QVector<PortalHostEntry>& table, int environmentIndex,
                                        const QString& appliedEnvironment, const QString& appliedLocation);
    // Applies the location of a login ("locationName", "morvaDomain", "zeloDomain")
    // in the applied environment; false, changing nothing, when it names no location.
    static bool importEnvironment(const QJsonObject& login);

    static PortalDomains portalDomains(int locationIndex, int environmentIndex);
    static bool removePortalDomains(int locationIndex, int environmentIndex);

private:
    GlobalSettings();
    void apply(const EnvironmentInfo& info);

    template <typename Read> static auto readLocked(Read read)
    {
        const GlobalSettings& root = instance();
        QReadLocker locker(&root.m_lock);
        return read(root);
    }

    mutable QReadWriteLock m_lock;
    int m_locationIndex = 0;
    int m_environmentIndex = 3;
    EnvSettings m_env;
    SentrelSettings m_sentrel;
    TelemetrySettings m_telemetry;
    bool m_auditEnabled = true;
    QString m_pluginsLogUrl;
    QString m_auditLogUrl;
    QString m_morvaDomain;
    QString m_zeloDomain;
    QString m_downloadBaseUrl;
    QVector<PortalHostEntry> m_portalHosts;
};

// Upper-cased and trimmed; empty unless it is one of the known names.
QString normalizeEnvironmentName(const QString& name);
QString normalizeLocation(const QString& location);

// USERNAME, or USER where it is unset (Linux seldom sets USERNAME).
QString readUserNameVariable();
QString localHostName();
QString readEnvironmentNameVariable();
QString readLocationNameVariable();

// A slash-separated settings path that names a value: not empty, not only
// slashes, not ending in "/" and without "//".
bool isValidValuePath(const QString& path);

} // namespace common::settings
