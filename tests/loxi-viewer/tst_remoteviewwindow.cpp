#include "loxi-viewer/actionbar/actionbarwidget.h"
#include "loxi-viewer/actionbar/actionsmenu.h"
#include "loxi-viewer/actionbar/multiscreenmenu.h"
#include "loxi-viewer/actionbar/optionsmenu.h"
#include "loxi-viewer/actionbar/positioncontroller.h"
#include "loxi-viewer/actionbar/viewmenu.h"
#include "loxi-viewer/actionbar/volumelevelwidget.h"
#include "loxi-viewer/connectionprocesswidget.h"
#include "loxi-viewer/mainapplication.h"
#include "loxi-viewer/reconnectpolicy.h"
#include "loxi-viewer/rspviewerwindow.h"
#include "loxi-viewer/rspviewwidget.h"
#include "loxi-viewer/viewerstatecontroller.h"
#include "scene.h"
#include "tests/loxi-viewer/controllerpeer.h"
#include "tests/loxi-viewer/viewertestdata.h"
#include "tests/support/freeport.h"
#include "tests/support/scriptedremotingpeer.h"
#include "tests/support/testhome.h"
#include "tests/support/vantrixsim.h"
#include "tests/support/xdisplay/xserver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

using Fit = RspViewer::RspViewerFitType;
using FitSlot = void (RspViewerWindow::*)();

Q_DECLARE_METATYPE(FitSlot)

namespace {

const QString DEVICE = QStringLiteral("0123456789abcdef0123456789abcdef.relay@example.test");
constexpr int WAIT_MS = 20000;

bool near(QRgb pixel, const QColor& colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 8 && qAbs(qGreen(pixel) - colour.green()) <= 8 &&
           qAbs(qBlue(pixel) - colour.blue()) <= 8;
}

// A point of the remote desktop and what it shows: a quadrant's colour, or
// -1 for the black around a scaled picture.
struct Sample
{
    QPoint at;
    int quadrant;
};

} // namespace

Q_DECLARE_METATYPE(QList<Sample>)

// The viewer's window in this process on a virtual X server, connected
// through the remoting library to the device simulator: what each fit shows.
class TestRemoteViewWindow final : public QObject
{
    Q_OBJECT

public:
    TestRemoteViewWindow(MainApplication& app, testsupport::XServer& display, testsupport::VantrixSim& sim)
        : m_app(app), m_display(display), m_sim(sim)
    {}

private:
    MainApplication& m_app;
    testsupport::XServer& m_display;
    testsupport::VantrixSim& m_sim;
    ControllerPeer m_peer;

    RspViewerWindow* window() const { return m_app.window(); }
    ActionBarWidget* bar() const { return window()->actionBar(); }

    QMenu* menuNamed(const QString& name) const
    {
        if (name == "actions")
            return bar()->actionsMenu();
        if (name == "view")
            return bar()->viewMenu();
        if (name == "monitors")
            return bar()->multiScreenMenu();
        return bar()->optionsMenu();
    }

    static QAction* entry(const QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // The device gets a second screen; choosing all monitors makes the view
    // learn of it, and the bar offers both.
    void twoScreens()
    {
        m_sim.control(QStringLiteral("screens %1 1280x800,1280x800").arg(DEVICE));
        entry(bar()->multiScreenMenu(), "All monitors")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(bar()->multiScreenMenu()->displayActions().size(), 3, WAIT_MS);
        QVERIFY(bar()->button("multiScreenButton")->isVisible());
    }

    // The screen as a person sees it, kept as `name`.png once it shows what
    // `asExpected` looks for, or as it is when that never comes. Each look is
    // a screenshot: wait by the clock, not by a count of looks.
    void keepScreenshot(const QString& name, const std::function<bool(const QImage&)>& asExpected)
    {
        QImage screen;
        const auto shown = [&] {
            return asExpected(screen = m_display.grab());
        };
        QDeadlineTimer deadline(WAIT_MS);
        while (!shown() && !deadline.hasExpired())
            QTest::qWait(100);
        const bool seen = shown();
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        QVERIFY(screen.save(QStringLiteral(ARTEFACT_DIR "/%1.png").arg(name)));
        QVERIFY2(seen, qPrintable(name));
    }

    // The bar's own colour must show where the bar lies over the remote desktop.
    void keepBarScreenshot(const QString& name, QWidget* popup = nullptr)
    {
        const QPoint onBar = bar()->mapToGlobal(QPoint(bar()->width() - 2, bar()->height() / 2));
        keepScreenshot("bar-" + name, [&](const QImage& screen) {
            const bool barShown = near(screen.pixel(onBar), QColor(0x61, 0x68, 0x70));
            return barShown &&
                   (!popup || near(screen.pixel(popup->mapToGlobal(QPoint(popup->width() - 3, 3))),
                                   QColor(0x3c, 0x41, 0x47)));
        });
    }

    // The status line over the remote view: while the device is tried again
    // its words stand whole over the cleared picture, clear of the bar; once
    // the picture is back it is gone and the desktop shows again.
    void keepStatusScreenshot(const QString& name, QLabel* status, bool shown)
    {
        QScrollArea* area = window()->scrollArea();
        QVERIFY(area->isVisible());
        QCOMPARE(status->isVisible(), shown);
        const QRect onView(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
        const QRect line(status->mapToGlobal(QPoint(0, 0)), status->size());
        // The words, centred on the line, which may reach under a scroll bar.
        const int advance = status->fontMetrics().horizontalAdvance(status->text());
        const QRect text(line.center().x() - advance / 2, line.y(), advance, line.height());
        const QRect barRect(bar()->mapToGlobal(QPoint(0, 0)), bar()->size());
        if (shown) {
            QVERIFY(!window()->connectionPage()->isVisible());
            QVERIFY(bar()->isVisible());
            QVERIFY(onView.contains(text));
            QVERIFY(!text.intersects(barRect));
            QVERIFY(status->height() >= status->heightForWidth(status->width()));
            QVERIFY(status->width() >= advance);
            // The pointer still reaches the view through the words.
            QCOMPARE(QApplication::widgetAt(text.center()), static_cast<QWidget*>(window()->rspWidget()));
        }
        // Text is grey on black over the cleared view; the desktop's first
        // quadrant is back near its top left corner.
        const QPoint onDesktop = window()->rspWidget()->mapToGlobal(QPoint(100, 100));
        keepScreenshot(name, [&](const QImage& screen) {
            if (!shown)
                return near(screen.pixel(onDesktop), Scene::blockColour(1, 0));
            int lit = 0;
            for (int y = text.top(); y <= text.bottom(); ++y) {
                for (int x = text.left(); x <= text.right(); ++x)
                    lit += qGray(screen.pixel(x, y)) > 80 ? 1 : 0;
            }
            return lit > 20 && near(screen.pixel(onDesktop), Qt::black);
        });
    }

private Q_SLOTS:
    void init()
    {
        m_sim.control(QStringLiteral("screens %1 1280x800").arg(DEVICE));
        m_app.start(QString());
        QCOMPARE(m_peer.waitForAuth(), SESSION_ID);
        m_peer.send({QStringLiteral("START:") + takeoverLink(),
                     QStringLiteral(R"(DEVICE_INFO:{"deviceId":3,"deviceName":"Lab 3"})"),
                     QStringLiteral("CONNECT:tok-7")});
        QTRY_COMPARE_WITH_TIMEOUT(window()->connectionState(), int(RspViewer::Connected), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(window()->rspWidget()->currentImage() &&
                                     !window()->rspWidget()->currentImage()->isNull(),
                                 WAIT_MS);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void cleanup()
    {
        window()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window()->isVisible(), WAIT_MS);
    }

    void fits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FitSlot>("choose");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QString>("screens");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("scrollBars");
        QTest::addColumn<QList<Sample>>("samples");

        // The desktop is 1280x800 on a 1024x768 screen unless said otherwise.
        QTest::addRow("best fit, desktop larger than the screen")
            << "best-fit-large" << &RspViewerWindow::slotActionBestFit << QSize() << QString()
            << QSize(1280, 800) << true << QList<Sample>{{{160, 100}, 0}, {{900, 100}, 1}, {{160, 600}, 2}};
        QTest::addRow("best fit, desktop smaller than the screen")
            << "best-fit-small" << &RspViewerWindow::slotActionBestFit << QSize() << QString("800x600")
            << QSize(800, 600) << false
            << QList<Sample>{{{100, 75}, 0}, {{700, 75}, 1}, {{100, 525}, 2}, {{700, 525}, 3}};
        QTest::addRow("scaled into a wide window")
            << "scaled" << &RspViewerWindow::slotActionScale << QSize(1000, 500) << QString() << QSize()
            << false << QList<Sample>{{{40, 40}, 0}, {{1240, 760}, 3}, {{980, 40}, -1}};
        QTest::addRow("original in a small window")
            << "original" << &RspViewerWindow::slotActionFitToOrigin << QSize(640, 480) << QString()
            << QSize(1280, 800) << true << QList<Sample>{{{100, 100}, 0}, {{300, 420}, 2}};
    }

    void fits()
    {
        QFETCH(QString, name);
        QFETCH(FitSlot, choose);
        QFETCH(QSize, windowSize);
        QFETCH(QString, screens);
        QFETCH(QSize, shown);
        QFETCH(bool, scrollBars);
        QFETCH(QList<Sample>, samples);

        RspViewWidget* view = window()->rspWidget();
        if (!screens.isEmpty()) {
            m_sim.control(QStringLiteral("screens %1 %2").arg(DEVICE, screens));
            QTRY_COMPARE_WITH_TIMEOUT(view->remoteViewSettings().width,
                                      quint16(screens.section('x', 0, 0).toInt()), WAIT_MS);
        }
        if (windowSize.isValid())
            window()->resize(windowSize);
        (window()->*choose)();
        QScrollArea* area = window()->scrollArea();
        const QSize viewport = area->maximumViewportSize();
        if (!shown.isValid()) // scaled: the viewport's width or height, the aspect ratio kept
            shown = QSize(1280, 800).scaled(viewport, Qt::KeepAspectRatio);
        QTRY_COMPARE_WITH_TIMEOUT(view->currentImage()->size(), shown, WAIT_MS);
        QTRY_COMPARE(area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible(),
                     scrollBars);
        QCOMPARE(view->isBestFit(), choose == &RspViewerWindow::slotActionBestFit);

        // What the screen shows where the picture's points are drawn.
        QImage screen;
        const auto matches = [&] {
            screen = m_display.grab();
            for (const Sample& sample : samples) {
                QPoint at = sample.at;
                if (sample.quadrant >= 0 && view->fitType() == Fit::FitScale)
                    at = QPoint(at.x() * shown.width() / 1280, at.y() * shown.height() / 800);
                const QRgb pixel = screen.pixel(view->mapToGlobal(at));
                if (!near(pixel,
                          sample.quadrant < 0 ? QColor(Qt::black) : Scene::blockColour(1, sample.quadrant)))
                    return false;
            }
            return true;
        };
        // Each look is a screenshot: wait by the clock, not by a count of looks.
        QDeadlineTimer deadline(WAIT_MS);
        while (!matches() && !deadline.hasExpired())
            QTest::qWait(100);
        const bool shownAsExpected = matches();
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        QVERIFY(screen.save(QStringLiteral(ARTEFACT_DIR "/fit-%1.png").arg(name)));
        QVERIFY(shownAsExpected);
    }

    // Every choice of the bar reaches the remote view and, through the
    // library, the device, whose record shows it.
    void barActionsReachTheDevice_data()
    {
        QTest::addColumn<QStringList>("entries"); // menu, entry; in turn
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("fields");

        QTest::addRow("Send Ctrl+Alt+Del") << QStringList{"actions", "Send Ctrl+Alt+Del"} << "ctrl_alt_del"
                                           << QJsonObject{};
        QTest::addRow("Lock Session") << QStringList{"actions", "Lock Session"} << "lock_session" << QJsonObject{};
        QTest::addRow("Monitor 2") << QStringList{"monitors", "Monitor 2"} << "select_screen"
                                   << QJsonObject{{"screen", 1}, {"success", true}};
        QTest::addRow("Monitor 1") << QStringList{"monitors", "Monitor 1"} << "select_screen"
                                   << QJsonObject{{"screen", 0}, {"success", true}};
        QTest::addRow("Monitor 2, then All monitors")
            << QStringList{"monitors", "Monitor 2", "monitors", "All monitors"} << "select_screen"
            << QJsonObject{{"screen", -1}, {"success", true}};
        QTest::addRow("Switch Screen from all monitors") << QStringList{"monitors", "Switch Screen"}
                                                         << "select_screen" << QJsonObject{{"screen", 0}};
        QTest::addRow("audio off") << QStringList{"options", "Enable Audio"} << "audio_control"
                                   << QJsonObject{{"enabled", false}};
        QTest::addRow("audio off and on again") << QStringList{"options", "Enable Audio", "options", "Enable Audio"}
                                                << "audio_control" << QJsonObject{{"enabled", true}};
    }

    void barActionsReachTheDevice()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, event);
        QFETCH(QJsonObject, fields);

        twoScreens();
        const auto recorded = [this, &event] { return m_sim.events(event).size(); };
        for (int i = 0; i < entries.size(); i += 2) {
            QAction* action = entry(menuNamed(entries[i]), entries[i + 1]);
            QVERIFY(action);
            // The options menu's entry is off until the technician may choose it.
            action->setEnabled(true);
            const int before = recorded();
            action->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(recorded() > before, WAIT_MS);
        }
        const QJsonObject last = m_sim.events(event).last();
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
            QCOMPARE(last.value(it.key()), it.value());
    }

    // A device that accepts every connection and fails right after it is not
    // retried for ever: the attempts end at the limit with the disconnected page.
    void acceptedThenFailingDeviceGivesUp()
    {
        RspViewWidget* view = window()->rspWidget();
        view->setCheckDelays(20ms, 40000ms);
        // The session with the simulator lasts and so counts as a good one.
        view->setLastingConnection(300ms);
        QTRY_COMPARE_WITH_TIMEOUT(view->connectAttempts(), 0, WAIT_MS);

        testsupport::ScriptedRemotingPeer peer(testsupport::ScriptedRemotingPeer::welcome() +
                                               testsupport::ScriptedRemotingPeer::garbage());
        QVERIFY(peer.listen());
        // From now on the library reaches the scripted device.
        qputenv("VANTRIX_ENDPOINT", peer.endpoint().toUtf8());
        const auto restore = qScopeGuard([this] { qputenv("VANTRIX_ENDPOINT", m_sim.endpoint().toUtf8()); });
        m_sim.control(QStringLiteral("drop %1 6").arg(DEVICE));

        QTRY_COMPARE_WITH_TIMEOUT(window()->stateController()->state(), ViewerStateController::Disconnected,
                                  WAIT_MS);
        QCOMPARE(peer.connections(), 15);
        QCOMPARE(view->connectAttempts(), 15);
        QCOMPARE(window()->connectionState(), int(RspViewer::Disconnected));
        QCOMPARE(window()->connectionPage()->descriptionLabel()->text(),
                 QStringLiteral("Disconnected (signaling error)"));
        // Said once, by the page: not again on the line under it.
        QCOMPARE(window()->statusLineText(), QString());
        QTest::qWait(300);
        QCOMPARE(peer.connections(), 15);
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        QVERIFY(m_display.grab().save(QStringLiteral(ARTEFACT_DIR "/gave-up-after-the-attempts.png")));
    }

    // A device that goes away under the picture is tried again for a while:
    // all that time the technician reads why over the cleared view, and the
    // words go once the picture is back.
    void reconnectionSaysWhy()
    {
        RspViewWidget* view = window()->rspWidget();
        // Long enough between the attempts for each reason to be seen.
        view->setCheckDelays(3000ms, 40000ms);
        auto* status = window()->findChild<QLabel*>(QStringLiteral("statusText"));
        QVERIFY(status);
        QVERIFY(!status->isVisible());
        m_sim.control(QStringLiteral("offline ") + DEVICE);
        const auto online = qScopeGuard([this] { m_sim.control(QStringLiteral("online ") + DEVICE); });

        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Waiting for remote device..."), WAIT_MS);
        keepStatusScreenshot("reconnect-waiting", status, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(view->connectAttempts() < reconnectpolicy::MAX_CONNECT_ATTEMPTS);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Disconnected (peer is offline)"), WAIT_MS);
        keepStatusScreenshot("reconnect-retrying", status, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(view->connectAttempts() > 0);
        QCOMPARE(window()->stateController()->state(), ViewerStateController::Connected);

        m_sim.control(QStringLiteral("online ") + DEVICE);
        QTRY_COMPARE_WITH_TIMEOUT(window()->connectionState(), int(RspViewer::Connected), WAIT_MS);
        keepStatusScreenshot("reconnect-back", status, false);
        QCOMPARE(window()->statusLineText(), QString());
    }

    // The view's fit follows the view menu, and the menu's mark follows the view.
    void barFits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fit");
        QTest::addColumn<bool>("bestFit");

        QTest::addRow("Scaled") << "Scaled" << int(Fit::FitScale) << false;
        QTest::addRow("Original") << "Original" << int(Fit::FitToOrigin) << false;
        QTest::addRow("Best Fit") << "Best Fit" << int(Fit::FitToOrigin) << true;
    }

    void barFits()
    {
        QFETCH(QString, text);
        QFETCH(int, fit);
        QFETCH(bool, bestFit);

        // Start from another fit, as the view tells the bar.
        window()->slotActionScale();
        if (text == "Scaled")
            window()->slotActionFitToOrigin();
        QVERIFY(!entry(bar()->viewMenu(), text)->isChecked());
        entry(bar()->viewMenu(), text)->trigger();
        QCOMPARE(int(window()->rspWidget()->fitType()), fit);
        QCOMPARE(window()->rspWidget()->isBestFit(), bestFit);
        QVERIFY(entry(bar()->viewMenu(), text)->isChecked());
    }

    // The bar over the device's desktop, as the technician sees it.
    void barOverTheDesktop()
    {
        twoScreens();
        // Audio switched off and on again makes the volume button appear.
        QAction* audio = entry(bar()->optionsMenu(), "Enable Audio");
        audio->setEnabled(true);
        audio->trigger();
        audio->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(bar()->button("volumeButton")->isVisible(), WAIT_MS);
        window()->slotActionScale();
        keepBarScreenshot("start");

        const QList<QPair<QString, QByteArray>> menus{
            {"actions", "actionsButton"}, {"view", "viewButton"}, {"monitors", "multiScreenButton"}};
        for (const auto& [name, button] : menus) {
            bar()->button(button.constData())->click();
            QMenu* menu = menuNamed(name);
            QTRY_VERIFY(menu->isVisible());
            keepBarScreenshot("menu-" + name, menu);
            menu->hide();
            QVERIFY(!bar()->isMenuOpen());
        }

        bar()->button("volumeButton")->click();
        VolumeLevelWidget* volume = bar()->volumeLevelWidget();
        QTRY_VERIFY(volume->isVisible());
        volume->volumeSlider()->setValue(60);
        keepBarScreenshot("volume", volume);
        volume->hide();

        // Dragged by its handle to near the left edge: it snaps there.
        QWidget* handle = bar()->dragHandle();
        const QPoint from = handle->mapToGlobal(handle->rect().center());
        const QPoint to = from - QPoint(bar()->x() - 12, 0);
        QMouseEvent press(QEvent::MouseButtonPress, bar()->mapFromGlobal(from), from, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar(), &press);
        QMouseEvent move(QEvent::MouseMove, bar()->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, bar()->mapFromGlobal(to), to, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar(), &release);
        QCOMPARE(bar()->positionController()->mode(), PositionController::Left);
        QCOMPARE(bar()->pos(), QPoint(0, 0));
        keepBarScreenshot("snapped-left");

        bar()->button("pinButton")->click();
        QVERIFY(bar()->isPinned());
        keepBarScreenshot("pinned");

        bar()->button("collapseButton")->click();
        QTRY_VERIFY(bar()->button("collapseButton")->isEnabled());
        QVERIFY(!bar()->button("viewButton")->isVisible());
        keepBarScreenshot("collapsed");
        bar()->button("collapseButton")->click();
        QTRY_VERIFY(bar()->button("collapseButton")->isEnabled());
        QVERIFY(bar()->button("volumeButton")->isVisible());
        QVERIFY(bar()->button("multiScreenButton")->isVisible());
        keepBarScreenshot("expanded");
    }
};

int main(int argc, char* argv[])
{
    testsupport::TestHome home;
    qputenv("KESTRANE_IPC_PORT", QByteArray::number(testsupport::freeTcpPort()));
    testsupport::XServer display;
    if (!display.start()) {
        qCritical("%s", qPrintable(display.error()));
        return 1;
    }
    testsupport::VantrixSim sim;
    if (!sim.start(testsupport::VantrixSim::oneDevice(DEVICE, QStringLiteral("tok-7"), QSize(1280, 800)),
                   {QStringLiteral("--fps"), QStringLiteral("10")})) {
        qCritical("%s", qPrintable(sim.error()));
        return 1;
    }
    qputenv("VANTRIX_ENDPOINT", sim.endpoint().toUtf8());
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    const QByteArray sessionId = SESSION_ID.toLatin1();
    int appArgc = 2;
    char* appArgv[] = {argv[0], const_cast<char*>(sessionId.constData()), nullptr};
    MainApplication app(appArgc, appArgv);
    app.setQuitOnLastWindowClosed(false);
    auto test = std::make_unique<TestRemoteViewWindow>(app, display, sim);
    const int result = QTest::qExec(test.get(), argc, argv);
    test.reset();
    qInstallMessageHandler(nullptr);
    return result;
}

#include "tst_remoteviewwindow.moc"
