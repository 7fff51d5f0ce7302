/*
 * Tests the about dialog on an X display: how its version line follows the update report kept on
 * the application object, which activated links are passed to the desktop, that closing it does
 * not end the application, that a left-button drag moves it, and that the tray menu's About action
 * makes the dialog once and then reuses it. setReport writes the two application properties the
 * dialog reads, and init clears them before every test so no report carries over. The screenshot
 * test saves the dialog's pixels as an artefact and checks that the link was really drawn.
 */
#include "assistant/aboutdialog.h"
#include "assistant/assistantwindow.h"
#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "tests/support/xdisplay/xserver.h"
#include "tests/support/xdisplay/xtestmain.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>


namespace {

// Upper bound for the QTRY waits, which poll until the X server has acted.
constexpr int kTimeoutMs = 10000;
// Link put in the report; versionLine expects it verbatim inside the label's href.
const QString INSTALLER = QStringLiteral("https://download.morva.test/download/TarvexRemoteControl.exe");
// Label text whenever no link is shown, including a freshly made dialog.
const QString UP_TO_DATE = QStringLiteral("You have the latest version.");

// Looks the label up by objectName; findChild returns nullptr when no child has that name.
QLabel* label(const AboutDialog& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(QLatin1String(name));
}

// The application object's copy of the update check's last report.
void setReport(const QVariant& level, const QString& url)
{
    // An invalid QVariant here stands for no check having run yet; versionLine shows it gives no
    // link.
    qApp->setProperty("majorityLevel", level);
    qApp->setProperty("url", url);
}

// Receives what the dialog hands to the desktop for opening.
class LinkCatcher final : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in order; the test compares only its length.
    QList<QUrl> opened;
public Q_SLOTS:
    // Called by name: the "open" string given to QDesktopServices::setUrlHandler must match this
    // slot.
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class TestAboutDialog final : public QObject
{
    Q_OBJECT
public:
    // Keeps a reference to the display made by runOnXServer, which must outlive this object.
    explicit TestAboutDialog(testsupport::XServer& x) : m_x(x) {}

private Q_SLOTS:
    void init();
    void versionLine_data();
    void versionLine();
    void screenshotWithNewVersion();
    void onlyWebLinksAreOpened_data();
    void onlyWebLinksAreOpened();
    void closingDoesNotQuit();
    void dragging();
    void trayAboutAction();

private:
    testsupport::XServer& m_x;
};

void TestAboutDialog::init()
{
    // QtTest runs init before each test function and each data row, so every case starts from "no
    // report".
    setReport(QVariant(), QString());
}

void TestAboutDialog::versionLine_data()
{
    QTest::addColumn<QVariant>("level");
    QTest::addColumn<bool>("link");

    // Only a level above 0 produces the link; a missing level, -1 and 0 all keep the up-to-date
    // text.
    QTest::addRow("before the first check") << QVariant() << false;
    QTest::addRow("level -1") << QVariant(-1) << false;
    QTest::addRow("level 0") << QVariant(0) << false;
    QTest::addRow("level 1") << QVariant(1) << true;
    QTest::addRow("level 3") << QVariant(3) << true;
}

void TestAboutDialog::versionLine()
{
    QFETCH(QVariant, level);
    QFETCH(bool, link);
    AboutDialog dialog;
    // Made with the report cleared by init, so the label starts as the up-to-date text.
    QCOMPARE(label(dialog, "versionInfoLabel")->text(), UP_TO_DATE);

    // The report comes after the dialog was made: show() reads it again.
    setReport(level, INSTALLER);
    dialog.show();
    const QString text = label(dialog, "versionInfoLabel")->text();
    if (link)
        QCOMPARE(text, QStringLiteral("<a href=\"%1\">New version available</a>").arg(INSTALLER));
    else
        QCOMPARE(text, UP_TO_DATE);
    // Version, server domain, title and fixed 530 by 235 size do not depend on the report.
    QCOMPARE(label(dialog, "labelVersion")->text(), PRODUCT_VERSION);
    QCOMPARE(label(dialog, "serverUrlLabel")->text(), common::settings::GlobalSettings::morvaDomain());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About ") + PRODUCT_NAME);
    QCOMPARE(dialog.size(), QSize(530, 235));
}

void TestAboutDialog::screenshotWithNewVersion()
{
    // Level 2 is above 0, so the dialog must draw the link.
    setReport(2, INSTALLER);
    AboutDialog dialog;
    // A fixed position keeps the cropped region and the label's screen rectangle known.
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Extra wait so the painted frame reaches the X server before the grab.
    QTest::qWait(200);
    // Grabs the whole screen, not the widget, so it checks what the display really shows.
    const QImage screen = m_x.grab();
    QVERIFY(!screen.isNull());
    screen.copy(QRect(dialog.geometry())).save(QStringLiteral(ARTEFACT_DIR "/about-dialog.png"));

    // The link is drawn in the palette's link colour, blue on the white dialog.
    const QColor linkColour = dialog.palette().color(QPalette::Link);
    int linkPixels = 0;
    // The label's geometry is relative to the dialog; moving it by the dialog's top-left gives
    // screen coordinates for scanning the grab.
    const QRect area = label(dialog, "versionInfoLabel")->geometry().translated(dialog.geometry().topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            // A pixel counts only if strongly blue, low in red and within 30 degrees of the link
            // hue; for example (20, 60, 230) with a link hue of 225 counts, while grey text fails
            // the red test.
            if (c.blue() > 150 && c.red() < 120 && qAbs(c.hue() - linkColour.hue()) < 30)
                ++linkPixels;
        }
    // More than 40 such pixels shows link-coloured text was painted; on failure the count is
    // printed.
    QVERIFY2(linkPixels > 40, qPrintable(QString::number(linkPixels)));
}

void TestAboutDialog::onlyWebLinksAreOpened_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");

    QTest::addRow("https") << INSTALLER << true;
    QTest::addRow("http") << "http://download.morva.test/download/TarvexRemoteControl.exe" << true;
    QTest::addRow("upper-case scheme") << "HTTPS://download.morva.test/x.exe" << true;
    QTest::addRow("ftp") << "ftp://download.morva.test/x.exe" << false;
    QTest::addRow("smb") << "smb://host/share/x.exe" << false;
    // Without a scheme the string is not a web link and must not be opened.
    QTest::addRow("no scheme") << "download.morva.test/x.exe" << false;
}

void TestAboutDialog::onlyWebLinksAreOpened()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);
    LinkCatcher catcher;
    const QStringList schemes{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("ftp"),
                              QStringLiteral("smb")};
    // All four schemes, ftp and smb included, go to the catcher, so a false row proves the dialog
    // itself held the link back.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    setReport(1, link);
    AboutDialog dialog;
    dialog.show();
    // Emitting the signal stands in for a click on the link.
    Q_EMIT label(dialog, "versionInfoLabel")->linkActivated(link);
    // Handlers are removed before the check, since a failing QCOMPARE returns and would leave them
    // pointing at the destroyed catcher.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(catcher.opened.size(), opened ? 1 : 0);
}

void TestAboutDialog::closingDoesNotQuit()
{
    // Emitted when the last visible window closes, which by default quits the application.
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Closes through the window manager by title, as a user's close button would.
    QVERIFY(m_x.closeWindow(dialog.windowTitle()));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kTimeoutMs);
    // Delivers anything still queued so a late lastWindowClosed would be counted.
    QCoreApplication::processEvents();
    QCOMPARE(lastWindowClosed.size(), 0);
}

void TestAboutDialog::dragging()
{
    AboutDialog dialog;
    dialog.move(200, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    const QPoint inside(20, 20);
    // Press 20,20 inside the dialog; the global position is the window position plus that offset.
    QMouseEvent press(QEvent::MouseButtonPress, inside, start + inside, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    // Two moves with the left button held; only the final offset of 40,30 decides where the dialog
    // ends up.
    for (const QPoint step : {QPoint(10, 5), QPoint(40, 30)}) {
        QMouseEvent move(QEvent::MouseMove, inside, start + inside + step, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
    }
    // The dialog must follow the pointer's total movement; the move reaches the window through the
    // X server, hence the polling.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pos(), start + QPoint(40, 30), kTimeoutMs);
}

void TestAboutDialog::trayAboutAction()
{
    EncryptedSettings settings;
    AssistantWindow window(&settings, true);
    window.setConsoleUrl(QUrl::fromLocalFile(QStringLiteral(TEST_DOCUMENTS "/recording.qml")));
    // Only a started window has a tray icon; a failed start leaves it null.
    QVERIFY(window.start());
    QVERIFY(window.trayIcon());
    QAction* about = nullptr;
    // Finds the action by its text; if several matched, the last one would be kept.
    for (QAction* action : window.trayIcon()->contextMenu()->actions())
        if (action->text() == QLatin1String("About"))
            about = action;
    QVERIFY(about);
    // The dialog is made lazily, on the first trigger.
    QVERIFY(!window.aboutDialog());
    about->trigger();
    AboutDialog* dialog = window.aboutDialog();
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kTimeoutMs);
    dialog->hide();
    // The second trigger must show the same dialog again, synchronously, since visibility is
    // checked without waiting.
    about->trigger();
    QCOMPARE(window.aboutDialog(), dialog);
    QVERIFY(dialog->isVisible());
}

int main(int argc, char* argv[])
{
    // Creates the test object with the X display and runs it under QtTest.
    return testsupport::runOnXServer<TestAboutDialog>(argc, argv);
}

#include "tst_aboutdialog.moc"
