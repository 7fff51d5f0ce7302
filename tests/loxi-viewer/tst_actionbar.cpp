/*
 * Tests the viewer's action bar: where it sits and how it snaps, which buttons and menu entries it
 * shows, the telemetry it reports for menu choices, its volume popup, and its collapse, pin and
 * auto-hide slides. main starts a private virtual X server, builds one TestActionBar bound to it
 * and runs it under QTest. Before each test function, init builds a fresh main window with a
 * DesktopArea and a new bar; cleanup deletes them and waits until no slide runs. UI telemetry is
 * collected from SentrelLogger into m_events and drained by uiEvents, while log lines go to a
 * LogCapture that tests count in. Each foo_data table feeds rows to foo through QFETCH.
 */
#include "common/telemetry/sentrellogger.h"
#include "loxi-viewer/actionbar/actionbarwidget.h"
#include "loxi-viewer/actionbar/actionsmenu.h"
#include "loxi-viewer/actionbar/multiscreenmenu.h"
#include "loxi-viewer/actionbar/optionsmenu.h"
#include "loxi-viewer/actionbar/positioncontroller.h"
#include "loxi-viewer/actionbar/viewmenu.h"
#include "loxi-viewer/actionbar/volumelevelwidget.h"
#include "remoting/limits.h"
#include "tests/support/logcapture.h"
#include "tests/support/testhome.h"
#include "tests/support/xdisplay/xserver.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <limits>
#include <memory>

using telemetry::sentrel::SentrelLogger;
using Mode = PositionController::Mode;
using remoting::embedded::kMaxScreens;

// These declarations let Mode and ViewPortState serve as table columns through addColumn and
// QFETCH, which carry values in QVariant.
Q_DECLARE_METATYPE(PositionController::Mode)
Q_DECLARE_METATYPE(ViewPortState)

namespace {

// Window width on which all horizontal expectations rest: the centred bar's x is WINDOW_WIDTH / 2
// minus half the bar's width, and the right snap point is WINDOW_WIDTH minus the bar's width.
constexpr int WINDOW_WIDTH = 1000;

// Stands for the remote desktop under the bar: a light, even picture, so that
// the bar's dark colours stand out in screenshots and samples.
class DesktopArea final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget with one colour, then draws vertical lines every 80 pixels from x =
    // 0; at the 1000-pixel width that gives lines at 0, 80, … 960.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(58, 110, 165));
        painter.setPen(QColor(230, 230, 230));
        for (int x = 0; x < width(); x += 80)
            painter.drawLine(x, 0, x, height());
    }
};

// Non-separator actions of a menu, in menu order; tests count entries and compare texts through
// this, so separators never change a count.
QList<QAction*> entries(const QMenu* menu)
{
    QList<QAction*> placed;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            placed.append(action);
    }
    return placed;
}

// First non-separator entry whose text matches exactly, or nullptr when none does; menuTelemetry
// verifies the pointer before using it.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : entries(menu)) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Joins the texts of checked entries with '+', in menu order, and gives an empty string when
// nothing is checked; a view menu with Scaled and Full Screen checked yields "Scaled+Full Screen".
QString checkedText(const QMenu* menu)
{
    QStringList checked;
    for (QAction* action : entries(menu)) {
        if (action->isChecked())
            checked.append(action->text());
    }
    return checked.join(QLatin1Char('+'));
}

// Checks six buttons in a fixed order, so the returned list can be compared to literal lists;
// isVisibleTo(&bar) follows the bar's own show and hide state. The collapse, pin and full-screen
// buttons are never listed.
QStringList visibleButtons(const ActionBarWidget& bar)
{
    QStringList names;
    for (const char* name : {"actionsButton", "viewButton", "multiScreenButton", "volumeButton", "optionsButton",
                             "helpButton"}) {
        if (bar.button(name)->isVisibleTo(&bar))
            names.append(QString::fromLatin1(name));
    }
    return names;
}

} // namespace

// The bar over a stand-in desktop in a main window on a virtual X server of
// the test's own; telemetry is read as the Sentrel logger hands it on.
class TestActionBar final : public QObject
{
    Q_OBJECT

public:
    // Holds a reference only: the XServer in main is declared before this object and outlives it.
    explicit TestActionBar(testsupport::XServer& display) : m_display(display) {}

private:
    // Valid only between init and cleanup, which set and clear m_bar.
    ActionBarWidget& bar() const { return *m_bar; }

    // The UI events logged since the last call, each as the logger built it.
    QList<QJsonObject> uiEvents()
    {
        // Only events whose "category" is "UI" are returned; other categories are dropped with
        // them.
        QList<QJsonObject> events;
        for (const QJsonObject& event : qAsConst(m_events)) {
            if (event.value(QStringLiteral("category")) == QStringLiteral("UI"))
                events.append(event);
        }
        // Clearing every stored event means the next call sees only what was logged after this
        // one, which is how tests isolate one action's report.
        m_events.clear();
        return events;
    }

    void keepScreenshot(const QString& name)
    {
        // Lets pending paints reach the X server before the grab, so the picture shows the latest
        // state.
        QApplication::processEvents();
        // ARTEFACT_DIR comes from the build; mkpath creates it when absent, and each picture is
        // saved as actionbar-<name>.png there.
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        QVERIFY(m_display.grab().save(QStringLiteral(ARTEFACT_DIR "/actionbar-%1.png").arg(name)));
    }

    void placeBarAt(int x)
    {
        // The snapping test requires mode() to read Left, Centre or Right after this call when x
        // lies in a snap zone, so setting Free is where the controller judges the new position.
        bar().move(x, bar().y());
        bar().positionController()->setMode(PositionController::Free);
    }

    // Presses on the drag handle, moves the pointer by dx and lets go, as the
    // window system would deliver it.
    void drag(QWidget* pressed, int dx)
    {
        // The press is sent to the bar with a position mapped into the bar's coordinates, so the
        // bar itself decides whether the handle was hit; dragOnlyByTheHandle shows a press over
        // viewButton moves nothing.
        const QPoint local = pressed->rect().center();
        const QPoint barPoint = pressed->mapTo(m_bar, local);
        const QPoint global = pressed->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, barPoint, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_bar, &press);
        // Four moves with the left button held, each dx * step / 4 by integer division: dx = -300
        // gives -75, -150, -225, -300.
        for (int step = 1; step <= 4; ++step) {
            const QPoint moved = global + QPoint(dx * step / 4, 0);
            QMouseEvent move(QEvent::MouseMove, m_bar->mapFromGlobal(moved), moved, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(m_bar, &move);
        }
        // The release is placed at exactly dx, so truncation in the steps never leaves the bar
        // short of the target.
        const QPoint end = global + QPoint(dx, 0);
        QMouseEvent release(QEvent::MouseButtonRelease, m_bar->mapFromGlobal(end), end, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(m_bar, &release);
    }

    void collapseAndWait()
    {
        // A collapse or expand click disables the button until the change is done; the check right
        // after the click proves the change started, and the QTRY waits for it to finish. Calling
        // this twice collapses and then expands.
        bar().button("collapseButton")->click();
        QVERIFY(!bar().button("collapseButton")->isEnabled());
        QTRY_VERIFY(bar().button("collapseButton")->isEnabled());
    }

    testsupport::XServer& m_display;
    // Made once in initTestCase and cleared in each init, so counts cover one test function only.
    std::unique_ptr<testsupport::LogCapture> m_log;
    // Filled by the logger connection and drained by uiEvents.
    QList<QJsonObject> m_events;
    // Owned raw: cleanup deletes it, which also deletes the bar as its child.
    QMainWindow* m_window = nullptr;
    ActionBarWidget* m_bar = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<testsupport::LogCapture>();
        // Passing this as the context object ends the connection when the test object goes; only
        // the envelope's "keyValue" object is kept, the provider id is ignored.
        connect(&SentrelLogger::instance(), &SentrelLogger::sendEvent, this,
                [this](telemetry::internal::LogProvider::_id, const QJsonObject& envelope) {
                    m_events.append(envelope.value(QStringLiteral("keyValue")).toObject());
                });
    }

    void init()
    {
        // A new window per test keeps bar state from leaking between functions.
        m_window = new QMainWindow();
        m_window->setCentralWidget(new DesktopArea(m_window));
        m_window->setGeometry(0, 0, WINDOW_WIDTH, 640);
        // The bar is a plain child rather than the central widget, so it floats over the
        // DesktopArea and can be moved within the window.
        m_bar = new ActionBarWidget(m_window);
        m_window->show();
        // Geometry checks need the window mapped on the X server first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Puts the pointer below the bar by default; auto-hide tests place it themselves.
        QCursor::setPos(500, 400);
        // Drops events and log lines produced while building the window, so tests count only what
        // they cause.
        m_events.clear();
        m_log->clear();
    }

    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
        m_bar = nullptr;
        // isSliding is shared by all bars, and a slide still running would refuse the next test's
        // slides, so cleanup waits until it ends.
        QTRY_VERIFY(!PositionController::isSliding());
    }

    void startsCentredAtTheTop()
    {
        QCOMPARE(bar().positionController()->mode(), PositionController::Centre);
        // Centre mode starts the bar at y = 0 with its middle at x = 500.
        QCOMPARE(bar().pos(), QPoint(WINDOW_WIDTH / 2 - bar().width() / 2, 0));
        QCOMPARE(visibleButtons(bar()), (QStringList{"actionsButton", "viewButton", "helpButton"}));
        QVERIFY(!bar().button("optionsButton")->isEnabled());
        QVERIFY(!bar().button("volumeButton")->isEnabled());
        // The window keeps the bar where its mode says when it changes size.
        m_window->resize(800, 640);
        // After the resize the centre is 400; QTRY_COMPARE allows for the resize being delivered
        // later.
        QTRY_COMPARE(bar().x(), 400 - bar().width() / 2);
        keepScreenshot("start");
    }

    void snapping_data()
    {
        // Rows show the snap zones: up to 20 pixels from the left or centre point snaps and 21
        // stays free; 20 left of the right point snaps and 30 stays free; positions beyond either
        // window edge snap to that edge.
        QTest::addColumn<int>("dropped"); // as an offset from the snapping point named
        QTest::addColumn<QString>("from");
        QTest::addColumn<Mode>("mode");
        // Either a point name or "dropped", meaning the bar stays at the x it was put at.
        QTest::addColumn<QString>("endsAt");

        QTest::addRow("x = 15 goes left") << 15 << "left" << Mode::Left << "left";
        QTest::addRow("x = 20 goes left") << 20 << "left" << Mode::Left << "left";
        QTest::addRow("dragged past the left edge") << -40 << "left" << Mode::Left << "left";
        QTest::addRow("x = 21 stays free") << 21 << "left" << Mode::Free << "dropped";
        QTest::addRow("centre - 10 goes centre") << -10 << "centre" << Mode::Centre << "centre";
        QTest::addRow("centre + 10 goes centre") << 10 << "centre" << Mode::Centre << "centre";
        QTest::addRow("centre + 20 goes centre") << 20 << "centre" << Mode::Centre << "centre";
        QTest::addRow("centre - 21 stays free") << -21 << "centre" << Mode::Free << "dropped";
        QTest::addRow("right - 30 stays free") << -30 << "right" << Mode::Free << "dropped";
        QTest::addRow("right - 20 goes right") << -20 << "right" << Mode::Right << "right";
        QTest::addRow("dragged past the right edge") << 60 << "right" << Mode::Right << "right";
    }

    void snapping()
    {
        QFETCH(int, dropped);
        QFETCH(QString, from);
        QFETCH(Mode, mode);
        QFETCH(QString, endsAt);

        const int width = bar().width();
        // With a bar 300 wide, the points are 0, 350 and 700, so "centre - 21" puts x at 329 and
        // expects the bar to stay at 329.
        const QMap<QString, int> points{
            {"left", 0}, {"centre", WINDOW_WIDTH / 2 - width / 2}, {"right", WINDOW_WIDTH - width}};
        const int x = points.value(from) + dropped;

        // Dropped there directly, and dragged there by its handle.
        placeBarAt(x);
        QCOMPARE(bar().positionController()->mode(), mode);
        // Free rows keep the dropped x; snapping rows end exactly on the named point.
        const int expected = endsAt == "dropped" ? x : points.value(endsAt);
        QCOMPARE(bar().pos(), QPoint(expected, 0));

        // Returning to Centre first makes the drag start from the same place in every row.
        bar().positionController()->setMode(PositionController::Centre);
        // dx is computed from the current x, so the dragged bar's left edge aims at the same x as
        // the direct placement and both ways must agree.
        drag(bar().dragHandle(), x - bar().x());
        // The release must end the drag, or later moves would still carry the bar.
        QVERIFY(!bar().positionController()->isDragging());
        QCOMPARE(bar().positionController()->mode(), mode);
        QCOMPARE(bar().pos(), QPoint(expected, 0));
    }

    void dragOnlyByTheHandle()
    {
        const QPoint before = bar().pos();
        // Pressing on a button instead of the handle leaves position and mode as they were.
        drag(bar().button("viewButton"), -300);
        QCOMPARE(bar().pos(), before);
        QCOMPARE(bar().positionController()->mode(), PositionController::Centre);
        drag(bar().dragHandle(), -300);
        QCOMPARE(bar().pos(), before - QPoint(300, 0));
        keepScreenshot("dragged-free");
        // From before.x() - 300 this drag ends at x = 12, which lies within the left snap zone, so
        // the bar ends at 0 in Left mode.
        drag(bar().dragHandle(), -before.x() + 300 + 12);
        QCOMPARE(bar().pos(), QPoint(0, 0));
        QCOMPARE(bar().positionController()->mode(), PositionController::Left);
        keepScreenshot("snapped-left");
    }

    void monitorEntries_data()
    {
        // The states are applied one after another; only the counts and marks after the last one
        // are checked.
        QTest::addColumn<QList<ViewPortState>>("states");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("buttonShown");
        QTest::addColumn<bool>("switchEnabled");

        const QStringList allOnly{"All monitors"};
        const QStringList three{"All monitors", "Monitor 1", "Monitor 2", "Monitor 3"};
        // A default ViewPortState counts as one display: only "All monitors", no button.
        QTest::addRow("no view: one display")
            << QList<ViewPortState>{{}} << allOnly << "All monitors" << false << true;
        QTest::addRow("one display") << QList<ViewPortState>{{true, 0, 0, 1}} << allOnly << "All monitors" << false
                                     << true;
        QTest::addRow("three displays, the second shown")
            << QList<ViewPortState>{{true, 4, 2, 3}} << three << "Monitor 2" << true << true;
        QTest::addRow("three, then two: monitor 3 goes")
            << QList<ViewPortState>{{true, 4, 3, 3}, {true, 0, 0, 2}}
            << QStringList{"All monitors", "Monitor 1", "Monitor 2"} << "All monitors" << true << true;
        QTest::addRow("two, then three: monitor 3 comes")
            << QList<ViewPortState>{{true, 0, 0, 2}, {true, 4, 3, 3}} << three << "Monitor 3" << true << true;
        // A later count of one keeps the entries and the Monitor 1 mark from the earlier state;
        // only the button goes.
        QTest::addRow("three, then one: entries stay, button goes")
            << QList<ViewPortState>{{true, 4, 1, 3}, {true, 0, 0, 1}} << three << "Monitor 1" << false << true;
        // With multi-screen off the entries still follow the count, but Switch Screen is disabled.
        QTest::addRow("multi-screen off") << QList<ViewPortState>{{false, 0, 0, 2}}
                                          << QStringList{"All monitors", "Monitor 1", "Monitor 2"}
                                          << "All monitors" << true << false;
    }

    void monitorEntries()
    {
        QFETCH(QList<ViewPortState>, states);
        QFETCH(QStringList, texts);
        QFETCH(QString, checked);
        QFETCH(bool, buttonShown);
        QFETCH(bool, switchEnabled);

        ViewPortState current;
        // The source reads current by reference, so each assignment in the loop is what the bar
        // sees on the next slotViewPortStateChanged.
        bar().setViewPortSource([&current] { return current; });
        for (const ViewPortState& state : states) {
            current = state;
            bar().slotViewPortStateChanged();
        }
        const MultiScreenMenu* menu = bar().multiScreenMenu();
        const QList<QAction*> displays = menu->displayActions();
        QStringList shown;
        for (int k = 0; k < displays.size(); ++k) {
            shown.append(displays[k]->text());
            // Every display entry carries its index in the "id_display" property and sits in the
            // menu itself.
            QCOMPARE(displays[k]->property("id_display"), QVariant(k));
            QVERIFY(menu->actions().contains(displays[k]));
        }
        QCOMPARE(shown, texts);
        // One non-separator entry beyond the display entries, which menuTelemetry finds as "Switch
        // Screen".
        QCOMPARE(entries(menu).size(), texts.size() + 1);
        QCOMPARE(checkedText(menu), checked);
        QCOMPARE(bar().button("multiScreenButton")->isVisible(), buttonShown);
        QCOMPARE(bar().button("multiScreenButton")->isEnabled(), buttonShown);
        QCOMPARE(menu->switchScreenAction()->isEnabled(), switchEnabled);
        // The debug line, with two spaces after the colon, appears once per state applied. In
        // two-state rows where the button's shown state differs from what the first count implied,
        // only the last line matches: "three, then one" expects one "No" line, "three, then two"
        // two "Yes" lines.
        QCOMPARE(m_log->count(QtDebugMsg, buttonShown ? "displayMultiScreenButton set to:  Yes"
                                                      : "displayMultiScreenButton set to:  No"),
                 states.size() == 2 && buttonShown != (states[0].displayCount > 1) ? 1 : int(states.size()));
        // The bar stays centred over its new width.
        QCOMPARE(bar().x(), WINDOW_WIDTH / 2 - bar().width() / 2);

        // Each entry asks for its own display.
        QSignalSpy asked(&bar(), &ActionBarWidget::signalSetViewPortToDisplay);
        // Triggering the entries in order must emit their indices in order: 0 for All monitors, k
        // for Monitor k.
        for (QAction* display : displays)
            display->trigger();
        QList<int> numbers;
        for (const QList<QVariant>& call : qAsConst(asked))
            numbers.append(call.at(0).toInt());
        QList<int> expected;
        for (int k = 0; k < texts.size(); ++k)
            expected.append(k);
        QCOMPARE(numbers, expected);
    }

    void monitorEntriesStayBounded_data()
    {
        QTest::addColumn<int>("displays");
        QTest::addColumn<int>("monitors"); // the monitor entries of the menu
        // 17 and kMaxScreens displays keep an entry for each display.
        for (const int displays : {17, kMaxScreens})
            QTest::addRow("%d displays", displays) << displays << displays;
        // Larger counts, up to the largest int, are capped at kMaxScreens entries.
        for (const int displays : {std::numeric_limits<int>::max(), 1000000, 100000, kMaxScreens + 1})
            QTest::addRow("%d displays", displays) << displays << kMaxScreens;
    }

    // However many displays the view's state claims, the menu holds an entry
    // for each display up to kMaxScreens and no more, and follows a later count.
    void monitorEntriesStayBounded()
    {
        QFETCH(int, displays);
        QFETCH(int, monitors);

        ViewPortState current{true, 0, 0, displays};
        bar().setViewPortSource([&current] { return current; });
        bar().slotViewPortStateChanged();
        const MultiScreenMenu* menu = bar().multiScreenMenu();
        // One more than the monitors, for "All monitors", and the last entry is named after the
        // capped count.
        QCOMPARE(menu->displayActions().size(), monitors + 1);
        QCOMPARE(menu->displayActions().last()->text(), QStringLiteral("Monitor %1").arg(monitors));
        // The two entries beyond the monitors are All monitors and the one other entry.
        QCOMPARE(entries(menu).size(), monitors + 2);
        QVERIFY(bar().button("multiScreenButton")->isVisible());
        // A later count of two rebuilds the menu to three display entries, so a capped menu is not
        // stuck at its size.
        current.displayCount = 2;
        bar().slotViewPortStateChanged();
        QCOMPARE(menu->displayActions().size(), 3);
    }

    void fitCheckMarks_data()
    {
        // -1 skips the first call; in the start row fit is -1 too, so nothing is called and the
        // initial Best Fit mark is checked.
        QTest::addColumn<int>("before"); // fit shown first, or -1 for the start
        QTest::addColumn<int>("fit");
        QTest::addColumn<bool>("isBestFit");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("warned");

        // Row names show how values act: 2 marks Original and 3 Scaled; 0 and 1 (fit to height,
        // fit to width), 42 and -5 keep the earlier mark and log a warning.
        QTest::addRow("start") << -1 << -1 << false << "Best Fit" << false;
        QTest::addRow("original") << -1 << 2 << false << "Original" << false;
        QTest::addRow("scaled") << -1 << 3 << false << "Scaled" << false;
        QTest::addRow("best fit wins over the type") << 2 << 2 << true << "Best Fit" << false;
        QTest::addRow("fit to height keeps the mark") << 3 << 0 << false << "Scaled" << true;
        QTest::addRow("fit to width keeps the mark") << 2 << 1 << false << "Original" << true;
        QTest::addRow("invalid type keeps the mark") << 3 << 42 << false << "Scaled" << true;
        QTest::addRow("negative type keeps the mark") << 2 << -5 << false << "Original" << true;
    }

    void fitCheckMarks()
    {
        QFETCH(int, before);
        QFETCH(int, fit);
        QFETCH(bool, isBestFit);
        QFETCH(QString, checked);
        QFETCH(bool, warned);

        // A raw cast lets rows pass values outside the enum.
        const auto fitType = [](int value) { return static_cast<RspViewer::RspViewerFitType>(value); };
        if (before >= 0)
            bar().slotFitTypeChanged(fitType(before), fitType(2), false);
        // Skipped only for the start row.
        if (fit != -1 || isBestFit)
            bar().slotFitTypeChanged(fitType(fit), fitType(before), isBestFit);
        // Removing "+Full Screen" keeps the row's expected text independent of the Full Screen
        // mark.
        QCOMPARE(checkedText(bar().viewMenu()).remove("+Full Screen"), checked);
        // The warning names the second call's value and must appear exactly once for warned rows
        // and never otherwise.
        QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("Invalid RspViewerFitType %1").arg(fit)), warned ? 1 : 0);
        // The view told the bar: nothing goes back to it.
        QVERIFY(uiEvents().isEmpty());
    }

    void menuTelemetry_data()
    {
        QTest::addColumn<QString>("menu");
        // Entry text, which must also appear as name and rule_name of the report.
        QTest::addColumn<QString>("text");
        // Plain entries report "execute"; checkable ones report "check" or "uncheck" for their new
        // state, so Send Special Keys and Enable Audio start checked and go to false.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariantList>("arguments");

        // SIGNAL() builds the marked signature that QSignalSpy's const char* constructor accepts.
        const auto sig = [](const char* signature) { return QByteArray(signature); };
        QTest::addRow("Send Ctrl+Alt+Del") << "actions" << "Send Ctrl+Alt+Del" << "execute" << sig(SIGNAL(sigCtrlAltDel()))
                                           << QVariantList{};
        QTest::addRow("Lock Session") << "actions" << "Lock Session" << "execute" << sig(SIGNAL(sigWinLock()))
                                      << QVariantList{};
        QTest::addRow("Send Special Keys") << "actions" << "Send Special Keys" << "uncheck"
                                           << sig(SIGNAL(sigSpecialKeys(bool))) << QVariantList{false};
        QTest::addRow("Non-Apple keyboard") << "actions" << "Non-Apple keyboard" << "check"
                                            << sig(SIGNAL(sigNonAppleKeyboard(bool))) << QVariantList{true};
        QTest::addRow("Best Fit") << "view" << "Best Fit" << "check" << sig(SIGNAL(sigBestFit())) << QVariantList{};
        QTest::addRow("Scaled") << "view" << "Scaled" << "check" << sig(SIGNAL(sigScale())) << QVariantList{};
        QTest::addRow("Original") << "view" << "Original" << "check" << sig(SIGNAL(sigFitToOrign()))
                                  << QVariantList{};
        QTest::addRow("Full Screen") << "view" << "Full Screen" << "check" << sig(SIGNAL(sigFullScreen()))
                                     << QVariantList{};
        QTest::addRow("Switch Screen") << "monitors" << "Switch Screen" << "execute"
                                       << sig(SIGNAL(sigSwitchScreen())) << QVariantList{};
        QTest::addRow("All monitors") << "monitors" << "All monitors" << "check"
                                      << sig(SIGNAL(signalSetViewPortToDisplay(int))) << QVariantList{0};
        QTest::addRow("Monitor 2") << "monitors" << "Monitor 2" << "check"
                                   << sig(SIGNAL(signalSetViewPortToDisplay(int))) << QVariantList{2};
        QTest::addRow("Enable Audio") << "options" << "Enable Audio" << "uncheck" << sig(SIGNAL(sigEnableAudio(bool)))
                                      << QVariantList{false};
    }

    void menuTelemetry()
    {
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QByteArray, signal);
        QFETCH(QVariantList, arguments);

        // Two displays make the monitors menu hold All monitors, Monitor 1 and Monitor 2 with
        // Switch Screen enabled.
        bar().setViewPortSource([] { return ViewPortState{true, 0, 0, 2}; });
        bar().slotViewPortStateChanged();
        const QMap<QString, QMenu*> menus{{"actions", bar().actionsMenu()},
                                          {"view", bar().viewMenu()},
                                          {"monitors", bar().multiScreenMenu()},
                                          {"options", bar().optionsMenu()}};
        QAction* action = entry(menus.value(menu), text);
        QVERIFY(action);
        // The spy must exist before the trigger to see the emission.
        QSignalSpy emitted(&bar(), signal.constData());
        // Disabled entries cannot be chosen; the report is the same either way.
        action->setEnabled(true);
        // Drains reports caused by the setup above, so only the trigger's report is counted.
        uiEvents();
        action->trigger();

        QCOMPARE(emitted.count(), 1);
        // The single emission carries exactly the row's arguments, for example 2 for Monitor 2.
        QCOMPARE(emitted.first(), arguments);
        const QList<QJsonObject> events = uiEvents();
        QCOMPARE(events.size(), 1);
        const QJsonObject event = events.first();
        QCOMPARE(event.value("category").toString(), QStringLiteral("UI"));
        QCOMPARE(event.value("type").toString(), type);
        QCOMPARE(event.value("name").toString(), text);
        QCOMPARE(event.value("rule_name").toString(), text);
        // Each choice reports one hit, and the severity value is the one the logger builds.
        QCOMPARE(event.value("rule_hit_count").toInt(), 1);
        QCOMPARE(event.value("severity").toInt(), 6);
    }

    void aboutAndFullScreenButtons()
    {
        QSignalSpy about(&bar(), &ActionBarWidget::sigShowAboutDialog);
        QSignalSpy fullScreen(&bar(), &ActionBarWidget::sigFullScreen);
        // The help button asks for the about dialog once and reports "show about" as an "execute"
        // event.
        bar().button("helpButton")->click();
        QCOMPARE(about.count(), 1);
        QList<QJsonObject> events = uiEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].value("name").toString(), QStringLiteral("show about"));
        QCOMPARE(events[0].value("rule_name").toString(), QStringLiteral("show about"));
        QCOMPARE(events[0].value("type").toString(), QStringLiteral("execute"));

        // The button goes through the menu's entry: one request, one report,
        // and the entry's mark follows.
        for (const bool on : {true, false}) {
            bar().button("fullScreenButton")->click();
            QCOMPARE(bar().isFullScreen(), on);
            QCOMPARE(bar().viewMenu()->fullScreenAction()->isChecked(), on);
            events = uiEvents();
            QCOMPARE(events.size(), 1);
            QCOMPARE(events[0].value("name").toString(), QStringLiteral("Full Screen"));
            QCOMPARE(events[0].value("type").toString(), on ? QStringLiteral("check") : QStringLiteral("uncheck"));
        }
        // The full-screen signal carries no state, so it fires for both the on and the off click.
        QCOMPARE(fullScreen.count(), 2);
    }

    void deviceSystemDecidesTheActions_data()
    {
        QTest::addColumn<bool>("mac");
        QTest::addColumn<QStringList>("texts");

        QTest::addRow("windows") << false << QStringList{"Send Ctrl+Alt+Del", "Lock Session", "Send Special Keys"};
        QTest::addRow("macOS") << true
                               << QStringList{"Lock Session", "Send Special Keys", "Non-Apple keyboard"};
    }

    void deviceSystemDecidesTheActions()
    {
        QFETCH(bool, mac);
        QFETCH(QStringList, texts);

        // Only the actions menu's content is checked: Ctrl+Alt+Del only off macOS, Non-Apple
        // keyboard only on it, in the listed order.
        bar().fitToDevice(mac);
        QStringList shown;
        for (QAction* action : entries(bar().actionsMenu()))
            shown.append(action->text());
        QCOMPARE(shown, texts);
    }

    void collapseKeepsDisabledButtonsHidden_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("displays");
        QTest::addColumn<QStringList>("expanded");

        // Audio adds volumeButton and a second display adds multiScreenButton; optionsButton is
        // never shown.
        QTest::addRow("no audio, one display") << false << 1 << QStringList{"actionsButton", "viewButton", "helpButton"};
        QTest::addRow("audio, one display")
            << true << 1 << QStringList{"actionsButton", "viewButton", "volumeButton", "helpButton"};
        QTest::addRow("no audio, two displays")
            << false << 2 << QStringList{"actionsButton", "viewButton", "multiScreenButton", "helpButton"};
    }

    void collapseKeepsDisabledButtonsHidden()
    {
        QFETCH(bool, audio);
        QFETCH(int, displays);
        QFETCH(QStringList, expanded);

        if (audio)
            bar().slotEnableAudioAction();
        bar().setViewPortSource([displays] { return ViewPortState{true, 0, 0, displays}; });
        bar().slotViewPortStateChanged();
        QCOMPARE(visibleButtons(bar()), expanded);
        // Kept so the expanded width can be checked to return exactly.
        const int fullWidth = bar().width();

        collapseAndWait();
        QVERIFY(bar().isCollapsed());
        QCOMPARE(visibleButtons(bar()), QStringList());
        QCOMPARE(bar().button("collapseButton")->toolTip(), QStringLiteral("Expand"));
        QVERIFY(bar().width() < fullWidth);
        // Centre mode re-centres the narrower bar.
        QCOMPARE(bar().x(), WINDOW_WIDTH / 2 - bar().width() / 2);
        // Only one row keeps the pictures, so each file holds one known state.
        if (QTest::currentDataTag() == QByteArray("no audio, two displays"))
            keepScreenshot("collapsed");

        // The second toggle expands the bar again.
        collapseAndWait();
        QVERIFY(!bar().isCollapsed());
        QCOMPARE(visibleButtons(bar()), expanded);
        QCOMPARE(bar().button("collapseButton")->toolTip(), QStringLiteral("Collapse"));
        QCOMPARE(bar().width(), fullWidth);
        QCOMPARE(bar().x(), WINDOW_WIDTH / 2 - bar().width() / 2);
        if (QTest::currentDataTag() == QByteArray("no audio, two displays"))
            keepScreenshot("expanded");
    }

    void buttonsTurnedOnWhileCollapsedComeWithTheExpand()
    {
        collapseAndWait();
        bar().slotEnableAudioAction();
        bar().setViewPortSource([] { return ViewPortState{true, 0, 0, 2}; });
        bar().slotViewPortStateChanged();
        // Buttons turned on while collapsed stay hidden until the expand, then appear in bar
        // order.
        QCOMPARE(visibleButtons(bar()), QStringList());
        collapseAndWait();
        QCOMPARE(visibleButtons(bar()),
                 (QStringList{"actionsButton", "viewButton", "multiScreenButton", "volumeButton", "helpButton"}));
    }

    void pin()
    {
        QVERIFY(!bar().isPinned());
        bar().button("pinButton")->click();
        QVERIFY(bar().isPinned());
        // The tooltip names what the next click does.
        QCOMPARE(bar().button("pinButton")->toolTip(), QStringLiteral("Unpin"));
        keepScreenshot("pinned");
        bar().button("pinButton")->click();
        QVERIFY(!bar().isPinned());
    }

    void volume_data()
    {
        // Each step either clicks the popup's mute button or sets the slider to the number.
        QTest::addColumn<QStringList>("steps"); // "mute" clicks the button, a number sets the slider
        QTest::addColumn<int>("slider");
        QTest::addColumn<bool>("muted");
        // Every value sigVolumeChanged carried, in order.
        QTest::addColumn<QList<int>>("volumes");
        QTest::addColumn<QList<bool>>("mutes");

        QTest::addRow("mute, unmute at the start") << QStringList{"mute", "mute"} << 100 << false
                                                   << QList<int>{0, 100} << QList<bool>{true, false};
        QTest::addRow("mute, unmute restores the level")
            << QStringList{"40", "mute", "mute"} << 40 << false << QList<int>{40, 0, 40} << QList<bool>{true, false};
        QTest::addRow("slider to 0 mutes") << QStringList{"60", "0"} << 0 << true << QList<int>{60, 0}
                                           << QList<bool>{true};
        QTest::addRow("slider up again unmutes")
            << QStringList{"60", "0", "25"} << 25 << false << QList<int>{60, 0, 25} << QList<bool>{true, false};
        QTest::addRow("slider to 0, button restores")
            << QStringList{"70", "0", "mute"} << 70 << false << QList<int>{70, 0, 70} << QList<bool>{true, false};
        // The slider emits 30; muting emits 0 and true; setting the slider to 0 while muted emits
        // nothing; the next click unmutes to 30, emits 30 and false, and the slider ends at 30.
        QTest::addRow("muted twice in a row") << QStringList{"30", "mute", "0", "mute"} << 30 << false
                                              << QList<int>{30, 0, 30} << QList<bool>{true, false};
    }

    void volume()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, slider);
        QFETCH(bool, muted);
        QFETCH(QList<int>, volumes);
        QFETCH(QList<bool>, mutes);

        // Audio must be enabled first, or the volume controls stay off.
        bar().slotEnableAudioAction();
        VolumeLevelWidget* popup = bar().volumeLevelWidget();
        QSignalSpy volumeSpy(&bar(), &ActionBarWidget::sigVolumeChanged);
        QSignalSpy muteSpy(&bar(), &ActionBarWidget::sigMute);
        for (const QString& step : steps) {
            if (step == "mute")
                popup->muteButton()->click();
            else
                popup->volumeSlider()->setValue(step.toInt());
        }
        QCOMPARE(popup->volumeSlider()->value(), slider);
        // The label shows the slider's value as a plain number.
        QCOMPARE(popup->volumeLevelLabel()->text(), QString::number(slider));
        QCOMPARE(popup->isMuted(), muted);
        QList<int> seenVolumes;
        for (const QList<QVariant>& call : qAsConst(volumeSpy))
            seenVolumes.append(call.at(0).toInt());
        QCOMPARE(seenVolumes, volumes);
        QList<bool> seenMutes;
        for (const QList<QVariant>& call : qAsConst(muteSpy))
            seenMutes.append(call.at(0).toBool());
        QCOMPARE(seenMutes, mutes);
    }

    void volumePopUp()
    {
        bar().slotEnableAudioAction();
        QToolButton* button = bar().button("volumeButton");
        QVERIFY(button->isVisible());
        button->click();
        VolumeLevelWidget* popup = bar().volumeLevelWidget();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(bar().isMenuOpen());
        // The popup is 192 pixels wide and as tall as the bar, placed below the bar at the
        // button's left edge.
        QCOMPARE(popup->size(), QSize(192, bar().height()));
        QCOMPARE(popup->pos(), QPoint(button->mapToGlobal(QPoint()).x(), bar().mapToGlobal(QPoint(0, bar().height())).y()));
        // While the popup is open its button keeps a highlight style, and isMenuOpen counts the
        // popup as an open menu.
        QCOMPARE(button->styleSheet(), QStringLiteral("QToolButton {background-color: #3c4147;}"));
        popup->volumeSlider()->setValue(35);
        keepScreenshot("volume");
        popup->hide();
        QVERIFY(!bar().isMenuOpen());
        // Hiding the popup clears the highlight and the open-menu state.
        QCOMPARE(button->styleSheet(), QString());
    }

    void menusOpen_data()
    {
        QTest::addColumn<QByteArray>("button");

        QTest::addRow("actions") << QByteArray("actionsButton");
        QTest::addRow("view") << QByteArray("viewButton");
        QTest::addRow("monitors") << QByteArray("multiScreenButton");
    }

    void menusOpen()
    {
        QFETCH(QByteArray, button);

        // Two displays make the monitors button shown so it can be clicked; the fit type gives the
        // view menu a mark for the picture.
        bar().setViewPortSource([] { return ViewPortState{true, 4, 1, 2}; });
        bar().slotViewPortStateChanged();
        bar().slotFitTypeChanged(RspViewer::FitScale, RspViewer::FitToOrigin, false);
        QToolButton* owner = bar().button(button.constData());
        owner->click();
        // The menu is picked by comparing the clicked button with each owner button.
        QMenu* menu = owner == bar().button("actionsButton") ? static_cast<QMenu*>(bar().actionsMenu())
                      : owner == bar().button("viewButton")  ? static_cast<QMenu*>(bar().viewMenu())
                                                             : static_cast<QMenu*>(bar().multiScreenMenu());
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(bar().isMenuOpen());
        QCOMPARE(menu->width(), 192);
        // Menus use the same width and placement as the volume popup.
        QCOMPARE(menu->pos(), QPoint(owner->mapToGlobal(QPoint()).x(), bar().mapToGlobal(QPoint(0, bar().height())).y()));
        keepScreenshot(QStringLiteral("menu-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        menu->hide();
        QVERIFY(!bar().isMenuOpen());
        QCOMPARE(owner->styleSheet(), QString());
    }

    void autoHide_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("menuOpen");
        QTest::addColumn<int>("cursorY");
        QTest::addColumn<bool>("hides");

        // Only an unpinned bar with no menu open and the pointer far below hides; y = 10 counts as
        // over the bar.
        QTest::addRow("pointer below the bar") << false << false << 300 << true;
        QTest::addRow("pointer over the bar") << false << false << 10 << false;
        QTest::addRow("pinned") << true << false << 300 << false;
        QTest::addRow("menu open") << false << true << 300 << false;
    }

    void autoHide()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, menuOpen);
        QFETCH(int, cursorY);
        QFETCH(bool, hides);

        if (pinned)
            bar().button("pinButton")->click();
        if (menuOpen)
            bar().button("viewButton")->click();
        QCursor::setPos(500, cursorY);
        // The pointer is placed before auto-hide is turned on, so the first check already sees the
        // row's position.
        bar().setAutoHide(true);
        QVERIFY(bar().isAutoHideOn());
        if (hides) {
            // The slide is over when the controller says so, not when the bar arrives.
            QTRY_VERIFY(bar().positionController()->isHidden());
            // Fully hidden means the whole bar is above the window: y = -height.
            QCOMPARE(bar().y(), -bar().height());
            // Back into the top band: it slides in again.
            QCursor::setPos(500, 3);
            QTRY_VERIFY(!bar().positionController()->isHidden());
            QCOMPARE(bar().y(), 0);
        } else {
            // Three ticks of AUTO_HIDE_TICK give the bar time to hide if it were going to.
            QTest::qWait(3 * int(ActionBarWidget::AUTO_HIDE_TICK.count()));
            QCOMPARE(bar().y(), 0);
            QVERIFY(!bar().positionController()->isHidden());
        }
        // Closes the view menu opened by the menu-open row; the other rows leave it shut.
        bar().viewMenu()->hide();
    }

    void autoHideOffBringsTheBarBack()
    {
        QCursor::setPos(500, 300);
        bar().setAutoHide(true);
        QTRY_VERIFY(bar().positionController()->isHidden());
        // Turning auto-hide off slides the bar back in even with the pointer below.
        bar().setAutoHide(false);
        QVERIFY(!bar().isAutoHideOn());
        QTRY_VERIFY(!bar().positionController()->isHidden());
        QCOMPARE(bar().y(), 0);
        // The pointer far below no longer matters.
        QTest::qWait(3 * int(ActionBarWidget::AUTO_HIDE_TICK.count()));
        QCOMPARE(bar().y(), 0);
    }

    void oneSlideAtATime()
    {
        PositionController* position = bar().positionController();
        // slide(false) starts hiding and returns true; isSliding is shared by every bar.
        QVERIFY(position->slide(false));
        QVERIFY(PositionController::isSliding());
        // A second slide is refused while one runs.
        QVERIFY(!position->slide(true));
        QTRY_VERIFY(!PositionController::isSliding());
        QVERIFY(position->isHidden());
        QCOMPARE(bar().y(), -bar().height());
        QVERIFY(position->slide(true));
        QTRY_VERIFY(!position->isHidden());
        QCOMPARE(bar().y(), 0);

        // A bar that goes in mid-slide does not stop the next bar's slides.
        auto* other = new ActionBarWidget(m_window);
        // The other bar starts a slide of its own; deleting it right away must clear isSliding at
        // once, checked without waiting.
        QVERIFY(other->positionController()->slide(false));
        delete other;
        QVERIFY(!PositionController::isSliding());
        QVERIFY(position->slide(false));
        QTRY_VERIFY(position->isHidden());
    }
};

int main(int argc, char* argv[])
{
    // The test home is set up before anything else and lasts the whole run.
    testsupport::TestHome home;
    testsupport::XServer display;
    // When the X server cannot start, its error is printed and the run ends with 1 before any
    // QApplication exists.
    if (!display.start()) {
        qCritical("%s", qPrintable(display.error()));
        return 1;
    }
    // Must come before QApplication, which connects to the display while it is built.
    display.useInThisProcess();
    QApplication app(argc, argv);
    // Fixed 96 DPI keeps the pixel sizes the tests compare, such as the 192-pixel menus,
    // independent of the display's DPI.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestActionBar test(display);
    const int result = QTest::qExec(&test, argc, argv);
    return result;
}

#include "tst_actionbar.moc"
