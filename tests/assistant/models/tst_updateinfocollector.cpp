/*
 * Checks UpdateInfoCollector, which gathers the device statuses passed to addStatus and hands them
 * out as one batch per tick through sigUpdateDeviceStatus. Most tests call slTimerTic directly
 * instead of waiting for the timer. They check the batch content, the timer interval across the
 * warm-up and steady phases, and the debug log lines. The last test lets the real timer of a
 * DevicesListModel's own collector fire and checks that the model applies the batch.
 */
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/updateinfocollector.h"
#include "tests/assistant/models/devicefixtures.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace std::chrono_literals;
using Batch = DevicesListModel::ScopeOfDevciesStatus;
using testsupport::LogCapture;

class TestUpdateInfoCollector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batch_data();
    void batch();
    void warmUpThenSteady();
    void restartReturnsToWarmUp();
    void stopDropsWhatIsPending();
    void timerDeliversToTheModel();
};

namespace {

// Reads the batch carried as the first argument of the emission recorded at position at; the spy
// must already hold that many emissions.
Batch delivered(const QSignalSpy& spy, int at = 0)
{
    return spy.at(at).first().value<Batch>();
}

} // namespace

void TestUpdateInfoCollector::batch_data()
{
    QTest::addColumn<Batch>("fed");
    QTest::addColumn<Batch>("batch");

    // A token fed more than once keeps only its last status.
    QTest::addRow("one device, the last status wins")
        << Batch{{"a", 1}, {"a", 4}, {"a", 2}} << Batch{{"a", 2}};
    QTest::addRow("ascending tokens")
        << Batch{{"c", 1}, {"a", 2}, {"b", 3}} << Batch{{"a", 2}, {"b", 3}, {"c", 1}};
    // Tokens are ordered by UTF-16 code unit, so uppercase "B" precedes lowercase "a" and "b".
    QTest::addRow("UTF-16 order, case counts")
        << Batch{{"b", 1}, {QString::fromUtf8("\xc3\xa9"), 2}, {"B", 3}, {"a", 4}}
        << Batch{{"B", 3}, {"a", 4}, {"b", 1}, {QString::fromUtf8("\xc3\xa9"), 2}};
    // Duplicates collapse and the result is sorted in one pass: a 5, b 2, c 0.
    QTest::addRow("mixed") << Batch{{"b", 1}, {"a", 0}, {"b", 2}, {"a", 5}, {"c", 0}}
                           << Batch{{"a", 5}, {"b", 2}, {"c", 0}};
}

void TestUpdateInfoCollector::batch()
{
    UpdateInfoCollector collector;
    QSignalSpy spy(&collector, &UpdateInfoCollector::sigUpdateDeviceStatus);
    QFETCH(Batch, fed);
    for (const auto& [token, status] : fed)
        collector.addStatus(token, status);
    collector.slTimerTic();
    QCOMPARE(spy.count(), 1);
    QTEST(delivered(spy), "batch");

    // What was delivered is gone.
    collector.slTimerTic();
    QCOMPARE(spy.count(), 1);
}

void TestUpdateInfoCollector::warmUpThenSteady()
{
    UpdateInfoCollector collector;
    QSignalSpy spy(&collector, &UpdateInfoCollector::sigUpdateDeviceStatus);
    QVERIFY(!collector.isActive());
    LogCapture log;

    collector.startWarmUp();
    QVERIFY(collector.isActive());
    // startWarmUp activates the collector with a 2000 ms interval.
    QCOMPARE(collector.interval(), 2000ms);
    QCOMPARE(log.count(QtDebugMsg, "UpdateInfoCollector: started warm up with interval 2000 ms"), 1);

    // Empty ticks emit nothing and keep warming up.
    collector.slTimerTic();
    collector.slTimerTic();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(collector.interval(), 2000ms);
    QCOMPARE(log.count(QtDebugMsg, "UpdateInfoCollector: ticked warm up interval 2000 ms"), 2);

    collector.addStatus("a", 2);
    // The first tick that delivers something ends the warm-up and switches to 5000 ms, while the
    // timer keeps running.
    collector.slTimerTic();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(collector.interval(), 5000ms);
    QVERIFY(collector.isActive());
    QCOMPARE(log.count(QtDebugMsg, "UpdateInfoCollector: warm up ended, interval 5000 ms"), 1);

    collector.addStatus("b", 2);
    collector.slTimerTic();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(collector.interval(), 5000ms);
    // The tick that ended the warm-up still logged a warm-up tick, which makes three; the steady
    // tick logs neither message.
    QCOMPARE(log.count(QtDebugMsg, "ticked warm up"), 3);
    QCOMPARE(log.count(QtDebugMsg, "warm up ended"), 1);
}

void TestUpdateInfoCollector::restartReturnsToWarmUp()
{
    UpdateInfoCollector collector;
    QSignalSpy spy(&collector, &UpdateInfoCollector::sigUpdateDeviceStatus);
    collector.startWarmUp();
    collector.addStatus("a", 2);
    collector.slTimerTic();
    QCOMPARE(collector.interval(), 5000ms);

    // Calling startWarmUp again returns to 2000 ms even after the steady phase, and again only a
    // tick with content switches back to 5000 ms.
    collector.startWarmUp();
    QCOMPARE(collector.interval(), 2000ms);
    collector.slTimerTic();
    QCOMPARE(collector.interval(), 2000ms);
    collector.addStatus("a", 0);
    collector.slTimerTic();
    QCOMPARE(collector.interval(), 5000ms);
    QCOMPARE(spy.count(), 2);
}

void TestUpdateInfoCollector::stopDropsWhatIsPending()
{
    UpdateInfoCollector collector;
    QSignalSpy spy(&collector, &UpdateInfoCollector::sigUpdateDeviceStatus);
    collector.startWarmUp();
    collector.addStatus("lost", 2);
    LogCapture log;
    // stop deactivates the collector and discards "lost", which was fed before the stop.
    collector.stop();
    QVERIFY(!collector.isActive());
    QCOMPARE(log.count(QtDebugMsg, "UpdateInfoCollector: stopped"), 1);

    // Fed while stopped: kept, and delivered by the first tick after the next start.
    collector.addStatus("kept", 1);
    collector.startWarmUp();
    collector.slTimerTic();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(delivered(spy), (Batch{{"kept", 1}}));
}

void TestUpdateInfoCollector::timerDeliversToTheModel()
{
    DevicesListModel model;
    model.setListData(devicefixtures::response(devicefixtures::named({"a", "b", "c"})));
    QSignalSpy spy(model.collector(), &UpdateInfoCollector::sigUpdateDeviceStatus);

    // With the last argument true the model only queues the statuses in its collector, so c stays
    // at 0 until delivery; the unknown token "zz" is queued as well.
    model.updateCurrentStatus("c", 1, true);
    model.updateCurrentStatus("c", 2, true);
    model.updateCurrentStatus("b", 4, true);
    model.updateCurrentStatus("zz", 2, true);
    QCOMPARE(model.device("c").currentStatus, 0);

    QElapsedTimer clock;
    clock.start();
    // The warm-up interval makes the first delivery arrive after about 2000 ms; the 1900 ms floor
    // leaves room for timer slack, and the 4000 ms wait bounds the delay.
    model.collector()->startWarmUp();
    QVERIFY(spy.wait(4000));
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(delivered(spy), (Batch{{"b", 4}, {"c", 2}, {"zz", 2}}));
    QCOMPARE(model.device("b").currentStatus, 4);
    QCOMPARE(model.device("c").currentStatus, 2);
    // After the batch is applied, the source model's first two rows are b and c.
    QCOMPARE(model.index(0).data(DevicesListModel::MdmTokenRole).toString(), QStringLiteral("b"));
    QCOMPARE(model.index(1).data(DevicesListModel::MdmTokenRole).toString(), QStringLiteral("c"));
    QCOMPARE(model.collector()->interval(), 5000ms);
}

KESTRANE_TEST_MAIN(TestUpdateInfoCollector)
#include "tst_updateinfocollector.moc"
