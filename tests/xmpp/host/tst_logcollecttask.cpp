#include "tests/support/fakecollector.h"
#include "tests/support/testmain.h"
#include "xmpp/host/logcollecttask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using testsupport::FakeCollector;

namespace {

struct Outcome
{
    QString jid;
    QString logEventId;
    int result = 0;
    QString resultFile;
};

// Runs one task on the global pool and waits for its report on this thread.
Outcome collect(const QString& args, const QString& id = QStringLiteral("event-1"))
{
    auto* task = new LogCollectTask(QStringLiteral("tech@kestrane.test/res"), id,
                                    QStringLiteral("log_collector_task"), args);
    Outcome outcome;
    bool done = false;
    QObject::connect(
        task, &LogCollectTask::finished, qApp,
        [&](const QString& jid, const QString& logEventId, int result, const QString& resultFile) {
            outcome = {jid, logEventId, result, resultFile};
            done = true;
        },
        Qt::QueuedConnection);
    QThreadPool::globalInstance()->start(task);
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        outcome.result = 1000;
    return outcome;
}

} // namespace

class TestLogCollectTask : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void outcomes_data();
    void outcomes();
    void missingCollector();
    void realCollectorPacksTheLogs();
    void oneCollectorAtATime();

private:
    FakeCollector m_collector{QCoreApplication::applicationDirPath(), QStringLiteral("Quillet")};
    QStringList m_zips;
};

void TestLogCollectTask::init()
{
    m_collector.install(FakeCollector::Script{});
}

void TestLogCollectTask::cleanup()
{
    for (const QString& zip : qAsConst(m_zips))
        QFile::remove(zip);
    m_zips.clear();
}

void TestLogCollectTask::commandLine_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("line");

    const QString start = QStringLiteral("\"/opt/k/Quillet\" -p \"/tmp/z.zip\" ");
    QTest::newRow("none") << "" << QStringList{"-t", "all"} << start + "-t all";
    QTest::newRow("only blanks") << "  \t " << QStringList{"-t", "all"} << start + "-t all";
    QTest::newRow("two words") << "-t kestrane" << QStringList{"-t", "kestrane"} << start + "-t kestrane";
    QTest::newRow("quoted word with a blank")
        << "-x \"a b\"" << QStringList{"-x", "a b"} << start + "-x \"a b\"";
}

void TestLogCollectTask::commandLine()
{
    QFETCH(QString, args);
    QFETCH(QStringList, after);
    QFETCH(QString, line);

    const Outcome outcome = collect(args);
    m_zips << outcome.resultFile;
    QCOMPARE(outcome.result, 0);
    QCOMPARE(m_collector.calls().size(), 1);
    const QStringList arguments = m_collector.calls().first();
    QCOMPARE(arguments.mid(0, 2), (QStringList{"-p", outcome.resultFile}));
    QCOMPARE(arguments.mid(2), after);
    QCOMPARE(LogCollectTask::commandLine(QStringLiteral("/opt/k/Quillet"), QStringLiteral("/tmp/z.zip"), args), line);
}

void TestLogCollectTask::outcomes_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("zip");
    QTest::addColumn<bool>("crash");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("zipKept");

    QTest::newRow("zip written") << 0 << true << false << 0 << true;
    QTest::newRow("exit 7 after a zip") << 7 << true << false << 7 << false;
    QTest::newRow("exit 2 without a zip") << 2 << false << false << 2 << false;
    QTest::newRow("exit 0 without a zip") << 0 << false << false << 0 << false;
    QTest::newRow("crash after a zip") << 0 << true << true << int(LogCollectTask::Crashed) << false;
}

void TestLogCollectTask::outcomes()
{
    QFETCH(int, exitCode);
    QFETCH(bool, zip);
    QFETCH(bool, crash);
    QFETCH(int, result);
    QFETCH(bool, zipKept);

    m_collector.install(FakeCollector::Script{exitCode, zip, crash, 0});
    const Outcome outcome = collect(QString(), QStringLiteral("event-42"));
    m_zips << outcome.resultFile;

    QCOMPARE(outcome.result, result);
    QCOMPARE(outcome.jid, QStringLiteral("tech@kestrane.test/res"));
    QCOMPARE(outcome.logEventId, QStringLiteral("event-42"));
    const QRegularExpression name(QStringLiteral("^log_collector_task-[A-Za-z0-9]{6}\\.zip$"));
    QVERIFY2(name.match(QFileInfo(outcome.resultFile).fileName()).hasMatch(), qPrintable(outcome.resultFile));
    QCOMPARE(QFileInfo(outcome.resultFile).absolutePath(), QDir::tempPath());
    QCOMPARE(QFileInfo::exists(outcome.resultFile), zipKept);
    QCOMPARE(LogCollectTask::isOwnRegularFile(outcome.resultFile), zipKept);
}

void TestLogCollectTask::missingCollector()
{
    m_collector.remove();
    Outcome outcome = collect(QString());
    m_zips << outcome.resultFile;
    QCOMPARE(outcome.result, int(LogCollectTask::CollectorMissing));
    QVERIFY(!QFileInfo::exists(outcome.resultFile));

    m_collector.install(FakeCollector::Script{});
    m_collector.makeNotExecutable();
    outcome = collect(QString());
    m_zips << outcome.resultFile;
    QCOMPARE(outcome.result, int(LogCollectTask::NotStarted));
    QVERIFY(m_collector.calls().isEmpty());
}

void TestLogCollectTask::realCollectorPacksTheLogs()
{
    m_collector.install(QStringLiteral(KESTRANE_COLLECTOR));
    const QString logs = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrane";
    QVERIFY(QDir().mkpath(logs));
    for (const char* name : {"Kestrane-20261212T100000.log", "Ombrel-20261212T100001.log", "notes.txt"}) {
        QFile file(logs + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("line\n");
    }
    const Outcome outcome = collect(QString());
    m_zips << outcome.resultFile;
    QCOMPARE(outcome.result, 0);
    QVERIFY(LogCollectTask::isOwnRegularFile(outcome.resultFile));
    QCOMPARE(QFileInfo(outcome.resultFile).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
}

// The fake collector takes a while; a second task waits for the first.
void TestLogCollectTask::oneCollectorAtATime()
{
    m_collector.install(FakeCollector::Script{0, true, false, 300});
    QElapsedTimer elapsed;
    elapsed.start();
    QList<Outcome> outcomes;
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
        auto* task = new LogCollectTask(QStringLiteral("tech@kestrane.test/res"), id,
                                        QStringLiteral("log_collector_task"), QString());
        connect(
            task, &LogCollectTask::finished, this,
            [&](const QString& jid, const QString& logEventId, int result, const QString& resultFile) {
                outcomes.append({jid, logEventId, result, resultFile});
            },
            Qt::QueuedConnection);
        QThreadPool::globalInstance()->start(task);
    }
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 20000);
    for (const Outcome& outcome : qAsConst(outcomes))
        m_zips << outcome.resultFile;
    QVERIFY(elapsed.elapsed() >= 600);
    QVERIFY(outcomes.at(0).resultFile != outcomes.at(1).resultFile);
    QCOMPARE(outcomes.at(0).result, 0);
    QCOMPARE(outcomes.at(1).result, 0);
}

KESTRANE_TEST_MAIN(TestLogCollectTask)
#include "tst_logcollecttask.moc"
