#include "common/settings/settingsstore.h"
#include "loxi-viewer/remoteconnectionparams.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QRegularExpression>
#include <QSettings>

namespace {

const QString DEVICE = QStringLiteral("0123456789abcdef0123456789abcdef");

QString link(const QByteArray& params,
             const QString& authority = DEVICE + QStringLiteral(".ann@acme.morva.test"))
{
    return QStringLiteral("qel://") + authority + QStringLiteral("/?params=") +
           QString::fromLatin1(params.toBase64());
}

std::string text(const QString& value)
{
    return value.toStdString();
}

} // namespace

class TestRemoteConnectionParams final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { common::settings::createUserSettings()->remove(QStringLiteral("Network/NatTraversal")); }

    void fromLink()
    {
        SessionLink session(
            link("token=viewer7&version=1.0&os_type=3&loxi_token=lt-1&turnParams=stun%3As1.test%3A3478%2C"
                 "turn%3At1.test%3A3478%2B%5Bann%7Csecret%5D"));
        QVERIFY(session.valid);
        testsupport::LogCapture log;
        const auto settings = common::settings::createUserSettings();
        const auto params = remoteconnectionparams::build(session, *settings);
        QVERIFY(params);
        QCOMPARE(params->server_host, text("xmpp.morva.test"));
        QCOMPARE(params->port, 443);
        QCOMPARE(params->password, text("wplonk47"));
        QCOMPARE(params->label, std::string());
        QCOMPARE(params->mode, 2);
        QCOMPARE(params->own_jid, text("fennviewer-viewer7.acme@morva.test"));
        QCOMPARE(params->peer_jid, text(DEVICE + ".acme@morva.test/loxi-remoting"));
        QCOMPARE(params->flags, 0);
        QCOMPARE(params->token, text("lt-1"));
        QCOMPARE(params->network_flags, 7);
        QCOMPARE(params->ice_servers,
                 (std::vector<std::string>{"stun://s1.test:3478", "turn://ann:secret@t1.test:3478"}));
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("start with network_settings_flags=7")), 1);
        // The TURN password stays out of the log.
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("iceServers: stun://s1.test:3478,"
                                                      "turn://ann:<6 characters masked>@t1.test:3478")),
                 1);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("secret")), 0);
    }

    // A user name an address parser reads as the address's end: the password
    // after it is still masked.
    void turnPasswordAfterAnOddUserName_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addRow("fragment mark") << "a#b";
        QTest::addRow("query mark") << "a?b";
        QTest::addRow("slash") << "a/b";
    }

    void turnPasswordAfterAnOddUserName()
    {
        QFETCH(QString, user);
        const QByteArray servers = "turn:t1.test:3478+[" + user.toUtf8() + "|Zq8secretPw]";
        SessionLink session(link("token=viewer7&os_type=3&loxi_token=lt-1&turnParams=" + servers.toPercentEncoding()));
        QVERIFY(session.valid);
        testsupport::LogCapture log;
        const auto settings = common::settings::createUserSettings();
        const auto params = remoteconnectionparams::build(session, *settings);
        QVERIFY(params);
        QCOMPARE(params->ice_servers, std::vector<std::string>{text("turn://" + user + ":Zq8secretPw@t1.test:3478")});
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Zq8secretPw")), 0);
        QCOMPARE(log.count(QtDebugMsg, "iceServers: turn://" + user + ":<11 characters masked>@t1.test:3478"), 1);
    }

    // Two viewers of links without a token get ids of their own.
    void viewerIdWithoutToken()
    {
        SessionLink session(link("version=1.0&os_type=3"));
        QVERIFY(session.valid);
        const auto settings = common::settings::createUserSettings();
        const auto first = remoteconnectionparams::build(session, *settings);
        const auto second = remoteconnectionparams::build(session, *settings);
        QVERIFY(first && second);
        const QRegularExpression shape(
            QStringLiteral("\\Afennviewer-[0-9a-zA-Z]{32}\\.acme@morva\\.test\\z"));
        QVERIFY2(shape.match(QString::fromStdString(first->own_jid)).hasMatch(), first->own_jid.c_str());
        QVERIFY(shape.match(QString::fromStdString(second->own_jid)).hasMatch());
        QVERIFY(first->own_jid != second->own_jid);
        QVERIFY(first->ice_servers.empty());
    }

    void unreachableAddress_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addRow("31 digits") << DEVICE.left(31) + ".ann@acme.morva.test";
        QTest::addRow("no resource") << DEVICE + "@acme.morva.test";
        QTest::addRow("host without a domain") << DEVICE + ".ann@localhost";
    }

    void unreachableAddress()
    {
        QFETCH(QString, authority);
        SessionLink session(link("token=v&os_type=3", authority));
        const auto settings = common::settings::createUserSettings();
        QVERIFY(!remoteconnectionparams::build(session, *settings));
    }

    void networkFlags_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("warned");
        QTest::addRow("absent") << QVariant() << 7 << false;
        QTest::addRow("7") << QVariant(QStringLiteral("7")) << 7 << false;
        QTest::addRow("1") << QVariant(QStringLiteral("1")) << 1 << false;
        QTest::addRow("0x100") << QVariant(QStringLiteral("256")) << 0x100 << false;
        QTest::addRow("0x107") << QVariant(QStringLiteral("263")) << 0x107 << false;
        QTest::addRow("0x108") << QVariant(QStringLiteral("264")) << 7 << true;
        QTest::addRow("0x8") << QVariant(QStringLiteral("8")) << 7 << true;
        QTest::addRow("0") << QVariant(QStringLiteral("0")) << 7 << false;
        QTest::addRow("-1") << QVariant(QStringLiteral("-1")) << 7 << false;
        QTest::addRow("abc") << QVariant(QStringLiteral("abc")) << 7 << false;
        QTest::addRow("empty") << QVariant(QString()) << 7 << false;
        QTest::addRow("beyond 32 bits") << QVariant(QStringLiteral("4294967559")) << 7 << false;
    }

    void networkFlags()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, flags);
        QFETCH(bool, warned);
        {
            const auto settings = common::settings::createUserSettings();
            if (stored.isValid())
                settings->setValue(QStringLiteral("Network/NatTraversal"), stored);
        }
        testsupport::LogCapture log;
        const auto settings = common::settings::createUserSettings();
        QCOMPARE(remoteconnectionparams::networkFlags(*settings), flags);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Invalid value NatTraversal: ")), warned ? 1 : 0);
    }
};

KESTRANE_TEST_MAIN(TestRemoteConnectionParams)

#include "tst_remoteconnectionparams.moc"
