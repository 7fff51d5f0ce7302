#include "loxi-viewer/reconnectpolicy.h"
#include "tests/support/testmain.h"

using namespace reconnectpolicy;

Q_DECLARE_METATYPE(reconnectpolicy::Check)
Q_DECLARE_METATYPE(reconnectpolicy::RetryAction)

class TestReconnectPolicy final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void disconnected_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("connected"); // the device had accepted the latest attempt
        QTest::addColumn<int>("lastError");
        QTest::addColumn<bool>("reportEnded");
        QTest::addColumn<Check>("check");

        QTest::addRow("orderly end waits for the device's return")
            << 0 << 0 << true << 0 << true << Check::ReturnWait;
        QTest::addRow("orderly end after retries") << 0 << 15 << false << 0 << true << Check::ReturnWait;
        QTest::addRow("connected session, device offline") << 1 << 0 << true << 0 << false << Check::Retry;
        QTest::addRow("device offline while retrying") << 1 << 1 << false << 1 << false << Check::Retry;
        QTest::addRow("device offline at the 14th attempt") << 1 << 14 << false << 1 << false << Check::Retry;
        QTest::addRow("device offline at the 15th attempt") << 1 << 15 << false << 1 << true << Check::None;
        QTest::addRow("beyond 15 attempts") << 1 << 16 << false << 1 << true << Check::None;
        // Accepted, then gone before the connection lasted: the count goes on.
        QTest::addRow("briefly connected, device offline") << 1 << 3 << true << 0 << false << Check::Retry;
        QTest::addRow("briefly connected at the 15th attempt, device offline")
            << 1 << 15 << true << 0 << true << Check::None;
        QTest::addRow("briefly connected at the 15th attempt, signalling error")
            << 7 << 15 << true << 7 << true << Check::None;
        for (int error : {2, 6, 7, 8, 9, 10}) {
            QTest::addRow("reason %d is retried", error)
                << error << 3 << false << error << false << Check::Retry;
            QTest::addRow("reason %d at the 15th attempt", error)
                << error << 15 << false << error << true << Check::None;
            QTest::addRow("reason %d of a connected session", error)
                << error << 0 << true << error << false << Check::Retry;
        }
        for (int error : {3, 4, 5, 11, 12, 13, 14, 15, 100, 16, 99, -1}) {
            QTest::addRow("reason %d is never retried", error)
                << error << 1 << false << error << true << Check::None;
            QTest::addRow("reason %d of a connected session", error)
                << error << 0 << true << error << true << Check::None;
        }
    }

    void disconnected()
    {
        QFETCH(int, error);
        QFETCH(int, attempts);
        QFETCH(bool, connected);
        QFETCH(int, lastError);
        QFETCH(bool, reportEnded);
        QFETCH(Check, check);
        const Outcome outcome = onDisconnected(error, attempts, connected);
        QCOMPARE(outcome.lastError, lastError);
        QCOMPARE(outcome.reportEnded, reportEnded);
        QCOMPARE(outcome.check, check);
    }

    void checks_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<RetryAction>("retry");
        QTest::addColumn<bool>("returnWaitEnds");
        QTest::addRow("still disconnected") << false << false << RetryAction::Reconnect << true;
        QTest::addRow("connected again") << false << true << RetryAction::Nothing << false;
        QTest::addRow("closing, disconnected") << true << false << RetryAction::ReportEnded << true;
        QTest::addRow("closing, connected") << true << true << RetryAction::ReportEnded << false;
    }

    void checks()
    {
        QFETCH(bool, closing);
        QFETCH(bool, connected);
        QFETCH(RetryAction, retry);
        QFETCH(bool, returnWaitEnds);
        QCOMPARE(onRetryCheck(closing, connected), retry);
        QCOMPARE(reconnectpolicy::returnWaitEnds(connected), returnWaitEnds);
    }
};

KESTRANE_TEST_MAIN(TestReconnectPolicy)

#include "tst_reconnectpolicy.moc"
