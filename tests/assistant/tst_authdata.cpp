/*
 * Tests how AuthData reads a stored login record from JSON: each field takes its member only when
 * the JSON type fits, and otherwise keeps its default, while input that is not one top-level
 * object leaves every field at its default. Expected mirrors the getters so each data row states
 * the whole record, and fromJson compares all of them plus keepsLogin. Other tests check that
 * reloading resets fields absent from the new JSON, and that the meta-object exposes the fields as
 * writable properties without notify signals.
 */
#include "assistant/authdata.h"
#include "tests/support/testmain.h"

#include <QMetaProperty>

// What a record reads back as, field by field.
struct Expected
{
    // Defaults equal what an empty or rejected record reads back as.
    QString accountName;
    bool autoLoginEnabled = false;
    bool isLoggedIn = false;
    QString ssoToken;
    QString mspSubDomain;
    QString companySubDomain;
    QString morvaDomain;
    QString zeloDomain;
    QString displayName;
    QString userId;
    int morvaId = 0;
    int authMode = 0;
};

// Lets Expected be a QtTest data column.
Q_DECLARE_METATYPE(Expected)

class TestAuthData final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromJson_data();
    void fromJson();
    void reloadReplacesEveryField();
    void propertiesForTheConsole();
};

void TestAuthData::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Expected>("expected");

    Expected full;
    full.accountName = QStringLiteral("tech@example.test");
    full.autoLoginEnabled = true;
    full.isLoggedIn = true;
    full.ssoToken = QStringLiteral("sso-1");
    full.mspSubDomain = QStringLiteral("msp");
    full.companySubDomain = QStringLiteral("acme");
    full.morvaDomain = QStringLiteral("portal.example.test");
    full.zeloDomain = QStringLiteral("platform.example.test");
    full.displayName = QStringLiteral("Tech Nician");
    full.userId = QStringLiteral("u-17");
    full.morvaId = 4711;
    full.authMode = AuthData::Morva;
    // The extra members authType, locationName and isEnterprise have no getter checked here; they
    // must simply not disturb the rest.
    QTest::addRow("every member") << QByteArray(R"({"accountName":"tech@example.test","autoLoginEnabled":true,
        "isLoggedIn":true,"ssoToken":"sso-1","mspSubDomain":"msp","companySubDomain":"acme",
        "morvaDomain":"portal.example.test","zeloDomain":"platform.example.test","displayName":"Tech Nician",
        "userId":"u-17","morvaId":4711,"authMode":2,"authType":3,"locationName":"EUC1","isEnterprise":true})")
                                  << full;

    const Expected empty;
    // An empty object, empty bytes, broken JSON, an array and a JSON null all give the default
    // record.
    QTest::addRow("logout value {}") << QByteArray("{}") << empty;
    QTest::addRow("cleared value") << QByteArray() << empty;
    QTest::addRow("not JSON") << QByteArray("{\"isLoggedIn\":true") << empty;
    QTest::addRow("array") << QByteArray(R"([{"isLoggedIn":true}])") << empty;
    QTest::addRow("null document") << QByteArray("null") << empty;
    // 4096 nested arrays around the object exceed the parser's depth, so nothing is kept.
    QTest::addRow("nested beyond the parser's depth")
        << QByteArray(4096, '[') + QByteArray(R"({"isLoggedIn":true})") + QByteArray(4096, ']') << empty;
    // The NUL inside the literal is kept; minus 1 drops only the terminator. Parsing fails there,
    // so even the isLoggedIn before it is not kept.
    static const char withNul[] = "{\"isLoggedIn\":true\0,\"autoLoginEnabled\":true}";
    QTest::addRow("NUL inside") << QByteArray(withNul, int(sizeof withNul) - 1) << empty;

    Expected numericId;
    // An integral number becomes its decimal text: 42 gives "42".
    numericId.userId = QStringLiteral("42");
    QTest::addRow("userId number") << QByteArray(R"({"userId":42})") << numericId;
    Expected textId;
    textId.userId = QStringLiteral("abc");
    QTest::addRow("userId text") << QByteArray(R"({"userId":"abc"})") << textId;
    // A fraction gives "0", and so does 1e300, which lies beyond int.
    Expected fractionId;
    fractionId.userId = QStringLiteral("0");
    QTest::addRow("userId fraction") << QByteArray(R"({"userId":4.5})") << fractionId;
    // An object is not converted, so userId stays empty.
    QTest::addRow("userId object") << QByteArray(R"({"userId":{"id":1}})") << empty;
    QTest::addRow("userId beyond int") << QByteArray(R"({"userId":1e300})") << fractionId;

    // morvaId accepts only integral numbers within int; 3000000000 exceeds 2147483647 and gives 0.
    QTest::addRow("morvaId null") << QByteArray(R"({"morvaId":null})") << empty;
    QTest::addRow("morvaId fraction") << QByteArray(R"({"morvaId":2.5})") << empty;
    QTest::addRow("morvaId text") << QByteArray(R"({"morvaId":"12"})") << empty;
    QTest::addRow("morvaId beyond int") << QByteArray(R"({"morvaId":3000000000})") << empty;
    Expected negativeId;
    negativeId.morvaId = -3;
    // Negative integers are kept as they are.
    QTest::addRow("morvaId negative") << QByteArray(R"({"morvaId":-3})") << negativeId;

    Expected zelo;
    zelo.authMode = AuthData::Zelo;
    QTest::addRow("authMode Zelo") << QByteArray(R"({"authMode":1})") << zelo;
    Expected unknownMode;
    unknownMode.authMode = 9;
    // An unlisted number is kept instead of being reset, while the text "2" is rejected.
    QTest::addRow("authMode unknown number kept") << QByteArray(R"({"authMode":9})") << unknownMode;
    QTest::addRow("authMode text") << QByteArray(R"({"authMode":"2"})") << empty;

    // Wrong types are not converted: numbers, booleans, null and arrays leave these texts empty.
    QTest::addRow("texts of other types")
        << QByteArray(R"({"accountName":7,"ssoToken":true,"displayName":null,"companySubDomain":["a"]})")
        << empty;
    // Neither the text "true" nor the number 1 counts as a boolean.
    QTest::addRow("flags as texts") << QByteArray(R"({"isLoggedIn":"true","autoLoginEnabled":1})") << empty;
}

void TestAuthData::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(Expected, expected);

    const AuthData auth(json);
    QCOMPARE(auth.accountName(), expected.accountName);
    QCOMPARE(auth.autoLoginEnabled(), expected.autoLoginEnabled);
    QCOMPARE(auth.isLoggedIn(), expected.isLoggedIn);
    QCOMPARE(auth.ssoToken(), expected.ssoToken);
    QCOMPARE(auth.mspSubDomain(), expected.mspSubDomain);
    QCOMPARE(auth.companySubDomain(), expected.companySubDomain);
    QCOMPARE(auth.morvaDomain(), expected.morvaDomain);
    QCOMPARE(auth.zeloDomain(), expected.zeloDomain);
    QCOMPARE(auth.displayName(), expected.displayName);
    QCOMPARE(auth.userId(), expected.userId);
    QCOMPARE(auth.morvaId(), expected.morvaId);
    QCOMPARE(int(auth.authMode()), expected.authMode);
    // keepsLogin is true only when both isLoggedIn and autoLoginEnabled are.
    QCOMPARE(auth.keepsLogin(), expected.isLoggedIn && expected.autoLoginEnabled);
}

void TestAuthData::reloadReplacesEveryField()
{
    AuthData auth(R"({"accountName":"a","isLoggedIn":true,"autoLoginEnabled":true,"morvaDomain":"m",
                      "userId":5,"morvaId":6,"authMode":1})");
    QVERIFY(auth.keepsLogin());
    // Reloading starts from defaults: any field absent from the new JSON is cleared, not kept.
    auth.fromJson(R"({"displayName":"d"})");
    QCOMPARE(auth.displayName(), QStringLiteral("d"));
    QVERIFY(auth.accountName().isEmpty());
    QVERIFY(auth.morvaDomain().isEmpty());
    QVERIFY(auth.userId().isEmpty());
    QCOMPARE(auth.morvaId(), 0);
    QCOMPARE(int(auth.authMode()), 0);
    QVERIFY(!auth.keepsLogin());
}

void TestAuthData::propertiesForTheConsole()
{
    // The console reads the record through its properties; the two domains are
    // not among them, and nothing notifies.
    const QStringList expectedNames = {QStringLiteral("accountName"),  QStringLiteral("autoLoginEnabled"),
                                       QStringLiteral("isLoggedIn"),   QStringLiteral("ssoToken"),
                                       QStringLiteral("mspSubDomain"), QStringLiteral("companySubDomain"),
                                       QStringLiteral("displayName"),  QStringLiteral("userId"),
                                       QStringLiteral("morvaId"),      QStringLiteral("authMode")};
    const QMetaObject& meta = AuthData::staticMetaObject;
    QStringList names;
    // Starting at propertyOffset skips QObject's own objectName.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        names.append(QString::fromLatin1(property.name()));
        QVERIFY(property.isWritable());
        QVERIFY(!property.hasNotifySignal());
    }
    QCOMPARE(names, expectedNames);
    // An equal method count means AuthData adds no signals, slots or invokable methods.
    QCOMPARE(meta.methodCount(), QObject::staticMetaObject.methodCount());

    AuthData auth;
    // setProperty returns true only for a declared property, so this also checks that the name
    // exists.
    QVERIFY(auth.setProperty("morvaId", 12));
    QVERIFY(auth.setProperty("isLoggedIn", true));
    QCOMPARE(auth.morvaId(), 12);
    QVERIFY(auth.isLoggedIn());
    QCOMPARE(auth.property("authMode").toInt(), 0);
}

KESTRANE_TEST_MAIN(TestAuthData)
#include "tst_authdata.moc"
