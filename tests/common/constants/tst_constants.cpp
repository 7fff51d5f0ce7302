/*
 * Pins down constants whose exact values other code reads: the portal host table and its lookup,
 * the order of the indexed name lists, tray action texts, the app user model ID and the shape of
 * the default RMM token.
 */
#include "common/constants/portalhosts.h"
#include "common/constants/productconstants.h"
#include "tests/support/testmain.h"

class TestConstants : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portalHostLookup_data();
    void portalHostLookup();
    void indexedListsKeepTheirOrder();
    void trayTextsKeepSourceText();
    void appUserModelId();
    void rmmTokenIsAnApiKey();
};

void TestConstants::portalHostLookup_data()
{
    // location and environment are indexes into LOCATION_NAMES and ENVIRONMENT_NAMES. EUC1 has a
    // row for all four environments, US1 only for PRODUCTION (3) and ONPREMISE none, while 7 is
    // outside every list.
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("environment");
    QTest::addColumn<bool>("found");

    for (int environment = 0; environment < 4; ++environment)
        QTest::addRow("EUC1 %s", qPrintable(ENVIRONMENT_NAMES.at(environment))) << 0 << environment << true;
    QTest::addRow("US1 PRODUCTION") << 1 << 3 << true;
    for (int environment = 0; environment < 3; ++environment)
        QTest::addRow("US1 %s", qPrintable(ENVIRONMENT_NAMES.at(environment))) << 1 << environment << false;
    for (int environment = 0; environment < 4; ++environment)
        QTest::addRow("ONPREMISE %s", qPrintable(ENVIRONMENT_NAMES.at(environment))) << 2 << environment << false;
    QTest::addRow("unknown location") << 7 << 3 << false;
}

void TestConstants::portalHostLookup()
{
    QFETCH(int, location);
    QFETCH(int, environment);
    QFETCH(bool, found);

    const PortalHostEntry* row = findPortalHost(PORTAL_HOSTS, location, environment);
    QCOMPARE(row != nullptr, found);
    if (row) {
        QCOMPARE(row->location, location);
        QCOMPARE(row->environment, environment);
        // Hosts must be bare names with no scheme, path or port, so neither '/' nor ':' may
        // appear.
        for (const QString& host : {row->morvaHost, row->zeloHost}) {
            QVERIFY(!host.isEmpty());
            QVERIFY2(!host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char(':')), qPrintable(host));
        }
    }
}

void TestConstants::indexedListsKeepTheirOrder()
{
    // The position of each name is its numeric value, as the lookup rows above use it, so
    // reordering a list changes what each number means.
    QCOMPARE(ENVIRONMENT_NAMES,
             QStringList({QStringLiteral("TEST"), QStringLiteral("STAGING"), QStringLiteral("PREVIEW"),
                          QStringLiteral("PRODUCTION")}));
    QCOMPARE(LOCATION_NAMES,
             QStringList({QStringLiteral("EUC1"), QStringLiteral("US1"), QStringLiteral("ONPREMISE")}));
    // The count and a few positions are pinned, so inserting a command shifts at least one checked
    // index.
    QCOMPARE(SINGLE_INSTANCE_COMMANDS.size(), 9);
    QCOMPARE(SINGLE_INSTANCE_COMMANDS.at(1), QStringLiteral("activate"));
    QCOMPARE(SINGLE_INSTANCE_COMMANDS.at(4), QStringLiteral("updatedun"));
    QCOMPARE(SINGLE_INSTANCE_COMMANDS.at(8), QStringLiteral("start_fennviewer"));
}

void TestConstants::trayTextsKeepSourceText()
{
    QCOMPARE(ACTION_SHOW, QStringLiteral("Show"));
    QCOMPARE(ACTION_EXIT, QStringLiteral("Exit"));
    QCOMPARE(ACTION_ABOUT, QStringLiteral("About"));
}

void TestConstants::appUserModelId()
{
    QCOMPARE(APP_USER_MODEL_ID, QStringLiteral("TARVEX.Kestrane"));
}

void TestConstants::rmmTokenIsAnApiKey()
{
    // 44 characters of strict Base64 for 32 bytes: a mistyped character would
    // still be sent, and every plug-in log post refused.
    QCOMPARE(RMM_DEFAULT_TOKEN.size(), 44);
    const auto decoded = QByteArray::fromBase64Encoding(RMM_DEFAULT_TOKEN.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(decoded);
    QCOMPARE(decoded.decoded.size(), 32);
    // Re-encoding the decoded bytes must give back the same text. This also rejects a string that
    // decodes but is not in its canonical form.
    QCOMPARE(QString::fromLatin1(decoded.decoded.toBase64()), RMM_DEFAULT_TOKEN);
}

KESTRANE_TEST_MAIN(TestConstants)
#include "tst_constants.moc"
