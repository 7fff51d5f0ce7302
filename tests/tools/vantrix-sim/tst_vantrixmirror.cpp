#include "tests/support/testmain.h"
#include "tests/support/vantrixsim.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const QString kJid = QStringLiteral("0123456789abcdef0123456789abcdef.acme@morva.test");

} // namespace

// The simulator mirroring a real X server with a program window on it, seen
// through the probe program and the remoting library.
class TestVantrixMirror : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void frameShowsTheDesktop();
    void clipboardBothWays();

private:
    // The simulator mirroring the test's display, and the probe connected to it.
    void startSession(testsupport::VantrixSim& sim, QProcess& probe);
    QJsonObject probeLine(QProcess& probe, const QString& event);

    QProcess m_xserver;
    QProcess m_window;
    QByteArray m_display;
    QTemporaryDir m_dir;
};

void TestVantrixMirror::initTestCase()
{
    m_xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("640x480x24")});
    QVERIFY2(m_xserver.waitForStarted(), "Xvfb is missing (scripts/packages.txt lists it)");
    while (!m_xserver.canReadLine())
        QVERIFY2(m_xserver.waitForReadyRead(30000), qPrintable(m_xserver.readAllStandardError()));
    m_display = ":" + m_xserver.readLine().trimmed();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    m_window.setProcessEnvironment(environment);
    m_window.start(QStringLiteral("xmessage"), {QStringLiteral("-bg"), QStringLiteral("#ff0000"), QStringLiteral("-geometry"),
                                                QStringLiteral("300x200+100+100"), QStringLiteral("mirrored window")});
    QVERIFY2(m_window.waitForStarted(), "xmessage is missing (scripts/packages.txt lists x11-utils)");
}

void TestVantrixMirror::cleanupTestCase()
{
    m_window.kill();
    m_window.waitForFinished();
    m_xserver.terminate();
    m_xserver.waitForFinished();
}

void TestVantrixMirror::startSession(testsupport::VantrixSim& sim, QProcess& probe)
{
    QVERIFY2(sim.start({{"devices", QJsonArray{QJsonObject{{"remoting_jid", kJid}, {"loxi_token", "t"}}}}},
                       {QStringLiteral("--mirror"), QString::fromLatin1(m_display)}),
             qPrintable(sim.error()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTRIX_ENDPOINT"), sim.endpoint());
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(KESTRANE_VANTRIX_PROBE),
                {QStringLiteral("--peer"), kJid, QStringLiteral("--token"), QStringLiteral("t")});
    QVERIFY(probe.waitForStarted());
}

QJsonObject TestVantrixMirror::probeLine(QProcess& probe, const QString& event)
{
    for (;;) {
        while (!probe.canReadLine()) {
            if (!probe.waitForReadyRead(20000))
                return {};
        }
        const QJsonObject line = QJsonDocument::fromJson(probe.readLine()).object();
        if (line.value(QLatin1String("event")).toString() == event)
            return line;
    }
}

void TestVantrixMirror::frameShowsTheDesktop()
{
    testsupport::VantrixSim sim;
    QProcess probe;
    startSession(sim, probe);
    if (QTest::currentTestFailed())
        return;

    const QString framePath = m_dir.filePath(QStringLiteral("mirror.png"));
    const QJsonObject size = probeLine(probe, QStringLiteral("desktop_size"));
    QCOMPARE(size.value("width").toInt(), 640);
    QCOMPARE(size.value("height").toInt(), 480);
    QCOMPARE(size.value("caller_thread").toBool(), false);
    QVERIFY(!probeLine(probe, QStringLiteral("cursor")).isEmpty());
    QVERIFY(!probeLine(probe, QStringLiteral("frame")).isEmpty());

    // The window may map after the first picture: ask until a saved frame shows it.
    QImage frame;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            probe.write("save " + framePath.toUtf8() + '\n');
            if (!probeLine(probe, QStringLiteral("save")).value("ok").toBool())
                return false;
            frame = QImage(framePath);
            return QColor(frame.pixel(250, 200)) == QColor(Qt::red);
        }(),
        20000);
    QCOMPARE(frame.size(), QSize(640, 480));
    QCOMPARE(QColor(frame.pixel(380, 250)), QColor(Qt::red));
    QVERIFY(QColor(frame.pixel(20, 20)) != QColor(Qt::red));
    QVERIFY(QColor(frame.pixel(600, 450)) != QColor(Qt::red));

    // Input reaches the X server: the pointer moves where the viewer said.
    probe.write("mouse 321 123 0 0 0 0\n");
    QProcess where;
    where.setProcessEnvironment(m_window.processEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            where.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")});
            where.waitForFinished();
            return where.readAllStandardOutput().startsWith("x:321 y:123");
        }(),
        10000);

    probe.write("quit\n");
    QCOMPARE(probeLine(probe, QStringLiteral("disconnected")).value("reason").toInt(), 100);
    QVERIFY(probe.waitForFinished());
    QCOMPARE(probe.exitCode(), 0);
}

namespace {

// A plain X client of the mirrored display that reads and owns CLIPBOARD.
class ClipboardClient final
{
public:
    explicit ClipboardClient(const QByteArray& display) : m_display(XOpenDisplay(display.constData()))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_property = XInternAtom(m_display, "TEST_CLIPBOARD", False);
    }
    ~ClipboardClient()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    Q_DISABLE_COPY_MOVE(ClipboardClient)

    // The owner's text, or a null string when no answer came.
    QString read()
    {
        XConvertSelection(m_display, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
        XFlush(m_display);
        for (int i = 0; i < 200; ++i) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != SelectionNotify)
                    continue;
                if (event.xselection.property == None)
                    return {};
                Atom type;
                int format;
                unsigned long items, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(m_display, m_window, m_property, 0, 1 << 16, True, AnyPropertyType, &type,
                                   &format, &items, &after, &data);
                const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
                XFree(data);
                return text;
            }
            QTest::qWait(10);
        }
        return {};
    }

    void own(const QByteArray& text)
    {
        m_text = text;
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XFlush(m_display);
    }

    // Answers whoever asks for the owned text.
    void serve()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = request.property;
            if (request.target == m_utf8)
                XChangeProperty(m_display, request.requestor, request.property, m_utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_text.constData()), m_text.size());
            else
                reply.xselection.property = None;
            XSendEvent(m_display, request.requestor, False, 0, &reply);
            XFlush(m_display);
        }
    }

private:
    Display* m_display;
    Window m_window;
    Atom m_clipboard, m_utf8, m_property;
    QByteArray m_text;
};

} // namespace

void TestVantrixMirror::clipboardBothWays()
{
    testsupport::VantrixSim sim;
    QProcess probe;
    startSession(sim, probe);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!probeLine(probe, QStringLiteral("frame")).isEmpty());

    // Viewer to device: the mirrored desktop's programs can paste it.
    const QString toDevice = QStringLiteral("Grüße vom Techniker 👋");
    probe.write("clipboard " + toDevice.toUtf8() + '\n');
    ClipboardClient x(m_display);
    QTRY_COMPARE_WITH_TIMEOUT(x.read(), toDevice, 10000);

    // A program on the device copies: the viewer gets it.
    const QString fromDevice = QStringLiteral("Копия с устройства ✓");
    x.own(fromDevice.toUtf8());
    QJsonObject received;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (!received.isEmpty())
                return true;
            x.serve();
            if (!probe.canReadLine() && !probe.waitForReadyRead(20))
                return false;
            while (probe.canReadLine()) {
                const QJsonObject line = QJsonDocument::fromJson(probe.readLine()).object();
                if (line.value("event").toString() == QLatin1String("clipboard"))
                    received = line;
            }
            return !received.isEmpty();
        }(),
        10000);
    QCOMPARE(received.value("text").toString(), fromDevice);

    probe.write("quit\n");
    QVERIFY(probe.waitForFinished());
}

KESTRANE_TEST_MAIN(TestVantrixMirror)
#include "tst_vantrixmirror.moc"
