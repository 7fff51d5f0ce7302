#include "client/wakesignal.h"
#include "tests/support/testmain.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>

using vantrix::WakeSignal;

namespace {

bool readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

// Busy for a few hundred nanoseconds at most: shifts one thread against the other.
void spin(int steps)
{
    for (volatile int i = 0; i < steps; ++i) {
    }
}

// Until `value` reaches `wanted`: spins a little first, since on free cores
// the other thread answers within microseconds, then gives way to it.
void waitFor(const std::atomic<int>& value, int wanted)
{
    for (int i = 0; value.load(std::memory_order_acquire) < wanted; ++i) {
        if (i >= 1000)
            std::this_thread::yield();
    }
}

struct Batch
{
    int rounds = 0;
    int stranded = 0;
};

// Rounds of one wake-up raised by another thread while this one takes an
// earlier one, until `rounds` or `deadline`; counts the rounds that leave the
// flag set with nothing to read.
Batch raiseDuringTake(WakeSignal& wake, int rounds, std::chrono::steady_clock::time_point deadline)
{
    std::atomic<int> started{0};
    std::atomic<int> raisedRounds{0};
    std::atomic<bool> finished{false};
    std::thread raiser([&] {
        for (int round = 1;; ++round) {
            waitFor(started, round);
            if (finished.load(std::memory_order_acquire))
                return;
            spin(round % 97);
            wake.raise();
            raisedRounds.store(round, std::memory_order_release);
        }
    });
    Batch batch;
    while (batch.rounds < rounds && std::chrono::steady_clock::now() < deadline) {
        const int round = batch.rounds + 1;
        wake.raise(); // an earlier wake-up, the one being taken
        started.store(round, std::memory_order_release);
        spin((round / 97) % 61);
        wake.take();
        waitFor(raisedRounds, round);
        if (wake.raised() && !readable(wake.fd()))
            ++batch.stranded;
        wake.take();
        batch.rounds = round;
    }
    finished.store(true, std::memory_order_release);
    started.store(batch.rounds + 1, std::memory_order_release);
    raiser.join();
    return batch;
}

} // namespace

class TestWakeSignal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void raiseAndTake()
    {
        WakeSignal wake;
        QVERIFY(wake.open());
        QVERIFY(!wake.raised());
        QVERIFY(!readable(wake.fd()));
        wake.raise();
        wake.raise();
        QVERIFY(wake.raised());
        QVERIFY(readable(wake.fd()));
        wake.take();
        QVERIFY(!wake.raised());
        QVERIFY(!readable(wake.fd()));
    }

    // A wake-up raised while the polling thread takes the last one is never
    // left as a set flag without a readable descriptor: the loop would see the
    // flag, stop reading, and poll on forever without being woken.
    // The race shows only while the two threads run on cores of their own, so
    // each batch starts a new raising thread, to be placed anew. Busy cores
    // make the hand-overs slow: the rounds end at a count or a time, whichever
    // comes first. On free cores all rounds take well under a second, and a
    // take() that clears the flag before it reads the descriptor strands a
    // few of them in every batch or two.
    void raiseDuringTakeIsNeverStranded()
    {
        WakeSignal wake;
        QVERIFY(wake.open());
        constexpr int maxRounds = 100000;
        constexpr int batchRounds = 5000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int rounds = 0;
        int stranded = 0;
        while (rounds < maxRounds && std::chrono::steady_clock::now() < deadline) {
            const Batch batch = raiseDuringTake(wake, batchRounds, deadline);
            rounds += batch.rounds;
            stranded += batch.stranded;
        }
        QCOMPARE(stranded, 0);
    }
};

KESTRANE_TEST_MAIN(TestWakeSignal)

#include "tst_wakesignal.moc"
