#include "common/link/iceservers.h"
#include "common/link/sessionlink.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using testsupport::PortalStandIn;

// The links the portal stand-in hands out are links the product accepts, and
// they carry the device's entry of the shared fixture file.
class TestPortalLinks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void linksParse_data();
    void linksParse();

private:
    QList<QPair<QByteArray, QByteArray>> m_auth;
    std::unique_ptr<PortalStandIn> m_portal;
};

void TestPortalLinks::initTestCase()
{
    m_portal = std::make_unique<PortalStandIn>(PortalStandIn::Options{24, 3});
    const PortalStandIn::Reply signIn =
        m_portal->request("POST", QStringLiteral("https://acme.morva.test/api/rest/v1/auth/authenticate"),
                          R"({"username":"tech","password":"secret","rememberMe":false})");
    const QJsonObject answer = signIn.json().object();
    QCOMPARE(answer.value(QStringLiteral("status")).toInt(), 200);
    m_auth = {{"X-AUTH-TOKEN", answer.value(QStringLiteral("sessionId")).toString().toLatin1()},
              {"X-AUTH-TYPE", "1"}};
}

void TestPortalLinks::cleanupTestCase()
{
    m_portal.reset();
}

void TestPortalLinks::linksParse_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key"); // what the request lists and the reply is keyed by
    QTest::addColumn<bool>("fenn");

    QTest::addRow("older viewer, by token") << "/api/rest/v1/web-rtc/fenn"
                                            << "mdmTokens" << true;
    QTest::addRow("newer viewer, by id") << "/api/rest/v1/web-rtc/qel"
                                         << "deviceIds" << false;
}

void TestPortalLinks::linksParse()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(bool, fenn);

    const QJsonObject fixture = m_portal->fixture();
    const QJsonArray devices = fixture.value(QStringLiteral("devices")).toArray();
    QJsonArray requested;
    for (const QJsonValue& device : devices) {
        const QJsonObject portal = device.toObject().value(QStringLiteral("portal")).toObject();
        requested.append(fenn ? portal.value(QStringLiteral("mdm_token"))
                              : portal.value(QStringLiteral("id")));
    }
    const PortalStandIn::Reply reply = m_portal->request(
        "POST", QStringLiteral("https://acme.morva.test") + path,
        QJsonDocument(QJsonObject{{key, requested}}).toJson(QJsonDocument::Compact), m_auth);
    QCOMPARE(reply.status, 200);
    const QJsonObject links = reply.json().object();
    QCOMPARE(links.size(), devices.size());

    for (const QJsonValue& value : devices) {
        const QJsonObject device = value.toObject();
        const QJsonObject portal = device.value(QStringLiteral("portal")).toObject();
        const QString token = portal.value(QStringLiteral("mdm_token")).toString();
        const QString replyKey = fenn ? token : QString::number(portal.value(QStringLiteral("id")).toInt());
        const QJsonObject entry = links.value(replyKey).toObject();
        QCOMPARE(entry.value(QStringLiteral("status")).toInt(), 1);

        const SessionLink link(entry.value(QStringLiteral("message")).toString());
        QVERIFY2(link.valid, qPrintable(link.link));
        QCOMPARE(link.isFennLink(), fenn);
        QCOMPARE(link.isQelLink(), !fenn);
        QCOMPARE(link.deviceToken, token);
        // The viewer finds its remote endpoint by a device token of 32 hexadecimal digits.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch(), qPrintable(token));
        QCOMPARE(link.loxiToken, device.value(QStringLiteral("loxiToken")).toString());
        QCOMPARE(link.osType, QString::number(portal.value(QStringLiteral("os_type")).toInt()));
        QCOMPARE(link.version, fixture.value(QStringLiteral("linkVersion")).toString());
        QCOMPARE(link.turnParams, fixture.value(QStringLiteral("turnParams")).toString());
        QVERIFY(!link.token.isEmpty());
        QStringList servers;
        QVERIFY(parseIceServers(servers, 3, link.turnParams));
        QCOMPARE(servers, (QStringList{QStringLiteral("stun://127.0.0.1:3478"),
                                       QStringLiteral("turn://kestrane:kestrane@127.0.0.1:3478")}));
    }
}

KESTRANE_TEST_MAIN(TestPortalLinks)
#include "tst_portallinks.moc"
