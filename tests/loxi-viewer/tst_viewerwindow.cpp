/*
 * Tests the viewer's window in this process on a virtual X server, with a controller peer sending
 * it commands over a real connection. deliver() waits until the captured log shows each command
 * handled, and settle() sends an about-dialog request as a marker, so conversation() and
 * telemetry() read exactly what the viewer said before it. reach() drives the state controller to
 * a page. The tests then check widgets, pixels grabbed from the display, telemetry, close order,
 * and the taskbar progress that a listener on a private session bus receives. init() clears the
 * remote view, so the window's own logic runs alone unless a test sets a ScriptedRemoteView for
 * its duration.
 */
#include "common/constants/productconstants.h"
#include "common/ipc/ipcmessage.h"
#include "common/telemetry/sentrellogger.h"
#include "loxi-viewer/actionbar/actionbarwidget.h"
#include "loxi-viewer/actionbar/actionsmenu.h"
#include "loxi-viewer/connectionprocesswidget.h"
#include "loxi-viewer/mainapplication.h"
#include "loxi-viewer/paintedanimation.h"
#include "loxi-viewer/remoteviewcontrol.h"
#include "loxi-viewer/rspviewerwindow.h"
#include "loxi-viewer/sessionclock.h"
#include "loxi-viewer/taskbarprogressview.h"
#include "loxi-viewer/viewerstatecontroller.h"
#include "tests/loxi-viewer/controllerpeer.h"
#include "tests/loxi-viewer/viewertestdata.h"
#include "tests/support/freeport.h"
#include "tests/support/logcapture.h"
#include "tests/support/sessionbus.h"
#include "tests/support/testhome.h"
#include "tests/support/xdisplay/xserver.h"

#include <QAction>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace std::chrono_literals;
using remote::ipc::IpcMessage;
using telemetry::sentrel::SentrelLogger;
using Page = ViewerStateController::State;

// Registers the state enum so it can be a column of the QTest data tables and be read back with
// QFETCH.
Q_DECLARE_METATYPE(ViewerStateController::State)

namespace {

// The viewer's close announcement. Tests compare it, and the approval cancel below, against
// conversation() in the order they were sent.
const QString ABOUT_TO_CLOSE = QStringLiteral("ABOUT_TO_CLOSE:0");
const QString APPROVAL_CANCEL = QStringLiteral("APPROVAL_CANCEL:");
// Prefix of the debug line logged for each message the application receives. deliver() counts
// captured lines that carry it.
const QString HANDLED = QStringLiteral("MainAppication#slReceiveMessage: ");
// Expected on-screen colours, always compared through near() with a tolerance, since antialiasing
// and blending shift the drawn pixels.
const QColor CARD_GREY(97, 104, 112);
const QColor CONNECTING_ORANGE(255, 99, 0);
const QColor CONNECTED_GREEN(33, 132, 0);
const QColor DISCONNECTED_RED(255, 33, 33);

// The command that opens a session, built from the takeover link of the shared test data.
QString start()
{
    return QStringLiteral("START:") + takeoverLink();
}

// Compares channel by channel and ignores alpha. For example, (97,104,112) against (100,100,118)
// differs by 3, 4 and 6, so it matches at the default tolerance of 6.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// True when some pixel of the area has the colour: text is drawn in it, its
// edges blended with what lies behind.
bool areaHasColour(const QImage& image, const QRect& area, const QColor& colour)
{
    // Clipped to the image so pixelColor() never reads outside it. An area wholly off the image
    // leaves an empty rectangle, the loops do not run, and the result is false.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // The wider tolerance of 12 lets the blended edge pixels of text count.
            if (near(image.pixelColor(x, y), colour, 12))
                return true;
        }
    }
    return false;
}

// Global coordinates, since the screenshots grabbed from the display are in screen coordinates
// while widget geometry is relative to the parent.
QRect onScreen(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The remote view as a test scripts it: whether a disconnection starts at close.
class ScriptedRemoteView final : public RemoteViewControl
{
public:
    // connected becomes the result of disconnectClient(). True means a disconnection is under way,
    // which is what makes the window wait on close.
    explicit ScriptedRemoteView(bool connected) : m_connected(connected) {}

    bool setConnectionParams(const SessionLink&) override { return true; }
    void initClient() override {}
    bool connectClient() override { return true; }
    bool isConnecting() const override { return false; }
    // Error code 6 reappears as errorCode in the status message that
    // disconnectedShowsTheViewsReason expects.
    int lastError() const override { return 6; }
    QString lastErrorText() const override { return QStringLiteral("Disconnected (channel connection error)"); }
    // setClosing() and disconnectClient() record their calls so closeWaitsForTheDisconnection can
    // check that the window called each one.
    void setClosing() override { closing = true; }
    bool disconnectClient() override
    {
        ++disconnects;
        return m_connected;
    }

    bool closing = false;
    int disconnects = 0;

private:
    bool m_connected;
};

// Receives the launcher entry updates of this process on the test's bus.
class LauncherListener final : public QObject
{
    Q_OBJECT
public:
    // The properties of the latest matching Update signal and the number of matching signals
    // received.
    QVariantMap last;
    int count = 0;

public Q_SLOTS:
    void update(const QString& uri, const QVariantMap& properties)
    {
        // Filters on this application's desktop entry. main() sets the desktop file name to the
        // same id, so the viewer's own updates pass and other senders on the bus are ignored.
        if (uri != QStringLiteral("application://%1.desktop").arg(APP_USER_MODEL_ID))
            return;
        last = properties;
        ++count;
    }
};

} // namespace

// The viewer's window in this process on a virtual X server of the test's own,
// its application talking to a controller peer over a real connection.
class TestViewerWindow final : public QObject
{
    Q_OBJECT

public:
    TestViewerWindow(MainApplication& app, testsupport::XServer& display, QString busAddress)
        : m_app(app), m_display(display), m_busAddress(std::move(busAddress))
    {
    }

private:
    RspViewerWindow* window() const { return m_app.window(); }

    // Counts the handled-message log lines before sending, then waits up to 15 s until there is
    // one more line per text. This assumes every text logs exactly one such line, otherwise the
    // wait times out.
    void deliver(const QStringList& texts)
    {
        const int before = m_log->count(QtDebugMsg, HANDLED);
        m_peer.send(texts);
        QTRY_COMPARE_WITH_TIMEOUT(m_log->count(QtDebugMsg, HANDLED), before + int(texts.size()), 15000);
    }

    // Waits until everything the viewer said so far has arrived.
    bool settle()
    {
        // The peer receives the viewer's messages in order, so once the about-dialog request has
        // arrived, everything said before it has arrived too. The request itself is left in the
        // peer's messages.
        m_app.sltSendShowAboutDialogReq();
        return m_peer.waitForMessage(QStringLiteral("SHOW_ABOUT_DIALOG:"));
    }

    // What the viewer said since the last call, without telemetry.
    QStringList conversation()
    {
        if (!settle())
            return {QStringLiteral("no answer from the viewer")};
        // The last message is the marker from settle(), so it is dropped. Clearing afterwards
        // means the next call sees only newer messages.
        QStringList said = m_peer.conversation();
        said.removeLast();
        m_peer.clearMessages();
        return said;
    }

    // Parses each telemetry text of that word as a JSON object. It returns an empty list when the
    // marker never arrives, and it clears the peer, so a call made only to discard earlier events
    // works too.
    QList<QJsonObject> telemetry(const QString& word)
    {
        QList<QJsonObject> events;
        if (!settle())
            return events;
        for (const QString& text : m_peer.telemetry(word))
            events.append(QJsonDocument::fromJson(text.toUtf8()).object());
        m_peer.clearMessages();
        return events;
    }

    // Puts the window on the page by the controller's commands and, for the
    // states the remote view drives, by the window's own slots.
    void reach(Page page)
    {
        // Waiting and the two rejections come from controller commands alone. Connected and
        // Disconnected also need the window's slots, because init() leaves no remote view to
        // report them. The default covers Connecting.
        switch (page) {
        case Page::WaitingForApproval:
            deliver({start(), "APPROVAL_WAIT:30"});
            break;
        case Page::Rejected:
            deliver({start(), "APPROVAL_WAIT:30", "APPROVAL_DENY:"});
            break;
        case Page::RejectedByTimeout:
            deliver({start(), "APPROVAL_WAIT:30", "APPROVAL_DENY_BY_TIMEOUT:"});
            break;
        case Page::Disconnected:
            deliver({start(), "CONNECT:tok-7"});
            // Stopping after CONNECT moves the controller to the Disconnected page.
            window()->slotActionStop();
            break;
        case Page::Connected:
            deliver({start(), "CONNECT:tok-7"});
            // The slot that the remote view's initial frame data would call, and it marks the
            // session connected.
            window()->slotRfbInitData();
            break;
        default:
            deliver({start(), "CONNECT:tok-7"});
            break;
        }
        QCOMPARE(window()->stateController()->state(), page);
    }

    void keepScreenshot(const QString& name, const QImage& image)
    {
        // ARTEFACT_DIR is a build-time string macro, and mkpath() creates it if it is missing, so
        // each screenshot can be saved by name.
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        QVERIFY(image.save(QStringLiteral(ARTEFACT_DIR "/%1.png").arg(name)));
    }

    // Runs the trigger inside the application's event loop and tells whether
    // the application quit (false when the guard ended the loop). The loop's
    // end runs the application's exit clean-up: test this last.
    static bool quitsOn(const std::function<void()>& trigger)
    {
        // The guard ends the loop with code 1 after 5 s. The trigger is queued with a zero timeout
        // so it runs only once exec() is spinning, and exec() returns 0 only when the trigger's
        // path makes the application quit.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        QTimer::singleShot(0, &guard, trigger);
        return QCoreApplication::exec() == 0;
    }

    MainApplication& m_app;
    testsupport::XServer& m_display;
    QString m_busAddress;
    ControllerPeer m_peer;
    std::unique_ptr<testsupport::LogCapture> m_log;
    LauncherListener m_launcher;

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<testsupport::LogCapture>();
        // A separate, named connection to the test's bus, distinct from the application's own.
        // Empty service and path match Update signals from any sender and object.
        QDBusConnection listener = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("launcher-listener"));
        QVERIFY(listener.isConnected());
        QVERIFY(listener.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &m_launcher, SLOT(update(QString, QVariantMap))));
    }

    void init()
    {
        // Each test starts the application afresh. The peer must see the session ID authenticate
        // before any command is sent.
        m_app.start(QString());
        // The window's own behaviour: the remote view has tests of its own.
        window()->setRemoteView(nullptr);
        QCOMPARE(m_peer.waitForAuth(), SESSION_ID);
        // Messages and log lines from start-up are cleared, so each test's counts and
        // conversations begin at zero.
        m_peer.clearMessages();
        m_log->clear();
    }

    void pagesAsSeen_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("statusColour");

        // Each row gives the page, its headline, whether Cancel shows, and the status text and
        // colour in the info panel.
        QTest::addRow("connecting") << Page::Connecting << "Connecting to remote host..." << false << "Connecting"
                                    << CONNECTING_ORANGE;
        QTest::addRow("waiting") << Page::WaitingForApproval << "Waiting for approval..." << true << "Connecting"
                                 << CONNECTING_ORANGE;
        QTest::addRow("rejected") << Page::Rejected << "Remote control rejected" << false << "Disconnected"
                                  << DISCONNECTED_RED;
        QTest::addRow("time-out") << Page::RejectedByTimeout
                                  << "The customer did not allow remote connection within a given time-out period"
                                  << false << "Disconnected" << DISCONNECTED_RED;
        QTest::addRow("disconnected") << Page::Disconnected << "You are disconnected" << false << "Disconnected"
                                      << DISCONNECTED_RED;
    }

    void pagesAsSeen()
    {
        QFETCH(Page, page);
        QFETCH(QString, headline);
        QFETCH(bool, cancel);
        QFETCH(QString, status);
        QFETCH(QColor, statusColour);

        // A device name containing markup, so the checks below can tell whether it is rendered as
        // rich text.
        deliver({R"(DEVICE_INFO:{"deviceId":7,"deviceName":"Front <b>desk</b>"})"});
        reach(page);
        RspViewerWindow* w = window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        ConnectionProcessWidget* pageWidget = w->connectionPage();
        QCOMPARE(pageWidget->descriptionLabel()->text(), headline);
        QCOMPARE(pageWidget->cancelButton()->isVisible(), cancel);
        QVERIFY(!pageWidget->reconnecButton()->isVisible());
        auto* statusValue = w->findChild<QLabel*>("statusValue");
        QCOMPARE(statusValue->text(), status);
        // The Disconnected page clears the device field to "None", while the title keeps the name.
        QCOMPARE(w->findChild<QLabel*>("deviceValue")->text(),
                 page == Page::Disconnected ? QString("None") : QString("Front <b>desk</b>"));
        // Names from the portal are shown as they are, never as markup.
        QCOMPARE(w->findChild<QLabel*>("deviceValue")->textFormat(), Qt::PlainText);
        QCOMPARE(w->windowTitle(), "Front <b>desk</b> - " + PRODUCT_NAME);
        // The ring under the page turns while something is under way.
        const bool underWay = page == Page::Connecting || page == Page::WaitingForApproval;
        // loadingMovie() may be null, so the check reads it only when it exists.
        QCOMPARE(w->loadingMovie() && w->loadingMovie()->isRunning(), underWay);
        const bool animated = page == Page::WaitingForApproval;
        PaintedAnimation* animation = w->stateController()->approvalAnimation();
        QCOMPARE(animation != nullptr, animated);
        if (animated) {
            // A frame change within QTRY's default timeout shows the animation is actually
            // running, not just created.
            const int frame = animation->currentFrame();
            QTRY_VERIFY(animation->currentFrame() != frame);
        }

        QImage screen;
        // The comma operator grabs a fresh screenshot on each retry until the status text is
        // painted in its colour, since painting may lag behind the state change.
        QTRY_VERIFY((screen = m_display.grab(), areaHasColour(screen, onScreen(statusValue), statusColour)));
        keepScreenshot(QStringLiteral("page-%1").arg(QTest::currentDataTag()), screen);
        auto* card = w->findChild<QFrame*>("background");
        // A point 12 px in from the card's left edge at half its height, clear of any text, so it
        // shows the card's background.
        QVERIFY(near(screen.pixelColor(onScreen(card).topLeft() + QPoint(12, card->height() / 2)), CARD_GREY));
        // 4 px inside the window's top-left corner, where the black behind the page shows.
        QVERIFY(near(screen.pixelColor(w->mapToGlobal(QPoint(4, 4))), Qt::black));
        if (cancel) {
            const QRect button = onScreen(pageWidget->cancelButton());
            // The Cancel button's face, read 4 px inside its left edge at mid-height.
            QVERIFY(near(screen.pixelColor(button.left() + 4, button.center().y()), QColor(215, 217, 219)));
        }
    }

    void actionBarOnlyOverTheRemoteDesktop_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("then"); // window steps after the page: "stop", "reconnect"
        QTest::addColumn<bool>("shown");

        QTest::addRow("connecting") << Page::Connecting << QStringList() << false;
        QTest::addRow("waiting for approval") << Page::WaitingForApproval << QStringList() << false;
        QTest::addRow("rejected") << Page::Rejected << QStringList() << false;
        QTest::addRow("rejected by time-out") << Page::RejectedByTimeout << QStringList() << false;
        QTest::addRow("disconnected") << Page::Disconnected << QStringList() << false;
        QTest::addRow("connected") << Page::Connected << QStringList() << true;
        QTest::addRow("connected, then dropped") << Page::Connected << QStringList{"stop"} << false;
        QTest::addRow("dropped, then reconnecting")
            << Page::Connected << QStringList{"stop", "reconnect"} << false;
        QTest::addRow("connected again")
            << Page::Connected << QStringList{"stop", "reconnect", "connected"} << true;
    }

    // The bar acts on the remote desktop: it is shown over it and nowhere else.
    void actionBarOnlyOverTheRemoteDesktop()
    {
        QFETCH(Page, page);
        QFETCH(QStringList, then);
        QFETCH(bool, shown);

        reach(page);
        RspViewerWindow* w = window();
        // Steps run in order after the page is reached: "stop" drops the session, "reconnect"
        // comes from the controller, and anything else reports the remote view connected again.
        for (const QString& step : then) {
            if (step == "stop")
                w->slotActionStop();
            else if (step == "reconnect")
                deliver({"RECONNECT:"});
            else
                w->slotRfbInitData();
        }
        QVERIFY(QTest::qWaitForWindowExposed(w));
        ActionBarWidget* bar = w->actionBar();
        QCOMPARE(bar->isVisible(), shown);
        if (shown) {
            // Placed again at the top edge, centred.
            QCOMPARE(bar->y(), 0);
            // Centred with integer division. For a window 800 wide and a bar 301 wide, x = 400 -
            // 150 = 250.
            QCOMPARE(bar->x(), w->width() / 2 - bar->width() / 2);
        }
        // Where the bar lies: its colour on screen, or the black behind the page.
        const QPoint onBar = w->mapToGlobal(bar->geometry().topRight() + QPoint(-2, bar->height() / 2));
        QImage screen;
        QTRY_VERIFY(
            (screen = m_display.grab(), near(screen.pixelColor(onBar), shown ? CARD_GREY : Qt::black)));
        // The data tag becomes a file name. For example, "connected, then dropped" becomes
        // "bar-connected-then-dropped".
        keepScreenshot(QStringLiteral("bar-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(','),
                       screen);
    }

    void sessionClockRuns()
    {
        reach(Page::Connected);
        RspViewerWindow* w = window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto* duration = w->findChild<QLabel*>("durationValue");
        // The clock starts at zero on connect and its timer must be running.
        QCOMPARE(duration->text(), "00:00:00");
        QVERIFY(w->sessionTimer().isActive());
        // It ticks each second; a loaded machine may skip a tick, never go back.
        QTRY_VERIFY_WITH_TIMEOUT(duration->text() != "00:00:00", 10000);
        // The text must have moved on but stayed under a minute, in hh:mm:ss form.
        QVERIFY2(QRegularExpression("^00:00:[0-5][0-9]$").match(duration->text()).hasMatch(),
                 qPrintable(duration->text()));
        QCOMPARE(w->findChild<QLabel*>("statusValue")->text(), "Connected");
        QVERIFY(!w->findChild<QWidget*>("connectionContatiner")->isVisible());
        QImage screen;
        QTRY_VERIFY((screen = m_display.grab(), areaHasColour(screen, onScreen(w->findChild<QLabel*>("statusValue")),
                                                               CONNECTED_GREEN)));
        keepScreenshot(QStringLiteral("session-clock"), screen);
        // Status codes 3 and 4 are what this path reports, in that order. The connect count shows
        // that only one connection was made.
        QCOMPARE(conversation(),
                 (QStringList{statusMessage({{"statusCode", 3}}), statusMessage({{"statusCode", 4}})}));
        QCOMPARE(w->connectCount(), 1);
    }

    void clockText_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");

        // Days appear as a prefix with a dot only from a full day on. Negative values print as
        // zero.
        constexpr qint64 second = 1000;
        constexpr qint64 day = 24 * 3600 * second;
        QTest::addRow("start") << qint64(0) << "00:00:00";
        QTest::addRow("under a second") << qint64(999) << "00:00:00";
        QTest::addRow("a day less a second") << day - second << "23:59:59";
        // 86,400,000 ms is exactly one day, the first value that gets the day prefix.
        QTest::addRow("one day") << day << "1.00:00:00";
        // 1 day plus 7384 s gives 2 h, 3 min and 4 s, so the text is "1.02:03:04".
        QTest::addRow("1 d 2 h 3 m 4 s") << day + (2 * 3600 + 3 * 60 + 4) * second << "1.02:03:04";
        QTest::addRow("twelve days") << 12 * day + 5 * second << "12.00:00:05";
        QTest::addRow("clock set back") << -5 * second << "00:00:00";
    }

    void clockText()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(sessionclock::durationText(milliseconds), text);
    }

    void timeZoneText_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        // Offsets are in seconds and the hours are cut toward zero: +5.5 h gives "+5", -3.5 h
        // gives "-3", and +0.5 h gives "0" with no sign.
        QTest::addRow("UTC") << 0 << "0";
        QTest::addRow("three hours east") << 3 * 3600 << "+3";
        QTest::addRow("five hours west") << -5 * 3600 << "-5";
        QTest::addRow("five and a half east") << 5 * 3600 + 1800 << "+5";
        QTest::addRow("three and a half west") << -(3 * 3600 + 1800) << "-3";
        QTest::addRow("half an hour east") << 1800 << "0";
        QTest::addRow("fourteen east") << 14 * 3600 << "+14";
    }

    void timeZoneText()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        QCOMPARE(sessionclock::timeZoneText(offset), text);
    }

    // The session's end goes to the plug-in log with the link's identity.
    void sessionEndRecord()
    {
        reach(Page::Connected);
        // Discards the telemetry sent up to now, so only the event from the stop below is counted.
        telemetry("LOG_RMM");
        window()->slotActionStop();
        const QList<QJsonObject> events = telemetry("LOG_RMM");
        QCOMPARE(events.size(), 1);
        const QJsonObject event = events.first();
        QCOMPARE(event.value("eventName").toString(), "SessionEnd");
        QCOMPARE(event.value("eventType").toString(), "SessionInformation");
        QCOMPARE(event.value("sessionId").toString(), SESSION_ID);
        // agentId and subdomain are expected from the link that start() delivered, tying the event
        // to that session.
        QCOMPARE(event.value("agentId").toString(), "0123456789abcdef0123456789abcdef");
        QCOMPARE(event.value("subdomain").toString(), "relay");
        QCOMPARE(event.value("viewerVersion").toString(), PRODUCT_VERSION);
        QCOMPARE(event.value("isChromoting").toBool(), true);
        // Computed from the machine's current offset, since the expected text depends on where the
        // test runs.
        QCOMPARE(event.value("timeZone").toString(),
                 sessionclock::timeZoneText(QDateTime::currentDateTime().offsetFromUtc()));
        // Under a second of session: no data.
        QVERIFY(!event.contains("eventData"));
        // eventDate must parse with millisecond precision in this exact layout.
        QVERIFY(QDateTime::fromString(event.value("eventDate").toString(), "yyyy-MM-ddTHH:mm:ss.zzz").isValid());
    }

    void invalidLinkIsReported()
    {
        // A link the viewer cannot use. The status line then names the reason.
        deliver({"START:https://example.test/", "CONNECT:tok-7"});
        RspViewerWindow* w = window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->statusLineText(), RspViewerWindow::unsupportedLinkText());
        // Every control of the window is disabled, and a failure names the control by its object
        // name.
        for (QAction* control : w->controls())
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(!w->loadingMovie() || !w->loadingMovie()->isRunning());
        // Later states keep the reason on screen.
        deliver({"RECONNECT:"});
        // The unsupported-link text survives a reconnect command.
        QCOMPARE(w->statusLineText(), RspViewerWindow::unsupportedLinkText());
        keepScreenshot(QStringLiteral("invalid-link"), m_display.grab());
    }

    void validLinkEnablesControls()
    {
        deliver({start(), "CONNECT:tok-7"});
        for (QAction* control : window()->controls())
            QVERIFY(control->isEnabled());
        // With a usable link the loading ring runs and the status line stays empty.
        QVERIFY(window()->loadingMovie() && window()->loadingMovie()->isRunning());
        // The page says what goes on; the controller's words stay off the screen.
        QCOMPARE(window()->statusLineText(), QString());
    }

    void actionBarFollowsTheLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("actions");

        // The entries depend on the link. The two device rows differ in Ctrl+Alt+Del and the
        // keyboard entry.
        QTest::addRow("windows device") << takeoverLink("3") << true
                                        << QStringList{"Send Ctrl+Alt+Del", "Lock Session", "Send Special Keys"};
        QTest::addRow("macOS device")
            << takeoverLink("4") << true
            << QStringList{"Lock Session", "Send Special Keys", "Non-Apple keyboard"};
        // With an unusable link the bar stays disabled, yet its menu still lists all four entries.
        QTest::addRow("unusable link") << "https://example.test/" << false
                                       << QStringList{"Send Ctrl+Alt+Del", "Lock Session", "Send Special Keys",
                                                      "Non-Apple keyboard"};
    }

    void actionBarFollowsTheLink()
    {
        QFETCH(QString, link);
        QFETCH(bool, enabled);
        QFETCH(QStringList, actions);

        ActionBarWidget* bar = window()->actionBar();
        // The bar is disabled before any link arrives.
        QVERIFY(!bar->isEnabled());
        deliver({"START:" + link, "CONNECT:tok-7"});
        QCOMPARE(bar->isEnabled(), enabled);
        QStringList shown;
        // Only named entries are compared, and separators are skipped.
        for (QAction* action : bar->actionsMenu()->actions()) {
            if (!action->isSeparator())
                shown.append(action->text());
        }
        QCOMPARE(shown, actions);
    }

    void barAboutAndFullScreen()
    {
        reach(Page::Connected);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        conversation();
        ActionBarWidget* bar = window()->actionBar();
        QVERIFY(bar->isVisible());
        // The bar starts at the top edge, centred, as in actionBarOnlyOverTheRemoteDesktop.
        QCOMPARE(bar->pos(), QPoint(window()->width() / 2 - bar->width() / 2, 0));

        // The help button asks the controller to show the about dialog.
        bar->button("helpButton")->click();
        QVERIFY(m_peer.waitForMessage(QStringLiteral("SHOW_ABOUT_DIALOG:")));

        // Auto-hide only while the bar would cover the remote desktop for good.
        QVERIFY(!bar->isAutoHideOn());
        bar->button("fullScreenButton")->click();
        QVERIFY(window()->isFullScreen());
        QVERIFY(bar->isAutoHideOn());
        bar->button("fullScreenButton")->click();
        QVERIFY(!window()->isFullScreen());
        QVERIFY(!bar->isAutoHideOn());
        // A full screen left another way leaves the bar's button in step.
        window()->slotActionFullScreen();
        QVERIFY(bar->isFullScreen());
        window()->leaveFullScreen();
        QVERIFY(!bar->isFullScreen());
        QVERIFY(!bar->isAutoHideOn());
    }

    void routes_data()
    {
        // types are the raw route types fed to onRouteChanged() in order. label is the final text
        // in the info panel.
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("sentrelRoutes"); // "route changed" events, in order
        QTest::addColumn<QStringList>("audit");          // old>new per route report

        QTest::addRow("direct") << QList<int>{0} << "Direct" << QStringList{"direct"} << QStringList{">Direct"};
        QTest::addRow("stun") << QList<int>{1} << "P2P" << QStringList{"stun"} << QStringList{">P2P"};
        QTest::addRow("relay") << QList<int>{2} << "Relay" << QStringList{"relay"} << QStringList{">Relay"};
        // Types outside 0 to 2, negative ones included, show "None", log the route "none", and
        // audit an empty new value.
        QTest::addRow("unknown type") << QList<int>{3} << "None" << QStringList{"none"} << QStringList{">"};
        QTest::addRow("negative type") << QList<int>{-1} << "None" << QStringList{"none"} << QStringList{">"};
        QTest::addRow("direct, then relay")
            << QList<int>{0, 2} << "Relay" << QStringList{"direct", "relay"} << QStringList{">Direct", "Direct>Relay"};
        // The same route twice gives one sentrel event but two audit records, the second from P2P
        // to P2P.
        QTest::addRow("same route twice")
            << QList<int>{1, 1} << "P2P" << QStringList{"stun"} << QStringList{">P2P", "P2P>P2P"};
    }

    void routes()
    {
        QFETCH(QList<int>, types);
        QFETCH(QString, label);
        QFETCH(QStringList, sentrelRoutes);
        QFETCH(QStringList, audit);

        // The logger is a singleton, so a route field set by an earlier test would otherwise still
        // be attached to its events.
        SentrelLogger::instance().removeFields({"route"});
        reach(Page::Connected);
        // Discards audit events sent while reaching the page.
        telemetry("LOG_AUDIT");
        const QString firstSentrel = QString::number(m_peer.messages().size());
        for (int type : types)
            window()->onRouteChanged(type);

        QCOMPARE(window()->findChild<QLabel*>("connectionValue")->text(), label);
        QStringList audited;
        QStringList routed;
        if (!settle())
            QFAIL("no answer from the viewer");
        // Each audit event must carry action type 10002, and its old and new connection types are
        // joined as "old>new".
        for (const QString& text : m_peer.telemetry("LOG_AUDIT")) {
            const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
            QCOMPARE(event.value("actionType").toInt(), 10002);
            audited.append(event.value("oldValue").toObject().value("connectionType").toString() + ">" +
                           event.value("newValue").toObject().value("connectionType").toString());
        }
        for (const QString& text : m_peer.telemetry("LOG_SENTREL")) {
            const QJsonObject fields = QJsonDocument::fromJson(text.toUtf8()).object().value("keyValue").toObject();
            if (fields.value("name").toString() == "route changed") {
                routed.append(fields.value("message").toString());
                // Each route-changed event also carries the route as a logger field, equal to its
                // message.
                QCOMPARE(fields.value("route").toString(), fields.value("message").toString());
            }
        }
        m_peer.clearMessages();
        QCOMPARE(audited, audit);
        QCOMPARE(routed, sentrelRoutes);
    }

    void closeOrder_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("said");
        QTest::addRow("connecting") << Page::Connecting << QStringList{ABOUT_TO_CLOSE};
        // Only while waiting for approval does the viewer cancel the approval before announcing
        // the close.
        QTest::addRow("waiting for approval") << Page::WaitingForApproval << QStringList{APPROVAL_CANCEL, ABOUT_TO_CLOSE};
        QTest::addRow("rejected") << Page::Rejected << QStringList{ABOUT_TO_CLOSE};
        QTest::addRow("rejected by time-out") << Page::RejectedByTimeout << QStringList{ABOUT_TO_CLOSE};
        QTest::addRow("disconnected") << Page::Disconnected << QStringList{ABOUT_TO_CLOSE};
        QTest::addRow("connected") << Page::Connected << QStringList{ABOUT_TO_CLOSE};
    }

    void closeOrder()
    {
        QFETCH(Page, page);
        QFETCH(QStringList, said);

        reach(page);
        conversation();
        // close() returns true here because no remote view is set, so nothing is waited for.
        QVERIFY(window()->close());
        QVERIFY(!window()->isVisible());
        QCOMPARE(conversation(), said);
        // Only the first request closes.
        QVERIFY(!window()->close());
        // The second request logs exactly one warning and sends nothing to the controller.
        QCOMPARE(m_log->count(QtWarningMsg, "Second closeEvent was ignored."), 1);
        QCOMPARE(conversation(), QStringList());
    }

    void stopKeepsARejection_data()
    {
        QTest::addColumn<Page>("before");
        QTest::addColumn<Page>("after");
        QTest::addColumn<QString>("headline");
        // A stop keeps a rejection page as it is. Every other page goes to Disconnected.
        QTest::addRow("rejected") << Page::Rejected << Page::Rejected << "Remote control rejected";
        QTest::addRow("rejected by time-out")
            << Page::RejectedByTimeout << Page::RejectedByTimeout
            << "The customer did not allow remote connection within a given time-out period";
        QTest::addRow("connecting") << Page::Connecting << Page::Disconnected << "You are disconnected";
        QTest::addRow("waiting") << Page::WaitingForApproval << Page::Disconnected << "You are disconnected";
        QTest::addRow("connected") << Page::Connected << Page::Disconnected << "You are disconnected";
    }

    void stopKeepsARejection()
    {
        QFETCH(Page, before);
        QFETCH(Page, after);
        QFETCH(QString, headline);

        reach(before);
        conversation();
        window()->slotActionStop();
        QCOMPARE(window()->stateController()->state(), after);
        QCOMPARE(window()->connectionPage()->descriptionLabel()->text(), headline);
        QVERIFY(!window()->connectionPage()->cancelButton()->isVisible());
        QCOMPARE(window()->stateController()->approvalAnimation(), nullptr);
        // With no remote view the error code is 0. disconnectedShowsTheViewsReason expects 6 from
        // the view's lastError().
        QCOMPARE(conversation(), QStringList{statusMessage({{"statusCode", 5}, {"errorCode", 0},
                                                             {"framesReceived", 0}})});
    }

    void disconnectedShowsTheViewsReason()
    {
        // false means disconnectClient() reports nothing under way, so the stop does not wait for
        // the view.
        ScriptedRemoteView view(false);
        window()->setRemoteView(&view);
        reach(Page::Connected);
        conversation();
        window()->slotActionStop();
        // The headline and the status message both take the view's own error text.
        QCOMPARE(window()->connectionPage()->descriptionLabel()->text(), view.lastErrorText());
        QCOMPARE(window()->statusMessage(), view.lastErrorText());
        QCOMPARE(conversation(), QStringList{statusMessage({{"statusCode", 5}, {"errorCode", 6},
                                                             {"framesReceived", 0}})});
        // The view lives on this test's stack, so the window must not keep a pointer to it once
        // the test returns.
        window()->setRemoteView(nullptr);
    }

    void enteringWaitingTwiceStartsAFreshAnimation()
    {
        reach(Page::WaitingForApproval);
        PaintedAnimation* first = window()->stateController()->approvalAnimation();
        // Waits for the first animation to advance, so a frame count of 1 or less below shows that
        // a new one started.
        QTRY_VERIFY(first->currentFrame() > 0);
        // QPointer becomes null when the object is deleted, which shows the second APPROVAL_WAIT
        // replaced the old animation.
        QPointer<PaintedAnimation> gone(first);
        deliver({"APPROVAL_WAIT:30"});
        PaintedAnimation* second = window()->stateController()->approvalAnimation();
        QVERIFY(gone.isNull());
        QVERIFY(second && second->isRunning());
        QVERIFY(second->currentFrame() <= 1);
    }

    void cancelWhileWaitingCloses()
    {
        reach(Page::WaitingForApproval);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        conversation();
        // A real mouse click on Cancel sends the approval cancel and then the close announcement,
        // and it leaves the window closing.
        QTest::mouseClick(window()->connectionPage()->cancelButton(), Qt::LeftButton);
        QCOMPARE(conversation(), (QStringList{APPROVAL_CANCEL, ABOUT_TO_CLOSE}));
        QVERIFY(window()->isClosing());
    }

    void taskbarFollowsTheConnection_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("then"); // "connected", "stopped" or empty
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("urgent");

        // Rows give the commands, an optional window step, and the taskbar state expected after
        // them. A rejection shows a stopped, urgent, full bar, a reconnect clears it, and a live
        // session hides it.
        QTest::addRow("connecting") << QStringList{start(), "CONNECT:tok-7"} << "" << true << true << false << 0.0
                                    << false;
        QTest::addRow("waiting for approval")
            << QStringList{start(), "APPROVAL_WAIT:30"} << "" << true << true << false << 0.0 << false;
        QTest::addRow("rejected") << QStringList{start(), "APPROVAL_WAIT:30", "APPROVAL_DENY:"} << "" << true
                                  << true << true << 1.0 << true;
        QTest::addRow("reconnect after a rejection")
            << QStringList{start(), "APPROVAL_WAIT:30", "APPROVAL_DENY:", "RECONNECT:"} << "" << true << true
            << false << 0.0 << false;
        QTest::addRow("connected") << QStringList{start(), "CONNECT:tok-7"} << "connected" << false << true << false
                                   << 0.0 << false;
        QTest::addRow("stopped after a session")
            << QStringList{start(), "CONNECT:tok-7"} << "stopped" << false << true << true << 1.0 << false;
    }

    void taskbarFollowsTheConnection()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, then);
        QFETCH(bool, visible);
        QFETCH(bool, busy);
        QFETCH(bool, stopped);
        QFETCH(double, progress);
        QFETCH(bool, urgent);

        deliver(script);
        // "stopped" first reports the session connected, so the stop ends a real session.
        if (then == "connected" || then == "stopped")
            window()->slotRfbInitData();
        if (then == "stopped")
            window()->slotActionStop();

        common::TaskbarProgressView* view = window()->taskbarProgress();
        QCOMPARE(view->isVisible(), visible);
        QCOMPARE(view->isBusy(), busy);
        QCOMPARE(view->isStopped(), stopped);
        QVERIFY(!view->isPaused());
        platform::TaskbarButton* button = view->button();
        QVERIFY(button);
        QCOMPARE(button->window(), window()->windowHandle());
        QCOMPARE(button->progress().visible, visible);
        QCOMPARE(button->progress().stopped, stopped);
        // The map announced to the bus uses these three keys, and it must match what the listener
        // received.
        const QVariantMap expected{{"progress", progress}, {"progress-visible", visible}, {"urgent", urgent}};
        QCOMPARE(button->lastAnnounced(), expected);
        // As a dock reads it from the bus.
        QTRY_COMPARE(m_launcher.last, expected);
    }

    void closeWaitsForTheDisconnection_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("waits");
        // Rows cover nothing to wait for, a disconnection reported in time, and one that never
        // comes.
        QTest::addRow("nothing connected") << false << false << false;
        QTest::addRow("disconnection reported") << true << true << true;
        QTest::addRow("disconnection never reported") << true << false << true;
    }

    void closeWaitsForTheDisconnection()
    {
        QFETCH(bool, connected);
        QFETCH(bool, reported);
        QFETCH(bool, waits);

        ScriptedRemoteView view(connected);
        window()->setRemoteView(&view);
        reach(Page::Connected);
        conversation();

        // close() returns false when it defers the close to wait for the disconnection. Either way
        // the window hides at once and the view is told it is closing and is disconnected once.
        QCOMPARE(window()->close(), !waits);
        QCOMPARE(conversation(), QStringList{ABOUT_TO_CLOSE});
        QVERIFY(view.closing);
        QCOMPARE(view.disconnects, 1);
        QVERIFY(!window()->isVisible());
        const QTimer& wait = window()->closeWaitTimer();
        QCOMPARE(wait.isActive(), waits);
        if (waits) {
            // The wait runs for CLOSE_WAIT milliseconds.
            QCOMPARE(wait.intervalAsDuration(), std::chrono::milliseconds(RspViewerWindow::CLOSE_WAIT));
            // A reported disconnection comes through slotActionStop(). An unreported one is
            // simulated by emitting the timer's timeout signal through the meta-object, without
            // waiting out the interval.
            QVERIFY(quitsOn([&] {
                if (reported)
                    window()->slotActionStop();
                else
                    QMetaObject::invokeMethod(const_cast<QTimer*>(&wait), "timeout");
            }));
            if (reported)
                QVERIFY(!wait.isActive());
            // Which log line appears shows the path the quit took: the normal stop, or the timeout
            // warning.
            QCOMPARE(m_log->count(QtDebugMsg, "Application stopping..."), reported ? 1 : 0);
            QCOMPARE(m_log->count(QtWarningMsg, "No disconnection reported within 15 s"), reported ? 0 : 1);
        }
        // Clears the pointer to the view on this test's stack before it goes.
        window()->setRemoteView(nullptr);
    }
};

int main(int argc, char* argv[])
{
    testsupport::TestHome home;
    // Gives the application's IPC a TCP port that is free at this moment.
    qputenv("KESTRANE_IPC_PORT", QByteArray::number(testsupport::freeTcpPort()));
    testsupport::SessionBus bus;
    if (!bus.start()) {
        qCritical("%s", qPrintable(bus.error()));
        return 1;
    }
    // The application's session bus is the private one, where LauncherListener hears its launcher
    // updates.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    testsupport::XServer display;
    if (!display.start()) {
        qCritical("%s", qPrintable(display.error()));
        return 1;
    }
    // Points this process at the virtual display before MainApplication is built, since the
    // application object opens its display connection when it is created.
    display.useInThisProcess();
    const QByteArray sessionId = SESSION_ID.toLatin1();
    int appArgc = 2;
    // The session ID is the application's single argument. init() checks that the peer sees it
    // authenticate.
    char* appArgv[] = {argv[0], const_cast<char*>(sessionId.constData()), nullptr};
    MainApplication app(appArgc, appArgv);
    // Sets the desktop entry name that LauncherListener's URI filter expects.
    QGuiApplication::setDesktopFileName(APP_USER_MODEL_ID);
    // Tests close the window repeatedly, so closing it must not end the application between tests.
    app.setQuitOnLastWindowClosed(false);
    auto test = std::make_unique<TestViewerWindow>(app, display, bus.address());
    const int result = QTest::qExec(test.get(), argc, argv);
    // The test object, with its peer, listener and log capture, is destroyed and the message
    // handler reset before the application goes out of scope.
    test.reset();
    qInstallMessageHandler(nullptr);
    return result;
}

#include "tst_viewerwindow.moc"
