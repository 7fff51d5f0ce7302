/*
 * Checks how GlobalSettings turns a table of portal hosts into per-environment location JSON, and
 * how a login object moves the applied location. environmentsJson is first driven with explicit
 * tables so each filtering rule shows on its own, then through the applied environment and the
 * built-in table. GlobalSettings state is shared by the whole process, so each test that reads it
 * first calls applyEnvironment to get a known starting point.
 */
#include "common/settings/globalsettings.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>

using common::settings::GlobalSettings;

// Lets addColumn and QFETCH carry QVector<PortalHostEntry>; Qt handles the vector once its element
// type is declared.
Q_DECLARE_METATYPE(PortalHostEntry)

namespace {

// Expected entry for one location: its two domains plus the name that is also its key in the
// locations object.
QJsonObject location(const QString& morva, const QString& zelo, const QString& name)
{
    return QJsonObject{{QStringLiteral("morvaDomain"), morva},
                       {QStringLiteral("zeloDomain"), zelo},
                       {QStringLiteral("locationName"), name}};
}

} // namespace

class TestEnvironments final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void environmentsJson_data();
    void environmentsJson();
    void appliedEnvironment();
    void importEnvironment_data();
    void importEnvironment();
};

void TestEnvironments::environmentsJson_data()
{
    QTest::addColumn<QVector<PortalHostEntry>>("table");
    QTest::addColumn<int>("environment");
    QTest::addColumn<QJsonObject>("locations");

    // Entries read as location index, environment index, morva domain, zelo domain: environment 1
    // picks only the {0, 1} entry and names it EUC1, while environment 3 picks locations 0 and 1,
    // giving EUC1 and US1.
    const QVector<PortalHostEntry> table = {
        {0, 0, QStringLiteral("m.test.eu"), QStringLiteral("z.test.eu")},
        {0, 1, QStringLiteral("m.staging.eu"), QStringLiteral("z.staging.eu")},
        {0, 3, QStringLiteral("m.eu"), QStringLiteral("z.eu")},
        {1, 3, QStringLiteral("m.us"), QStringLiteral("z.us")},
    };
    QTest::addRow("staging: one location")
        << table << 1
        << QJsonObject{
               {QStringLiteral("EUC1"), location(QStringLiteral("m.staging.eu"),
                                                 QStringLiteral("z.staging.eu"), QStringLiteral("EUC1"))}};
    QTest::addRow("production: two locations")
        << table << 3
        << QJsonObject{{QStringLiteral("EUC1"),
                        location(QStringLiteral("m.eu"), QStringLiteral("z.eu"), QStringLiteral("EUC1"))},
                       {QStringLiteral("US1"),
                        location(QStringLiteral("m.us"), QStringLiteral("z.us"), QStringLiteral("US1"))}};
    // No entry carries environment 2, so locations is empty while name and default_location are
    // still present.
    QTest::addRow("preview: none") << table << 2 << QJsonObject();

    // Each entry is dropped for a different reason: an empty zelo domain, an empty morva domain,
    // location 2 (ONPREMISE), and location 7, which is past the last named location.
    const QVector<PortalHostEntry> gaps = {
        {0, 3, QStringLiteral("m.eu"), QString()},
        {1, 3, QString(), QStringLiteral("z.us")},
        {2, 3, QStringLiteral("typed.example"), QStringLiteral("typed.example")},
        {7, 3, QStringLiteral("m.x"), QStringLiteral("z.x")},
    };
    QTest::addRow("rows with a missing domain, on-premise and unknown locations")
        << gaps << 3 << QJsonObject();
}

void TestEnvironments::environmentsJson()
{
    QFETCH(QVector<PortalHostEntry>, table);
    QFETCH(int, environment);
    QFETCH(QJsonObject, locations);
    const QJsonObject json =
        GlobalSettings::environmentsJson(table, environment, QStringLiteral("ENV"), QStringLiteral("LOC"));
    QCOMPARE(json, (QJsonObject{{QStringLiteral("name"), QStringLiteral("ENV")},
                                {QStringLiteral("default_location"), QStringLiteral("LOC")},
                                {QStringLiteral("locations"), locations}}));
}

// The no-argument overload reads the applied environment and the built-in table: staging exposes
// only EUC1, production exposes EUC1 and US1, and default_location follows the applied location.
void TestEnvironments::appliedEnvironment()
{
    GlobalSettings::applyEnvironment({QStringLiteral("STAGING"), QStringLiteral("EUC1"), {}, {}});
    const QJsonObject staging = GlobalSettings::environmentsJson();
    QCOMPARE(staging.value(QLatin1String("name")).toString(), QStringLiteral("STAGING"));
    QCOMPARE(staging.value(QLatin1String("default_location")).toString(), QStringLiteral("EUC1"));
    QCOMPARE(staging.value(QLatin1String("locations")).toObject().keys(),
             QStringList{QStringLiteral("EUC1")});

    GlobalSettings::applyEnvironment({QStringLiteral("PRODUCTION"), QStringLiteral("US1"), {}, {}});
    const QJsonObject production = GlobalSettings::environmentsJson();
    QCOMPARE(production.value(QLatin1String("default_location")).toString(), QStringLiteral("US1"));
    QCOMPARE(production.value(QLatin1String("locations")).toObject().keys(),
             (QStringList{QStringLiteral("EUC1"), QStringLiteral("US1")}));
}

void TestEnvironments::importEnvironment_data()
{
    QTest::addColumn<QJsonObject>("login");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("morvaDomain");

    // The name is trimmed and matched ignoring case, so " us1 " becomes US1; the expected domain
    // is looked up for location 1 in environment 3 rather than written out.
    QTest::addRow("known location, any case")
        << QJsonObject{{QStringLiteral("locationName"), QStringLiteral(" us1 ")}} << true
        << QStringLiteral("US1") << GlobalSettings::portalDomains(1, 3).morvaDomain;
    // For ONPREMISE the domains come from the login object itself.
    QTest::addRow("on-premise with typed domains")
        << QJsonObject{{QStringLiteral("locationName"), QStringLiteral("ONPREMISE")},
                       {QStringLiteral("morvaDomain"), QStringLiteral("portal.corp.test")},
                       {QStringLiteral("zeloDomain"), QStringLiteral("platform.corp.test")}}
        << true << QStringLiteral("ONPREMISE") << QStringLiteral("portal.corp.test");
    // Rejected imports return false and keep the EUC1 location that importEnvironment applies
    // before the call.
    QTest::addRow("unknown location") << QJsonObject{{QStringLiteral("locationName"), QStringLiteral("MARS")}}
                                      << false << QStringLiteral("EUC1") << QString();
    QTest::addRow("no location") << QJsonObject{{QStringLiteral("morvaDomain"), QStringLiteral("x.test")}}
                                 << false << QStringLiteral("EUC1") << QString();
    // A number under locationName counts the same as no location.
    QTest::addRow("location not a text")
        << QJsonObject{{QStringLiteral("locationName"), 1}} << false << QStringLiteral("EUC1") << QString();
}

void TestEnvironments::importEnvironment()
{
    QFETCH(QJsonObject, login);
    QFETCH(bool, imported);
    QFETCH(QString, location);
    QFETCH(QString, morvaDomain);

    // Reset on every row, because the previous row's import stays in the shared state.
    GlobalSettings::applyEnvironment({QStringLiteral("PRODUCTION"), QStringLiteral("EUC1"), {}, {}});
    const QString before = GlobalSettings::morvaDomain();
    QCOMPARE(GlobalSettings::importEnvironment(login), imported);
    QCOMPARE(GlobalSettings::location(), location);
    // An import changes location and domains only; the environment stays PRODUCTION in every row.
    QCOMPARE(GlobalSettings::environment(), QStringLiteral("PRODUCTION"));
    // After a rejected import the domain must equal the one captured before the call.
    QCOMPARE(GlobalSettings::morvaDomain(), imported ? morvaDomain : before);
}

KESTRANE_TEST_MAIN(TestEnvironments)
#include "tst_environments.moc"
