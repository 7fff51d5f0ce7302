/*
 * Eight threads each log 1000 events through the audit and Sentrel singleton loggers at once,
 * while one of them resets audit field values now and then. Direct-connected handlers record each
 * event's createdAt and priority into per-thread tables, serialized by a mutex. An IpcLogSender on
 * the test thread takes the same signals over the queued path. After all threads join, the test
 * checks per-thread order, global uniqueness, the priority range, the audit logger's last
 * timestamp and the sink's forwarded count.
 */
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/ipclogsender.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/testmain.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QThread>

#include <memory>
#include <set>
#include <vector>

using telemetry::audit::AuditLogger;
using telemetry::internal::LogProvider;
using telemetry::sentrel::SentrelLogger;

namespace {

constexpr int THREADS = 8;
constexpr int EVENTS_PER_THREAD = 1000;

// What the loggers emitted, per logging thread, in emission order.
struct Collected
{
    QMutex mutex;
    // Indexed by the event's "thread" field, 0 to THREADS-1, so each thread's values stay in its
    // own emission order.
    std::vector<std::vector<qint64>> createdAt = std::vector<std::vector<qint64>>(THREADS);
    std::vector<std::vector<qint64>> priorities = std::vector<std::vector<qint64>>(THREADS);
};

} // namespace

// Runs in its own process: the Sentrel priorities of this process start at 1.
class TestTelemetryThreads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manyThreadsLogAtOnce();
};

void TestTelemetryThreads::manyThreadsLogAtOnce()
{
    // The forwarder writes one debug line per event; 16000 of them say nothing here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    Collected collected;
    // Direct connections: each event is recorded on the thread that logged it.
    const auto record = [&collected](std::vector<std::vector<qint64>> Collected::*table,
                                     const QJsonObject& event, const QString& key) {
        // The index comes from the event's payload, not from QThread::currentThread(), so the
        // handler never has to map thread objects to table rows.
        const int thread = event.value(QStringLiteral("thread")).toInt();
        // The handlers run on up to eight logging threads at the same moment, and the lock
        // serializes every write to the shared tables.
        QMutexLocker lock(&collected.mutex);
        (collected.*table)[thread].push_back(event.value(key).toVariant().toLongLong());
    };
    QObject::connect(
        &AuditLogger::instance(), &LogProvider::sendEvent, &AuditLogger::instance(),
        [&](LogProvider::_id, const QJsonObject& event) {
            record(&Collected::createdAt, event, QStringLiteral("createdAt"));
        },
        Qt::DirectConnection);
    QObject::connect(
        &SentrelLogger::instance(), &LogProvider::sendEvent, &SentrelLogger::instance(),
        [&](LogProvider::_id, const QJsonObject& envelope) {
            // The Sentrel envelope nests the logged fields under "keyValue", which carries both
            // the original "thread" and the assigned "priority".
            record(&Collected::priorities, envelope.value(QStringLiteral("keyValue")).toObject(),
                   QStringLiteral("priority"));
        },
        Qt::DirectConnection);
    // And the queued path to a sink on this thread.
    telemetry::IpcLogSender sink;
    sink.registerProvider(&AuditLogger::instance(), QStringLiteral("LOG_AUDIT"));
    sink.registerProvider(&SentrelLogger::instance(), QStringLiteral("LOG_SENTREL"));
    // Expects one emission per event from each registered provider.
    QSignalSpy forwarded(&sink, &telemetry::IpcLogSender::commandDataReady);

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < EVENTS_PER_THREAD; ++i) {
                const QJsonObject event{{QStringLiteral("thread"), t}, {QStringLiteral("i"), i}};
                AuditLogger::instance().log(event);
                SentrelLogger::instance().logInfo(event);
                // Fires at i = 0, 100, …, 900, ten times per thread, so field updates race with
                // other threads' log calls.
                if (i % 100 == 0)
                    AuditLogger::instance().setFieldValues({{QStringLiteral("componentType"), 2}});
            }
        }));
    }
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait());

    std::set<qint64> allCreatedAt;
    std::set<qint64> allPriorities;
    for (int t = 0; t < THREADS; ++t) {
        QCOMPARE(int(collected.createdAt[t].size()), EVENTS_PER_THREAD);
        QCOMPARE(int(collected.priorities[t].size()), EVENTS_PER_THREAD);
        // Strictly increasing from index 1: event i got a later createdAt and a higher priority
        // than event i-1 on the same thread.
        for (int i = 1; i < EVENTS_PER_THREAD; ++i) {
            QVERIFY(collected.createdAt[t][i] > collected.createdAt[t][i - 1]);
            QVERIFY(collected.priorities[t][i] > collected.priorities[t][i - 1]);
        }
        allCreatedAt.insert(collected.createdAt[t].begin(), collected.createdAt[t].end());
        allPriorities.insert(collected.priorities[t].begin(), collected.priorities[t].end());
    }
    // The sets drop duplicates, so a size of 8000 proves no two events anywhere shared a value.
    QCOMPARE(int(allCreatedAt.size()), THREADS * EVENTS_PER_THREAD);
    QCOMPARE(int(allPriorities.size()), THREADS * EVENTS_PER_THREAD);
    // 8000 distinct priorities from 1 to 8000 leave no gaps: the counter handed out exactly
    // 1..8000.
    QCOMPARE(*allPriorities.begin(), qint64(1));
    QCOMPARE(*allPriorities.rbegin(), qint64(THREADS * EVENTS_PER_THREAD));
    QCOMPARE(AuditLogger::instance().lastCreatedAt(), *allCreatedAt.rbegin());

    // QTRY_COMPARE spins the event loop so the queued deliveries reach the sink; 2 × 8 × 1000 =
    // 16000.
    QTRY_COMPARE(forwarded.count(), 2 * THREADS * EVENTS_PER_THREAD);
}

KESTRANE_TEST_MAIN(TestTelemetryThreads)
#include "tst_telemetrythreads.moc"
