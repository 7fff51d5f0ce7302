/*
 * Checks the audit record that SingleApplication::exitAuditEvent builds when the technician
 * leaves, by comparing its compact JSON serialization byte for byte with expected text. Each row
 * gives the login flag, the login time, whether a main window exists and the account name.
 * record() passes the same current time as the data's constant, so every duration is exact. The
 * rows show three things: the duration item appears only with a window, the object fields appear
 * only with a non-empty account name, and the old status follows the login flag.
 */
#include "assistant/singleapplication.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>

// The audit record written when the technician leaves the controller.
class TestExitAudit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QJsonObject keeps its keys sorted, so the compact output and every expected string list the
    // keys in alphabetical order.
    void record_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<qint64>("loginTimeMs");
        QTest::addColumn<bool>("withWindow");
        QTest::addColumn<QString>("accountName");
        QTest::addColumn<QByteArray>("expected");

        // Must equal the current time that record() passes in; every login time below is written
        // relative to it.
        constexpr qint64 now = 1'700'000'000'000;
        // 3 601 200 ms is 3601.2 s. The expected value 01:00:02 is 3602 s, so partial seconds
        // round up, while raw keeps the exact milliseconds.
        QTest::addRow("an hour and 1.2 s, rounded up")
            << true << now - 3'601'200 << true << "ann@example.test"
            << QByteArray(
                   R"({"actionType":10000,"extraInfo":{"userSessionDuration":{"label":"User session duration",)"
                   R"("order":0,"raw":3601200,"value":"01:00:02"}},"newValue":{"userAuthStatus":"User Exit"},)"
                   R"("objectId":0,"objectName":"ann@example.test","objectType":0,)"
                   R"("oldValue":{"userAuthStatus":"User Logged In"}})");
        QTest::addRow("whole seconds stay")
            << true << now - 59'000 << true << ""
            << QByteArray(
                   R"({"actionType":10000,"extraInfo":{"userSessionDuration":{"label":"User session duration",)"
                   R"("order":0,"raw":59000,"value":"00:00:59"}},"newValue":{"userAuthStatus":"User Exit"},)"
                   R"("oldValue":{"userAuthStatus":"User Logged In"}})");
        // With loggedIn false and a login time of 0, raw is 0 rather than the milliseconds since
        // the epoch.
        QTest::addRow("nobody logged in: no duration since 1970")
            << false << qint64(0) << true << ""
            << QByteArray(
                   R"({"actionType":10000,"extraInfo":{"userSessionDuration":{"label":"User session duration",)"
                   R"("order":0,"raw":0,"value":"00:00:00"}},"newValue":{"userAuthStatus":"User Exit"},)"
                   R"("oldValue":{"userAuthStatus":"User Logged Out"}})");
        // Without a window the record has no extraInfo at all, and the non-empty account name adds
        // no object fields either.
        QTest::addRow("no main window")
            << true << now - 1000 << false << "ann@example.test"
            << QByteArray(R"({"actionType":10000,"newValue":{"userAuthStatus":"User Exit"},)"
                          R"("oldValue":{"userAuthStatus":"User Logged In"}})");
        // A login time 5000 ms after now gives raw 0, not a negative duration.
        QTest::addRow("login time after now")
            << true << now + 5000 << true << ""
            << QByteArray(
                   R"({"actionType":10000,"extraInfo":{"userSessionDuration":{"label":"User session duration",)"
                   R"("order":0,"raw":0,"value":"00:00:00"}},"newValue":{"userAuthStatus":"User Exit"},)"
                   R"("oldValue":{"userAuthStatus":"User Logged In"}})");
    }

    void record()
    {
        QFETCH(bool, loggedIn);
        QFETCH(qint64, loginTimeMs);
        QFETCH(bool, withWindow);
        QFETCH(QString, accountName);
        QFETCH(QByteArray, expected);
        // The third argument is the current time in milliseconds, the same instant as now in the
        // data.
        const QJsonObject event = SingleApplication::exitAuditEvent(loggedIn, loginTimeMs, 1'700'000'000'000,
                                                                    withWindow, accountName);
        QCOMPARE(QJsonDocument(event).toJson(QJsonDocument::Compact), expected);
    }
};

KESTRANE_TEST_MAIN(TestExitAudit)
#include "tst_exitaudit.moc"
