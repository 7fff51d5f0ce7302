#include "client/wakesignal.h"
#include "tests/support/testmain.h"

#include <QTest>

#include <atomic>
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
    void raiseDuringTakeIsNeverStranded()
    {
        WakeSignal wake;
        QVERIFY(wake.open());
        constexpr int rounds = 50000;
        std::atomic<int> started{0};
        std::atomic<int> raisedRounds{0};
        std::thread raiser([&] {
            for (int round = 1; round <= rounds; ++round) {
                while (started.load(std::memory_order_acquire) < round)
                    std::this_thread::yield();
                spin(round % 97);
                wake.raise();
                raisedRounds.store(round, std::memory_order_release);
            }
        });
        int stranded = 0;
        for (int round = 1; round <= rounds; ++round) {
            wake.raise(); // an earlier wake-up, the one being taken
            started.store(round, std::memory_order_release);
            spin((round / 97) % 61);
            wake.take();
            while (raisedRounds.load(std::memory_order_acquire) < round)
                std::this_thread::yield();
            if (wake.raised() && !readable(wake.fd()))
                ++stranded;
            wake.take();
        }
        raiser.join();
        QCOMPARE(stranded, 0);
    }
};

KESTRANE_TEST_MAIN(TestWakeSignal)

#include "tst_wakesignal.moc"
