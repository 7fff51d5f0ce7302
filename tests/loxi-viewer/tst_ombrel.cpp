#include "common/constants/productconstants.h"
#include "common/settings/settingsstore.h"
#include "scene.h"
#include "tests/loxi-viewer/controllerpeer.h"
#include "tests/loxi-viewer/viewertestdata.h"
#include "tests/support/freeport.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/testmain.h"
#include "tests/support/vantrixsim.h"
#include "tests/support/xdisplay/xserver.h"
#include "wire/wire.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr int EXIT_WAIT_MS = 20000;

const QString DEVICE = QStringLiteral("0123456789abcdef0123456789abcdef.relay@example.test");
// The viewer's own log of a run ("Ombrel-<run>.log"), not the remoting
// library's log of that run ("Ombrel-<run>.remoting.log").
const QString OWN_LOG = QStringLiteral("Ombrel-????????T??????.log");

const QString STATUS_CONNECTING = statusMessage({{QStringLiteral("statusCode"), 3}});

// A viewer process; killed if a test leaves it running.
struct Viewer
{
    explicit Viewer(const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(OMBREL_PROGRAM));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start();
    }
    ~Viewer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    Q_DISABLE_COPY_MOVE(Viewer)

    bool waitForExit(int timeoutMs = EXIT_WAIT_MS)
    {
        return process.state() == QProcess::NotRunning || finished.wait(timeoutMs);
    }

    QProcess process;
    QSignalSpy finished{&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished)};
};

// What an X tool prints for the display, or an empty text when it failed.
QString runXTool(const QString& display, const QString& program, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished() || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// The id of the one visible window with this title, or 0.
quint64 windowTitled(const QString& display, const QString& title)
{
    const QStringList ids =
        runXTool(display, QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return ids.size() == 1 ? ids.first().toULongLong() : 0;
}

// True when the first window lies above the second on the screen: xwininfo
// lists the root's children top-most first.
bool isAbove(const QString& display, quint64 upper, quint64 lower)
{
    const QString tree =
        runXTool(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    const int upperAt = tree.indexOf(QStringLiteral("0x%1 ").arg(upper, 0, 16));
    const int lowerAt = tree.indexOf(QStringLiteral("0x%1 ").arg(lower, 0, 16));
    return upperAt >= 0 && lowerAt >= 0 && upperAt < lowerAt;
}

// A viewer's environment on the display.
QProcessEnvironment viewerEnvironment(const testsupport::XServer& display)
{
    QProcessEnvironment environment = display.environment();
    // Plain widgets: no OpenGL driver is loaded into the viewers.
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    // The X keyboard library hands strndup a buffer without a NUL, which the
    // strict string check of the address sanitizer takes for an overflow.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":strict_string_checks=0"));
    return environment;
}

// Where a window is on the screen, from xdotool's shell form, or an empty rectangle.
QRect windowGeometry(const QString& display, quint64 window)
{
    const QString text =
        runXTool(display, QStringLiteral("xdotool"),
                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    QMap<QString, int> values;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// The peak of the process's resident memory in MiB, or -1.
qint64 peakMemoryMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

QByteArray bytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

bool near(QRgb pixel, const QColor& colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 8 && qAbs(qGreen(pixel) - colour.green()) <= 8 &&
           qAbs(qBlue(pixel) - colour.blue()) <= 8;
}

} // namespace

// Ombrel as the controller starts it: a real process that connects back to a
// scripted controller on this test's port.
class TestOmbrel final : public QObject
{
    Q_OBJECT

private:
    // Where both programs write their logs.
    static QDir logFolder()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/Kestrane"));
    }

    // The lines of the one log file the viewer wrote, or nothing.
    static QStringList logLines()
    {
        const QDir folder = logFolder();
        const QStringList files = folder.entryList({OWN_LOG}, QDir::Files);
        if (files.size() != 1)
            return {};
        QFile file(folder.filePath(files.first()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static void removeLogs() { logFolder().removeRecursively(); }

    std::unique_ptr<ControllerPeer> m_peer;

    // The simulated device with one 800x600 screen.
    static bool startSimulator(testsupport::VantrixSim& sim)
    {
        const QJsonObject config{
            {"devices",
             QJsonArray{QJsonObject{{"remoting_jid", DEVICE},
                                    {"loxi_token", "tok-7"},
                                    {"screens", QJsonArray{QJsonObject{{"width", 800}, {"height", 600}}}}}}}};
        return sim.start(config, {QStringLiteral("--fps"), QStringLiteral("10")});
    }

    static QProcessEnvironment simulatorEnvironment(const testsupport::XServer& display,
                                                    const testsupport::VantrixSim& sim)
    {
        QProcessEnvironment environment = viewerEnvironment(display);
        environment.insert(QStringLiteral("VANTRIX_ENDPOINT"), sim.endpoint());
        return environment;
    }

    // Has the started viewer connect to the simulated device; `window` is its
    // window once it shows.
    void connectToSimulator(const testsupport::XServer& display, const testsupport::VantrixSim& sim,
                            quint64& window)
    {
        QCOMPARE(m_peer->waitForAuth(), SESSION_ID);
        m_peer->send({"START:" + takeoverLink(), R"(DEVICE_INFO:{"deviceId":7,"deviceName":"Desk 7"})",
                      "CONNECT:tok-7"});
        const QString connected = statusMessage({{"statusCode", 4}});
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->conversation().contains(connected), 20000);
        QCOMPARE(sim.waitForEvent(QStringLiteral("accepted")).value("device").toString(), DEVICE);
        QTRY_VERIFY_WITH_TIMEOUT((window = windowTitled(display.display(), "Desk 7 - " + PRODUCT_NAME)) != 0,
                                 20000);
    }

    // A viewer's environment with the hostile device as its endpoint. The
    // sanitizer's quarantine is kept small: the freed memory it keeps aside
    // for a while (256 MiB by default) would count as the viewer's.
    static QProcessEnvironment hostileDeviceEnvironment(const testsupport::XServer& display,
                                                        const testsupport::HostilePeer& device)
    {
        QProcessEnvironment environment = viewerEnvironment(display);
        environment.insert(QStringLiteral("VANTRIX_ENDPOINT"),
                           QStringLiteral("127.0.0.1:%1").arg(device.port()));
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":quarantine_size_mb=16"));
        return environment;
    }

    static QByteArray welcomeBytes()
    {
        std::vector<std::uint8_t> welcome;
        vantrix::wire::Writer(welcome).welcome(vantrix::wire::Welcome());
        return bytes(welcome);
    }

    // The started viewer is told to connect to its device, "Desk 7".
    void startSession()
    {
        QCOMPARE(m_peer->waitForAuth(), SESSION_ID);
        m_peer->send({"START:" + takeoverLink(), R"(DEVICE_INFO:{"deviceId":7,"deviceName":"Desk 7"})",
                      "CONNECT:tok-7"});
    }

    // What the remoting library logged in the one run of the viewer.
    static QString remotingLog()
    {
        const QStringList files =
            logFolder().entryList({QStringLiteral("Ombrel-*.remoting.log")}, QDir::Files);
        QFile file(logFolder().filePath(files.value(0)));
        if (files.size() != 1 || !file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // A remoting endpoint that takes connections and never answers: a
    // session stays in its handshake for as long as these tests run.
    QTcpServer m_silentEndpoint;

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        qputenv("KESTRANE_IPC_PORT", QByteArray::number(testsupport::freeTcpPort()));
        QVERIFY(m_silentEndpoint.listen(QHostAddress::LocalHost));
        qputenv("VANTRIX_ENDPOINT", "127.0.0.1:" + QByteArray::number(m_silentEndpoint.serverPort()));
        const auto settings = common::settings::createUserSettings();
        settings->setValue(QStringLiteral("Debug/Enabled"), true);
        settings->setValue(QStringLiteral("Debug/Level"), 0);
        settings->sync();
    }

    void init()
    {
        removeLogs();
        m_peer = std::make_unique<ControllerPeer>();
    }

    void cleanup() { m_peer.reset(); }

    void withoutArgumentExitsAfterThreeLines()
    {
        Viewer viewer({});
        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.process.exitCode(), 1);

        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.at(0).endsWith("] Command line: " OMBREL_PROGRAM), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith("] PRODUCT_VERSION: " + PRODUCT_VERSION), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).endsWith("] PROTOCOL_VERSION: 0"), qPrintable(lines.at(2)));
        QVERIFY2(lines.at(3).contains(" C [") && lines.at(3).endsWith("] Argument not specified!"),
                 qPrintable(lines.at(3)));
    }

    void conversation_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("said");

        const QString start = "START:" + takeoverLink();
        const QString deviceInfo = R"(DEVICE_INFO:{"deviceId":42,"deviceName":"Desk 7"})";
        const QString aboutToClose = "ABOUT_TO_CLOSE:0";
        // A session still in its handshake at close ends as aborted by the user:
        // once as the disconnection, once as the stop that ends the program.
        const QString aborted = statusMessage({{"statusCode", 5}, {"errorCode", 100}, {"framesReceived", 0}});
        QTest::addRow("closed after START") << QStringList{start, "CLOSE:"} << QStringList{aboutToClose};
        QTest::addRow("closed while waiting for approval")
            << QStringList{start, "APPROVAL_WAIT:30", deviceInfo, "MORVAUSER:Ann", "CONNECT:tok-7", "CLOSE:"}
            << QStringList{STATUS_CONNECTING,
                           STATUS_CONNECTING,
                           STATUS_CONNECTING,
                           "APPROVAL_CANCEL:",
                           aboutToClose,
                           aborted,
                           aborted};
        QTest::addRow("closed after a denial")
            << QStringList{start, "APPROVAL_WAIT:30", "APPROVAL_DENY_BY_TIMEOUT:", "CLOSE:"}
            << QStringList{STATUS_CONNECTING,
                           statusMessage({{"statusCode", 5}, {"errorCode", 0}, {"framesReceived", 0}}),
                           aboutToClose};
        QTest::addRow("connected, then closed")
            << QStringList{start, deviceInfo, "CONNECT:tok-7", "SHOW:", " CLOSE : "}
            << QStringList{STATUS_CONNECTING, STATUS_CONNECTING, aboutToClose, aborted, aborted};
    }

    void conversation()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, said);

        Viewer viewer({SESSION_ID});
        QCOMPARE(m_peer->waitForAuth(), SESSION_ID);
        m_peer->send(script);

        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.process.exitCode(), 0);
        QVERIFY(m_peer->waitForViewerGone());
        QCOMPARE(m_peer->conversation(), said);

        // Its telemetry came the same way: the session's start and the window's close.
        QStringList names;
        for (const QString& event : m_peer->telemetry("LOG_SENTREL")) {
            const QJsonObject fields =
                QJsonDocument::fromJson(event.toUtf8()).object().value("keyValue").toObject();
            QCOMPARE(fields.value("app_name").toString(), "Ombrel");
            QCOMPARE(fields.value("session_id").toString(), SESSION_ID);
            names.append(fields.value("name").toString());
        }
        QCOMPARE(names.first(), "started");
        QCOMPARE(names.last(), "closing");
        // Only the window's own parts say goodbye after the program's last line.
        const QStringList lines = logLines();
        const int end = lines.indexOf(QRegularExpression(".*\\] End of the program with code 0"));
        QVERIFY2(end >= 0, qPrintable(lines.join("\n")));
        const QStringList goodbyes{"] ~HttpClient", "] uninitClient...", "] UnbindRemotingView..."};
        for (const QString& line : lines.mid(end + 1)) {
            QVERIFY2(std::any_of(goodbyes.begin(), goodbyes.end(),
                                 [&line](const QString& goodbye) { return line.endsWith(goodbye); }),
                     qPrintable(line));
        }
    }

    void endsWhenTheControllerDropsIt_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addRow("before START") << QStringList();
        QTest::addRow("waiting for the device") << QStringList{"START:" + takeoverLink()};
        QTest::addRow("window shown") << QStringList{"START:" + takeoverLink(), "CONNECT:tok-7"};
    }

    void endsWhenTheControllerDropsIt()
    {
        QFETCH(QStringList, script);

        Viewer viewer({SESSION_ID});
        QCOMPARE(m_peer->waitForAuth(), SESSION_ID);
        m_peer->send(script);
        if (!script.isEmpty())
            QVERIFY(m_peer->waitForMessage("LOG_SENTREL:"));
        m_peer->dropViewer();

        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.process.exitCode(), 0);
    }

    // The controller's answer to an About request names its dialog's window,
    // which the viewer raises above its own.
    void bringWindowToTopRaisesThatWindow()
    {
        testsupport::XServer display;
        QVERIFY2(display.start(), qPrintable(display.error()));
        const QProcessEnvironment environment = viewerEnvironment(display);
        const QString otherSession = QStringLiteral("fedcba9876543210fedcba9876543210");
        const QString showSession[] = {"START:" + takeoverLink(), "CONNECT:tok-7"};

        Viewer other({otherSession}, environment);
        QCOMPARE(m_peer->waitForAuth(), otherSession);
        const SocketDescriptor otherViewer = m_peer->viewer();
        m_peer->send({showSession[0], R"(DEVICE_INFO:{"deviceId":1,"deviceName":"Other"})", showSession[1]});
        quint64 otherWindow = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (otherWindow = windowTitled(display.display(), "Other - " + PRODUCT_NAME)) != 0, 20000);

        Viewer viewer({SESSION_ID}, environment);
        QCOMPARE(m_peer->waitForAuth(), SESSION_ID);
        m_peer->send({showSession[0], R"(DEVICE_INFO:{"deviceId":2,"deviceName":"Front"})", showSession[1]});
        quint64 frontWindow = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (frontWindow = windowTitled(display.display(), "Front - " + PRODUCT_NAME)) != 0, 20000);
        QTRY_VERIFY(isAbove(display.display(), frontWindow, otherWindow));

        m_peer->send({"BRING_WINDOW_TO_TOP:" + QString::number(otherWindow), "BRING_WINDOW_TO_TOP:12345x"});
        QTRY_VERIFY(isAbove(display.display(), otherWindow, frontWindow));
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        QVERIFY(display.grab().save(QStringLiteral(ARTEFACT_DIR "/raised-window.png")));

        m_peer->send("CLOSE:");
        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitCode(), 0);
        m_peer->talkTo(otherViewer);
        m_peer->send("CLOSE:");
        QVERIFY(other.waitForExit());
        QCOMPARE(other.process.exitCode(), 0);
    }

    // The whole road on a screen: the viewer connects to the simulated
    // device, shows its desktop at its own size (best fit), takes the remote
    // pointer's shape, and a close ends the program once the session is over.
    void remoteSessionOnScreen()
    {
        testsupport::XServer display;
        QVERIFY2(display.start(), qPrintable(display.error()));
        testsupport::VantrixSim sim;
        QVERIFY2(startSimulator(sim), qPrintable(sim.error()));
        Viewer viewer({SESSION_ID}, simulatorEnvironment(display, sim));
        quint64 window = 0;
        connectToSimulator(display, sim, window);
        QVERIFY(window != 0);

        // Best fit: the window holds the 800x600 desktop at its own size.
        QRect geometry;
        QTRY_VERIFY_WITH_TIMEOUT((geometry = windowGeometry(display.display(), window)).width() == 800,
                                 20000);
        const QPoint view = geometry.topLeft();
        const QList<QPoint> centres{{100, 75}, {700, 75}, {100, 525}, {700, 525}};
        QImage screen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                screen = display.grab();
                for (int quadrant = 0; quadrant < 4; ++quadrant) {
                    if (!near(screen.pixel(view + centres.at(quadrant)), Scene::blockColour(1, quadrant)))
                        return false;
                }
                return true;
            }(),
            20000);
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        QVERIFY(screen.save(QStringLiteral(ARTEFACT_DIR "/remote-session.png")));

        // The remote pointer's shape is the pointer over the window.
        QCOMPARE(sim.control(QStringLiteral("cursor %1 cross").arg(DEVICE)), QStringLiteral("ok cursor"));
        QVERIFY(display.movePointer(view.x() + 200, view.y() + 150));
        QPoint expectedHotSpot;
        const QImage expected = Scene::cursor(QStringLiteral("cross"), expectedHotSpot);
        QPoint hotSpot;
        QTRY_VERIFY_WITH_TIMEOUT(display.cursor(&hotSpot).convertToFormat(QImage::Format_ARGB32) == expected,
                                 20000);
        QCOMPARE(hotSpot, expectedHotSpot);

        // Closing ends the session first, then the program.
        QVERIFY(display.closeWindow("Desk 7 - " + PRODUCT_NAME));
        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.process.exitCode(), 0);
        const QJsonObject goodbye = sim.waitForEvent(QStringLiteral("disconnect"));
        QCOMPARE(goodbye.value("by").toString(), QStringLiteral("client"));
        const QStringList said = m_peer->conversation();
        const int aboutToClose = said.indexOf("ABOUT_TO_CLOSE:0");
        QVERIFY2(aboutToClose >= 0, qPrintable(said.join('\n')));
        const QJsonObject last =
            QJsonDocument::fromJson(said.last().section(QLatin1Char(':'), 1).toUtf8()).object();
        QCOMPARE(last.value("statusCode").toInt(), 5);
        QCOMPARE(last.value("errorCode").toInt(), 100);
        QVERIFY(last.value("framesReceived").toInt() > 0);
    }

    void floodingDevice_data()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<int>("count");

        using namespace vantrix::wire;
        std::vector<std::uint8_t> cursor;
        const std::vector<std::uint8_t> pointerPixels(256 * 256 * 4, 0x7f);
        Writer(cursor).cursor({256, 256, 3, 3, pointerPixels.data()});
        std::vector<std::uint8_t> clipboard;
        Writer(clipboard).clipboard({0, std::string(kMaxText, 'x')});
        std::vector<std::uint8_t> sizes;
        Writer(sizes).desktopSize({7680, 4320, 96, 96});
        Writer(sizes).desktopSize({4320, 7680, 96, 96});
        std::vector<std::uint8_t> pictures;
        const std::uint8_t pixel[4] = {};
        Writer(pictures).rects(7680, 4320, true, false, {}, pixel, 4);
        Writer(pictures).rects(4320, 7680, true, false, {}, pixel, 4);
        // Counts that cost a viewer that queues everything gigabytes, or minutes.
        QTest::addRow("pointer shapes") << bytes(cursor) << 4000;
        QTest::addRow("clipboard texts") << bytes(clipboard) << 1000;
        QTest::addRow("desktop sizes") << bytes(sizes) << 500000;
        QTest::addRow("pictures without pixels") << bytes(pictures) << 100000;
    }

    // A device that floods the viewer: its memory stays within a few of the
    // biggest pictures, and closing the window ends it at once.
    void floodingDevice()
    {
        QFETCH(QByteArray, flood);
        QFETCH(int, count);

        testsupport::HostilePeer device(welcomeBytes(), false, flood);
        testsupport::XServer display;
        QVERIFY2(display.start(), qPrintable(display.error()));
        Viewer viewer({SESSION_ID}, hostileDeviceEnvironment(display, device));
        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(windowTitled(display.display(), "Desk 7 - " + PRODUCT_NAME) != 0, 60000);
        QVERIFY(device.waitForFloods(count, std::chrono::minutes(3)));
        const qint64 peak = peakMemoryMiB(viewer.process.processId());
        qInfo().noquote() << QStringLiteral("%1 sent: peak %2 MiB").arg(device.floodsSent()).arg(peak);
        QElapsedTimer closing;
        closing.start();
        QVERIFY(display.closeWindow("Desk 7 - " + PRODUCT_NAME));
        // A hang guard, generous for a loaded machine under the sanitizers: a
        // viewer that works off what it queued takes minutes, or never ends.
        constexpr int exitGuardMs = 30000;
        QVERIFY(viewer.waitForExit(exitGuardMs));
        const qint64 exitMs = closing.elapsed();
        qInfo().noquote() << QStringLiteral("exit %1 ms after the close").arg(exitMs);
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        // The biggest picture is 127 MiB; the viewer itself, under the
        // sanitizer, takes under 128 MiB.
        QVERIFY2(peak > 0 && peak < 300, qPrintable(QString::number(peak)));
        QVERIFY2(exitMs < exitGuardMs, qPrintable(QString::number(exitMs)));
    }

    void hostileDeviceMessage_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("fault"); // as the remoting library logs it; empty when the session goes on
        QTest::addColumn<int>("monitors");  // the monitor entries of the menu when it goes on
        QTest::addColumn<bool>("capped");   // the log says the total was capped

        using namespace vantrix::wire;
        const auto screenTotal = [](std::int32_t total) {
            std::vector<std::uint8_t> screens;
            Writer(screens).screenSelected({true, total});
            return bytes(screens);
        };
        QTest::addRow("-1 screens") << screenTotal(-1) << QStringLiteral("screen total -1 out of range") << 0 << false;
        // A desktop of many monitors is viewed like any other; beyond 64 the
        // menu stops, and so does the memory the total could take.
        for (const std::int32_t total : {17, 64, 65, 100000, 1000000, std::numeric_limits<std::int32_t>::max()})
            QTest::addRow("%d screens", total) << screenTotal(total) << QString() << std::min(total, 64)
                                               << (total > 64);
        std::vector<std::uint8_t> picture;
        const std::uint8_t pixel[4] = {};
        Writer(picture).rects(16384, 16384, true, true, {}, pixel, 4);
        QTest::addRow("picture of 16384x16384")
            << bytes(picture) << QStringLiteral("frame size out of range") << 0 << false;
        std::vector<std::uint8_t> desktop;
        Writer(desktop).desktopSize({65536, 65536, 96, 96});
        QTest::addRow("desktop of 65536x65536")
            << bytes(desktop) << QStringLiteral("desktop size out of range") << 0 << false;
        std::vector<std::uint8_t> pointer;
        const std::vector<std::uint8_t> pointerPixels(257 * 257 * 4, 0x7f);
        Writer(pointer).cursor({257, 257, 0, 0, pointerPixels.data()});
        QTest::addRow("pointer of 257x257")
            << bytes(pointer) << QStringLiteral("cursor size or hot spot out of range") << 0 << false;
        // A text said to be 4 GiB long, in a message of a few bytes.
        std::vector<std::uint8_t> clipboard;
        Writer(clipboard).clipboard({0, "x"});
        std::fill(clipboard.begin() + int(kHeaderSize) + 4, clipboard.begin() + int(kHeaderSize) + 8, 0xff);
        QTest::addRow("clipboard text of 4 GiB") << bytes(clipboard) << QStringLiteral("malformed Clipboard") << 0 << false;
    }

    // One message from the device with a size beyond any real desktop, or a
    // negative screen total: the remoting library ends that session as for
    // any bad message and logs it once. Any other screen total keeps the
    // session, on its one connection, with a monitor entry per screen up to
    // 64. Either way the viewer lives on, stays small, and ends at once when
    // the controller closes it.
    void hostileDeviceMessage()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, fault);
        QFETCH(int, monitors);
        QFETCH(bool, capped);

        testsupport::HostilePeer device(welcomeBytes() + message, false);
        testsupport::XServer display;
        QVERIFY2(display.start(), qPrintable(display.error()));
        Viewer viewer({SESSION_ID}, hostileDeviceEnvironment(display, device));
        startSession();
        // Handled: the session ended or its menu is made, or the viewer died.
        // A viewer that sizes its monitor menu by the total is busy for long meanwhile.
        const QString menuMade = QStringLiteral("Monitor entries: %1").arg(monitors);
        const auto handled = [&] {
            return (fault.isEmpty() ? !logLines().filter(menuMade).isEmpty() : device.closedByClient()) ||
                   viewer.process.state() == QProcess::NotRunning;
        };
        const bool sessionEnded = QTest::qWaitFor(handled, 60000) && device.closedByClient();
        QVERIFY2(viewer.process.state() == QProcess::Running, "the viewer died of the message");
        const qint64 peak = peakMemoryMiB(viewer.process.processId());
        const bool triedAgain = device.anotherConnectionWaiting();

        QElapsedTimer closing;
        closing.start();
        m_peer->send("CLOSE:");
        QVERIFY(viewer.waitForExit());
        const qint64 exitMs = closing.elapsed();
        qInfo().noquote() << QStringLiteral("peak %1 MiB, exit %2 ms after CLOSE").arg(peak).arg(exitMs);
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.process.exitCode(), 0);
        // Generous for a loaded machine under the sanitizers; it takes well under a second.
        QVERIFY2(exitMs < 10000, qPrintable(QString::number(exitMs)));
        QVERIFY2(peak > 0 && peak < 300, qPrintable(QString::number(peak)));
        const QString remoting = remotingLog();
        const QStringList lines = logLines();
        if (!fault.isEmpty()) {
            QVERIFY2(sessionEnded, "the session went on after the message");
            QCOMPARE(remoting.count(QStringLiteral("garbage from the device: ") + fault), 1);
            QVERIFY2(lines.filter(QStringLiteral("displayMultiScreenButton set to:  Yes")).isEmpty(),
                     qPrintable(lines.join("\n")));
            return;
        }
        QVERIFY2(!sessionEnded && !triedAgain, "the session ended after the message");
        QCOMPARE(remoting.count(QStringLiteral("garbage")), 0);
        for (const QString& line : lines.filter(QStringLiteral("Monitor entries: ")))
            QVERIFY2(line.endsWith(menuMade), qPrintable(line));
        QVERIFY(!lines.filter(QStringLiteral("displayMultiScreenButton set to:  Yes")).isEmpty());
        QCOMPARE(lines.filter(QStringLiteral("capped at 64")).size(), capped ? 1 : 0);
    }

    // Keys typed by a person into the window reach the device once each, as
    // the scan codes a PC keyboard sends (0xE0 prefix for the extended keys),
    // the system keys included; a text another program puts on the clipboard
    // reaches the device, and the device's text reaches other programs.
    void typingAndClipboardOnScreen()
    {
        testsupport::XServer display;
        QVERIFY2(display.start(), qPrintable(display.error()));
        testsupport::VantrixSim sim;
        QVERIFY2(startSimulator(sim), qPrintable(sim.error()));
        Viewer viewer({SESSION_ID}, simulatorEnvironment(display, sim));
        quint64 window = 0;
        connectToSimulator(display, sim, window);
        QVERIFY(window != 0);
        // No window manager here: the test gives the window the focus as one would.
        runXTool(display.display(), QStringLiteral("xdotool"),
                 {QStringLiteral("windowfocus"), QString::number(window)});

        // Until the view has the keyboard, a Shift typed now and then shows when it has.
        QTRY_VERIFY_WITH_TIMEOUT(display.pressKey(QStringLiteral("Shift_L")) &&
                                     !sim.events(QStringLiteral("key")).isEmpty(),
                                 20000);
        // Shifts still on their way come before this F12's release.
        QVERIFY(display.pressKey(QStringLiteral("F12")));
        const auto f12Released = [](const QJsonObject& key) {
            return key.value("code").toInt() == 0x58 && !key.value("pressed").toBool();
        };
        QVERIFY(!sim.waitForEvent(QStringLiteral("key"), f12Released).isEmpty());

        // What reaches the device for each key, in order. xdotool presses the
        // left Ctrl along with the right one (it sets the Control modifier
        // that way), so both arrive, each with its own code.
        const struct
        {
            const char* key;
            const char* codes;
        } typed[] = {
            {"q", "10 down, 10 up"},
            {"a", "1e down, 1e up"},
            {"m", "32 down, 32 up"},
            {"Tab", "f down, f up"},
            {"Alt_L", "38 down, 38 up"},
            {"Super_L", "e05b down, e05b up"},
            {"Left", "e04b down, e04b up"},
            {"Up", "e048 down, e048 up"},
            {"Right", "e04d down, e04d up"},
            {"Down", "e050 down, e050 up"},
            {"Control_R", "1d down, e01d down, 1d up, e01d up"},
            {"KP_Enter", "e01c down, e01c up"},
        };
        for (const auto& row : typed) {
            const int before = sim.events(QStringLiteral("key")).size();
            const int count = QString::fromLatin1(row.codes).count(QLatin1Char(',')) + 1;
            QVERIFY(display.pressKey(QString::fromLatin1(row.key)));
            QList<QJsonObject> keys;
            QTRY_VERIFY2((keys = sim.events(QStringLiteral("key")).mid(before)).size() >= count, row.key);
            QStringList seen;
            for (const QJsonObject& key : keys)
                seen << QStringLiteral("%1 %2")
                            .arg(key.value("code").toInt(), 0, 16)
                            .arg(key.value("pressed").toBool() ? "down" : "up");
            QVERIFY2(seen.join(QStringLiteral(", ")) == QLatin1String(row.codes),
                     qPrintable(QStringLiteral("%1: %2").arg(row.key, seen.join(", "))));
        }

        // A text owned by another X client, non-Latin letters and an emoji included.
        const QString copied = QStringLiteral("Grüße, Привет, 你好 \U0001F600");
        QProcess owner;
        owner.setProcessEnvironment(display.environment());
        owner.start(QStringLiteral("xclip"),
                    {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QVERIFY2(owner.waitForStarted(), "xclip is missing (scripts/packages.txt lists it)");
        owner.write(copied.toUtf8());
        owner.closeWriteChannel();
        const QJsonObject arrived = sim.waitForEvent(QStringLiteral("clipboard"));
        QCOMPARE(arrived.value("text").toString(), copied);

        const QString remote = QStringLiteral("Ελληνικά και \U0001F680 από τη συσκευή");
        QCOMPARE(sim.control(QStringLiteral("clipboard %1 %2").arg(DEVICE, remote)),
                 QStringLiteral("ok clipboard"));
        QTRY_COMPARE_WITH_TIMEOUT(
            runXTool(display.display(), QStringLiteral("xclip"),
                     {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}),
            remote, 20000);
        QCOMPARE(sim.events(QStringLiteral("clipboard")).size(), 1);
        owner.kill();
        owner.waitForFinished();

        // Copied again by the technician, after another text, the device's
        // text goes back to the device: only its own echo is held back.
        for (const QString& text : {QStringLiteral("xyz"), remote}) {
            const int before = sim.events(QStringLiteral("clipboard")).size();
            QProcess copier;
            copier.setProcessEnvironment(display.environment());
            copier.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                   QStringLiteral("clipboard")});
            QVERIFY(copier.waitForStarted());
            copier.write(text.toUtf8());
            copier.closeWriteChannel();
            QTRY_COMPARE_WITH_TIMEOUT(sim.events(QStringLiteral("clipboard")).size(), before + 1, 20000);
            QCOMPARE(sim.events(QStringLiteral("clipboard")).last().value("text").toString(), text);
            copier.kill();
            copier.waitForFinished();
        }

        m_peer->send("CLOSE:");
        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitCode(), 0);
    }

    // A program of another user listening on the port first hears nothing
    // from the viewer: the viewer says why in its log and ends.
    void refusesAListenerOfAnotherUser()
    {
        m_peer.reset();
        QProcess listener;
        listener.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                        QStringLiteral("65534"), QStringLiteral("--clear-groups"), QStringLiteral(IPC_LISTENER),
                        QString::fromLatin1(qgetenv("KESTRANE_IPC_PORT"))});
        QVERIFY(listener.waitForReadyRead(EXIT_WAIT_MS));
        QCOMPARE(listener.readLine(), QByteArray("listening\n"));

        Viewer viewer({SESSION_ID});
        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitCode(), 0);
        const QStringList lines = logLines();
        QVERIFY2(lines.indexOf(QRegularExpression(
                     ".*\\] The program listening on port \\d+ is not the controller of this user \\(it belongs "
                     "to user 65534\\): not talking to it")) >= 0,
                 qPrintable(lines.join("\n")));
        QVERIFY(lines.filter(QStringLiteral("stolen")).isEmpty());
        listener.kill();
        listener.waitForFinished();
        QCOMPARE(listener.readAll(), QByteArray());
    }

    void endsWithoutController()
    {
        m_peer.reset();
        Viewer viewer({SESSION_ID});
        QVERIFY(viewer.waitForExit());
        QCOMPARE(viewer.process.exitCode(), 0);
        const QStringList lines = logLines();
        QVERIFY2(lines.indexOf(QRegularExpression(".*\\] slIpcDisconnected")) >= 0,
                 qPrintable(lines.join("\n")));
    }

    // The remoting library's log is one file per run, named after the viewer's
    // own log of that run, and as private as it.
    void remotingLogOfTheRun()
    {
        const mode_t umask = ::umask(022);
        Viewer viewer({SESSION_ID});
        ::umask(umask);
        QCOMPARE(m_peer->waitForAuth(), SESSION_ID);
        m_peer->send({"START:" + takeoverLink(), "CONNECT:tok-7", "CLOSE:"});
        QVERIFY(viewer.waitForExit());

        const QStringList own = logFolder().entryList({OWN_LOG}, QDir::Files);
        QCOMPARE(own.size(), 1);
        const QString run = own.first().mid(int(std::strlen("Ombrel-"))).chopped(int(std::strlen(".log")));
        const QString remoting = QStringLiteral("Ombrel-%1.remoting.log").arg(run);
        QCOMPARE(logFolder().entryList({QStringLiteral("Ombrel*")}, QDir::Files, QDir::Name),
                 (QStringList{own.first(), remoting}));
        QCOMPARE(QFileInfo(logFolder().filePath(remoting)).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(QFileInfo(logFolder().filePath(remoting)).size() > 0);
    }
};

KESTRANE_TEST_MAIN(TestOmbrel)

#include "tst_ombrel.moc"
