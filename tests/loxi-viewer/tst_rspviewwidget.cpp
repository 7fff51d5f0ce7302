#include "loxi-viewer/rspviewwidget.h"
#include "scene.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/vantrixsim.h"

#include <QApplication>
#include <QJsonArray>
#include <QSignalSpy>

#include <thread>

using namespace std::chrono_literals;
using Fit = RspViewer::RspViewerFitType;

namespace {

const QString DEVICE = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString JID = DEVICE + QStringLiteral(".acme@morva.test");
const QString TOKEN = QStringLiteral("tok-a");
constexpr int WAIT_MS = 10000;

SessionLink linkTo(const QString& loxiToken, const QString& osType = QStringLiteral("3"))
{
    const QByteArray params = "token=viewer1&version=1.0&os_type=" + osType.toLatin1() +
                              "&turnParams=stun%3As.morva.test%3A3478&loxi_token=" + loxiToken.toLatin1();
    return SessionLink(QStringLiteral("qel://") + DEVICE + QStringLiteral(".ann@acme.morva.test/?params=") +
                       QString::fromLatin1(params.toBase64()));
}

bool near(QRgb pixel, const QColor& colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 8 && qAbs(qGreen(pixel) - colour.green()) <= 8 &&
           qAbs(qBlue(pixel) - colour.blue()) <= 8;
}

// The centres of the four colour blocks of the scene, in a picture of this size.
QList<QPoint> blockCentres(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    return {{w / 8, h / 8}, {w * 7 / 8, h / 8}, {w / 8, h * 7 / 8}, {w * 7 / 8, h * 7 / 8}};
}

// A frame of one colour, as the library hands them over.
class PlainFrame final : public remoting::embedded::DesktopFrame
{
public:
    PlainFrame(int width, int height)
        : m_width(width), m_height(height), m_pixels(std::size_t(width * height), 0xff3366ccu)
    {}
    std::int32_t width() const override { return m_width; }
    std::int32_t height() const override { return m_height; }
    std::int32_t stride() const override { return m_width * 4; }
    const std::uint8_t* data() const override
    {
        return reinterpret_cast<const std::uint8_t*>(m_pixels.data());
    }

private:
    int m_width;
    int m_height;
    std::vector<quint32> m_pixels;
};

} // namespace

class TestRspViewWidget final : public QObject
{
    Q_OBJECT

private:
    testsupport::VantrixSim m_sim;

    // A widget connected to the device, with its first picture shown.
    std::unique_ptr<RspViewWidget> connectedView(Fit fit = Fit::FitToOrigin, QSize target = QSize(1024, 768))
    {
        auto view = std::make_unique<RspViewWidget>();
        view->setCheckDelays(20ms, 300ms);
        view->setFitType(fit, target.width(), target.height());
        QSignalSpy connected(view.get(), &RspViewWidget::sigRemoteHostConnected);
        if (!view->setConnectionParams(linkTo(TOKEN)))
            return nullptr;
        view->initClient();
        if (!view->connectClient() || !connected.wait(WAIT_MS))
            return nullptr;
        if (!QTest::qWaitFor([&] { return view->currentImage() && !view->currentImage()->isNull(); },
                             WAIT_MS))
            return nullptr;
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QJsonObject config{
            {"devices",
             QJsonArray{QJsonObject{{"remoting_jid", JID},
                                    {"loxi_token", TOKEN},
                                    {"screens", QJsonArray{QJsonObject{{"width", 800}, {"height", 600}}}}}}}};
        QVERIFY2(m_sim.start(config, {QStringLiteral("--fps"), QStringLiteral("25")}),
                 qPrintable(m_sim.error()));
        qputenv("VANTRIX_ENDPOINT", m_sim.endpoint().toUtf8());
    }

    void cleanup()
    {
        m_sim.control(QStringLiteral("online ") + JID);
        m_sim.control(QStringLiteral("thaw ") + JID);
        m_sim.control(QStringLiteral("screens %1 800x600").arg(JID));
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // The device sees the parameters the link and the settings gave.
    void connectsWithTheLinksParameters()
    {
        const auto view = connectedView();
        QVERIFY(view);
        const QJsonObject connect = m_sim.waitForEvent(QStringLiteral("connect"));
        QCOMPARE(connect.value("peer_jid").toString(), JID + QStringLiteral("/loxi-remoting"));
        QCOMPARE(connect.value("own_jid").toString(), QStringLiteral("fennviewer-viewer1.acme@morva.test"));
        QCOMPARE(connect.value("token").toString(), TOKEN);
        QCOMPARE(connect.value("server_host").toString(), QStringLiteral("xmpp.morva.test"));
        QCOMPARE(connect.value("port").toInt(), 443);
        QCOMPARE(connect.value("mode").toInt(), 2);
        QCOMPARE(connect.value("network_flags").toInt(), 7);
        QCOMPARE(connect.value("ice_servers").toArray(), QJsonArray{"stun://s.morva.test:3478"});
        QVERIFY(connect.value("apply_video").toBool());
        // Once connected: the video options and the whole desktop.
        QVERIFY(!m_sim.waitForEvent(QStringLiteral("video_control")).isEmpty());
        QCOMPARE(m_sim.waitForEvent(QStringLiteral("select_screen")).value("screen").toInt(), -1);
        QCOMPARE(view->remoteViewSettings().width, quint16(800));
        QCOMPARE(view->remoteViewSettings().height, quint16(600));
    }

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
        view->setFitType(fit, target.width(), target.height());
        QCOMPARE(fits.size(), 1);
        QCOMPARE(fits.at(0).at(0).value<Fit>(), fit);
        QCOMPARE(fits.at(0).at(1).value<Fit>(), Fit::FitToOrigin);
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
        std::thread library([&] {
            view.postTransformedFrame(std::make_shared<QImage>(640, 480, QImage::Format_RGB32), frame);
        });
        library.join();
        view.setFitType(Fit::FitScale, 320, 320);
        QCOMPARE(view.currentImage()->size(), QSize(320, 240));
        QCOMPARE(view.currentFrame(), frame);
        QCoreApplication::processEvents();
        QCOMPARE(view.currentImage()->size(), QSize(320, 240));
    }

    // However many frames come while the GUI thread is busy, one image waits,
    // the newest, and every frame is counted.
    void busyGuiThreadHoldsOneImage()
    {
        const auto view = connectedView();
        QVERIFY(view);
        QSignalSpy frames(view.get(), &RspViewWidget::sigClientFrame);
        QSignalSpy images(view.get(), &RspViewWidget::sigTransformedClientFrame);
        QTest::qSleep(600); // the GUI thread does nothing while about 15 frames arrive
        // One pass over what was posted meanwhile: a single image waited.
        QCoreApplication::processEvents();
        QCOMPARE(images.size(), 1);
        QVERIFY2(frames.size() >= 10, qPrintable(QString::number(frames.size())));
    }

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
        QCOMPARE(m_sim.control(QStringLiteral("route %1 %2").arg(JID).arg(route)),
                 QStringLiteral("ok route"));
        QVERIFY(QTest::qWaitFor(
            [&] { return !routes.isEmpty() && routes.last().at(0).toInt() == windowRoute; }, WAIT_MS));
    }

    // The remote pointer is the application's cursor; one override at a time.
    void cursorShape()
    {
        const auto view = connectedView();
        QVERIFY(view);
        for (const QString& name : {QStringLiteral("cross"), QStringLiteral("hand")}) {
            m_sim.control(QStringLiteral("cursor %1 %2").arg(JID, name));
            QPoint hotSpot;
            const QImage expected = Scene::cursor(name, hotSpot);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QCursor* cursor = QApplication::overrideCursor();
                    return cursor && cursor->hotSpot() == hotSpot &&
                           cursor->pixmap().toImage().convertToFormat(QImage::Format_ARGB32) == expected;
                },
                WAIT_MS));
        }
        QApplication::restoreOverrideCursor();
        QVERIFY(!QApplication::overrideCursor());
    }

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
        QVERIFY(view->currentImage()->isNull());
        QVERIFY(!view->currentFrame());
        m_sim.control(QStringLiteral("online ") + JID);
        if (reconnects) {
            QVERIFY(connected.wait(WAIT_MS));
            QCOMPARE(view->connectAttempts(), 0);
            QCOMPARE(ended.size(), 0);
        } else {
            QCOMPARE(ended.size(), 1);
            QVERIFY(!connected.wait(200));
        }
    }

    // A device that stays offline: 15 Connect calls, then the session is over.
    void offlineDeviceGivesUpAfter15Attempts()
    {
        m_sim.control(QStringLiteral("offline ") + JID);
        RspViewWidget view;
        view.setCheckDelays(10ms, 300ms);
        QSignalSpy connecting(&view, &RspViewWidget::sigAttemptConnecting);
        QSignalSpy ended(&view, &RspViewWidget::sigRemoteHostDisconnected);
        QVERIFY(view.setConnectionParams(linkTo(TOKEN)));
        view.initClient();
        QVERIFY(view.connectClient());
        QVERIFY(ended.wait(WAIT_MS));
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
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(view->lastError(), 0);
        QCOMPARE(view->lastErrorText(), QStringLiteral("Waiting for remote device..."));
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(view->lastError(), 100);
        QCOMPARE(view->lastErrorText(), QStringLiteral("Disconnected (aborted by user)"));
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
        view->setCheckDelays(300ms, 300ms);
        m_sim.control(QStringLiteral("drop %1 9").arg(JID));
        QSignalSpy attempts(view.get(), &RspViewWidget::sigAttemptDisconnected);
        QVERIFY(attempts.wait(WAIT_MS));
        QCOMPARE(ended.size(), 0);
        view->setClosing();
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(connecting.size(), 0);
    }

    void lateSuccessWhileClosing()
    {
        RspViewWidget view;
        QSignalSpy connected(&view, &RspViewWidget::sigRemoteHostConnected);
        QSignalSpy ended(&view, &RspViewWidget::sigRemoteHostDisconnected);
        QVERIFY(view.setConnectionParams(linkTo(TOKEN)));
        view.initClient();
        QVERIFY(view.connectClient());
        view.setClosing();
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(connected.size(), 0);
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
        std::unique_ptr<RspViewWidget> view = connect ? connectedView() : std::make_unique<RspViewWidget>();
        QVERIFY(view);
        QSignalSpy ended(view.get(), &RspViewWidget::sigRemoteHostDisconnected);
        const auto byClient = [this] {
            int count = 0;
            for (const QJsonObject& event : m_sim.events(QStringLiteral("disconnect")))
                count += event.value("by").toString() == QStringLiteral("client") ? 1 : 0;
            return count;
        };
        const int before = byClient();
        testsupport::LogCapture log;
        view->setClosing();
        QCOMPARE(view->disconnectClient(), connect);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Already disconnected")), connect ? 0 : 1);
        if (connect) {
            QVERIFY(ended.wait(WAIT_MS));
            QCOMPARE(view->lastError(), 100);
            QTRY_COMPARE_WITH_TIMEOUT(byClient(), before + 1, WAIT_MS);
        }
    }

    // A started session of the same client is reused, not destroyed under it.
    void initTwiceKeepsAWorkingClient()
    {
        RspViewWidget view;
        QSignalSpy connected(&view, &RspViewWidget::sigRemoteHostConnected);
        QVERIFY(view.setConnectionParams(linkTo(TOKEN)));
        view.initClient();
        view.initClient();
        QVERIFY(view.connectClient());
        QVERIFY(connected.wait(WAIT_MS));
        QVERIFY(view.disconnectClient());
    }

    void linkWithoutEndpoint()
    {
        RspViewWidget view;
        const SessionLink link(QStringLiteral("qel://dev9.ann@acme.morva.test/?params=") +
                               QString::fromLatin1(QByteArray("token=v&os_type=3").toBase64()));
        QVERIFY(link.valid);
        QVERIFY(!view.setConnectionParams(link));
        testsupport::LogCapture log;
        QVERIFY(!view.connectClient());
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("not valid pointers: client or view...")), 1);
    }
};

KESTRANE_TEST_MAIN_WITH(QApplication, TestRspViewWidget)

#include "tst_rspviewwidget.moc"
