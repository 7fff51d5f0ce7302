/*
 * Checks TerminationSignals, which turns SIGINT, SIGTERM and SIGHUP into its received signal with
 * the signal number as argument, delivered through the event loop. Only one watcher per process is
 * active, and isActive tells which one it is.
 */
#include "platform/process/terminationsignals.h"
#include "tests/support/testmain.h"

#include <QSignalSpy>

#include <csignal>

using platform::process::TerminationSignals;

class TestTerminationSignals final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delivered_data();
    void delivered();
    void oneWatcherPerProcess();
};

void TestTerminationSignals::delivered_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addRow("interrupt") << SIGINT;
    QTest::addRow("terminate") << SIGTERM;
    QTest::addRow("hang-up") << SIGHUP;
}

void TestTerminationSignals::delivered()
{
    QFETCH(int, signalNumber);
    TerminationSignals watcher;
    QVERIFY(watcher.isActive());
    QSignalSpy received(&watcher, &TerminationSignals::received);
    // Twice before the event loop runs: both arrive, in order, on this thread.
    QCOMPARE(::raise(signalNumber), 0);
    QCOMPARE(::raise(signalNumber), 0);
    // QTRY spins the event loop, and two raises must give two emissions, not one merged emission.
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
    QCOMPARE(received.at(1).at(0).toInt(), signalNumber);
}

void TestTerminationSignals::oneWatcherPerProcess()
{
    TerminationSignals first;
    TerminationSignals second;
    QVERIFY(first.isActive());
    // The second watcher stays inactive while the first exists, and the signal reaches only the
    // first through its spy.
    QVERIFY(!second.isActive());
    QSignalSpy received(&first, &TerminationSignals::received);
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(received.count(), 1);
}

KESTRANE_TEST_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
