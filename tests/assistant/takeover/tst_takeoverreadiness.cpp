#include "assistant/takeover/takeoverreadiness.h"
#include "tests/support/testmain.h"

#include <QtTest>

// A link kept until the device list and the XMPP results are both in, whatever
// their order, and a receiver that finds the controller ready when it comes.
class TestTakeoverReadiness : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void release_data();
    void release();
    void logoutClearsReadiness();
};

void TestTakeoverReadiness::release_data()
{
    QTest::addColumn<QString>("events"); // l: device list, x: XMPP results, r: logout
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("released");
    QTest::addRow("list, then XMPP") << "lx" << true << true;
    QTest::addRow("XMPP, then list") << "xl" << true << true;
    QTest::addRow("list only") << "l" << false << false;
    QTest::addRow("XMPP only") << "x" << false << false;
    QTest::addRow("list again after both") << "lxl" << true << true;
    QTest::addRow("logout between") << "lrx" << false << false;
}

void TestTakeoverReadiness::release()
{
    QFETCH(QString, events);
    QFETCH(bool, ready);
    QFETCH(bool, released);
    TakeoverReadiness readiness;
    readiness.setPendingLink("qel://dev1.loxi@acme.morva.test/?params=x");
    QList<bool> readyWhenReleased;
    connect(&readiness, &TakeoverReadiness::openFennLinkDelayed, this,
            [&](const QString& url, const QString& token) {
                QCOMPARE(url, "qel://dev1.loxi@acme.morva.test/?params=x");
                QVERIFY(token.isEmpty());
                // The receiver opens the link only when ready; else it would keep it pending for ever.
                readyWhenReleased << readiness.isReady();
            });
    for (const QChar event : events) {
        if (event == 'l')
            readiness.deviceListLoaded();
        else if (event == 'x')
            readiness.xmppResultsIn();
        else
            readiness.reset();
    }
    QCOMPARE(readiness.isReady(), ready);
    QCOMPARE(readyWhenReleased, released ? QList<bool>{true} : QList<bool>{});
    QCOMPARE(readiness.pendingLink().isEmpty(), released);
}

void TestTakeoverReadiness::logoutClearsReadiness()
{
    TakeoverReadiness readiness;
    readiness.deviceListLoaded();
    readiness.xmppResultsIn();
    QVERIFY(readiness.isReady());
    readiness.reset();
    QVERIFY(!readiness.isReady());
    readiness.setPendingLink("fenn://x");
    readiness.xmppResultsIn();
    QCOMPARE(readiness.pendingLink(), "fenn://x");
}

KESTRANE_TEST_MAIN(TestTakeoverReadiness)
#include "tst_takeoverreadiness.moc"
