/*
 * Tests drive an RspViewWidget against one simulated device process that records what it receives
 * as JSON events and obeys text control commands ("drop", "offline", "freeze", "screens",
 * "cursor", "clipboard", "route"). Most tests build a connected view with connectedView, act on
 * the widget or the simulator, then poll the simulator's event log or spy on the widget's signals,
 * each wait bounded by WAIT_MS. Where the order of device-side events matters, a Ctrl+Alt+Del is
 * sent last and awaited as a barrier. Some tests skip the network and post frames to the widget,
 * or to a FrameMailbox, from a separate thread. cleanup puts the device back online, thawed and on
 * one 800x600 screen after every test, so each starts from the state initTestCase configured.
 */
#include "loxi-viewer/rspviewwidget.h"
#include "loxi-viewer/scaledcanvas.h"
#include "remoting/limits.h"
#include "scene.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/vantrixsim.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>

#include <limits>
#include <thread>

using namespace std::chrono_literals;
using Fit = RspViewer::RspViewerFitType;
using remoting::embedded::kMaxScreens;

namespace {

// The link built by linkTo names DEVICE, while the simulator is configured with JID and TOKEN;
// connectsWithTheLinksParameters shows the view reaching the device as JID.
const QString DEVICE = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString JID = DEVICE + QStringLiteral(".acme@morva.test");
const QString TOKEN = QStringLiteral("tok-a");
// An upper bound only: every wait that uses it returns as soon as its condition holds, so passing
// tests do not spend it.
constexpr int WAIT_MS = 10000;

SessionLink linkTo(const QString& loxiToken, const QString& osType = QStringLiteral("3"))
{
    // QByteArray concatenation, so osType and loxiToken must be Latin-1; loxi_token is the value
    // the simulator checks against its configured token.
    const QByteArray params = "token=viewer1&version=1.0&os_type=" + osType.toLatin1() +
                              "&turnParams=stun%3As.morva.test%3A3478&loxi_token=" + loxiToken.toLatin1();
    return SessionLink(QStringLiteral("qel://") + DEVICE + QStringLiteral(".ann@acme.morva.test/?params=") +
                       QString::fromLatin1(params.toBase64()));
}

// Each of red, green and blue may differ by up to 8 from the colour, which tolerates the blending
// that scaling brings; alpha is never compared.
bool near(QRgb pixel, const QColor& colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 8 && qAbs(qGreen(pixel) - colour.green()) <= 8 &&
           qAbs(qBlue(pixel) - colour.blue()) <= 8;
}

// The centres of the four colour blocks of the scene, in a picture of this size.
QList<QPoint> blockCentres(const QSize& size)
{
    // Integer division: for an 800x600 picture the centres are (100,75), (700,75), (100,525) and
    // (700,525), in the order the tests use as the quadrant index.
    const int w = size.width();
    const int h = size.height();
    return {{w / 8, h / 8}, {w * 7 / 8, h / 8}, {w / 8, h * 7 / 8}, {w * 7 / 8, h * 7 / 8}};
}

// A frame of one colour, as the library hands them over.
class PlainFrame final : public remoting::embedded::DesktopFrame
{
public:
    // Every pixel starts as the same 32-bit value; the vector holds width*height of them, so a row
    // has no padding and stride() is exactly width*4 bytes.
    PlainFrame(int width, int height)
        : m_width(width), m_height(height), m_pixels(std::size_t(width * height), 0xff3366ccu)
    {}
    std::int32_t width() const override { return m_width; }
    std::int32_t height() const override { return m_height; }
    std::int32_t stride() const override { return m_width * 4; }
    const std::uint8_t* data() const override
    {
        // The bytes are the vector's own storage, so the pointer stays valid only while this frame
        // lives; the tests keep it alive through a shared DesktopFramePtr.
        return reinterpret_cast<const std::uint8_t*>(m_pixels.data());
    }

private:
    int m_width;
    int m_height;
    std::vector<quint32> m_pixels;
};

// Adds up the regions a widget paints while it lives.
class PaintSpy final : public QObject
{
public:
    // The filter is installed at once and removed in the destructor, so only paints between the
    // two are counted; `painted` is held by reference and must outlive the spy.
    PaintSpy(QWidget* widget, QRegion& painted) : m_widget(widget), m_painted(painted)
    {
        widget->installEventFilter(this);
    }
    ~PaintSpy() override { m_widget->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(PaintSpy)

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the paint event go on to the widget, so the spy only observes and
        // never suppresses painting.
        return false;
    }

private:
    QWidget* const m_widget;
    QRegion& m_painted;
};

} // namespace

// One simulator serves every test: it is started once in initTestCase and its event log keeps
// growing, so tests count events from a "before" index rather than from zero.
class TestRspViewWidget final : public QObject
{
    Q_OBJECT

private:
    testsupport::VantrixSim m_sim;

    // A widget connected to the device, with its first picture shown.
    std::unique_ptr<RspViewWidget> connectedView(Fit fit = Fit::FitToOrigin, QSize target = QSize(1024, 768),
                                                 const QString& osType = QStringLiteral("3"))
    {
        // Short delays keep reconnections and checks well inside WAIT_MS;
        // setLastingConnection(300ms) is the time after which droppedSessions expects
        // connectAttempts() back at 0.
        auto view = std::make_unique<RspViewWidget>();
        view->setCheckDelays(20ms, 300ms);
        view->setLastingConnection(300ms);
        view->setFitType(fit, target.width(), target.height());
        // The spy exists before the connection starts, so a sigRemoteHostConnected emitted early
        // cannot be missed.
        QSignalSpy connected(view.get(), &RspViewWidget::sigRemoteHostConnected);
        // Any failed step returns nullptr, which the callers' QVERIFY(view) turns into a test
        // failure instead of a crash.
        if (!view->setConnectionParams(linkTo(TOKEN, osType)))
            return nullptr;
        view->initClient();
        if (!view->connectClient() || !connected.wait(WAIT_MS))
            return nullptr;
        // Connected is not enough: the first picture arrives after the connection signal, and
        // tests that read currentImage() need it to be non-null.
        if (!QTest::qWaitFor([&] { return view->currentImage() && !view->currentImage()->isNull(); },
                             WAIT_MS))
            return nullptr;
        return view;
    }

    // Key events as the X server delivers them: its key code is the native scan code.
    static void sendKey(QWidget* to, QEvent::Type type, quint32 xKeyCode)
    {
        // Qt key 0 and native virtual key 0: only the native scan code carries the key, so the
        // widget has to map that code and nothing else.
        QKeyEvent event(type, 0, Qt::NoModifier, xKeyCode, 0, 0);
        QApplication::sendEvent(to, &event);
    }

    // The codes the device recorded since `from`, as "code+" or "code-" in hex.
    QStringList keysSince(int from) const
    {
        // Codes are written in lower-case hex with no padding, e.g. code 0x1e pressed gives "1e+"
        // and released "1e-".
        QStringList keys;
        const QList<QJsonObject> events = m_sim.events(QStringLiteral("key"));
        // The log spans the whole run, so mid(from) keeps only what was recorded after the
        // caller's earlier count.
        for (const QJsonObject& event : events.mid(from))
            keys.append(QString::number(event.value("code").toInt(), 16) +
                        (event.value("pressed").toBool() ? QLatin1Char('+') : QLatin1Char('-')));
        return keys;
    }

    // Ctrl+Alt+Del as a barrier: the device records in the order it receives.
    void barrier(RspViewWidget& view)
    {
        // Counting first makes the check independent of how many Ctrl+Alt+Del events earlier tests
        // left in the log.
        const int before = m_sim.events(QStringLiteral("ctrl_alt_del")).size();
        view.slotSendCtrlAltDelete();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.events(QStringLiteral("ctrl_alt_del")).size(), before + 1, WAIT_MS);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One device answering to JID with TOKEN and a single 800x600 screen; the expected sizes
        // and coordinates in the data functions all derive from 800x600.
        const QJsonObject config{
            {"devices",
             QJsonArray{QJsonObject{{"remoting_jid", JID},
                                    {"loxi_token", TOKEN},
                                    {"screens", QJsonArray{QJsonObject{{"width", 800}, {"height", 600}}}}}}}};
        // At 25 frames a second, the 600 ms stall in busyGuiThreadHoldsOneImage spans about 15
        // frames.
        QVERIFY2(m_sim.start(config, {QStringLiteral("--fps"), QStringLiteral("25")}),
                 qPrintable(m_sim.error()));
        // Set before any view exists, so every view built in the tests finds this simulator.
        qputenv("VANTRIX_ENDPOINT", m_sim.endpoint().toUtf8());
        // A hung device is given up after four of these.
        qputenv("VANTRIX_KEEPALIVE_MS", "500");
    }

    // Runs after every test function and data row, undoing what a test may leave behind: an
    // offline or frozen device or changed screens.
    void cleanup()
    {
        m_sim.control(QStringLiteral("online ") + JID);
        m_sim.control(QStringLiteral("thaw ") + JID);
        m_sim.control(QStringLiteral("screens %1 800x600").arg(JID));
        // Override cursors stack in QApplication, so one restore may not be enough; the loop
        // empties the stack.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // The device sees the parameters the link and the settings gave.
    void connectsWithTheLinksParameters()
    {
        const auto view = connectedView();
        QVERIFY(view);
        const QJsonObject connect = m_sim.waitForEvent(QStringLiteral("connect"));
        // The peer is the configured JID with the "/loxi-remoting" resource, and the own JID
        // carries the "viewer1" token from the link.
        QCOMPARE(connect.value("peer_jid").toString(), JID + QStringLiteral("/loxi-remoting"));
        QCOMPARE(connect.value("own_jid").toString(), QStringLiteral("fennviewer-viewer1.acme@morva.test"));
        QCOMPARE(connect.value("token").toString(), TOKEN);
        // Neither the server host nor the port appears in the link linkTo builds.
        QCOMPARE(connect.value("server_host").toString(), QStringLiteral("xmpp.morva.test"));
        QCOMPARE(connect.value("port").toInt(), 443);
        QCOMPARE(connect.value("mode").toInt(), 2);
        QCOMPARE(connect.value("network_flags").toInt(), 7);
        QCOMPARE(connect.value("ice_servers").toArray(), QJsonArray{"stun://s.morva.test:3478"});
        QVERIFY(connect.value("apply_video").toBool());
        // Once connected: the video options and the whole desktop.
        QVERIFY(!m_sim.waitForEvent(QStringLiteral("video_control")).isEmpty());
        // -1 selects the whole desktop, as displayCycle also shows for the "all monitors" step.
        QCOMPARE(m_sim.waitForEvent(QStringLiteral("select_screen")).value("screen").toInt(), -1);
        QCOMPARE(view->remoteViewSettings().width, quint16(800));
        QCOMPARE(view->remoteViewSettings().height, quint16(600));
    }

    // Shown sizes follow from the 800x600 desktop: FitScale takes the smaller of the two ratios,
    // e.g. 400x400 gives min(0.5, 0.667) = 0.5 and so 400x300, and 1600x1600 gives 2 and so
    // 1600x1200. FitToWidth 200 gives 0.25 and 200x150, FitToHeight 300 gives 0.5 and 400x300; the
    // unused side is QWIDGETSIZE_MAX. FitToOrigin ignores the target.
    void framesForEachFit_data()
    {
        QTest::addColumn<Fit>("fit");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("shown");
        QTest::addRow("original") << Fit::FitToOrigin << QSize(300, 300) << QSize(800, 600);
        QTest::addRow("scaled, letterboxed") << Fit::FitScale << QSize(400, 400) << QSize(400, 300);
        QTest::addRow("scaled up") << Fit::FitScale << QSize(1600, 1600) << QSize(1600, 1200);
        QTest::addRow("to width") << Fit::FitToWidth << QSize(200, QWIDGETSIZE_MAX) << QSize(200, 150);
        QTest::addRow("to height") << Fit::FitToHeight << QSize(QWIDGETSIZE_MAX, 300) << QSize(400, 300);
        // A 0x0 target yields a null image; the invalid QSize() marks that row for the early
        // return in the test.
        QTest::addRow("scaled into nothing") << Fit::FitScale << QSize(0, 0) << QSize();
    }

    // Each fit gives the scene's colours at the size it promises; the
    // original shows the frame's own pixels, without a copy.
    void framesForEachFit()
    {
        QFETCH(Fit, fit);
        QFETCH(QSize, target);
        QFETCH(QSize, shown);
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy fits(view.get(), &RspViewWidget::sigFitTypeChanged);
        // One sigFitTypeChanged carries the new fit and then the old one; the old one is
        // FitToOrigin because connectedView was called with its defaults.
        view->setFitType(fit, target.width(), target.height());
        QCOMPARE(fits.size(), 1);
        QCOMPARE(fits.at(0).at(0).value<Fit>(), fit);
        QCOMPARE(fits.at(0).at(1).value<Fit>(), Fit::FitToOrigin);
        // The spy is created after the fit change, so the image it waits for comes from the new
        // transformer and not from a frame already in flight.
        QSignalSpy images(view.get(), &RspViewWidget::sigTransformedClientFrame);
        QVERIFY(images.wait(WAIT_MS)); // a frame made by the new transformer
        const ImageFramePtr image = view->currentImage();
        QVERIFY(image);
        if (!shown.isValid()) {
            QVERIFY(image->isNull());
            return;
        }
        QCOMPARE(image->size(), shown);
        const QList<QPoint> centres = blockCentres(shown);
        for (int quadrant = 0; quadrant < 4; ++quadrant)
            QVERIFY2(near(image->pixel(centres.at(quadrant)), Scene::blockColour(1, quadrant)),
                     qPrintable(QString::number(quadrant)));
        // Without scaling the image's pixels are the frame's own memory, so the two addresses must
        // be equal.
        if (fit == Fit::FitToOrigin)
            QCOMPARE(static_cast<const void*>(image->constBits()),
                     static_cast<const void*>(view->currentFrame()->data()));
    }

    // An image made for the old fit that still waits for the GUI thread is
    // not shown after the fit changed: its frame is shown in the new fit.
    void fitChangeWithAFramePending()
    {
        RspViewWidget view;
        view.setFitType(Fit::FitToOrigin, 0, 0);
        const DesktopFramePtr frame = std::make_shared<PlainFrame>(640, 480);
        // Posting from another thread, as the library does; join() makes sure the post has
        // happened before the fit changes.
        std::thread library([&] {
            view.postTransformedFrame(
                {std::make_shared<QImage>(640, 480, QImage::Format_RGB32), frame, QRegion()});
        });
        library.join();
        // The new fit is applied to the stored frame at once: 640x480 scaled into 320x320 gives
        // min(0.5, 0.667) = 0.5 and so 320x240.
        view.setFitType(Fit::FitScale, 320, 320);
        QCOMPARE(view.currentImage()->size(), QSize(320, 240));
        QCOMPARE(view.currentFrame(), frame);
        // Delivers the queued old-fit image (640x480); the size staying 320x240 shows it was
        // dropped rather than shown.
        QCoreApplication::processEvents();
        QCOMPARE(view.currentImage()->size(), QSize(320, 240));
    }

    // A picture is painted again only where it changed; what the screen shows
    // is still the newest picture when the GUI thread skipped one, whose
    // changes the newest does not repeat.
    void repaintsWhatChanged()
    {
        RspViewWidget view;
        view.setFitType(Fit::FitToOrigin, 0, 0);
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const DesktopFramePtr frame = std::make_shared<PlainFrame>(640, 480);
        // Each post goes through a fresh thread that is joined at once, so the post is complete
        // when the lambda returns; the image is handed over as its own shared copy.
        const auto post = [&](const QImage& image, const QRegion& changed) {
            std::thread library([&] {
                view.postTransformedFrame({std::make_shared<QImage>(image), frame, changed});
            });
            library.join();
        };
        const auto painted = [&] {
            // Grabs what the window system actually shows, converted to RGB32 so it compares equal
            // to the RGB32 picture.
            return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };

        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        // The first picture declares its whole rect changed, so the window is fully painted before
        // any spying starts.
        post(picture, picture.rect());
        QTRY_COMPARE(painted(), picture);

        const QRect skipped(10, 10, 100, 50);
        const QRect newest(300, 200, 40, 40);
        QPainter(&picture).fillRect(skipped, Qt::darkBlue);
        // No events are processed between these two posts, so the GUI thread picks up only the
        // newest image, with the changes of both posts joined.
        post(picture, skipped);
        QPainter(&picture).fillRect(newest, Qt::darkGreen);
        post(picture, newest);
        QRegion repainted;
        // Created only now, so the initial full paint is not counted and only the repaints caused
        // by the two later posts are.
        PaintSpy spy(&view, repainted);
        QTRY_COMPARE(painted(), picture);
        // Had only the newest post's change been used, the skipped blue rectangle would never be
        // repainted and the grab would differ.
        QCOMPARE(repainted, QRegion(skipped) + newest);
    }

    // The changes of images that wait add up however scattered they are
    // (a device may name a thousand tiny rectangles a frame), in a record of
    // bounded size that still covers each of them.
    void waitingChangesStayBounded()
    {
        // Only the mailbox is tested: the images are null and the frames null pointers, and only
        // the changed regions matter.
        FrameMailbox mailbox;
        std::vector<QRect> posted;
        for (int i = 0; i < 5000; ++i) {
            // Scattered single pixels inside 1900x1070, e.g. i = 0 gives (0,0) and i = 1 gives
            // (37,53); some positions may repeat, which the check tolerates.
            posted.emplace_back((i * 37) % 1900, (i * 53) % 1070, 1, 1);
            mailbox.post({std::make_shared<QImage>(), nullptr, QRegion(posted.back())});
        }
        // take() hands over the accumulated changes; coarser rectangles keep the count bounded
        // while still covering every posted pixel.
        const QRegion waiting = mailbox.take().changed;
        QVERIFY2(waiting.rectCount() <= ScaledCanvas::MAX_CHANGED_RECTS,
                 qPrintable(QString::number(waiting.rectCount())));
        for (const QRect& rect : posted)
            QVERIFY(waiting.contains(rect));
    }

    // However many frames come while the GUI thread is busy, one image waits,
    // the newest, and every frame is counted.
    void busyGuiThreadHoldsOneImage()
    {
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy frames(view.get(), &RspViewWidget::sigClientFrame);
        QSignalSpy images(view.get(), &RspViewWidget::sigTransformedClientFrame);
        // qSleep blocks without processing events, unlike qWait, so frames keep arriving on the
        // library's thread while nothing reaches the GUI thread.
        QTest::qSleep(600); // the GUI thread does nothing while about 15 frames arrive
        // One pass over what was posted meanwhile: a single image waited.
        QCoreApplication::processEvents();
        // Exactly one image is delivered for all those frames, while at least 10 frames are
        // counted; 10 instead of 15 leaves room for timing jitter.
        QCOMPARE(images.size(), 1);
        QVERIFY2(frames.size() >= 10, qPrintable(QString::number(frames.size())));
    }

    // Library routes 1, 2 and 3 become window routes 0, 1 and 2; 0, and a value past the known
    // ones, become -1.
    void routes_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("windowRoute");
        QTest::addRow("direct") << 1 << 0;
        QTest::addRow("stun") << 2 << 1;
        QTest::addRow("relayed") << 3 << 2;
        QTest::addRow("unknown") << 0 << -1;
        QTest::addRow("beyond the table") << 9 << -1;
    }

    // The library counts routes from 1, the window from 0.
    void routes()
    {
        QFETCH(int, route);
        QFETCH(int, windowRoute);
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy routes(view.get(), &RspViewWidget::sigRouteChanged);
        // The simulator answers "ok route" when it accepted the command; the row data then checks
        // the mapping.
        QCOMPARE(m_sim.control(QStringLiteral("route %1 %2").arg(JID).arg(route)),
                 QStringLiteral("ok route"));
        // The last emission is checked, because earlier route signals from the connection itself
        // may already be in the spy.
        QVERIFY(QTest::qWaitFor(
            [&] { return !routes.isEmpty() && routes.last().at(0).toInt() == windowRoute; }, WAIT_MS));
    }

    // The remote pointer is the application's cursor; one override at a time.
    void cursorShape()
    {
        const auto view = connectedView();
        QVERIFY(view);
        // The second shape must replace the first rather than stack on it: after the loop a single
        // restore leaves no override cursor.
        for (const QString& name : {QStringLiteral("cross"), QStringLiteral("hand")}) {
            m_sim.control(QStringLiteral("cursor %1 %2").arg(JID, name));
            QPoint hotSpot;
            const QImage expected = Scene::cursor(name, hotSpot);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // The pixmap is converted to ARGB32 before comparing with Scene::cursor's
                    // image, and the hotspot must match as well.
                    const QCursor* cursor = QApplication::overrideCursor();
                    return cursor && cursor->hotSpot() == hotSpot &&
                           cursor->pixmap().toImage().convertToFormat(QImage::Format_ARGB32) == expected;
                },
                WAIT_MS));
        }
        QApplication::restoreOverrideCursor();
        QVERIFY(!QApplication::overrideCursor());
    }

    void pointerAfterTheSession_data()
    {
        // %1 is replaced by JID; the number after "drop" is the reason the device gives, as
        // droppedSessions_data maps them.
        QTest::addColumn<QString>("control"); // empty: the viewer disconnects
        QTest::addRow("device ends the session") << "drop %1 0";
        QTest::addRow("device offline") << "offline %1";
        QTest::addRow("channel error, retried") << "drop %1 6";
        QTest::addRow("authentication failed") << "drop %1 4";
        QTest::addRow("viewer disconnects") << "";
    }

    // The remote pointer's shape is the remote desktop's: once the session is
    // gone the technician gets the local pointer back, whatever comes next.
    void pointerAfterTheSession()
    {
        QFETCH(QString, control);
        const auto view = connectedView();
        QVERIFY(view);
        m_sim.control(QStringLiteral("cursor %1 hand").arg(JID));
        // Waiting for the override first makes its removal observable afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::overrideCursor(), WAIT_MS);
        QSignalSpy disconnected(view.get(), &RspViewWidget::sigAttemptDisconnected);
        // An empty control means the viewer ends the session itself through disconnectClient.
        if (control.isEmpty())
            QVERIFY(view->disconnectClient());
        else
            m_sim.control(control.arg(JID));
        QVERIFY(disconnected.wait(WAIT_MS));
        QVERIFY(!QApplication::overrideCursor());
    }

    // Library reasons 9, 6, 4 and 11 are kept as lastError; an offline device gives 0 with the
    // waiting text, an unknown 77 becomes 12, and a frozen device ends with 6 once keepalives
    // stop, four of 500 ms as set in initTestCase. Rows with reasons 4, 11 and 77 end the session,
    // the others are retried.
    void droppedSessions_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("lastError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reconnects");
        QTest::addRow("device offline, back again")
            << "offline %1" << 0 << "Waiting for remote device..." << true;
        QTest::addRow("host overload") << "drop %1 9" << 9 << "Disconnected (host overload)" << true;
        QTest::addRow("channel error")
            << "drop %1 6" << 6 << "Disconnected (channel connection error)" << true;
        QTest::addRow("device hangs, then wakes")
            << "freeze %1" << 6 << "Disconnected (channel connection error)" << true;
        QTest::addRow("authentication failed")
            << "drop %1 4" << 4 << "Disconnected (authentication failed)" << false;
        QTest::addRow("host configuration")
            << "drop %1 11" << 11 << "Disconnected (host configuration error)" << false;
        QTest::addRow("a reason the library does not know")
            << "drop %1 77" << 12 << "Disconnected (unknwon error)" << false;
    }

    // A connected session that breaks: retried after the delay, or over.
    void droppedSessions()
    {
        QFETCH(QString, control);
        QFETCH(int, lastError);
        QFETCH(QString, text);
        QFETCH(bool, reconnects);
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy attempts(view.get(), &RspViewWidget::sigAttemptDisconnected);
        QSignalSpy connected(view.get(), &RspViewWidget::sigRemoteHostConnected);
        QSignalSpy ended(view.get(), &RspViewWidget::sigRemoteHostDisconnected);
        m_sim.control(control.arg(JID));
        QVERIFY(attempts.wait(WAIT_MS));
        QCOMPARE(attempts.at(0).at(0).toString(), text);
        QCOMPARE(view->lastError(), lastError);
        // A drop clears both the shown image and the stored frame, whether the session is retried
        // or over.
        QVERIFY(view->currentImage()->isNull());
        QVERIFY(!view->currentFrame());
        // The device is restored in every row; in the rows that end the session this checks that
        // nothing reconnects even though it could.
        m_sim.control(QStringLiteral("online ") + JID);
        m_sim.control(QStringLiteral("thaw ") + JID);
        // A retried session never reports an end: sigRemoteHostDisconnected stays silent while the
        // attempt count goes back to 0.
        if (reconnects) {
            QVERIFY(connected.wait(WAIT_MS));
            // Once the connection has lasted, the count starts afresh.
            QVERIFY(view->connectAttempts() > 0);
            QTRY_COMPARE_WITH_TIMEOUT(view->connectAttempts(), 0, WAIT_MS);
            QCOMPARE(ended.size(), 0);
        } else {
            QCOMPARE(ended.size(), 1);
            // 200 ms is a short window in which no reconnection may happen once the session is
            // over.
            QVERIFY(!connected.wait(200));
        }
    }

    void noPictureAfterADrop_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addRow("session over") << "drop %1 4";
        QTest::addRow("device offline, tried again") << "offline %1";
    }

    // A picture of the dropped session that is still being scaled, or waits
    // for the scaler, when the drop comes does not show up in the cleared
    // view: neither after the end nor while the device is tried again.
    void noPictureAfterADrop()
    {
        QFETCH(QString, control);
        // Outlive the view, which may signal while it goes.
        bool dropped = false;
        int late = 0;
        const auto view = connectedView(Fit::FitScale, QSize(400, 400));
        QVERIFY(view);
        // A 3840x2160 desktop scaled into 400x400 makes each scaling step slow, which widens the
        // window in which a picture is still being scaled when the drop arrives.
        QCOMPARE(m_sim.control(QStringLiteral("screens %1 3840x2160").arg(JID)),
                 QStringLiteral("ok screens"));
        // Waits until frames of the new size have actually reached the view.
        QTRY_COMPARE_WITH_TIMEOUT(view->currentFrame()->width(), 3840, WAIT_MS);
        // The GUI thread is busy while pictures come: an image waits for it,
        // and the scaler holds the newest frame, large and of a new size, so
        // that scaling it takes long.
        QTest::qSleep(200);
        // Changing the size again while the GUI thread sleeps makes the scaler work on a large
        // frame of yet another size.
        m_sim.control(QStringLiteral("screens %1 3840x2400").arg(JID));
        QTest::qSleep(500);
        m_sim.control(control.arg(JID));
        // Time for the drop to queue up behind the waiting image.
        QTest::qSleep(300);
        // The GUI thread has been asleep, so the queued drop has not been delivered yet;
        // connecting now still catches it, and late counts every image delivered after it.
        connect(view.get(), &RspViewWidget::sigAttemptDisconnected, this, [&] { dropped = true; });
        connect(view.get(), &RspViewWidget::sigTransformedClientFrame, this,
                [&] { late += dropped ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(dropped, WAIT_MS);
        // Extra time in which a late picture would still be delivered and counted.
        QTest::qWait(500);
        QCOMPARE(late, 0);
        QVERIFY(view->currentImage()->isNull());
        QVERIFY(!view->currentFrame());
    }

    // The first picture painted of each connection is logged once: not before
    // the view shows, not for the pictures after it, again after a reconnection.
    void firstPaintedPictureLogged()
    {
        testsupport::LogCapture log;
        const auto painted = [&log] {
            // Counted as informational messages; the message of the first paint carries the
            // picture size, as the check after show() spells out.
            return log.count(QtInfoMsg, QStringLiteral("First remote frame painted"));
        };
        const auto view = connectedView();
        QVERIFY(view);
        // Not yet shown, so no paint can happen and nothing is logged, even with a picture already
        // present.
        QCoreApplication::processEvents();
        QCOMPARE(painted(), 0);
        view->resize(800, 600);
        view->show();
        QTRY_COMPARE_WITH_TIMEOUT(painted(), 1, WAIT_MS);
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("First remote frame painted (800x600)")), 1);
        QSignalSpy images(view.get(), &RspViewWidget::sigTransformedClientFrame);
        QVERIFY(images.wait(WAIT_MS));
        // A forced repaint of a further picture still must not log a second time.
        view->repaint();
        QCOMPARE(painted(), 1);

        QSignalSpy connected(view.get(), &RspViewWidget::sigRemoteHostConnected);
        // Reason 9 is retried (see droppedSessions_data), so a new connection follows and its
        // first paint logs once more.
        m_sim.control(QStringLiteral("drop %1 9").arg(JID));
        QVERIFY(connected.wait(WAIT_MS));
        QTRY_COMPARE_WITH_TIMEOUT(painted(), 2, WAIT_MS);
    }

    // A device that stays offline: 15 Connect calls, then the session is over.
    void offlineDeviceGivesUpAfter15Attempts()
    {
        // The device is offline before the view is created, so the very first attempt already
        // fails; cleanup brings the device back online afterwards.
        m_sim.control(QStringLiteral("offline ") + JID);
        RspViewWidget view;
        view.setCheckDelays(10ms, 300ms);
        QSignalSpy connecting(&view, &RspViewWidget::sigAttemptConnecting);
        QSignalSpy ended(&view, &RspViewWidget::sigRemoteHostDisconnected);
        QVERIFY(view.setConnectionParams(linkTo(TOKEN)));
        view.initClient();
        QVERIFY(view.connectClient());
        QVERIFY(ended.wait(WAIT_MS));
        // Exactly 15 attempts are signalled and counted, lastError 1 with its text gives the
        // reason, and within a further 100 ms neither another end nor another attempt follows.
        QCOMPARE(connecting.size(), 15);
        QCOMPARE(view.connectAttempts(), 15);
        QCOMPARE(view.lastError(), 1);
        QCOMPARE(view.lastErrorText(), QStringLiteral("Disconnected (peer is offline)"));
        QVERIFY(!ended.wait(100));
        QCOMPARE(connecting.size(), 15);
    }

    // An orderly end is reported at once, and again as aborted when the
    // device has not come back by the return check.
    void orderlyEndThenReturnCheck()
    {
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy ended(view.get(), &RspViewWidget::sigRemoteHostDisconnected);
        QSignalSpy connecting(view.get(), &RspViewWidget::sigAttemptConnecting);
        m_sim.control(QStringLiteral("drop %1 0").arg(JID));
        // The first end comes at once with lastError 0; the second, from the return check,
        // switches to 100 because the device did not come back.
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(view->lastError(), 0);
        QCOMPARE(view->lastErrorText(), QStringLiteral("Waiting for remote device..."));
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(view->lastError(), 100);
        QCOMPARE(view->lastErrorText(), QStringLiteral("Disconnected (aborted by user)"));
        // No reconnection is tried between the two ends.
        QCOMPARE(connecting.size(), 0);
    }

    // Once the window closes, a pending retry ends the session instead, and a
    // late success counts as a disconnection.
    void closingEndsInsteadOfRetrying()
    {
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy ended(view.get(), &RspViewWidget::sigRemoteHostDisconnected);
        QSignalSpy connecting(view.get(), &RspViewWidget::sigAttemptConnecting);
        // A longer delay ensures the retry is still pending when setClosing() is called.
        view->setCheckDelays(300ms, 300ms);
        m_sim.control(QStringLiteral("drop %1 9").arg(JID));
        QSignalSpy attempts(view.get(), &RspViewWidget::sigAttemptDisconnected);
        QVERIFY(attempts.wait(WAIT_MS));
        // Reason 9 is normally retried, so no end has been reported at this point.
        QCOMPARE(ended.size(), 0);
        view->setClosing();
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(connecting.size(), 0);
    }

    void lateSuccessWhileClosing()
    {
        // No delays are set here; setClosing() comes before the connection can finish, so its
        // success must be reported as an end and never as a connection.
        RspViewWidget view;
        QSignalSpy connected(&view, &RspViewWidget::sigRemoteHostConnected);
        QSignalSpy ended(&view, &RspViewWidget::sigRemoteHostDisconnected);
        QVERIFY(view.setConnectionParams(linkTo(TOKEN)));
        view.initClient();
        QVERIFY(view.connectClient());
        view.setClosing();
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(connected.size(), 0);
        // disconnectClient() still returns true afterwards, so the session started by
        // connectClient() is still there to end.
        QVERIFY(view.disconnectClient());
    }

    void closeDisconnects_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addRow("connected") << true;
        QTest::addRow("never connected") << false;
    }

    // At close: a live session is ended (its disconnection follows), nothing else is.
    void closeDisconnects()
    {
        QFETCH(bool, connect);
        // The "never connected" row uses a bare widget that never got a link or a client.
        std::unique_ptr<RspViewWidget> view = connect ? connectedView() : std::make_unique<RspViewWidget>();
        QVERIFY(view);
        QSignalSpy ended(view.get(), &RspViewWidget::sigRemoteHostDisconnected);
        // Counts over the whole event log, hence the "before" count, since earlier tests also
        // ended sessions.
        const auto byClient = [this] {
            int count = 0;
            for (const QJsonObject& event : m_sim.events(QStringLiteral("disconnect")))
                count += event.value("by").toString() == QStringLiteral("client") ? 1 : 0;
            return count;
        };
        const int before = byClient();
        testsupport::LogCapture log;
        view->setClosing();
        // disconnectClient() returns true only for a live session; a view without one logs
        // "Already disconnected" instead.
        QCOMPARE(view->disconnectClient(), connect);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Already disconnected")), connect ? 0 : 1);
        if (connect) {
            QVERIFY(ended.wait(WAIT_MS));
            QCOMPARE(view->lastError(), 100);
            // A closing view reports the end with lastError 100, and the device records exactly
            // one disconnect made by the client.
            QTRY_COMPARE_WITH_TIMEOUT(byClient(), before + 1, WAIT_MS);
        }
    }

    // Each X key code is pressed and released in turn, so the recorded list has two entries per
    // key that is sent. With special keys off, 133 is not sent to a Windows device, leaving only
    // the 38 pair, while 134 is still sent to a macOS device.
    void keys_data()
    {
        QTest::addColumn<QString>("osType");
        QTest::addColumn<bool>("specialKeys");
        QTest::addColumn<QList<quint32>>("xKeyCodes");
        QTest::addColumn<QStringList>("recorded");
        QTest::addRow("letters and arrows") << "3" << true << QList<quint32>{38, 111, 105}
                                            << QStringList{"1e+", "1e-", "e048+", "e048-", "e01d+", "e01d-"};
        QTest::addRow("Windows key, special keys on")
            << "3" << true << QList<quint32>{133} << QStringList{"e05b+", "e05b-"};
        QTest::addRow("Windows key to Windows, special keys off")
            << "3" << false << QList<quint32>{133, 38} << QStringList{"1e+", "1e-"};
        QTest::addRow("Windows key to macOS, special keys off")
            << "4" << false << QList<quint32>{134} << QStringList{"e05c+", "e05c-"};
        QTest::addRow("Num Lock and Pause")
            << "3" << true << QList<quint32>{77, 127} << QStringList{"45+", "45-", "e045+", "e045-"};
    }

    // Each key reaches the device once, by its scan code.
    void keys()
    {
        QFETCH(QString, osType);
        QFETCH(bool, specialKeys);
        QFETCH(QList<quint32>, xKeyCodes);
        QFETCH(QStringList, recorded);
        const auto view = connectedView(Fit::FitToOrigin, QSize(1024, 768), osType);
        QVERIFY(view);
        // Set before any key is sent, since whether some keys are sent depends on it.
        view->slotSpecialKeys(specialKeys);
        const int before = m_sim.events(QStringLiteral("key")).size();
        for (const quint32 key : xKeyCodes) {
            sendKey(view.get(), QEvent::KeyPress, key);
            sendKey(view.get(), QEvent::KeyRelease, key);
        }
        QTRY_COMPARE_WITH_TIMEOUT(keysSince(before), recorded, WAIT_MS);
    }

    // While the view has the focus, system keys are taken before any widget
    // sees them and sent once; without the focus they are left alone.
    void systemKeysAreCapturedOnce()
    {
        const auto view = connectedView();
        QVERIFY(view);
        // System key capture is on for a newly connected view, before any slot changed it.
        QVERIFY(view->capturesSystemKeys());
        QWidget other;
        other.show();
        view->show();
        QApplication::setActiveWindow(view.get());
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        const int before = m_sim.events(QStringLiteral("key")).size();
        // `other` receives the press, yet the device gets it, because the view holds the focus;
        // the release goes through the view itself, and the device records each once.
        sendKey(&other, QEvent::KeyPress, 23); // Tab, delivered elsewhere: still the remote side's
        sendKey(view.get(), QEvent::KeyRelease, 23);
        QTRY_COMPARE_WITH_TIMEOUT(keysSince(before), (QStringList{"f+", "f-"}), WAIT_MS);
        view->slotSpecialKeys(false);
        // With special keys off, a press delivered to `other` is no longer taken for the device,
        // so the only new entry is the key pressed on the view.
        sendKey(&other, QEvent::KeyPress, 23);
        sendKey(view.get(), QEvent::KeyPress, 64); // Alt, now through the view's own handler
        QTRY_COMPARE_WITH_TIMEOUT(keysSince(before), (QStringList{"f+", "f-", "38+"}), WAIT_MS);
    }

    // Losing the focus releases the nine modifier and Windows keys that are
    // down and forgets every other.
    void focusOutReleases()
    {
        const auto view = connectedView();
        QVERIFY(view);
        const int before = m_sim.events(QStringLiteral("key")).size();
        for (const quint32 key :
             {37u, 64u, 38u, 105u, 62u}) // left Ctrl, left Alt, A, right Ctrl, right Shift
            sendKey(view.get(), QEvent::KeyPress, key);
        // All five presses must be recorded before the focus loss, or the releases could
        // interleave with them in the log.
        QTRY_COMPARE_WITH_TIMEOUT(keysSince(before).size(), 5, WAIT_MS);
        QVERIFY(view->isKeyDown(0x1e));
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(view.get(), &out);
        // The exact list fixes both which keys are released and their order; the letter A gets no
        // release but is no longer down either.
        QTRY_COMPARE_WITH_TIMEOUT(keysSince(before + 5), (QStringList{"38-", "36-", "1d-", "e01d-"}),
                                  WAIT_MS);
        QVERIFY(!view->isKeyDown(0x1e));
    }

    // Clicks are mapped back through the fit: with 800x600 scaled by 0.5 into 400x300, (100,50)
    // lands on (200,100). At y = 350 the point lies below the 300-pixel-high picture, so nothing
    // is sent.
    void mouse_data()
    {
        QTest::addColumn<Fit>("fit");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QJsonObject>("recorded");
        QTest::addRow("original") << Fit::FitToOrigin << QSize(1024, 768) << QPoint(321, 123)
                                  << QJsonObject{{"x", 321}, {"y", 123}, {"button", 1}, {"pressed", true}};
        QTest::addRow("scaled by half")
            << Fit::FitScale << QSize(400, 400) << QPoint(100, 50)
            << QJsonObject{{"x", 200}, {"y", 100}, {"button", 1}, {"pressed", true}};
        QTest::addRow("below a letterboxed picture")
            << Fit::FitScale << QSize(400, 400) << QPoint(100, 350) << QJsonObject();
    }

    // Clicks land on the remote pixel under the pointer; beside the picture nothing is sent.
    void mouse()
    {
        QFETCH(Fit, fit);
        QFETCH(QSize, target);
        QFETCH(QPoint, at);
        QFETCH(QJsonObject, recorded);
        const auto view = connectedView(fit, target);
        QVERIFY(view);
        const int before = m_sim.events(QStringLiteral("mouse")).size();
        // The same press event is sent twice: the second time after slotClearFocus(), when it must
        // not reach the device, which is why only two mouse events are expected.
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &press);
        const QPointF position(at);
        // A vertical angle delta of 120 at the click's point; it is recorded as wheel_y 120 with
        // button 0 and the same remote x.
        QWheelEvent wheel(position, position, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &wheel);
        view->slotClearFocus();
        QApplication::sendEvent(view.get(), &press);
        view->slotActiveteFocus();
        // Ensures every mouse event the view sent has been recorded before the log is read.
        barrier(*view);
        const QList<QJsonObject> mice = m_sim.events(QStringLiteral("mouse")).mid(before);
        if (recorded.isEmpty()) {
            QVERIFY(mice.isEmpty());
            return;
        }
        QCOMPARE(mice.size(), 2);
        for (const QString& key : recorded.keys())
            QCOMPARE(mice.at(0).value(key), recorded.value(key));
        QCOMPARE(mice.at(1).value("wheel_y").toInt(), 120);
        QCOMPARE(mice.at(1).value("button").toInt(), 0);
        QCOMPARE(mice.at(1).value("x"), recorded.value("x"));
    }

    // Points outside the 400x300 picture are held at its edge and mapped to the 800x600 desktop: a
    // release at (100,350) becomes (200,599), the bottom row. A move while held is recorded as
    // button 0 released, e.g. "0,0,0-". Unscaled, (900,650) is held at (799,599).
    void buttonsHeldAcrossTheEdge_data()
    {
        QTest::addColumn<Fit>("fit");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QStringList>("steps");    // "press x,y", "move x,y", "release x,y", "focusout"
        QTest::addColumn<QStringList>("recorded"); // "x,y,button" with + or - for pressed

        // The 800x600 desktop scaled into 400x400 is drawn 400x300, black below.
        QTest::addRow("press in the picture, release below it")
            << Fit::FitScale << QSize(400, 400) << QStringList{"press 100,50", "release 100,350"}
            << QStringList{"200,100,1+", "200,599,1-"};
        QTest::addRow("dragged out of the window, up and left")
            << Fit::FitScale << QSize(400, 400)
            << QStringList{"press 100,50", "move -30,-20", "release -30,-20"}
            << QStringList{"200,100,1+", "0,0,0-", "0,0,1-"};
        QTest::addRow("dragged past the right edge, unscaled")
            << Fit::FitToOrigin << QSize(1024, 768)
            << QStringList{"press 700,500", "move 900,650", "release 1000,700"}
            << QStringList{"700,500,1+", "799,599,0-", "799,599,1-"};
        QTest::addRow("no button held: nothing beside the picture")
            << Fit::FitScale << QSize(400, 400)
            << QStringList{"move 100,350", "press 100,350", "release 100,350"} << QStringList{};
        QTest::addRow("focus lost while held")
            << Fit::FitScale << QSize(400, 400) << QStringList{"press 100,50", "move 120,60", "focusout"}
            << QStringList{"200,100,1+", "240,120,0-", "240,120,1-"};
        QTest::addRow("a release after the focus loss is not sent again")
            << Fit::FitScale << QSize(400, 400) << QStringList{"press 100,50", "focusout", "release 100,350"}
            << QStringList{"200,100,1+", "200,100,1-"};
    }

    // A button the device saw go down always comes up there: beside the
    // picture and outside the window the point is held at the picture's edge.
    void buttonsHeldAcrossTheEdge()
    {
        // `held` mirrors the buttons() state Qt would report: it includes the button on a press
        // and excludes it on a release, since it is updated before the event is built.
        QFETCH(Fit, fit);
        QFETCH(QSize, target);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, recorded);
        const auto view = connectedView(fit, target);
        QVERIFY(view);
        const int before = m_sim.events(QStringLiteral("mouse")).size();
        Qt::MouseButtons held;
        for (const QString& step : steps) {
            if (step == QLatin1String("focusout")) {
                QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                QApplication::sendEvent(view.get(), &out);
                continue;
            }
            // "press 100,50" splits into the kind "press" and the point (100,50); a "move" keeps
            // NoButton with the held buttons.
            const QString kind = step.section(' ', 0, 0);
            const QStringList xy = step.section(' ', 1).split(',');
            const QPointF at(xy.at(0).toInt(), xy.at(1).toInt());
            QEvent::Type type = QEvent::MouseMove;
            Qt::MouseButton button = Qt::NoButton;
            if (kind == QLatin1String("press")) {
                type = QEvent::MouseButtonPress;
                button = Qt::LeftButton;
                held |= button;
            } else if (kind == QLatin1String("release")) {
                type = QEvent::MouseButtonRelease;
                button = Qt::LeftButton;
                held &= ~button;
            }
            QMouseEvent event(type, at, button, held, Qt::NoModifier);
            QApplication::sendEvent(view.get(), &event);
        }
        barrier(*view);
        QStringList mice;
        for (const QJsonObject& event : m_sim.events(QStringLiteral("mouse")).mid(before))
            mice.append(QStringLiteral("%1,%2,%3%4")
                            .arg(event.value("x").toInt())
                            .arg(event.value("y").toInt())
                            .arg(event.value("button").toInt())
                            .arg(event.value("pressed").toBool() ? '+' : '-'));
        QCOMPARE(mice, recorded);
    }

    // The cap is in UTF-16 units: 40000 'x' arrive as the first 32768. Non-Latin letters and an
    // emoji, which takes two units, arrive unchanged.
    void clipboardToTheDevice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("recorded");
        const QString greek = QStringLiteral("Καλημέρα κόσμε 😀");
        QTest::addRow("non-Latin and emoji") << greek << greek;
        QTest::addRow("40000 units") << QString(40000, QLatin1Char('x')) << QString(32768, QLatin1Char('x'));
    }

    // A local copy reaches the device (capped); a text from the device is
    // placed on the clipboard and not sent back.
    void clipboardToTheDevice()
    {
        QFETCH(QString, text);
        QFETCH(QString, recorded);
        const auto view = connectedView();
        QVERIFY(view);
        const int before = m_sim.events(QStringLiteral("clipboard")).size();
        // Setting the local clipboard is the only trigger; the test waits for exactly one new
        // clipboard event on the device.
        QApplication::clipboard()->setText(text);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.events(QStringLiteral("clipboard")).size(), before + 1, WAIT_MS);
        QCOMPARE(m_sim.events(QStringLiteral("clipboard")).last().value("text").toString(), recorded);
    }

    void clipboardFromTheDevice()
    {
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy received(view.get(), &RspViewWidget::sigClipboardEvent);
        const int before = m_sim.events(QStringLiteral("clipboard")).size();
        const QString text = QStringLiteral("Привет, 世界 👋🏽");
        // The device's text must land on the local clipboard and be signalled once.
        m_sim.control(QStringLiteral("clipboard %1 %2").arg(JID, text));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), text, WAIT_MS);
        QCOMPARE(received.size(), 1);
        // After the barrier, an echo sent back would already be recorded, so the unchanged count
        // shows none was sent.
        barrier(*view);
        QCOMPARE(m_sim.events(QStringLiteral("clipboard")).size(), before);
    }

    // Per the rows, only the change that places the device's text is held back; an identical local
    // text announced twice is sent once, but sent again after a device text intervenes.
    void clipboardEchoOnly_data()
    {
        QTest::addColumn<QStringList>("steps"); // "device:text" or "local:text", in turn
        QTest::addColumn<QStringList>("recorded");
        QTest::addRow("the device's text is not sent back") << QStringList{"device:abc"} << QStringList{};
        QTest::addRow("the device's text copied again later")
            << QStringList{"device:abc", "local:xyz", "local:abc"} << QStringList{"xyz", "abc"};
        QTest::addRow("the device's text copied again at once")
            << QStringList{"device:abc", "local:abc"} << QStringList{"abc"};
        QTest::addRow("the device's second text is not sent back either")
            << QStringList{"device:abc", "local:xyz", "device:def"} << QStringList{"xyz"};
        QTest::addRow("one copy announced twice is sent once")
            << QStringList{"local:xyz", "local:xyz"} << QStringList{"xyz"};
        QTest::addRow("the text sent before goes again after the device's")
            << QStringList{"local:xyz", "device:abc", "local:xyz"} << QStringList{"xyz", "xyz"};
    }

    // Only the clipboard change that places the device's text is held back:
    // every later copy reaches the device, the same text included.
    void clipboardEchoOnly()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, recorded);
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy received(view.get(), &RspViewWidget::sigClipboardEvent);
        const int before = m_sim.events(QStringLiteral("clipboard")).size();
        for (const QString& step : steps) {
            const QString text = step.section(':', 1);
            // A device step waits until the text has arrived and is on the clipboard, so the next
            // step starts after it; a local step only sets the clipboard.
            if (step.startsWith(QLatin1String("device:"))) {
                const int arrived = received.size();
                m_sim.control(QStringLiteral("clipboard %1 %2").arg(JID, text));
                QTRY_COMPARE_WITH_TIMEOUT(received.size(), arrived + 1, WAIT_MS);
                QCOMPARE(QApplication::clipboard()->text(), text);
            } else {
                QApplication::clipboard()->setText(text);
            }
        }
        barrier(*view);
        QStringList sent;
        for (const QJsonObject& event : m_sim.events(QStringLiteral("clipboard")).mid(before))
            sent.append(event.value("text").toString());
        QCOMPARE(sent, recorded);
    }

    void specialKeys_data()
    {
        QTest::addColumn<QString>("osType");
        QTest::addColumn<QString>("lockEvent");
        QTest::addRow("Windows device") << "3"
                                        << "lock_session";
        QTest::addRow("macOS device") << "4"
                                      << "special_key";
    }

    void specialKeys()
    {
        QFETCH(QString, osType);
        QFETCH(QString, lockEvent);
        const auto view = connectedView(Fit::FitToOrigin, QSize(1024, 768), osType);
        QVERIFY(view);
        const int before = m_sim.events(lockEvent).size();
        // One call maps to lock_session on a Windows device and to a special_key event on a macOS
        // device, where the key and its pressed state are also checked.
        view->slotSendWinLock();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.events(lockEvent).size(), before + 1, WAIT_MS);
        if (lockEvent == QLatin1String("special_key")) {
            QCOMPARE(m_sim.events(lockEvent).last().value("key").toInt(), 0x71);
            QVERIFY(m_sim.events(lockEvent).last().value("pressed").toBool());
        }
        // Leaves nothing of this test's traffic still in flight for the next test.
        barrier(*view);
    }

    void audio()
    {
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy enabled(view.get(), &RspViewWidget::sigAudioEnabled);
        const int before = m_sim.events(QStringLiteral("audio_control")).size();
        // Each call is recorded as one audio_control event, in call order, and signalled once.
        view->slotEnableAudio(true);
        view->slotEnableAudio(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.events(QStringLiteral("audio_control")).size(), before + 2, WAIT_MS);
        QCOMPARE(m_sim.events(QStringLiteral("audio_control")).at(before).value("enabled"), QJsonValue(true));
        QCOMPARE(m_sim.events(QStringLiteral("audio_control")).at(before + 1).value("enabled"),
                 QJsonValue(false));
        QCOMPARE(enabled.size(), 2);
        // A view without a session neither sends anything nor emits sigAudioEnabled.
        RspViewWidget unconnected;
        QSignalSpy nothing(&unconnected, &RspViewWidget::sigAudioEnabled);
        unconnected.slotEnableAudio(true);
        QCOMPARE(nothing.size(), 0);
    }

    // Two monitors: all, the first, the second, all again; the state follows
    // the device's answers.
    void displayCycle()
    {
        // Set before connecting, so the session starts with two monitors.
        m_sim.control(QStringLiteral("screens %1 800x600,640x480").arg(JID));
        const auto view = connectedView();
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->displayCount(), 2, WAIT_MS);
        QSignalSpy changed(view.get(), &RspViewWidget::sigViewPortStateChanged);
        const int before = m_sim.events(QStringLiteral("select_screen")).size();
        // Each switch moves on from the current choice: whole desktop, then the first, the second,
        // the whole desktop again and the first. The state numbers displays from 1, with 0 for the
        // whole desktop, while select_screen uses 0, 1 and -1.
        const QList<int> expectedScreens{0, 1, -1, 0};
        const QList<int> expectedDisplays{1, 2, 0, 1};
        // The whole desktop of 800x600 beside 640x480 is 1440 wide; only widths are compared,
        // after the device has answered.
        const QList<QSize> sizes{{800, 600}, {640, 480}, {1440, 600}, {800, 600}};
        for (int step = 0; step < expectedScreens.size(); ++step) {
            view->switchToNextDisplay();
            QTRY_COMPARE_WITH_TIMEOUT(changed.size(), step + 1, WAIT_MS);
            const QList<QJsonObject> selected = m_sim.events(QStringLiteral("select_screen")).mid(before);
            QCOMPARE(selected.size(), step + 1);
            QCOMPARE(selected.last().value("screen").toInt(), expectedScreens.at(step));
            QCOMPARE(int(view->viewPortState().currentDisplay), expectedDisplays.at(step));
            QCOMPARE(view->viewPortState().mode, expectedDisplays.at(step) == 0 ? 0 : 4);
            QTRY_COMPARE_WITH_TIMEOUT(view->remoteViewSettings().width, quint16(sizes.at(step).width()),
                                      WAIT_MS);
        }
        // A number beyond the count, or below 0, changes nothing.
        const ViewPortState state = view->viewPortState();
        // With two displays, 3 is beyond the count and -1 below 0; neither changes the mode or the
        // current display.
        view->setViewPortToDisplay(3);
        view->setViewPortToDisplay(-1);
        QCOMPARE(view->viewPortState().mode, state.mode);
        QCOMPARE(view->viewPortState().currentDisplay, state.currentDisplay);
        // Without the multi-screen flag every request means the whole desktop.
        view->setMultiScreen(false);
        // Display 2 is asked for, but without the multi-screen flag the device is asked for -1,
        // the whole desktop.
        view->setViewPortToDisplay(2);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_sim.events(QStringLiteral("select_screen")).last().value("screen").toInt(), -1, WAIT_MS);
    }

    void screenTotals_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("count"); // the display count after it

        QTest::addColumn<QString>("warning"); // logged once for it; empty when none

        // The count left by the onClientSelectScreen(true, 3) call the test makes first; negative
        // totals must leave it unchanged.
        constexpr int before = 3;
        for (const int total : {-1, std::numeric_limits<int>::min()})
            QTest::addRow("%d screens", total) << total << before
                                               << QStringLiteral("Screen total %1 out of range").arg(total);
        for (const int total : {17, kMaxScreens})
            QTest::addRow("%d screens", total) << total << total << QString();
        // Every total above kMaxScreens, up to INT_MAX, is capped at kMaxScreens with one warning
        // naming both numbers.
        for (const int total : {kMaxScreens + 1, 100000, 1000000, std::numeric_limits<int>::max()})
            QTest::addRow("%d screens", total)
                << total << kMaxScreens << QStringLiteral("Screen total %1 capped at %2").arg(total).arg(kMaxScreens);
        // A total of 0 gives a display count of 1 and no warning.
        QTest::addRow("no total") << 0 << 1 << QString();
    }

    // A desktop of up to kMaxScreens monitors gets a choice of each; a larger
    // total is capped there, with one warning, and the session goes on. A
    // negative total, should the library pass one on, is logged once and
    // ignored: the monitor state stays as the last good answer left it.
    void screenTotals()
    {
        QFETCH(int, total);
        QFETCH(int, count);
        QFETCH(QString, warning);

        RspViewWidget view;
        // Called directly, without a connection, to set a known state of three displays before the
        // total under test.
        view.onClientSelectScreen(true, 3);
        QSignalSpy changed(&view, &RspViewWidget::sigViewPortStateChanged);
        testsupport::LogCapture log;
        view.onClientSelectScreen(true, total);
        QCOMPARE(view.displayCount(), count);
        // The state reports 0 displays when there is a single one, otherwise the count itself.
        QCOMPARE(view.viewPortState().displayCount, count == 1 ? 0 : count);
        QCOMPARE(changed.size(), total < 0 ? 0 : 1);
        int warnings = 0;
        // All warnings are counted, so the row's warning must be the only one logged.
        for (const testsupport::LogCapture::Line& line : log.lines())
            warnings += line.type == QtWarningMsg ? 1 : 0;
        QCOMPARE(warnings, warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(log.count(QtWarningMsg, warning), 1);
    }

    // A started session of the same client is reused, not destroyed under it.
    void initTwiceKeepsAWorkingClient()
    {
        RspViewWidget view;
        QSignalSpy connected(&view, &RspViewWidget::sigRemoteHostConnected);
        QVERIFY(view.setConnectionParams(linkTo(TOKEN)));
        view.initClient();
        // The second call must keep the client the first one started; the connection and
        // disconnection that follow work on it.
        view.initClient();
        QVERIFY(view.connectClient());
        QVERIFY(connected.wait(WAIT_MS));
        QVERIFY(view.disconnectClient());
    }

    void linkWithoutEndpoint()
    {
        RspViewWidget view;
        // The link parses and is valid, but its params carry only a token and an OS type, with no
        // turnParams and no loxi_token.
        const SessionLink link(QStringLiteral("qel://dev9.ann@acme.morva.test/?params=") +
                               QString::fromLatin1(QByteArray("token=v&os_type=3").toBase64()));
        QVERIFY(link.valid);
        QVERIFY(!view.setConnectionParams(link));
        testsupport::LogCapture log;
        // With the parameters refused there is no client to connect, and the view logs that once
        // at debug level.
        QVERIFY(!view.connectClient());
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("not valid pointers: client or view...")), 1);
    }
};

// QApplication is named because the tests need widgets, screens, the clipboard and override
// cursors.
KESTRANE_TEST_MAIN_WITH(QApplication, TestRspViewWidget)

#include "tst_rspviewwidget.moc"
