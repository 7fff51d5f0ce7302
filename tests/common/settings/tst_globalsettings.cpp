/*
 * Covers how GlobalSettings settles environment, location, domains and telemetry values.
 * resolutionChain runs the probe in a fresh ProbeHome per row, because startup resolution reads
 * environment variables, the user store and the machine store in a new process. The other tests
 * call applyEnvironment in this process and read the results back directly. Startup resolution
 * trims names and ignores case, while applyEnvironment matches names exactly; both turn US1 into
 * PRODUCTION. The last test keeps applying environments on the main thread while a second thread
 * reads.
 */
#include "common/settings/globalsettings.h"
#include "tests/common/settings/probe.h"
#include "tests/support/testmain.h"

#include <QAtomicInt>
#include <QLoggingCategory>
#include <QThread>

#include <set>

using common::settings::EnvironmentInfo;
using common::settings::GlobalSettings;

// Needed so that EnvironmentInfo can be a QTest data column.
Q_DECLARE_METATYPE(EnvironmentInfo)

class TestGlobalSettings : public QObject
{
    Q_OBJECT

private slots:
    void resolutionChain_data();
    void resolutionChain();
    void applyEnvironment_data();
    void applyEnvironment();
    void onPremiseAppliedTwiceKeepsOneRow();
    void indexNamesOutOfRange();
    void readersOnWorkerWhileApplying();
};

// Each row sets environment variables, user-store keys and machine-store keys, and lists only the
// resolved fields it checks; fields it leaves out are not compared.
void TestGlobalSettings::resolutionChain_data()
{
    QTest::addColumn<QVariantMap>("variables");
    QTest::addColumn<QVariantMap>("userStore");
    QTest::addColumn<QVariantMap>("systemStore");
    QTest::addColumn<QVariantMap>("expected");

    const QVariantMap none;
    // Builds the five placement fields. As the rows show, environment indexes run TEST 0, STAGING
    // 1, PREVIEW 2, PRODUCTION 3, and location indexes run EUC1 0, US1 1, ONPREMISE 2.
    const auto place = [](const QString& environment, const QString& location, int environmentIndex,
                          int locationIndex, const QString& morva) {
        return QVariantMap{{"environment", environment},
                           {"location", location},
                           {"environmentIndex", environmentIndex},
                           {"locationIndex", locationIndex},
                           {"morvaDomain", morva}};
    };
    const QString euc1 = QStringLiteral("portal.euc1.tarvex.invalid");
    const QString us1 = QStringLiteral("portal.us1.tarvex.invalid");

    // With nothing set the result is PRODUCTION in EUC1, audit is on and no proxy is used; the
    // audit, plug-in log and download URLs are all built from the morva domain.
    QVariantMap defaults = place("PRODUCTION", "EUC1", 3, 0, euc1);
    defaults.insert({{"zeloDomain", "platform.euc1.tarvex.invalid"},
                     {"auditLogUrl", "https://audit.portal.euc1.tarvex.invalid/v1/add"},
                     {"pluginsLogUrl", "https://rdlog.portal.euc1.tarvex.invalid/rd/log"},
                     {"downloadBaseUrl", "https://download.portal.euc1.tarvex.invalid"},
                     {"auditEnabled", true},
                     {"proxyEnabled", false},
                     {"proxyPort", 0}});
    QTest::addRow("nothing set") << none << none << none << defaults;

    // ENVIRONMENTNAME is trimmed and upper-cased, and it beats the user store's TEST.
    QTest::addRow("ENVIRONMENTNAME lower case with blanks")
        << QVariantMap{{"ENVIRONMENTNAME", "  staging "}} << QVariantMap{{"Environment/Name", "TEST"}} << none
        << place("STAGING", "EUC1", 1, 0, "portal.staging.euc1.tarvex.invalid");
    // An unrecognised variable is skipped rather than rejected; the user store's "preview" is then
    // matched ignoring case.
    QTest::addRow("unknown ENVIRONMENTNAME falls to user store")
        << QVariantMap{{"ENVIRONMENTNAME", "mars"}} << QVariantMap{{"Environment/Name", "preview"}} << none
        << place("PREVIEW", "EUC1", 2, 0, "portal.demo.euc1.tarvex.invalid");
    QTest::addRow("unknown ENVIRONMENTNAME and nothing stored")
        << QVariantMap{{"ENVIRONMENTNAME", "mars"}} << none << none
        << place("PRODUCTION", "EUC1", 3, 0, euc1);
    // An unknown name that nothing else replaces ends at PRODUCTION.
    QTest::addRow("unknown stored name")
        << none << QVariantMap{{"Environment/Name", "QA"}} << none << place("PRODUCTION", "EUC1", 3, 0, euc1);
    // Environment/Name is never read from the machine store, so this row resolves as if nothing
    // were set.
    QTest::addRow("environment name only from user scope")
        << none << none << QVariantMap{{"Environment/Name", "TEST"}}
        << place("PRODUCTION", "EUC1", 3, 0, euc1);
    // An empty Location counts as unset, so DefaultLocation supplies US1, and US1 then overrides
    // the stored STAGING.
    QTest::addRow("DefaultLocation us1 forces production")
        << none
        << QVariantMap{{"Environment/Name", "STAGING"},
                       {"Environment/Location", ""},
                       {"Environment/DefaultLocation", "us1"}}
        << none << place("PRODUCTION", "US1", 3, 1, us1);
    // TEST in EUC1 resolves to morva.test as its morva domain.
    QTest::addRow("Location wins over DefaultLocation")
        << none
        << QVariantMap{{"Environment/Name", "TEST"},
                       {"Environment/Location", "EUC1"},
                       {"Environment/DefaultLocation", "US1"}}
        << none << place("TEST", "EUC1", 0, 0, "morva.test");
    // Location order is LOCATIONNAME, then the user store, then the machine store; a value that is
    // empty or unrecognised is skipped, and each is matched ignoring case.
    QTest::addRow("location only in machine store")
        << none << none << QVariantMap{{"Environment/Location", "US1"}}
        << place("PRODUCTION", "US1", 3, 1, us1);
    QTest::addRow("user location before machine store")
        << none << QVariantMap{{"Environment/Location", "EUC1"}}
        << QVariantMap{{"Environment/Location", "US1"}} << place("PRODUCTION", "EUC1", 3, 0, euc1);
    // MARS is unrecognised, so the machine store's us1 is used.
    QTest::addRow("unknown user location falls to machine store")
        << none << QVariantMap{{"Environment/Location", "MARS"}}
        << QVariantMap{{"Environment/Location", "us1"}} << place("PRODUCTION", "US1", 3, 1, us1);
    // The variable is trimmed, so " Us1" gives US1 even though both stores say EUC1.
    QTest::addRow("LOCATIONNAME before both stores")
        << QVariantMap{{"LOCATIONNAME", " Us1"}} << QVariantMap{{"Environment/Location", "EUC1"}}
        << QVariantMap{{"Environment/Location", "EUC1"}} << place("PRODUCTION", "US1", 3, 1, us1);
    // The US1 rule outranks even an explicit ENVIRONMENTNAME.
    QTest::addRow("US1 forces production over ENVIRONMENTNAME")
        << QVariantMap{{"ENVIRONMENTNAME", "TEST"}, {"LOCATIONNAME", "US1"}} << none << none
        << place("PRODUCTION", "US1", 3, 1, us1);

    QVariantMap standIns = place("TEST", "EUC1", 0, 0, "morva.test");
    standIns.insert({{"zeloDomain", "zelo.test"},
                     {"auditLogUrl", "https://audit.morva.test/v1/add"},
                     {"pluginsLogUrl", "https://rdlog.morva.test/rd/log"},
                     {"downloadBaseUrl", "https://download.morva.test"}});
    QTest::addRow("TEST names the local stand-ins")
        << QVariantMap{{"ENVIRONMENTNAME", "TEST"}} << none << none << standIns;

    QVariantMap onPremise = place("TEST", "ONPREMISE", 0, 2, "");
    onPremise.insert({{"zeloDomain", ""},
                      {"auditLogUrl", "https://audit./v1/add"},
                      {"pluginsLogUrl", "https://rdlog./rd/log"},
                      {"downloadBaseUrl", "https://download."}});
    QTest::addRow("ONPREMISE at start has empty domains")
        << none << QVariantMap{{"Environment/Name", "TEST"}, {"Environment/Location", "onpremise"}} << none
        << onPremise;

    // The built-in Sentrel options; url is host + /eventlogcollector/insert.
    const QVariantMap defaultSentrel{{"host", "https://collector.tarvex.invalid"},
                                     {"url", "https://collector.tarvex.invalid/eventlogcollector/insert"},
                                     {"token", "5d0c7e2a91b34f6e8a27c4d9e0f1b3a6"},
                                     {"enabled", true}};
    // Empty stored strings count as unset, so the built-in host and token remain.
    QTest::addRow("empty Sentrel host and token keep defaults")
        << none << QVariantMap{{"telemetry/Sentrel/Host", ""}, {"telemetry/Sentrel/Token", ""}} << none
        << QVariantMap{{"sentrel", defaultSentrel}};
    QTest::addRow("stored Sentrel settings")
        << none
        << QVariantMap{{"telemetry/Sentrel/Host", "https://collector.example"},
                       {"telemetry/Sentrel/Token", "0123"},
                       {"telemetry/Sentrel/Enabled", false}}
        << none
        << QVariantMap{{"sentrel", QVariantMap{{"host", "https://collector.example"},
                                               {"url", "https://collector.example/eventlogcollector/insert"},
                                               {"token", "0123"},
                                               {"enabled", false}}}};
    // In PRODUCTION the stored audit URL and switch have no effect.
    QTest::addRow("audit settings ignored in production")
        << none
        << QVariantMap{{"Telemetry/Audit/Url", "https://audit.example/a"}, {"Telemetry/Audit/Enabled", false}}
        << none
        << QVariantMap{{"auditLogUrl", "https://audit.portal.euc1.tarvex.invalid/v1/add"},
                       {"auditEnabled", true}};
    // STAGING, unlike PRODUCTION, takes both stored audit values.
    QTest::addRow("audit settings used in staging")
        << none
        << QVariantMap{{"Environment/Name", "STAGING"},
                       {"Telemetry/Audit/Url", "https://audit.example/a"},
                       {"Telemetry/Audit/Enabled", false}}
        << none << QVariantMap{{"auditLogUrl", "https://audit.example/a"}, {"auditEnabled", false}};
    // The proxy fields come straight from the Telemetry group, with the port as a number.
    QTest::addRow("telemetry proxy") << none
                                     << QVariantMap{{"Telemetry/ProxyEnabled", true},
                                                    {"Telemetry/ProxyHost", "proxy.example"},
                                                    {"Telemetry/ProxyPort", 3128},
                                                    {"Telemetry/ProxyUser", "u"},
                                                    {"Telemetry/ProxyPassword", "p"}}
                                     << none
                                     << QVariantMap{{"proxyEnabled", true},
                                                    {"proxyHost", "proxy.example"},
                                                    {"proxyPort", 3128},
                                                    {"proxyUser", "u"},
                                                    {"proxyPassword", "p"}};
}

void TestGlobalSettings::resolutionChain()
{
    QFETCH(QVariantMap, variables);
    QFETCH(QVariantMap, userStore);
    QFETCH(QVariantMap, systemStore);
    QFETCH(QVariantMap, expected);

    // A new ProbeHome per row gives empty stores and a cleared environment; both stores are
    // written, even when empty, before the probe starts.
    ProbeHome home;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        home.setVariable(it.key(), it.value().toString());
    home.writeUserStore(userStore);
    home.writeSystemStore(systemStore);
    const QVariantMap actual = home.run({QStringLiteral("global")}).toVariantMap();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(QPair(it.key(), actual.value(it.key())), QPair(it.key(), it.value()));
}

void TestGlobalSettings::applyEnvironment_data()
{
    QTest::addColumn<EnvironmentInfo>("info");
    QTest::addColumn<QStringList>("applied"); // environment, location, Morva domain, Zelo domain
    QTest::addColumn<int>("environmentIndex");
    QTest::addColumn<int>("locationIndex");

    // US1 still forces PRODUCTION, and for a named location the domains passed in are ignored in
    // favour of the table's.
    QTest::addRow("US1 forces production")
        << EnvironmentInfo{"STAGING", "US1", "ignored", "ignored"}
        << QStringList{"PRODUCTION", "US1", "portal.us1.tarvex.invalid", "platform.us1.tarvex.invalid"} << 3
        << 1;
    QTest::addRow("preview in EUC1") << EnvironmentInfo{"PREVIEW", "EUC1", "", ""}
                                     << QStringList{"PREVIEW", "EUC1", "portal.demo.euc1.tarvex.invalid",
                                                    "platform.demo.euc1.tarvex.invalid"}
                                     << 2 << 0;
    // Unlike startup resolution, applyEnvironment does not fold case: the lower-case names are
    // unknown and fall back to PRODUCTION in EUC1.
    QTest::addRow("names compare exactly")
        << EnvironmentInfo{"staging", "us1", "", ""}
        << QStringList{"PRODUCTION", "EUC1", "portal.euc1.tarvex.invalid", "platform.euc1.tarvex.invalid"}
        << 3 << 0;
    QTest::addRow("unknown names") << EnvironmentInfo{"QA", "MARS", "", ""}
                                   << QStringList{"PRODUCTION", "EUC1", "portal.euc1.tarvex.invalid",
                                                  "platform.euc1.tarvex.invalid"}
                                   << 3 << 0;
    // Here the domains come from the EnvironmentInfo, and the indexes are TEST 0 and ONPREMISE 2.
    QTest::addRow("ONPREMISE uses given domains")
        << EnvironmentInfo{"TEST", "ONPREMISE", "morva.corp.example", "zelo.corp.example"}
        << QStringList{"TEST", "ONPREMISE", "morva.corp.example", "zelo.corp.example"} << 0 << 2;
    QTest::addRow("STAGING without a row")
        << EnvironmentInfo{"STAGING", "EUC1", "", ""}
        << QStringList{"STAGING", "EUC1", "portal.staging.euc1.tarvex.invalid",
                       "platform.staging.euc1.tarvex.invalid"}
        << 1 << 0;
}

void TestGlobalSettings::applyEnvironment()
{
    QFETCH(EnvironmentInfo, info);
    QFETCH(QStringList, applied);
    QFETCH(int, environmentIndex);
    QFETCH(int, locationIndex);

    GlobalSettings::applyEnvironment(info);
    QCOMPARE(GlobalSettings::environment(), applied.at(0));
    QCOMPARE(GlobalSettings::location(), applied.at(1));
    QCOMPARE(GlobalSettings::morvaDomain(), applied.at(2));
    QCOMPARE(GlobalSettings::zeloDomain(), applied.at(3));
    QCOMPARE(GlobalSettings::environmentIndex(), environmentIndex);
    QCOMPARE(GlobalSettings::locationIndex(), locationIndex);
    QCOMPARE(GlobalSettings::pluginsLogUrl(), "https://rdlog." + applied.at(2) + "/rd/log");
    QCOMPARE(GlobalSettings::auditLogUrl(), "https://audit." + applied.at(2) + "/v1/add");
    QCOMPARE(GlobalSettings::downloadBaseUrl(), "https://download." + applied.at(2));
}

void TestGlobalSettings::onPremiseAppliedTwiceKeepsOneRow()
{
    // A second ONPREMISE apply for the same environment replaces the stored domains instead of
    // adding a row, so the lookup for location 2 in environment 2 returns the second pair.
    GlobalSettings::applyEnvironment({"PREVIEW", "ONPREMISE", "first.example", "zelo-first.example"});
    GlobalSettings::applyEnvironment({"PREVIEW", "ONPREMISE", "second.example", "zelo-second.example"});
    QCOMPARE(GlobalSettings::morvaDomain(), QStringLiteral("second.example"));
    const auto domains = GlobalSettings::portalDomains(2, 2);
    QCOMPARE(domains.morvaDomain, QStringLiteral("second.example"));
    QCOMPARE(domains.zeloDomain, QStringLiteral("zelo-second.example"));
    // removePortalDomains returns true only when a row existed, so the second call returns false,
    // and the lookup then gives empty domains.
    QVERIFY(GlobalSettings::removePortalDomains(2, 2));
    QVERIFY(!GlobalSettings::removePortalDomains(2, 2));
    QVERIFY(GlobalSettings::portalDomains(2, 2).morvaDomain.isEmpty());
}

// Names exist for environment indexes 0 to 3 and location indexes 0 to 2; any other index gives a
// null QString.
void TestGlobalSettings::indexNamesOutOfRange()
{
    QCOMPARE(GlobalSettings::environmentName(3), QStringLiteral("PRODUCTION"));
    QCOMPARE(GlobalSettings::environmentName(4), QString());
    QCOMPARE(GlobalSettings::environmentName(-1), QString());
    QCOMPARE(GlobalSettings::locationName(2), QStringLiteral("ONPREMISE"));
    QCOMPARE(GlobalSettings::locationName(3), QString());
    QCOMPARE(GlobalSettings::locationName(-1), QString());
}

// The update check reads the root on its own thread while login applies a location.
void TestGlobalSettings::readersOnWorkerWhileApplying()
{
    // Every morva domain the loop can apply: the EUC1 and US1 production domains and the two
    // on-premise ones. Any other value the reader sees counts as unexpected.
    const std::set<QString> domains{"portal.euc1.tarvex.invalid", "portal.us1.tarvex.invalid",
                                    "onprem-a.example", "onprem-b.example"};
    // Turns off debug output while the loop runs; the rules are reset before the result is
    // compared.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    GlobalSettings::applyEnvironment({"PRODUCTION", "EUC1", "", ""});
    QAtomicInt stop;
    QAtomicInt reads;
    QAtomicInt unexpected;
    // The reader calls each getter that reads shared state, but keeps only the morva domain and
    // the plug-in log URL for checking.
    QThread* reader = QThread::create([&] {
        while (!stop.loadAcquire()) {
            const QString domain = GlobalSettings::morvaDomain();
            const QString url = GlobalSettings::pluginsLogUrl();
            GlobalSettings::sentrelOptionsJson();
            GlobalSettings::telemetrySettings();
            GlobalSettings::portalDomains(2, 0);
            if (!domains.count(domain) || !url.startsWith(QStringLiteral("https://rdlog.")))
                unexpected.ref();
            reads.ref();
        }
    });
    reader->start();
    // Runs at least 300 iterations and goes on until the reader has finished 100 reads, so the two
    // threads overlap however late the reader starts; the third case switches to ONPREMISE and
    // back within a single iteration.
    for (int i = 0; i < 300 || reads.loadAcquire() < 100; ++i) {
        switch (i % 3) {
        case 0:
            GlobalSettings::applyEnvironment({"PRODUCTION", "US1", "", ""});
            break;
        case 1:
            GlobalSettings::applyEnvironment({"TEST", "ONPREMISE", "onprem-a.example", "z"});
            break;
        default:
            GlobalSettings::applyEnvironment({"PRODUCTION", "EUC1", "", ""});
            GlobalSettings::applyEnvironment({"TEST", "ONPREMISE", "onprem-b.example", "z"});
            GlobalSettings::applyEnvironment({"PRODUCTION", "EUC1", "", ""});
            break;
        }
    }
    // The release store pairs with the reader's acquire load; wait joins the thread before it is
    // deleted.
    stop.storeRelease(1);
    reader->wait();
    delete reader;
    QLoggingCategory::setFilterRules(QString());
    // Compared only after the thread is joined and the logging rules are restored, because a
    // failing QCOMPARE returns at once and would skip that cleanup.
    QCOMPARE(unexpected.loadAcquire(), 0);
}

KESTRANE_TEST_MAIN(TestGlobalSettings)
#include "tst_globalsettings.moc"
