/*
 * Runs one Kestrane instance on a virtual X server with a tray host and judges it only from
 * screenshots: counts of pixels in a colour, the centre of the tray icon, and pixels changed
 * between two grabs. initTestCase starts the server, the tray host and the program, then waits
 * until the icon shows in the top-right strip. The cases share that single running instance in
 * declaration order, so whether the console is shown carries over from one case to the next. A
 * second start given the same IPC port asks the instance to show its console, which is counted
 * through a log line.
 */
#include "common/constants/productconstants.h"
#include "tests/assistant/kestranerun.h"
#include "tests/support/freeport.h"
#include "tests/support/testmain.h"
#include "tests/support/xdisplay/xserver.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <memory>

using testsupport::KestraneRun;

namespace {

constexpr int kTimeoutMs = 30000;
const QString BALLOON_LINE = QStringLiteral("Tray balloon: still running");
const QString ACTIVATE_LINE = QStringLiteral("Another start asks to show the console");

// The tray icon's teal, give or take scaling and blending.
bool isIconColour(QRgb pixel)
{
    // Each channel must lie within 23 of the teal's: a pixel (40, 130, 150) matches, while (60,
    // 122, 140) does not, since 60 - 31 = 29.
    return qAbs(qRed(pixel) - 31) < 24 && qAbs(qGreen(pixel) - 122) < 24 && qAbs(qBlue(pixel) - 140) < 24;
}

// The console's background.
bool isConsoleColour(QRgb pixel)
{
    // Only an exact match counts, so a blended edge pixel is not included.
    return pixel == qRgb(0xf3, 0xf5, 0xf7);
}

int countPixels(const QImage& image, const QRect& area, bool (*match)(QRgb))
{
    int count = 0;
    // Clipped to the image, so an area reaching past the screen's edge counts only the part that
    // lies on it.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += match(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Returns the average position of the matching pixels, or (-1, -1) when none match; unlike
// countPixels it does not clip, so area must lie within image.
QPoint centreOf(const QImage& image, const QRect& area, bool (*match)(QRgb))
{
    QPoint sum;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixel(x, y))) {
                sum += QPoint(x, y);
                ++count;
            }
    return count ? sum / count : QPoint(-1, -1);
}

// No clipping here either: both images must cover area.
int changedPixels(const QImage& before, const QImage& after, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    return count;
}

} // namespace

// Kestrane on a virtual X server with a tray host, looked at from outside as a
// person would: screenshots are kept beside the test as artefacts.
class TestKestraneDesktop final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void consoleWindowShown();
    void trayIconAndMenu();
    void closingTwiceShowsTheBalloonOnce();

private:
    QImage keep(const QString& name);
    void activateFromSecondStart(int expectedActivations);

    testsupport::XServer m_x;
    std::unique_ptr<KestraneRun> m_kestrane;
    // The top-right strip, 200 by 40, where the tray icon is looked for; for a 1024-wide screen
    // that is x 824 to 1023 and y 0 to 39.
    QRect m_trayArea;
};

void TestKestraneDesktop::initTestCase()
{
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
    QVERIFY2(m_x.start(), qPrintable(m_x.error()));
    QVERIFY2(m_x.startTrayHost(), qPrintable(m_x.error()));
    KestraneRun::enableLogging();

    m_kestrane = std::make_unique<KestraneRun>(testsupport::freeTcpPort());
    const QProcessEnvironment environment = m_x.environment();
    // Only these two variables are taken from the X server's environment.
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")})
        m_kestrane->setEnvironment(name, environment.value(name));
    m_kestrane->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_kestrane->isListening(), kTimeoutMs);

    const QImage screen = m_x.grab();
    QVERIFY(!screen.isNull());
    m_trayArea = QRect(screen.width() - 200, 0, 200, 40);
    // More than 40 icon-coloured pixels in the strip count as the icon being drawn.
    QTRY_VERIFY_WITH_TIMEOUT(countPixels(m_x.grab(), m_trayArea, isIconColour) > 40, kTimeoutMs);
}

void TestKestraneDesktop::cleanupTestCase()
{
    if (m_kestrane)
        QVERIFY(m_kestrane->terminate());
}

QImage TestKestraneDesktop::keep(const QString& name)
{
    const QImage screen = m_x.grab();
    screen.save(QStringLiteral(ARTEFACT_DIR "/") + name + QStringLiteral(".png"));
    return screen;
}

void TestKestraneDesktop::activateFromSecondStart(int expectedActivations)
{
    // Given the running instance's IPC port; the run is expected to hand over and exit with code
    // 0.
    KestraneRun second(m_kestrane->ipcPort());
    const QProcessEnvironment environment = m_x.environment();
    second.setEnvironment(QStringLiteral("DISPLAY"), environment.value(QStringLiteral("DISPLAY")));
    second.start();
    QVERIFY(second.process().waitForFinished(kTimeoutMs));
    QCOMPARE(second.process().exitCode(), 0);
    // expectedActivations is a running total, because the log is never cleared in this class.
    QTRY_COMPARE_WITH_TIMEOUT(KestraneRun::log().count(ACTIVATE_LINE), expectedActivations, kTimeoutMs);
}

void TestKestraneDesktop::consoleWindowShown()
{
    // More than 200000 of the 786432 pixels of a 1024 by 768 screen, about a quarter, must show
    // the console's background.
    QTRY_VERIFY_WITH_TIMEOUT(countPixels(m_x.grab(), QRect(0, 0, 1024, 768), isConsoleColour) > 200000,
                             kTimeoutMs);
    keep(QStringLiteral("console"));
}

void TestKestraneDesktop::trayIconAndMenu()
{
    const QImage before = keep(QStringLiteral("tray"));
    const QPoint icon = centreOf(before, m_trayArea, isIconColour);
    QVERIFY(m_trayArea.contains(icon));

    // Button 3, the right mouse button under X.
    QVERIFY(m_x.click(icon.x(), icon.y(), 3));
    // The menu opens below the icon, pulled left to stay on the screen.
    const QRect menuArea(before.width() - 320, 0, 320, 200);
    // Over 3000 changed pixels count as the menu being open, and fewer than 500 after Escape count
    // as it being closed.
    QTRY_VERIFY_WITH_TIMEOUT(changedPixels(before, m_x.grab(), menuArea) > 3000, kTimeoutMs);
    keep(QStringLiteral("tray-menu"));
    QVERIFY(m_x.pressKey(QStringLiteral("Escape")));
    QTRY_VERIFY_WITH_TIMEOUT(changedPixels(before, m_x.grab(), menuArea) < 500, kTimeoutMs);
}

void TestKestraneDesktop::closingTwiceShowsTheBalloonOnce()
{
    const QRect screen(0, 0, 1024, 768);
    QVERIFY(m_x.closeWindow(PRODUCT_NAME));
    QTRY_COMPARE_WITH_TIMEOUT(KestraneRun::log().count(BALLOON_LINE), 1, kTimeoutMs);
    // Closing hides the console; the program stays in the tray.
    QTRY_VERIFY_WITH_TIMEOUT(countPixels(m_x.grab(), screen, isConsoleColour) < 1000, kTimeoutMs);
    keep(QStringLiteral("balloon"));

    // Shows the console again so that it can be closed a second time.
    activateFromSecondStart(1);
    QTRY_VERIFY_WITH_TIMEOUT(countPixels(m_x.grab(), screen, isConsoleColour) > 200000, kTimeoutMs);
    QVERIFY(m_x.closeWindow(PRODUCT_NAME));
    QTRY_VERIFY_WITH_TIMEOUT(countPixels(m_x.grab(), screen, isConsoleColour) < 1000, kTimeoutMs);
    // Anything the second close could have scheduled has run once a later word is handled.
    activateFromSecondStart(2);
    // Two closes must still give only one balloon and leave the program running.
    QCOMPARE(KestraneRun::log().count(BALLOON_LINE), 1);
    QCOMPARE(m_kestrane->process().state(), QProcess::Running);
}

KESTRANE_TEST_MAIN(TestKestraneDesktop)
#include "tst_kestranedesktop.moc"
