/*
 * Tests LoxiStun's STUN binding test (resolve) and TURN allocation test (allocate). It runs them
 * against two TurnServer processes and a StunResponder that answers from a script. Each request
 * carries a LoxiCommandIq, and the result signal hands the same iq back, so Tester picks results
 * out of its two spies by id. initTestCase sets KESTRANE_STUN_TEST_LIMIT_MS to LIMIT_MS, and the
 * timeout checks expect an error close to that length. Each result is a JSON object with an error,
 * a log, the server's address and port, and the answer's address and port.
 */
#include "tests/support/stunresponder.h"
#include "tests/support/testmain.h"
#include "tests/support/turnserver.h"
#include "xmpp/stun/loxistun.h"
#include "xmpp/stun/loxiturnallocation.h"
#include "xmpp/stun/stunpacket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using testsupport::StunResponder;
using testsupport::TurnServer;

namespace {

// silentServerTimesOut expects its timeout error within LIMIT_MS - 50 to LIMIT_MS + 1500 ms of
// starting.
constexpr int LIMIT_MS = 2000;

// Chooses resolve or allocate, and with them the spy and the result keys to read.
enum class Kind
{
    Stun,
    Turn,
};

// Only the id and command are set; the id is what comes back with the result.
LoxiCommandIq request(const QString& id)
{
    LoxiCommandIq iq;
    iq.setId(id);
    iq.setCommand(QStringLiteral("check_turn"));
    return iq;
}

// One LoxiStun and what it reported.
struct Tester
{
    // Declared before both spies, so stun already exists when the spies connect to it.
    LoxiStun stun;
    QSignalSpy stunResults{&stun, &LoxiStun::sigStunResolveResult};
    QSignalSpy turnResults{&stun, &LoxiStun::sigAllocateResult};

    // Does not wait. A bad address or a busy test is reported inside this call, as badAddress and
    // secondTestOfAKindIsBusy rely on.
    void start(Kind kind, const QString& ip, int port, const QString& id, const QString& user = {},
               const QString& password = {})
    {
        if (kind == Kind::Stun)
            stun.resolve(ip, port, user, password, request(id));
        else
            stun.allocate(ip, port, user, password, request(id));
    }

    // The result for the request id, waiting for it when it has not come yet.
    QJsonObject result(Kind kind, const QString& id, int timeout = LIMIT_MS + 3000)
    {
        // Results already recorded are searched first, then the spy waits for the time left. The
        // default limit is 2000 + 3000 = 5000 ms. A timeout of 0 only reads what is already there.
        QSignalSpy& spy = kind == Kind::Stun ? stunResults : turnResults;
        QElapsedTimer elapsed;
        elapsed.start();
        for (;;) {
            for (const QList<QVariant>& arguments : qAsConst(spy)) {
                if (arguments.at(1).value<LoxiCommandIq>().id() == id)
                    return arguments.at(0).toJsonObject();
            }
            // No test expects this error text, so a missing result fails the comparison that
            // follows.
            if (elapsed.elapsed() > timeout || !spy.wait(int(timeout - elapsed.elapsed())))
                return {{QStringLiteral("error"), QStringLiteral("no result within the test")}};
        }
    }

    QJsonObject run(Kind kind, const QString& ip, int port, const QString& user = {},
                    const QString& password = {})
    {
        // Static, so ids stay unique across every Tester in the run: run-1, run-2 and so on.
        static int counter = 0;
        const QString id = QStringLiteral("run-%1").arg(++counter);
        start(kind, ip, port, id, user, password);
        return result(kind, id);
    }
};

// The socket binds to a free port and closes on return. Datagrams sent to the port afterwards get
// no answer.
quint16 closedUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// The server's address is reported under stunHost and stunPort, or turnHost and turnPort. The
// answer is reported under mappedHost and mappedPort, or turnRelayedHost and turnRelayedPort.
QString hostKey(Kind kind)
{
    return kind == Kind::Stun ? QStringLiteral("stunHost") : QStringLiteral("turnHost");
}
QString portKey(Kind kind)
{
    return kind == Kind::Stun ? QStringLiteral("stunPort") : QStringLiteral("turnPort");
}
QString answerHostKey(Kind kind)
{
    return kind == Kind::Stun ? QStringLiteral("mappedHost") : QStringLiteral("turnRelayedHost");
}
QString answerPortKey(Kind kind)
{
    return kind == Kind::Stun ? QStringLiteral("mappedPort") : QStringLiteral("turnRelayedPort");
}

} // namespace

// Needed so that QFETCH can carry these types as test-data columns.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(QList<StunResponder::Reply>)

class TestLoxiStun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stunAgainstServer_data();
    void stunAgainstServer();
    void turnAllocatesAndReleases();
    void leftoverAllocationIsNoticed();
    void turnWithBadPasswordFails();
    void silentServerTimesOut_data();
    void silentServerTimesOut();
    void badAddress_data();
    void badAddress();
    void portIsUnsigned_data();
    void portIsUnsigned();
    void secondTestOfAKindIsBusy();
    void scriptedServer_data();
    void scriptedServer();

private:
    // Counts occurrences of the text in m_turn's log, or returns 0 when the log cannot be opened.
    // Tests poll it with QTRY because the server writes its log on its own schedule.
    int serverLogCount(const QString& text) const;

    // Serves the TURN tests and the successful STUN rows.
    std::unique_ptr<TurnServer> m_turn;
    // Serves only the "xor-mapped only" STUN row, where the binding test fails.
    std::unique_ptr<TurnServer> m_xorOnly;
};

void TestLoxiStun::initTestCase()
{
    qRegisterMetaType<LoxiCommandIq>();
    // Set before any LoxiStun is created in this process.
    qputenv("KESTRANE_STUN_TEST_LIMIT_MS", QByteArray::number(LIMIT_MS));
    m_turn = std::make_unique<TurnServer>(TurnServer::Options{false, 1});
    m_xorOnly = std::make_unique<TurnServer>(TurnServer::Options{true, 0});
}

int TestLoxiStun::serverLogCount(const QString& text) const
{
    QFile log(m_turn->logFile());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(log.readAll()).count(text);
}

void TestLoxiStun::stunAgainstServer_data()
{
    QTest::addColumn<bool>("xorOnly");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("mapped address") << false << "127.0.0.1" << "" << "STUN packet from 127.0.0.1 port";
    QTest::newRow("blanks around the address") << false << " 127.0.0.1\t" << "" << "STUN packet to 127.0.0.1";
    QTest::newRow("xor-mapped only") << true << "127.0.0.1" << "stun bind fail"
                                     << "Bind did not yield a valid mapped address";
}

// Even a failed binding reports the server's host and port, with an empty mapped host and port 0.
void TestLoxiStun::stunAgainstServer()
{
    QFETCH(bool, xorOnly);
    QFETCH(QString, ip);
    QFETCH(QString, error);
    QFETCH(QString, logLine);
    const TurnServer& server = xorOnly ? *m_xorOnly : *m_turn;

    Tester tester;
    const QJsonObject result = tester.run(Kind::Stun, ip, server.port());

    QCOMPARE(result.value("error").toString(), error);
    QCOMPARE(result.value("stunHost").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(result.value("stunPort").toInt(), int(server.port()));
    QVERIFY2(result.value("log").toString().contains(logLine), qPrintable(result.value("log").toString()));
    if (error.isEmpty()) {
        QCOMPARE(result.value("mappedHost").toString(), QStringLiteral("127.0.0.1"));
        QVERIFY(result.value("mappedPort").toInt() > 0);
    } else {
        QCOMPARE(result.value("mappedHost").toString(), QString());
        QCOMPARE(result.value("mappedPort").toInt(), 0);
    }
}

// The server allows one allocation per user: a second test can only succeed
// when the first one's relay was freed.
void TestLoxiStun::turnAllocatesAndReleases()
{
    // One Tester runs three rounds. Log counts add up over the run, so round n expects n lines
    // each of the lifetime-0 refresh and the delete. Each round can allocate only if the previous
    // relay was freed.
    Tester tester;
    for (int round = 1; round <= 3; ++round) {
        const QJsonObject result =
            tester.run(Kind::Turn, TurnServer::host(), m_turn->port(), TurnServer::user(), TurnServer::password());
        QCOMPARE(result.value("error").toString(), QString());
        QCOMPARE(result.value("turnHost").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(result.value("turnPort").toInt(), int(m_turn->port()));
        QCOMPARE(result.value("turnRelayedHost").toString(), QStringLiteral("127.0.0.1"));
        QVERIFY(result.value("turnRelayedPort").toInt() > 0);
        QVERIFY(result.value("log").toString().contains(QStringLiteral("Relay allocated at 127.0.0.1")));
        // Freed at once: the server drops the relay on its next tick, not after ten minutes.
        QTRY_COMPARE_WITH_TIMEOUT(serverLogCount("refreshed, realm=<kestrane.test>, username=<tester>, lifetime=0"),
                                  round, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(serverLogCount("delete: realm=<kestrane.test>, username=<tester>"), round, 5000);
    }
}

// A held allocation for the same user makes the test's own allocation fail with 486. The delete
// count is read before release because earlier tests already logged deletes. Releasing the held
// one adds one delete, and the next test succeeds and frees its own relay, for deleted + 2.
void TestLoxiStun::leftoverAllocationIsNoticed()
{
    // Created with new because releaseAndDelete disposes of the object itself; the destroyed spy
    // confirms it.
    auto* held = new LoxiTurnAllocation;
    QSignalSpy connected(held, &LoxiTurnAllocation::connected);
    held->setServer(QHostAddress::LocalHost, m_turn->port());
    held->setUser(TurnServer::user());
    held->setPassword(TurnServer::password());
    held->connectToHost();
    QVERIFY(connected.wait());

    Tester tester;
    QJsonObject result =
        tester.run(Kind::Turn, TurnServer::host(), m_turn->port(), TurnServer::user(), TurnServer::password());
    QCOMPARE(result.value("error").toString(), QStringLiteral("connect fail"));
    QVERIFY2(result.value("log").toString().contains(QStringLiteral("Allocation failed: 486")),
             qPrintable(result.value("log").toString()));

    const int deleted = serverLogCount("delete: realm=<kestrane.test>, username=<tester>");
    QSignalSpy destroyed(held, &QObject::destroyed);
    held->releaseAndDelete();
    QVERIFY(destroyed.wait());
    QTRY_COMPARE_WITH_TIMEOUT(serverLogCount("delete: realm=<kestrane.test>, username=<tester>"), deleted + 1, 5000);
    result = tester.run(Kind::Turn, TurnServer::host(), m_turn->port(), TurnServer::user(), TurnServer::password());
    QCOMPARE(result.value("error").toString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(serverLogCount("delete: realm=<kestrane.test>, username=<tester>"), deleted + 2, 5000);
}

// A wrong password ends in 401 and "connect fail", with no relayed host or port.
void TestLoxiStun::turnWithBadPasswordFails()
{
    Tester tester;
    const QJsonObject result =
        tester.run(Kind::Turn, TurnServer::host(), m_turn->port(), TurnServer::user(), QStringLiteral("wrong"));
    QCOMPARE(result.value("error").toString(), QStringLiteral("connect fail"));
    QCOMPARE(result.value("turnRelayedHost").toString(), QString());
    QCOMPARE(result.value("turnRelayedPort").toInt(), 0);
    QVERIFY2(result.value("log").toString().contains(QStringLiteral("Allocation failed: 401")),
             qPrintable(result.value("log").toString()));
}

void TestLoxiStun::silentServerTimesOut_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("stun") << Kind::Stun;
    QTest::newRow("turn") << Kind::Turn;
}

// With LIMIT_MS = 2000 the result must come within 1950 to 3499 ms.
void TestLoxiStun::silentServerTimesOut()
{
    QFETCH(Kind, kind);
    const quint16 port = closedUdpPort();
    Tester tester;
    QElapsedTimer elapsed;
    elapsed.start();
    const QJsonObject result = tester.run(kind, QStringLiteral("127.0.0.1"), port);

    QCOMPARE(result.value("error").toString(), QStringLiteral("connect timeout"));
    QVERIFY2(elapsed.elapsed() >= LIMIT_MS - 50 && elapsed.elapsed() < LIMIT_MS + 1500,
             qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(result.value(hostKey(kind)).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(result.value(portKey(kind)).toInt(), int(port));
    // Here the answer keys are present but hold empty and 0. In badAddress they are missing
    // altogether.
    QCOMPARE(result.value(answerHostKey(kind)), QJsonValue(QString()));
    QCOMPARE(result.value(answerPortKey(kind)), QJsonValue(0));
    QVERIFY(result.value("log").toString().contains(QStringLiteral("STUN packet to 127.0.0.1 port %1").arg(port)));
}

// Only literal addresses pass: host names and an "address:port" string are rejected. A nonzero
// port is reported as given, and in both rows that pass 0 the result shows 3478.
void TestLoxiStun::badAddress_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("portInResult");

    QTest::newRow("stun host name") << Kind::Stun << "stun.kestrane.test" << 0 << 3478;
    QTest::newRow("stun empty") << Kind::Stun << "" << 19302 << 19302;
    QTest::newRow("turn host name with blanks") << Kind::Turn << " turn.kestrane.test " << 3479 << 3479;
    QTest::newRow("turn address and port") << Kind::Turn << "127.0.0.1:3478" << 0 << 3478;
}

// Rejection happens inside start, so exactly one result is already recorded. It has an empty host,
// no answer keys and an empty log. It still returns the request's iq, so a caller can match it by
// id.
void TestLoxiStun::badAddress()
{
    QFETCH(Kind, kind);
    QFETCH(QString, ip);
    QFETCH(int, port);
    QFETCH(int, portInResult);

    Tester tester;
    tester.start(kind, ip, port, QStringLiteral("bad"));
    // At once: no test ran.
    QSignalSpy& spy = kind == Kind::Stun ? tester.stunResults : tester.turnResults;
    QCOMPARE(spy.count(), 1);
    const QJsonObject result = spy.first().at(0).toJsonObject();
    QCOMPARE(result.value("error").toString(), QStringLiteral("bad ip: ") + ip);
    QCOMPARE(result.value(hostKey(kind)), QJsonValue(QString()));
    QCOMPARE(result.value(portKey(kind)).toInt(), portInResult);
    QVERIFY(!result.contains(answerHostKey(kind)));
    QVERIFY(!result.contains(answerPortKey(kind)));
    QCOMPARE(result.value("log").toString(), QString());
    QCOMPARE(spy.first().at(1).value<LoxiCommandIq>().id(), QStringLiteral("bad"));
}

// Offsets of ±65536 change only the bits above the low 16. For example, port 40000 becomes 105536
// or -25536, and both still have 40000 in their low 16 bits.
void TestLoxiStun::portIsUnsigned_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("as given") << 0;
    QTest::newRow("low 16 bits of a larger number") << 65536;
    QTest::newRow("high bits of a negative number") << -65536;
}

// The responder sits on a port the system picks, above 32767 on Linux.
void TestLoxiStun::portIsUnsigned()
{
    // A port above 32767 would be negative as a signed 16-bit number, so the check makes sure that
    // case is exercised. The result must report the responder's real port.
    QFETCH(int, offset);
    StunResponder responder;
    QVERIFY(responder.port() > 32767);
    responder.script({StunResponder::mapped(QHostAddress(QStringLiteral("192.0.2.7")), 40001)});

    Tester tester;
    const QJsonObject result = tester.run(Kind::Stun, responder.host(), int(responder.port()) + offset);
    QCOMPARE(result.value("error").toString(), QString());
    QCOMPARE(result.value("stunPort").toInt(), int(responder.port()));
    QCOMPARE(result.value("mappedHost").toString(), QStringLiteral("192.0.2.7"));
    QCOMPARE(result.value("mappedPort").toInt(), 40001);
}

// A second STUN request while the first is pending gets an immediate busy. A TURN test still runs,
// so busy applies to one kind at a time. Once the first STUN request times out, the kind is free
// again.
void TestLoxiStun::secondTestOfAKindIsBusy()
{
    StunResponder silent;
    silent.script({StunResponder::silence()});
    Tester tester;
    tester.start(Kind::Stun, silent.host(), silent.port(), QStringLiteral("first"));
    tester.start(Kind::Stun, silent.host(), silent.port(), QStringLiteral("second"));

    QCOMPARE(tester.stunResults.count(), 1);
    // Exact equality proves the busy result holds nothing but its error key.
    QCOMPARE(tester.result(Kind::Stun, QStringLiteral("second"), 0), QJsonObject({{"error", "busy"}}));

    const QJsonObject turn =
        tester.run(Kind::Turn, TurnServer::host(), m_turn->port(), TurnServer::user(), TurnServer::password());
    QCOMPARE(turn.value("error").toString(), QString());

    const QJsonObject first = tester.result(Kind::Stun, QStringLiteral("first"));
    QCOMPARE(first.value("error").toString(), QStringLiteral("connect timeout"));
    QCOMPARE(tester.stunResults.count(), 2);

    // Sent at once and again after 500 and 1500 ms, all one transaction.
    QVERIFY(silent.received().size() >= 3);
    for (const StunResponder::Received& received : silent.received())
        QCOMPARE(received.message.id(), silent.received().first().message.id());

    // Idle again: the next test runs.
    tester.start(Kind::Stun, silent.host(), silent.port(), QStringLiteral("third"));
    // Still 2 right after start, so this third request was not turned away as busy.
    QCOMPARE(tester.stunResults.count(), 2);
}

// replies are sent in order, one per request. requests counts the requests other than Refresh.
// lastSigned tells whether the final request verified against the key set in scriptedServer. The
// same nonce twice, or a new nonce in the same realm, ends STUN after 2 requests. A new realm is
// retried once more, unsigned under that key. TURN retries a 438 with its new nonce but stops
// after 3 requests, even with 4 replies scripted.
void TestLoxiStun::scriptedServer_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QList<StunResponder::Reply>>("replies");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("lastSigned");
    QTest::addColumn<QString>("logLine");

    const QHostAddress mappedHost(QStringLiteral("198.51.100.4"));
    const QString realm = QStringLiteral("scripted.test");
    // The realm defaults to the one the responder's key is made for.
    const auto unauthorized = [&](const QByteArray& nonce, const QString& inRealm = {}) {
        return StunResponder::error(401, QStringLiteral("Unauthorized"), inRealm.isEmpty() ? realm : inRealm,
                                    nonce);
    };
    const auto mapped = StunResponder::mapped(mappedHost, 50000);

    QTest::newRow("stun: 401, then signed and mapped")
        << Kind::Stun << QList<StunResponder::Reply>{unauthorized("nonce-01"), mapped} << "" << 2 << true
        << "STUN packet from 127.0.0.1";
    QTest::newRow("stun: 401 repeated with the same nonce")
        << Kind::Stun << QList<StunResponder::Reply>{unauthorized("nonce-01"), unauthorized("nonce-01")} << "stun bind fail"
        << 2 << true << "Binding failed: 401 Unauthorized";
    QTest::newRow("stun: new nonce in the same realm")
        << Kind::Stun << QList<StunResponder::Reply>{unauthorized("nonce-01"), unauthorized("nonce-02")} << "stun bind fail"
        << 2 << true << "Binding failed: 401 Unauthorized";
    QTest::newRow("stun: new nonce and new realm")
        << Kind::Stun
        << QList<StunResponder::Reply>{unauthorized("nonce-01"), unauthorized("nonce-02", QStringLiteral("other.test")),
                                       mapped}
        << "" << 3 << false << "STUN packet from 127.0.0.1";
    QTest::newRow("stun: server error")
        << Kind::Stun << QList<StunResponder::Reply>{StunResponder::error(500, QStringLiteral("Server Error"))}
        << "stun bind fail" << 1 << false << "Binding failed: 500 Server Error";
    QTest::newRow("stun: xor-mapped only")
        << Kind::Stun << QList<StunResponder::Reply>{StunResponder::xorMappedOnly(mappedHost, 50000)}
        << "stun bind fail" << 1 << false << "Bind did not yield a valid mapped address";
    QTest::newRow("stun: mapped port 0")
        << Kind::Stun << QList<StunResponder::Reply>{StunResponder::mapped(mappedHost, 0)} << "stun bind fail" << 1
        << false << "Bind did not yield a valid mapped address";
    // The raw datagram and the mapped reply are sent together. The raw one must be ignored, and
    // the mapped reply still completes the test with one request.
    QTest::newRow("stun: channel data is ignored")
        << Kind::Stun
        << QList<StunResponder::Reply>{StunResponder::both(
               StunResponder::raw({QByteArray("\x40\x01\x00\x04" "abcd", 8), QByteArray("\x7f\xff\xff\xff", 4)}),
               mapped)}
        << "" << 1 << false << "STUN packet from";
    QTest::newRow("stun: short datagram is decoded and dropped")
        << Kind::Stun
        << QList<StunResponder::Reply>{StunResponder::both(StunResponder::raw({QByteArray("\x41\x01\x00", 3)}),
                                                           mapped)}
        << "" << 1 << false << "STUN packet from";
    QTest::newRow("turn: 401, 438 with a new nonce, then relayed")
        << Kind::Turn
        << QList<StunResponder::Reply>{unauthorized("nonce-01"),
                                       StunResponder::error(438, QStringLiteral("Stale Nonce"), realm, "nonce-02"),
                                       StunResponder::relayed(QHostAddress::LocalHost, 50002)}
        << "" << 3 << true << "Relay allocated at 127.0.0.1 port 50002";
    QTest::newRow("turn: 401 repeated with the same nonce")
        << Kind::Turn << QList<StunResponder::Reply>{unauthorized("nonce-01"), unauthorized("nonce-01")} << "connect fail" << 2
        << true << "Allocation failed: 401 Unauthorized";
    QTest::newRow("turn: new nonces without end")
        << Kind::Turn
        << QList<StunResponder::Reply>{unauthorized("nonce-01"), unauthorized("nonce-02"), unauthorized("nonce-03"),
                                       unauthorized("nonce-04")}
        << "connect fail" << 3 << true << "Allocation failed: 401 Unauthorized";
    QTest::newRow("turn: success without a relayed address")
        << Kind::Turn << QList<StunResponder::Reply>{mapped} << "connect fail" << 1 << false
        << "Allocation did not yield a relayed address";
}

void TestLoxiStun::scriptedServer()
{
    QFETCH(Kind, kind);
    QFETCH(QList<StunResponder::Reply>, replies);
    QFETCH(QString, error);
    QFETCH(int, requests);
    QFETCH(bool, lastSigned);
    QFETCH(QString, logLine);

    StunResponder responder;
    responder.script(replies);
    // The key is derived from the same user, realm and password that run passes, so a request
    // signed with those credentials verifies against it.
    responder.setKey(loxistun::longTermKey(QStringLiteral("alice"), QStringLiteral("scripted.test"),
                                           QStringLiteral("secret")));
    Tester tester;
    const QJsonObject result =
        tester.run(kind, responder.host(), responder.port(), QStringLiteral("alice"), QStringLiteral("secret"));

    QCOMPARE(result.value("error").toString(), error);
    QVERIFY2(result.value("log").toString().contains(logLine), qPrintable(result.value("log").toString()));
    if (kind == Kind::Stun && error.isEmpty()) {
        QCOMPARE(result.value("mappedHost").toString(), QStringLiteral("198.51.100.4"));
        QCOMPARE(result.value("mappedPort").toInt(), 50000);
    }
    // Without the Refresh that frees a relay once the test is over.
    QList<StunResponder::Received> asked;
    for (const StunResponder::Received& received : responder.received()) {
        if (received.message.messageMethod() != QXmppStunMessage::Refresh)
            asked.append(received);
    }
    QCOMPARE(asked.size(), requests);
    const StunResponder::Received& last = asked.last();
    QCOMPARE(last.signedWithKey, lastSigned);
    // Each signed retry names the user, carries the server's nonce, and uses a transaction id
    // other than the first request's.
    if (requests > 1) {
        QCOMPARE(last.message.username(), QStringLiteral("alice"));
        QVERIFY(!last.message.nonce().isEmpty());
        QVERIFY(last.message.id() != asked.first().message.id());
    }
}

KESTRANE_TEST_MAIN(TestLoxiStun)
#include "tst_loxistun.moc"
