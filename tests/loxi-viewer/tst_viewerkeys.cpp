#include "loxi-viewer/actionbar/actionbarwidget.h"
#include "loxi-viewer/actionbar/actionsmenu.h"
#include "loxi-viewer/actionbar/viewmenu.h"
#include "loxi-viewer/mainapplication.h"
#include "loxi-viewer/rspviewerwindow.h"
#include "loxi-viewer/rspviewwidget.h"
#include "tests/loxi-viewer/controllerpeer.h"
#include "tests/loxi-viewer/viewertestdata.h"
#include "tests/support/freeport.h"
#include "tests/support/testhome.h"
#include "tests/support/vantrixsim.h"
#include "tests/support/xdisplay/xserver.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

struct XcbDisconnect
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// Counts the pointer moves a widget is given.
class MoveCounter final : public QObject
{
public:
    explicit MoveCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~MoveCounter() override { m_widget->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(MoveCounter)

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
    int m_count = 0;
};

const QString DEVICE = QStringLiteral("0123456789abcdef0123456789abcdef.relay@example.test");
constexpr int WAIT_MS = 20000;

// A window manager's key bindings as a desktop has them: Alt+Tab goes to the
// next window, Super+E runs a program (here one that leaves a mark). Windows
// dragged by their title bar go exactly as far as the pointer, with no edge
// holding them back.
QByteArray windowManagerConfig(const QString& mark)
{
    // Written out line by line: moc does not read raw string literals.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                          "  <resistance><strength>0</strength>"
                          "<screen_edge_strength>0</screen_edge_strength></resistance>\n"
                          "  <keyboard>\n"
                          "    <keybind key=\"A-Tab\"><action name=\"NextWindow\"/></keybind>\n"
                          "    <keybind key=\"W-e\"><action name=\"Execute\">"
                          "<command>touch %1</command></action></keybind>\n"
                          "  </keyboard>\n"
                          "</openbox_config>\n")
        .arg(mark)
        .toUtf8();
}

} // namespace

// The viewer's window under a window manager on a virtual X server, connected
// to the device simulator: where the system keys go, with "Send Special Keys"
// on and off.
class TestViewerKeys final : public QObject
{
    Q_OBJECT

public:
    TestViewerKeys(MainApplication& app, testsupport::XServer& display, testsupport::VantrixSim& sim,
                   QString mark)
        : m_app(app), m_display(display), m_sim(sim), m_mark(std::move(mark))
    {}

private:
    MainApplication& m_app;
    testsupport::XServer& m_display;
    testsupport::VantrixSim& m_sim;
    QString m_mark;
    ControllerPeer m_peer;
    // The technician's other window, for Alt+Tab to go to.
    QWidget m_other;
    // Another client of the display, as the window manager is one.
    std::unique_ptr<xcb_connection_t, XcbDisconnect> m_otherClient;

    RspViewerWindow* window() const { return m_app.window(); }

    // Whether another client can take the keyboard now, as a window manager
    // does to move a window dragged by its frame; it lets go at once.
    bool keyboardFreeForOthers() const
    {
        xcb_connection_t* connection = m_otherClient.get();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
            xcb_grab_keyboard_reply(connection,
                                    xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        if (!reply || reply->status != XCB_GRAB_STATUS_SUCCESS)
            return false;
        // Waited for: the viewer's next grab must not meet this one.
        std::free(xcb_request_check(connection, xcb_ungrab_keyboard_checked(connection, XCB_CURRENT_TIME)));
        return true;
    }

    // Where the pointer is put on the screen, and whether the viewer saw it arrive there.
    struct Place
    {
        QPoint at;
        std::function<bool()> reached;
    };

    Place place(const QString& name) const
    {
        RspViewWidget* view = window()->rspWidget();
        if (name == QLatin1String("picture")) {
            // Qt may leave the view's own mark of the pointer unset when the
            // window came back under it; the window's mark is kept.
            const QPoint at = view->mapToGlobal(QPoint(view->width() / 2, view->height() * 3 / 4));
            return {at, [this, view, at] {
                        return window()->underMouse() && QApplication::widgetAt(at) == view;
                    }};
        }
        if (name == QLatin1String("action bar")) {
            QWidget* bar = window()->actionBar();
            return {bar->mapToGlobal(bar->rect().center()), [bar] {
                        return bar->underMouse();
                    }};
        }
        if (QToolButton* button = window()->actionBar()->button(qPrintable(name))) {
            return {button->mapToGlobal(button->rect().center()), [button] {
                        return button->underMouse();
                    }};
        }
        // Half-way down the window manager's frame above the window.
        const QRect frame = window()->frameGeometry();
        const QRect inside = window()->geometry();
        return {QPoint(inside.center().x(), (frame.top() + inside.top()) / 2), [this] {
                    return !window()->underMouse();
                }};
    }

    // Puts the pointer there and waits until the viewer has taken or dropped the grab for it.
    bool movePointerTo(const Place& to) const
    {
        if (!m_display.movePointer(to.at.x(), to.at.y()) || !QTest::qWaitFor(to.reached, WAIT_MS))
            return false;
        QGuiApplication::sync();
        return true;
    }

    // With the pointer where it is: `then` is a key or an entry for the menu
    // of the bar's button `where`, "dialog" for a modal dialog over the
    // window closed with Escape, or "other window" for the technician's other
    // window brought to the front and the viewer clicked back.
    bool doThere(const QString& where, const QString& then) const
    {
        if (then == QLatin1String("dialog"))
            return closeDialogOver();
        if (then == QLatin1String("other window"))
            return clickBackFromOtherWindow();
        return useMenu(menuOf(where), then);
    }

    // The menu of the bar's button of that name: the view menu or the actions menu.
    QMenu* menuOf(const QString& button) const
    {
        ActionBarWidget* bar = window()->actionBar();
        return button == QLatin1String("viewButton") ? static_cast<QMenu*>(bar->viewMenu())
                                                     : static_cast<QMenu*>(bar->actionsMenu());
    }

    // Special keys on or off, as when the technician chose it in the actions menu.
    void useSpecialKeys(bool on) const
    {
        window()->rspWidget()->slotSpecialKeys(on);
        window()->actionBar()->actionsMenu()->specialKeysAction()->setChecked(on);
        // The X server has taken or dropped the keyboard grab before the keys come.
        QGuiApplication::sync();
    }

    // Opens the menu with a click on its button under the pointer and closes
    // it with a key, or with a click on the entry of that name.
    bool useMenu(QMenu* menu, const QString& closedBy) const
    {
        return openMenu(menu) && closeMenu(menu, closedBy);
    }

    bool openMenu(QMenu* menu) const
    {
        return xdotool({QStringLiteral("click"), QStringLiteral("1")}) &&
               QTest::qWaitFor([menu] { return menu->isVisible(); }, WAIT_MS);
    }

    bool closeMenu(QMenu* menu, const QString& closedBy) const
    {
        QAction* entry = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == closedBy)
                entry = action;
        }
        if (!entry) {
            if (!xdotool({QStringLiteral("key"), closedBy}))
                return false;
        } else {
            // A menu ignores the first move after the pointer came in; the
            // next one picks the entry under it.
            const QPoint at = menu->mapToGlobal(menu->actionGeometry(entry).center());
            MoveCounter moves(menu);
            if (!m_display.movePointer(at.x() - 2, at.y()) ||
                !QTest::qWaitFor([menu] { return menu->underMouse(); }, WAIT_MS))
                return false;
            const int before = moves.count();
            if (!m_display.movePointer(at.x() - 1, at.y()) ||
                !QTest::qWaitFor([&moves, before] { return moves.count() > before; }, WAIT_MS) ||
                !m_display.movePointer(at.x(), at.y()) ||
                !QTest::qWaitFor([menu, entry] { return menu->activeAction() == entry; }, WAIT_MS) ||
                !xdotool({QStringLiteral("click"), QStringLiteral("1")}))
                return false;
        }
        return QTest::qWaitFor([menu] { return !menu->isVisible(); }, WAIT_MS);
    }

    // A modal dialog opens over the window under the pointer, takes the
    // focus, and goes with Escape.
    bool closeDialogOver() const
    {
        QDialog dialog(window());
        dialog.setWindowTitle(QStringLiteral("Dialog"));
        dialog.setGeometry(QRect(QCursor::pos() - QPoint(150, 100), QSize(300, 200)));
        dialog.open();
        if (!QTest::qWaitFor([&dialog] { return dialog.isActiveWindow() && dialog.underMouse(); }, WAIT_MS))
            return false;
        QGuiApplication::sync();
        return xdotool({QStringLiteral("key"), QStringLiteral("Escape")}) &&
               QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, WAIT_MS);
    }

    // The technician's other window comes to the front away from the pointer;
    // a click on the picture brings the viewer back.
    bool clickBackFromOtherWindow() const
    {
        if (m_other.frameGeometry().contains(QCursor::pos()) ||
            !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                      QString::number(m_other.winId())}) ||
            !QTest::qWaitFor([this] { return m_other.isActiveWindow(); }, WAIT_MS))
            return false;
        QGuiApplication::sync();
        return keyboardFreeForOthers() && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    bool xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(m_display.environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished() && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // The codes the device recorded since `from`, as "code+" or "code-" in hex.
    QStringList keysSince(int from) const
    {
        QStringList keys;
        for (const QJsonObject& event : m_sim.events(QStringLiteral("key")).mid(from))
            keys.append(QString::number(event.value("code").toInt(), 16) +
                        (event.value("pressed").toBool() ? QLatin1Char('+') : QLatin1Char('-')));
        return keys;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_other.setWindowTitle(QStringLiteral("Other window"));
        m_other.resize(300, 200);
        // In the screen's corner, clear of the picture the pointer works on.
        m_other.move(700, 540);
        m_other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_other, WAIT_MS));
        m_otherClient.reset(xcb_connect(qPrintable(m_display.display()), nullptr));
        QVERIFY(!xcb_connection_has_error(m_otherClient.get()));
    }

    void init()
    {
        QFile::remove(m_mark);
        m_app.start(QString());
        QCOMPARE(m_peer.waitForAuth(), SESSION_ID);
        m_peer.send({QStringLiteral("START:") + takeoverLink(), QStringLiteral("CONNECT:tok-7")});
        QTRY_COMPARE_WITH_TIMEOUT(window()->connectionState(), int(RspViewer::Connected), WAIT_MS);
        QVERIFY(QTest::qWaitForWindowExposed(window(), WAIT_MS));
        // Brought to the front as the technician clicks it.
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                         QString::number(window()->winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(window()->isActiveWindow() && window()->rspWidget()->hasFocus(), WAIT_MS);
        // With the pointer over the picture, as the technician works on it.
        QVERIFY(movePointerTo(place(QStringLiteral("picture"))));
    }

    void cleanup()
    {
        window()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window()->isVisible(), WAIT_MS);
        // A drag that failed half-way lets go of the button.
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    }

    void systemKeys_data()
    {
        QTest::addColumn<bool>("specialKeys");
        QTest::addColumn<QString>("keys"); // as xdotool names them
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<bool>("desktopActs");

        // Alt goes down in the viewer before the desktop takes Tab; it comes
        // up on the device when the viewer loses the focus.
        QTest::addRow("Alt+Tab, special keys off") << false << "alt+Tab" << QStringList{"38+", "38-"} << true;
        QTest::addRow("Super+E, special keys off") << false << "super+e" << QStringList{} << true;
        // xdotool lets the keys of a combination up in the order it pressed them.
        QTest::addRow("Alt+Tab, special keys on")
            << true << "alt+Tab" << QStringList{"38+", "f+", "38-", "f-"} << false;
        QTest::addRow("Super+E, special keys on")
            << true << "super+e" << QStringList{"e05b+", "12+", "e05b-", "12-"} << false;
    }

    // With "Send Special Keys" off the desktop's own shortcuts work and the
    // device does not see them; on, they reach the device once and the desktop not.
    void systemKeys()
    {
        QFETCH(bool, specialKeys);
        QFETCH(QString, keys);
        QFETCH(QStringList, recorded);
        QFETCH(bool, desktopActs);

        RspViewWidget* view = window()->rspWidget();
        view->slotSpecialKeys(specialKeys);
        // The X server has taken or dropped the keyboard grab before the keys come.
        QGuiApplication::sync();
        const int before = m_sim.events(QStringLiteral("key")).size();
        QVERIFY(xdotool({QStringLiteral("key"), keys}));
        // Ctrl+Alt+Del as a barrier: the device records in the order it receives.
        const int barriers = m_sim.events(QStringLiteral("ctrl_alt_del")).size();
        view->slotSendCtrlAltDelete();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.events(QStringLiteral("ctrl_alt_del")).size(), barriers + 1, WAIT_MS);
        if (keys.startsWith(QLatin1String("alt")) && desktopActs) {
            QTRY_VERIFY_WITH_TIMEOUT(m_other.isActiveWindow(), WAIT_MS);
            QVERIFY(!window()->isActiveWindow());
        }
        QTRY_COMPARE_WITH_TIMEOUT(keysSince(before), recorded, WAIT_MS);
        if (keys.startsWith(QLatin1String("super")))
            QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(m_mark), desktopActs, WAIT_MS);
        if (!desktopActs) {
            QVERIFY(window()->isActiveWindow());
            QVERIFY(!QFile::exists(m_mark));
        }
    }

    void keyboardGrab_data()
    {
        QTest::addColumn<bool>("specialKeys");
        QTest::addColumn<QString>("where"); // the pointer goes from the picture
        QTest::addColumn<bool>("grabbed");  // while it is there
        QTest::addColumn<QString>("then");  // what the technician does there (see doThere)
        QTest::addColumn<bool>("grabbedAfter"); // with the pointer inside the window after that

        QTest::addRow("special keys off") << false << "action bar" << false << "" << false;
        QTest::addRow("action bar") << true << "action bar" << true << "" << true;
        QTest::addRow("title bar") << true << "title bar" << false << "" << true;
        // A menu takes the pointer and the keyboard while it is open; when it
        // closes, the pointer is still inside without having crossed the edge.
        QTest::addRow("actions menu, entry clicked")
            << true << "actionsButton" << true << "Send Ctrl+Alt+Del" << true;
        QTest::addRow("actions menu, Escape") << true << "actionsButton" << true << "Escape" << true;
        QTest::addRow("view menu, entry clicked") << true << "viewButton" << true << "Best Fit" << true;
        QTest::addRow("view menu, Escape") << true << "viewButton" << true << "Escape" << true;
        QTest::addRow("special keys turned on in the menu")
            << false << "actionsButton" << false << "Send Special Keys" << true;
        QTest::addRow("special keys turned off in the menu")
            << true << "actionsButton" << true << "Send Special Keys" << false;
        QTest::addRow("menu, special keys off") << false << "actionsButton" << false << "Escape" << false;
        // The window gets the focus back with the pointer inside all along.
        QTest::addRow("modal dialog closed") << true << "picture" << true << "dialog" << true;
        QTest::addRow("clicked back from another window")
            << true << "picture" << true << "other window" << true;
    }

    // With special keys on, the viewer holds the keyboard while the pointer is
    // in its window, and lets the window manager have it at the frame. A key
    // held down on the way comes up on the device. Whatever took the pointer
    // or the focus for a while, the keyboard is held again as the window has
    // both back.
    void keyboardGrab()
    {
        QFETCH(bool, specialKeys);
        QFETCH(QString, where);
        QFETCH(bool, grabbed);
        QFETCH(QString, then);
        QFETCH(bool, grabbedAfter);

        RspViewWidget* view = window()->rspWidget();
        useSpecialKeys(specialKeys);
        QCOMPARE(keyboardFreeForOthers(), !specialKeys);
        const int before = m_sim.events(QStringLiteral("key")).size();
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
        QVERIFY(movePointerTo(place(where)));
        QCOMPARE(keyboardFreeForOthers(), !grabbed);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
        QTRY_COMPARE_WITH_TIMEOUT(keysSince(before), (QStringList{"38+", "38-"}), WAIT_MS);
        QVERIFY(window()->isActiveWindow());
        if (!then.isEmpty()) {
            QVERIFY2(doThere(where, then), qPrintable(then + QStringLiteral(" did not go through")));
            QTRY_VERIFY_WITH_TIMEOUT(window()->isActiveWindow() && view->hasFocus(), WAIT_MS);
            QVERIFY(window()->frameGeometry().contains(QCursor::pos()));
            // The pointer stays where it is: the viewer takes the keyboard
            // back on its own, or the desktop's shortcuts act while the
            // technician types into the device.
            QGuiApplication::sync();
            QTRY_COMPARE_WITH_TIMEOUT(keyboardFreeForOthers(), !grabbedAfter, WAIT_MS);
        }
        QVERIFY(movePointerTo(place(QStringLiteral("picture"))));
        QCOMPARE(keyboardFreeForOthers(), !grabbedAfter);
    }

    void menuLeavesNoKeyDown_data()
    {
        QTest::addColumn<bool>("specialKeys");
        QTest::addColumn<QString>("menuButton");
        QTest::addColumn<QString>("held");     // as xdotool names it: down before the menu opens, up in it
        QTest::addColumn<QString>("closedBy"); // a key, or the entry clicked
        QTest::addColumn<QStringList>("recorded");

        QTest::addRow("Tab held into the menu, Escape")
            << true << "actionsButton" << "Tab" << "Escape" << QStringList{"f+", "f-"};
        QTest::addRow("Tab held into the menu, entry clicked")
            << true << "viewButton" << "Tab" << "Best Fit" << QStringList{"f+", "f-"};
        QTest::addRow("letter held into the menu")
            << true << "actionsButton" << "a" << "Escape" << QStringList{"1e+", "1e-"};
        QTest::addRow("Tab held into the menu, special keys off")
            << false << "actionsButton" << "Tab" << "Escape" << QStringList{"f+", "f-"};
        QTest::addRow("Escape closes the menu") << true << "actionsButton" << "" << "Escape" << QStringList{};
        QTest::addRow("Escape closes the menu, special keys off")
            << false << "viewButton" << "" << "Escape" << QStringList{};
    }

    // A key held as a menu of the action bar opens comes up on the device
    // then, as the menu takes the keys; the key that closes the menu is the
    // menu's, its release included. Nothing stays down on the device.
    void menuLeavesNoKeyDown()
    {
        QFETCH(bool, specialKeys);
        QFETCH(QString, menuButton);
        QFETCH(QString, held);
        QFETCH(QString, closedBy);
        QFETCH(QStringList, recorded);

        RspViewWidget* view = window()->rspWidget();
        useSpecialKeys(specialKeys);
        const int before = m_sim.events(QStringLiteral("key")).size();
        QVERIFY(movePointerTo(place(menuButton)));
        if (!held.isEmpty()) {
            QVERIFY(xdotool({QStringLiteral("keydown"), held}));
            QTRY_VERIFY_WITH_TIMEOUT(!keysSince(before).isEmpty(), WAIT_MS);
        }
        QMenu* menu = menuOf(menuButton);
        QVERIFY(openMenu(menu));
        if (!held.isEmpty())
            QVERIFY(xdotool({QStringLiteral("keyup"), held}));
        QVERIFY2(closeMenu(menu, closedBy), qPrintable(closedBy + QStringLiteral(" did not close the menu")));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus() && !QApplication::activePopupWidget(), WAIT_MS);
        // Ctrl+Alt+Del as a barrier: the device records in the order it receives.
        const int barriers = m_sim.events(QStringLiteral("ctrl_alt_del")).size();
        view->slotSendCtrlAltDelete();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.events(QStringLiteral("ctrl_alt_del")).size(), barriers + 1, WAIT_MS);
        // A key held long enough repeats its press.
        QStringList keys = keysSince(before);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        QCOMPARE(keys, recorded);
    }

    void titleBarDrag_data()
    {
        QTest::addColumn<bool>("specialKeys");

        QTest::addRow("special keys off") << false;
        QTest::addRow("special keys on") << true;
    }

    // The technician moves the window by its title bar whatever goes to the device.
    void titleBarDrag()
    {
        QFETCH(bool, specialKeys);

        window()->rspWidget()->slotSpecialKeys(specialKeys);
        const Place titleBar = place(QStringLiteral("title bar"));
        QVERIFY2(titleBar.at.y() < window()->geometry().top(), "the window has no title bar");
        // The window manager tells the window where it went only once the drag is over.
        const auto onScreen = [this] {
            return m_display.windowGeometry(window()->windowTitle()).topLeft();
        };
        const QPoint from = onScreen();
        QVERIFY(movePointerTo(titleBar));
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        // The first step starts the drag, the second moves the window.
        const QPoint step(30, 20);
        for (const QPoint& to : {titleBar.at + step, titleBar.at + 2 * step})
            QVERIFY(m_display.movePointer(to.x(), to.y()));
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(), from + 2 * step, WAIT_MS);
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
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
    QTemporaryDir folder;
    const QString mark = folder.filePath(QStringLiteral("super-e"));
    const QString config = folder.filePath(QStringLiteral("rc.xml"));
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(windowManagerConfig(mark)) < 0) {
        qCritical("cannot write %s", qPrintable(config));
        return 1;
    }
    configFile.close();
    QProcess windowManager;
    windowManager.setProcessEnvironment(display.environment());
    windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--config-file"), config});
    if (!windowManager.waitForStarted()) {
        qCritical("openbox is missing (scripts/packages.txt lists it)");
        return 1;
    }
    // Windows mapped before it manages the screen would be left to themselves.
    const auto managed = [&display] {
        QProcess xprop;
        xprop.setProcessEnvironment(display.environment());
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return xprop.waitForFinished() && xprop.readAllStandardOutput().contains("window id");
    };
    if (!QTest::qWaitFor(managed, WAIT_MS)) {
        qCritical("openbox does not manage the screen");
        return 1;
    }
    testsupport::VantrixSim sim;
    if (!sim.start(testsupport::VantrixSim::oneDevice(DEVICE, QStringLiteral("tok-7"), QSize(800, 600)),
                   {QStringLiteral("--fps"), QStringLiteral("10")})) {
        qCritical("%s", qPrintable(sim.error()));
        return 1;
    }
    qputenv("VANTRIX_ENDPOINT", sim.endpoint().toUtf8());
    display.useInThisProcess();
    const QByteArray sessionId = SESSION_ID.toLatin1();
    int appArgc = 2;
    char* appArgv[] = {argv[0], const_cast<char*>(sessionId.constData()), nullptr};
    int result = 1;
    {
        MainApplication app(appArgc, appArgv);
        app.setQuitOnLastWindowClosed(false);
        auto test = std::make_unique<TestViewerKeys>(app, display, sim, mark);
        result = QTest::qExec(test.get(), argc, argv);
        test.reset();
        qInstallMessageHandler(nullptr);
    }
    windowManager.terminate();
    windowManager.waitForFinished();
    return result;
}

#include "tst_viewerkeys.moc"
