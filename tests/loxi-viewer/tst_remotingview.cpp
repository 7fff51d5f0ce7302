/*
 * Unit tests of RemotingView's handoff from a library thread to the GUI thread. Fake frames,
 * pointer shapes and a blocking transformer are passed to its On* callbacks from std::thread
 * workers, and QSignalSpy checks what comes out as queued signals. TestFrame counts live instances
 * through a shared atomic, so a test can see when the view has released a frame. TestShape wipes
 * its pixels on deletion, so a view that kept the pointer instead of copying would show zeros. The
 * tests cover coalescing (one pending signal per kind, carrying the newest value), ownership of
 * frames and shapes, and setTransformer waiting for a running transform.
 */
#include "loxi-viewer/remotingview.h"
#include "tests/support/testmain.h"

#include <QCursor>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace remoting::embedded;
using namespace std::chrono_literals;

namespace {

// A frame of one colour that counts how many of its kind are alive.
class TestFrame final : public DesktopFrame
{
public:
    // The size_t casts keep width times height from overflowing int before the vector is sized;
    // every pixel gets the one colour.
    TestFrame(int width, int height, quint32 colour, std::atomic<int>* alive)
        : m_width(width), m_height(height), m_pixels(std::size_t(width) * std::size_t(height), colour),
          m_alive(alive)
    {
        // Counted here and uncounted in the destructor, so *m_alive is the number of frames still
        // held somewhere; the atomic must outlive every frame.
        ++*m_alive;
    }
    ~TestFrame() override { --*m_alive; }
    std::int32_t width() const override { return m_width; }
    std::int32_t height() const override { return m_height; }
    // One quint32 per pixel and rows packed without padding: width 4 gives a stride of 16 bytes.
    std::int32_t stride() const override { return m_width * 4; }
    const std::uint8_t* data() const override
    {
        return reinterpret_cast<const std::uint8_t*>(m_pixels.data());
    }

private:
    int m_width;
    int m_height;
    std::vector<quint32> m_pixels;
    std::atomic<int>* m_alive;
};

// A pointer shape whose pixels are overwritten when it is deleted, as a
// library reusing its buffer would.
class TestShape final : public CursorShape
{
public:
    // A 16x8 shape filled with opaque green; floodKeepsTheNewest passes the sent value as hotX to
    // tell which shape reached the signal.
    explicit TestShape(bool* deleted, int hotX = 3)
        : m_pixels(16 * 8, 0xff00ff00u), m_hotX(hotX), m_deleted(deleted)
    {
        // The top-left pixel is half-transparent red, so a copy can be told apart from both the
        // fill and a wiped buffer.
        m_pixels[0] = 0x80ff0000u;
    }
    ~TestShape() override
    {
        // Zeroed before the flag is set; any copy taken after deletion would read 0 at (0,0)
        // instead of 0x80ff0000.
        std::fill(m_pixels.begin(), m_pixels.end(), 0u);
        *m_deleted = true;
    }
    std::int32_t width() const override { return 16; }
    std::int32_t height() const override { return 8; }
    std::int32_t hotspot_x() const override { return m_hotX; }
    std::int32_t hotspot_y() const override { return 5; }
    const std::uint8_t* data() const override
    {
        return reinterpret_cast<const std::uint8_t*>(m_pixels.data());
    }

private:
    std::vector<quint32> m_pixels;
    int m_hotX;
    bool* m_deleted;
};

// Blocks inside transform until released, and records what it saw.
class GateTransformer final : public ImageTransformer
{
public:
    explicit GateTransformer(std::atomic<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~GateTransformer() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    // Runs on the library thread: records the frame and signals entry, then blocks until open() is
    // called. The mutex is released while waiting, so waitEntered and open can proceed.
    void transform(const DesktopFramePtr& frame) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_seen.push_back(frame.get());
        m_entered = true;
        m_changed.notify_all();
        // The predicate guards against spurious wakeups; once m_open is set, every later transform
        // returns at once.
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Blocks the caller until at least one transform has started.
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns a copy taken under the lock, so the caller never reads the vector while transform
    // appends to it.
    std::vector<DesktopFrame*> seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
    std::vector<DesktopFrame*> m_seen;
    // May be null; the destructor then counts nothing.
    std::atomic<int>* m_destroyed;
};

// One callback of the library with a value that tells it from others, and
// how the signal it gives shows that value.
using Callback = std::function<void(RemotingView&, int value)>;
using Reading = std::function<int(const QList<QVariant>& arguments)>;
using SpyOn = std::function<std::unique_ptr<QSignalSpy>(RemotingView&)>;

} // namespace

// Lets the std::function types be stored in QTest data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(Callback)
Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(SpyOn)

class TestRemotingView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Registered by name so queued signals carrying these types can cross from the worker
        // threads to the GUI thread.
        qRegisterMetaType<DesktopFramePtr>("DesktopFramePtr");
        qRegisterMetaType<RErrorCode>("RErrorCode");
        qRegisterMetaType<RRouteType>("RRouteType");
        qRegisterMetaType<ClipboardEventParamsPtr>("ClipboardEventParamsPtr");
    }

    // Frames with or without a transformer reach sigFrame; while the GUI
    // thread has not taken the count, further frames only add to it, so the
    // queue holds one frame however many arrive.
    void framesAreCountedWithoutTransformer()
    {
        std::atomic<int> alive{0};
        RemotingView view;
        QSignalSpy frames(&view, &RemotingView::sigFrame);
        // All five frames arrive before the GUI thread runs its event loop.
        std::thread library([&] {
            for (int i = 0; i < 5; ++i)
                view.OnFrame(new TestFrame(4, 2, 0xff123456u, &alive));
        });
        library.join();
        // Only one sigFrame is queued for the five frames; the rest only raise the count.
        QTRY_COMPARE(frames.size(), 1);
        // Taking the count returns all five and resets it; the later check of 1 depends on this.
        QCOMPARE(view.takeFrameCount(), 5);
        // The other four frames were already deleted, so the view does not keep superseded frames.
        QCOMPARE(alive.load(), 1); // the one the queued signal held
        // Clearing the spy drops the recorded argument, which was the last reference to the frame.
        frames.clear();
        QCOMPARE(alive.load(), 0);
        // After the count was taken, a new frame queues a fresh signal again.
        std::thread(&RemotingView::OnFrame, &view, new TestFrame(4, 2, 0, &alive)).join();
        QTRY_COMPARE(frames.size(), 1);
        QCOMPARE(view.takeFrameCount(), 1);
    }

    // setTransformer waits for a frame being transformed, then destroys the old transformer.
    void replacingWaitsForTheFrame()
    {
        std::atomic<int> alive{0};
        std::atomic<int> destroyed{0};
        RemotingView view;
        auto gate = std::make_unique<GateTransformer>(&destroyed);
        // Keeps a raw pointer before ownership moves into the view, to drive the gate later.
        GateTransformer* first = gate.get();
        view.setTransformer(std::move(gate));
        std::thread library([&] { view.OnFrame(new TestFrame(2, 2, 0, &alive)); });
        // Ensures the frame is inside transform before the replacement starts.
        first->waitEntered();
        std::atomic<bool> replaced{false};
        std::thread gui([&] {
            view.setTransformer(std::make_unique<GateTransformer>(&destroyed));
            replaced = true;
        });
        // If setTransformer had not waited for the running transform, it would have finished and
        // destroyed the first gate within 50 ms.
        std::this_thread::sleep_for(50ms); // a replacement that does not wait would be done by now
        QVERIFY(!replaced);
        QCOMPARE(destroyed.load(), 0);
        // Releasing the gate lets the frame finish; only then does the replacement complete and
        // destroy the first transformer.
        first->open();
        gui.join();
        library.join();
        QVERIFY(replaced);
        QCOMPARE(destroyed.load(), 1);
        // Passing nullptr destroys the second transformer, so two in all.
        view.setTransformer(nullptr);
        QCOMPARE(destroyed.load(), 2);
        view.takeFrameCount();
    }

    void disconnectedWakesWaiters_data()
    {
        QTest::addColumn<bool>("connectedFirst");
        QTest::addRow("after OnConnected") << true;
        QTest::addRow("without OnConnected") << false;
    }

    void disconnectedWakesWaiters()
    {
        QFETCH(bool, connectedFirst);
        RemotingView view;
        QSignalSpy disconnected(&view, &RemotingView::sigDisconnected);
        QSignalSpy connected(&view, &RemotingView::sigConnected);
        if (connectedFirst) {
            std::thread(&RemotingView::OnConnected, &view).join();
            QVERIFY(view.isConnected());
        }
        std::thread library([&] {
            // The delay makes it likely that waitForDisconnected is already blocking when
            // OnDisconnected runs.
            std::this_thread::sleep_for(20ms);
            view.OnDisconnected(remoting::embedded::END_SESSION);
        });
        // Must return in both rows, whether or not OnConnected came first.
        view.waitForDisconnected();
        library.join();
        QVERIFY(!view.isConnected());
        QTRY_COMPARE(disconnected.size(), 1);
        QCOMPARE(disconnected.at(0).at(0).value<RErrorCode>(), remoting::embedded::END_SESSION);
        // sigConnected appears only in the row that called OnConnected.
        QCOMPARE(connected.size(), connectedFirst ? 1 : 0);
    }

    // The pointer's pixels are copied before the shape is deleted, and no
    // pixmap is made off the GUI thread.
    void cursorShapeIsCopied()
    {
        RemotingView view;
        QSignalSpy shapes(&view, &RemotingView::sigCursorShape);
        bool deleted = false;
        // The join means the view has already deleted the shape before any check; the queued image
        // must therefore be its own copy.
        std::thread(&RemotingView::OnCursorShape, &view, new TestShape(&deleted)).join();
        QVERIFY(deleted);
        QTRY_COMPARE(shapes.size(), 1);
        const QImage image = shapes.at(0).at(0).value<QImage>();
        QCOMPARE(image.size(), QSize(16, 8));
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        // Still half-transparent red, so the copy was made before the destructor zeroed the
        // pixels.
        QCOMPARE(image.pixel(0, 0), 0x80ff0000u);
        QCOMPARE(image.pixel(15, 7), 0xff00ff00u);
        // The hotspot travels as the second argument: the defaults (3, 5).
        QCOMPARE(shapes.at(0).at(1).toPoint(), QPoint(3, 5));
    }

    void floodKeepsTheNewest_data()
    {
        QTest::addColumn<Callback>("call");
        QTest::addColumn<SpyOn>("spyOn");
        QTest::addColumn<Reading>("read");
        QTest::addColumn<int>("newest"); // of the values 1 to 2000 sent

        QTest::addRow("pointer shape") << Callback([](RemotingView& view, int value) {
            bool deleted = false;
            // The sent value becomes the hotspot x, read back from the signal's point.
            view.OnCursorShape(new TestShape(&deleted, value));
        }) << SpyOn([](RemotingView& view) {
            return std::make_unique<QSignalSpy>(&view, &RemotingView::sigCursorShape);
        }) << Reading([](const QList<QVariant>& arguments) { return arguments.at(1).toPoint().x(); })
                                       << 2000;
        QTest::addRow("clipboard text") << Callback([](RemotingView& view, int value) {
            ClipboardEventParams params;
            // A 1000-character prefix makes each payload large; the reading strips it with
            // substr(1000) and parses the number.
            params.text = std::string(1000, 'x') + std::to_string(value);
            view.OnClipboardEvent(params);
        }) << SpyOn([](RemotingView& view) {
            return std::make_unique<QSignalSpy>(&view, &RemotingView::sigClipboardEvent);
        }) << Reading([](const QList<QVariant>& arguments) {
            return std::stoi(arguments.at(0).value<ClipboardEventParamsPtr>()->text.substr(1000));
        }) << 2000;
        QTest::addRow("desktop size") << Callback([](RemotingView& view, int value) {
            // The sent value travels as the desktop width.
            view.OnDesktopSize(std::uint32_t(value), 600, 96, 96);
        }) << SpyOn([](RemotingView& view) {
            return std::make_unique<QSignalSpy>(&view, &RemotingView::sigDesktopSize);
        }) << Reading([](const QList<QVariant>& arguments) { return arguments.at(0).toInt(); })
                                      << 2000;
        QTest::addRow("route") << Callback([](RemotingView& view, int value) {
            // Routes wrap modulo 3, so the newest of 1 to 2000 reads as 2000 % 3, which is 2.
            view.OnRouteChanged(RRouteType(value % 3));
        }) << SpyOn([](RemotingView& view) {
            return std::make_unique<QSignalSpy>(&view, &RemotingView::sigRouteChanged);
        }) << Reading([](const QList<QVariant>& arguments) {
            return int(arguments.at(0).value<RRouteType>());
        }) << 2000 % 3;
        QTest::addRow("screen choice")
            << Callback([](RemotingView& view, int value) { view.OnSelectScreen(true, value); })
            << SpyOn([](RemotingView& view) {
                   return std::make_unique<QSignalSpy>(&view, &RemotingView::sigSelectScreen);
               })
            << Reading([](const QList<QVariant>& arguments) { return arguments.at(1).toInt(); }) << 2000;
    }

    // A remote side that sends faster than the GUI thread takes what it sent
    // fills no queue: the newest replaces one not yet handled, and the next
    // after that comes through again.
    void floodKeepsTheNewest()
    {
        QFETCH(Callback, call);
        QFETCH(SpyOn, spyOn);
        QFETCH(Reading, read);
        QFETCH(int, newest);
        constexpr int count = 2000;
        RemotingView view;
        const std::unique_ptr<QSignalSpy> spy = spyOn(view);
        std::thread library([&] {
            for (int i = 1; i <= count; ++i)
                call(view, i);
        });
        library.join();
        // After the first signal arrives, processEvents delivers anything else queued; exactly one
        // signal must remain.
        QTRY_VERIFY(!spy->isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(spy->size(), 1);
        // The one delivered signal carries the last value sent, 2000, not the first.
        QCOMPARE(read(spy->at(0)), newest);
        // Once the pending signal was handled, a further call gets through as a new signal, here
        // carrying 1.
        std::thread(call, std::ref(view), 1).join();
        QTRY_COMPARE(spy->size(), 2);
        QCOMPARE(read(spy->at(1)), 1);
    }

    void clipboardIsCopied()
    {
        RemotingView view;
        QSignalSpy events(&view, &RemotingView::sigClipboardEvent);
        std::thread library([&] {
            ClipboardEventParams params;
            // UTF-8 bytes for a word with umlaut and sharp s plus a four-byte emoji; they must
            // arrive unchanged and decode to the same QString.
            params.text = "Gr\xc3\xbc\xc3\x9f"
                          "e \xf0\x9f\x98\x80";
            view.OnClipboardEvent(params);
        });
        library.join();
        QTRY_COMPARE(events.size(), 1);
        const auto received = events.at(0).at(0).value<ClipboardEventParamsPtr>();
        // Format stays at its default of 0, since the sender never set it.
        QCOMPARE(received->format, 0u);
        QCOMPARE(QString::fromStdString(received->text), QStringLiteral("Grüße 😀"));
    }
};

KESTRANE_TEST_MAIN(TestRemotingView)

#include "tst_remotingview.moc"
