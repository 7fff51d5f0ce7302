/*
 * Holds the process-wide choice of environment and location and derives from it the portal domains
 * and service URLs. The private constructor reads the sentrel options and calls apply with names
 * taken from environment variables or the stores. apply maps the names to table indexes and reads
 * further options from the user store without the lock, then rewrites every derived field under
 * the write lock. The static accessors read one field under the read lock and return a copy, and
 * the free helpers normalize names and read environment variables.
 */
#include "common/settings/globalsettings.h"

#include "common/constants/productconstants.h"
#include "common/constants/settingsconstants.h"
#include "common/settings/servicedefaults.h"
#include "common/settings/settingsstore.h"

#include <QDebug>
#include <QHostInfo>

#include <algorithm>

namespace common::settings {
namespace {

// Environment index of production, and also the bound below which a named environment is taken
// from ENVIRONMENT_NAMES.
constexpr int kProduction = 3;
// Location indexes, used as the location column of portal host rows.
constexpr int kEuc1 = 0;
constexpr int kUs1 = 1;
constexpr int kOnPremise = 2;

QString normalizeName(const QString& text, const QStringList& names)
{
    const QString normalized = text.toUpper().trimmed();
    // A text that matches no listed name, e.g. a misspelled one, gives an empty result.
    return names.contains(normalized) ? normalized : QString();
}

QString readVariable(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

PortalDomains findDomains(const QVector<PortalHostEntry>& table, int locationIndex, int environmentIndex)
{
    const PortalHostEntry* row = findPortalHost(table, locationIndex, environmentIndex);
    return row ? PortalDomains{row->morvaHost, row->zeloHost} : PortalDomains{};
}

bool removeRow(QVector<PortalHostEntry>& table, int locationIndex, int environmentIndex)
{
    const PortalHostEntry* row = findPortalHost(table, locationIndex, environmentIndex);
    if (!row)
        return false;
    // Subtracting the table's data pointer from the row pointer gives the row's index; only the
    // first matching row is removed.
    table.remove(int(row - table.constData()));
    return true;
}

QString serviceUrl(const QString& label, const QString& domain)
{
    // Joins the label and the domain with a dot after the https scheme; no path is added, so
    // callers append it.
    return QStringLiteral("https://") + label + QLatin1Char('.') + domain;
}

} // namespace

// The portal table is copied so that apply can add an on-premise row without touching
// PORTAL_HOSTS. The sentrel URL is built after read so that a host from the user store is used.
GlobalSettings::GlobalSettings() : m_portalHosts(PORTAL_HOSTS)
{
    m_sentrel.enabled = true;
    m_sentrel.host = DEFAULT_SENTREL_HOST;
    m_sentrel.token = DEFAULT_SENTREL_TOKEN;
    m_sentrel.read(*createUserSettings());
    m_sentrel.url = m_sentrel.host + SENTREL_INSERT_PATH;
    // The domains are passed empty, so a starting on-premise location gets an on-premise row with
    // empty domains.
    apply({currentEnvironmentName(), currentLocation(), QString(), QString()});
}

GlobalSettings::~GlobalSettings() = default;

GlobalSettings& GlobalSettings::instance()
{
    // Function-local static, built once on the first call from any thread.
    static GlobalSettings root;
    return root;
}

void GlobalSettings::apply(const EnvironmentInfo& info)
{
    qDebug().noquote() << QStringLiteral(
                              "Initial CEnvironment name: %1, location: %2, morvaDomain: %3, zeloDomain: %4")
                              .arg(info.name, info.location, info.morvaDomain, info.zeloDomain);

    // US1 always runs against production, whatever the name says. Any other location takes the
    // name's index when it is 0 to 2, and production otherwise. A location that is neither US1 nor
    // on-premise falls back to index 0. E.g. name index 1 with location US1 gives environment 3
    // and location 1.
    int locationIndex = kEuc1;
    int environmentIndex = kProduction;
    if (info.location == LOCATION_US1) {
        locationIndex = kUs1;
    } else {
        const int known = int(ENVIRONMENT_NAMES.indexOf(info.name));
        environmentIndex = known >= 0 && known < kProduction ? known : kProduction;
        if (info.location == LOCATION_ONPREMISE)
            locationIndex = kOnPremise;
    }

    // The store is read before the lock is taken: readers never wait on the disk.
    const auto settings = createUserSettings();
    // Telemetry is read for every environment, but audit options only outside production, so
    // production keeps its current audit switch and the derived audit URL.
    TelemetrySettings telemetry;
    telemetry.read(*settings);
    const bool production = environmentIndex == kProduction;
    bool auditEnabled = true;
    QString auditLogUrl;
    if (!production) {
        settings->beginGroup(AUDIT_SETTINGS_GROUP);
        auditEnabled = readBool(*settings, KEY_ENABLED, true);
        auditLogUrl = settings->value(KEY_URL, QString()).toString();
        settings->endGroup();
    }

    QWriteLocker locker(&m_lock);
    // An on-premise location replaces its row with the domains given in info. Other locations take
    // their domains from the table and ignore the ones in info.
    if (locationIndex == kOnPremise) {
        removeRow(m_portalHosts, locationIndex, environmentIndex);
        m_portalHosts.append({locationIndex, environmentIndex, info.morvaDomain, info.zeloDomain});
    }
    m_locationIndex = locationIndex;
    m_environmentIndex = environmentIndex;
    m_env.name = environmentName(environmentIndex);
    m_env.location = locationName(locationIndex);
    const PortalDomains domains = findDomains(m_portalHosts, locationIndex, environmentIndex);
    m_morvaDomain = domains.morvaDomain;
    m_zeloDomain = domains.zeloDomain;
    m_telemetry = telemetry;
    // Production leaves m_auditEnabled as it was: true unless an earlier non-production apply
    // changed it.
    if (!production)
        m_auditEnabled = auditEnabled;
    // A stored audit URL, which can exist only outside production, overrides the one built from
    // the portal domain.
    m_auditLogUrl = auditLogUrl.isEmpty()
                        ? serviceUrl(AUDIT_HOST_LABEL, m_morvaDomain) + QStringLiteral("/v1/add")
                        : auditLogUrl;
    m_pluginsLogUrl = serviceUrl(PLUGINS_LOG_HOST_LABEL, m_morvaDomain) + QStringLiteral("/rd/log");
    m_downloadBaseUrl = serviceUrl(DOWNLOAD_HOST_LABEL, m_morvaDomain);
    // Copied before unlocking so the log line below runs without holding the lock.
    const QString appliedName = m_env.name;
    const QString appliedLocation = m_env.location;
    locker.unlock();

    qDebug().noquote()
        << QStringLiteral("Applied CEnvironment name: %1, location: %2").arg(appliedName, appliedLocation);
}

void GlobalSettings::applyEnvironment(const EnvironmentInfo& info)
{
    instance().apply(info);
}

QString GlobalSettings::pluginsLogUrl()
{
    // Each accessor copies one field under the read lock, so no field is read while apply is
    // writing it.
    return readLocked([](const GlobalSettings& root) { return root.m_pluginsLogUrl; });
}

QString GlobalSettings::auditLogUrl()
{
    return readLocked([](const GlobalSettings& root) { return root.m_auditLogUrl; });
}

bool GlobalSettings::auditEnabled()
{
    return readLocked([](const GlobalSettings& root) { return root.m_auditEnabled; });
}

QString GlobalSettings::morvaDomain()
{
    return readLocked([](const GlobalSettings& root) { return root.m_morvaDomain; });
}

QString GlobalSettings::zeloDomain()
{
    return readLocked([](const GlobalSettings& root) { return root.m_zeloDomain; });
}

QString GlobalSettings::downloadBaseUrl()
{
    return readLocked([](const GlobalSettings& root) { return root.m_downloadBaseUrl; });
}

QString GlobalSettings::environment()
{
    return readLocked([](const GlobalSettings& root) { return root.m_env.name; });
}

QString GlobalSettings::location()
{
    return readLocked([](const GlobalSettings& root) { return root.m_env.location; });
}

int GlobalSettings::environmentIndex()
{
    return readLocked([](const GlobalSettings& root) { return root.m_environmentIndex; });
}

int GlobalSettings::locationIndex()
{
    return readLocked([](const GlobalSettings& root) { return root.m_locationIndex; });
}

TelemetrySettings GlobalSettings::telemetrySettings()
{
    return readLocked([](const GlobalSettings& root) { return root.m_telemetry; });
}

QJsonObject GlobalSettings::sentrelOptionsJson()
{
    // The whole struct is copied under the lock, and the JSON is built after the lock is released.
    const SentrelSettings sentrel = readLocked([](const GlobalSettings& root) { return root.m_sentrel; });
    return QJsonObject{{QStringLiteral("host"), sentrel.host},
                       {QStringLiteral("url"), sentrel.url},
                       {QStringLiteral("token"), sentrel.token},
                       {QStringLiteral("enabled"), sentrel.enabled}};
}

QJsonObject GlobalSettings::rmmOptionsJson()
{
    // Only the URL comes from the applied environment; the method, the switch and the token are
    // fixed.
    return QJsonObject{{QStringLiteral("url"), pluginsLogUrl()},
                       {QStringLiteral("method"), QStringLiteral("post")},
                       {QStringLiteral("enabled"), true},
                       {QStringLiteral("token"), RMM_DEFAULT_TOKEN}};
}

QString GlobalSettings::currentEnvironmentName()
{
    // Sources are tried in order: the ENVIRONMENTNAME variable, then the user store, then
    // production. A value that is not a known name moves on to the next source.
    QString name = normalizeEnvironmentName(readEnvironmentNameVariable());
    if (!name.isEmpty())
        return name;
    EnvSettings user;
    user.read(*createUserSettings());
    name = normalizeEnvironmentName(user.name);
    return name.isEmpty() ? ENVIRONMENT_PRODUCTION : name;
}

QString GlobalSettings::currentLocation()
{
    // Works like the environment name, except that the system store is tried after the user store
    // and EUC1 is the last resort.
    QString location = normalizeLocation(readLocationNameVariable());
    if (!location.isEmpty())
        return location;
    EnvSettings user;
    user.read(*createUserSettings());
    location = normalizeLocation(user.location);
    if (!location.isEmpty())
        return location;
    EnvSettings system;
    system.read(*createSystemSettings());
    location = normalizeLocation(system.location);
    return location.isEmpty() ? LOCATION_EUC1 : location;
}

QString GlobalSettings::environmentName(int index)
{
    // An index out of range gives an empty name.
    return ENVIRONMENT_NAMES.value(index);
}

QString GlobalSettings::locationName(int index)
{
    return LOCATION_NAMES.value(index);
}

QJsonObject GlobalSettings::environmentsJson()
{
    // The table and the names are read under the read lock; the overload below does the work and
    // can be given any table.
    return readLocked([](const GlobalSettings& root) {
        return environmentsJson(root.m_portalHosts, root.m_environmentIndex, root.m_env.name,
                                root.m_env.location);
    });
}

QJsonObject GlobalSettings::environmentsJson(const QVector<PortalHostEntry>& table, int environmentIndex,
                                             const QString& appliedEnvironment,
                                             const QString& appliedLocation)
{
    QJsonObject locations;
    for (const PortalHostEntry& row : table) {
        // On-premise domains are what the technician typed, not a location to offer.
        if (row.environment != environmentIndex || row.location == kOnPremise || row.morvaHost.isEmpty() ||
            row.zeloHost.isEmpty())
            continue;
        // A row whose location index has no name is skipped, and a later row with the same name
        // replaces an earlier one in locations.
        const QString name = locationName(row.location);
        if (name.isEmpty())
            continue;
        locations.insert(name, QJsonObject{{QStringLiteral("morvaDomain"), row.morvaHost},
                                           {QStringLiteral("zeloDomain"), row.zeloHost},
                                           {QStringLiteral("locationName"), name}});
    }
    return QJsonObject{{QStringLiteral("name"), appliedEnvironment},
                       {QStringLiteral("default_location"), appliedLocation},
                       {QStringLiteral("locations"), locations}};
}

bool GlobalSettings::importEnvironment(const QJsonObject& login)
{
    // The location text is trimmed and upper-cased first. The domains matter only for the
    // on-premise location, since apply reads them only there.
    const QString location = normalizeLocation(login.value(QLatin1String("locationName")).toString());
    if (location.isEmpty())
        return false;
    applyEnvironment({environment(), location, login.value(QLatin1String("morvaDomain")).toString(),
                      login.value(QLatin1String("zeloDomain")).toString()});
    return true;
}

PortalDomains GlobalSettings::portalDomains(int locationIndex, int environmentIndex)
{
    // The indexes are captured by reference, which holds because the lambda runs before the call
    // returns.
    return readLocked([&](const GlobalSettings& root) {
        return findDomains(root.m_portalHosts, locationIndex, environmentIndex);
    });
}

bool GlobalSettings::removePortalDomains(int locationIndex, int environmentIndex)
{
    GlobalSettings& root = instance();
    QWriteLocker locker(&root.m_lock);
    // Only the table changes; the applied domains and URLs stay as they are until the next apply.
    return removeRow(root.m_portalHosts, locationIndex, environmentIndex);
}

QString normalizeEnvironmentName(const QString& name)
{
    return normalizeName(name, ENVIRONMENT_NAMES);
}

QString normalizeLocation(const QString& location)
{
    return normalizeName(location, LOCATION_NAMES);
}

QString readUserNameVariable()
{
    const QString name = readVariable("USERNAME");
    // An empty USERNAME also falls back to USER.
    return name.isEmpty() ? readVariable("USER") : name;
}

QString localHostName()
{
    // Lower-cased, e.g. a host reported as Work-PC gives work-pc.
    return QHostInfo::localHostName().toLower();
}

QString readEnvironmentNameVariable()
{
    return readVariable("ENVIRONMENTNAME");
}

QString readLocationNameVariable()
{
    return readVariable("LOCATIONNAME");
}

bool isValidValuePath(const QString& path)
{
    // E.g. "a/b" and "/a" pass, while "a/", "a//b" and "" fail.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.contains(QLatin1String("//")))
        return false;
    return std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c != QLatin1Char('/'); });
}

} // namespace common::settings
