#include "common/constants/productconstants.h"
#include "tests/assistant/consolepage.h"
#include "tests/support/testmain.h"
#include "tests/support/xdisplay/xserver.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

namespace {

namespace consolepage = testsupport::consolepage;

// Starting everything with the sanitizers' builds takes long on a loaded machine.
constexpr int kTimeoutMs = 240000;
constexpr int kDevicesOnline = 6;
// The console's size once it shows the device list.
const QSize kListSize(464, 650);

// The background of the program window on the remote device's desktop.
const QRgb kDeviceProgram = qRgb(0xff, 0xf3, 0xb0);

int countPixels(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

bool isAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// The permission bits of a file or folder; -1 when it is missing.
int modeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// What xprop says of a property on a display.
QByteArray xprop(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xprop"), arguments);
    return tool.waitForFinished() && tool.exitCode() == 0 ? tool.readAllStandardOutput() : QByteArray();
}

// The window a property names, as xprop prints it ("... window id # 0x20020b").
QString windowIn(const QByteArray& property)
{
    return QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)"))
        .match(QString::fromLatin1(property))
        .captured(1);
}

// The processes whose environment holds this text: everything the run command
// started, and what those started in turn, inherits its variables.
QList<qint64> processesWith(const QByteArray& variable)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(variable))
            found.append(pid);
    }
    return found;
}

// Every file below a folder, with its path relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    return files;
}

QString xSocket(const QString& display)
{
    return QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
}

// Whether an X server's socket made before a time is still there. Other
// tests' X servers may take the same display number as soon as it is free:
// their sockets are newer.
bool xSocketLeft(const QString& display, const QDateTime& before)
{
    const QFileInfo socket(xSocket(display));
    return socket.exists() && socket.metadataChangeTime() < before;
}

} // namespace

// The README's run command, run as a newcomer would run it on a machine
// without a display, with the programs this build made: it comes up signed in
// with the demo account, a takeover from the console shows the remote
// device's desktop in a window the virtual display's window manager frames,
// and Ctrl+C in the terminal leaves nothing behind.
class TestDemo final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signedInWithTheDeviceList();
    void takeoverShowsTheRemoteDesktop();
    void windowsAreManaged();
    void ctrlCLeavesNothingBehind();
    void stateFolderItMakesIsPrivate();

private:
    QString output() const { return m_output; }
    void readOutput() { m_output += QString::fromLocal8Bit(m_demo.readAllStandardOutput()); }
    void startDemo(QProcess& demo, const QString& state) const;

    QTemporaryDir m_dir;
    QString m_state;
    QString m_home;
    QString m_tmp;
    QProcess m_demo;
    QString m_output;
    QProcessEnvironment m_environment;
    QList<qint64> m_started;
    qint64 m_windowManager = 0;
    testsupport::XServer m_x;
    QString m_deviceDisplay;
    QRect m_console;
};

void TestDemo::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_state = m_dir.filePath(QStringLiteral("state"));
    m_home = m_dir.filePath(QStringLiteral("home"));
    m_tmp = m_dir.filePath(QStringLiteral("tmp"));
    for (const QString& folder : {m_home, m_tmp, m_state})
        QVERIFY(QDir().mkpath(folder));
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));

    // The state folder of an earlier run: its device record and display
    // numbers say nothing about this one.
    const QList<QPair<QString, QByteArray>> earlierRun{
        {QStringLiteral("devices.jsonl"), "{\"device\":\"earlier\",\"event\":\"online\"}\n"
                                          "{\"count\":6,\"device\":\"*\",\"event\":\"all-online\"}\n"},
        {QStringLiteral("display-technician"), "99\n"},
        {QStringLiteral("display-device"), "98\n"}};
    for (const auto& [name, content] : earlierRun) {
        QFile file(m_state + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }

    // A home and a temporary folder of its own show what the run writes outside its state folder.
    m_environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        m_environment.remove(QString::fromLatin1(name));
    m_environment.insert(QStringLiteral("HOME"), m_home);
    m_environment.insert(QStringLiteral("TMPDIR"), m_tmp);
    m_environment.insert(QStringLiteral("DEMO_SKIP_SETUP"), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(BUILD_DIR));

    // In a session of its own, as in a terminal: Ctrl+C goes to its whole
    // process group. A shell cannot catch a signal that was ignored when it
    // started, as it is for programs run in the background of a script.
    std::signal(SIGINT, SIG_DFL);
    startDemo(m_demo, m_state);
    QVERIFY(m_demo.waitForStarted());

    QTRY_VERIFY_WITH_TIMEOUT((readOutput(), output().contains(QLatin1String("Press Ctrl+C")) ||
                                                m_demo.state() == QProcess::NotRunning),
                             kTimeoutMs);
    QVERIFY2(output().contains(QLatin1String("Press Ctrl+C")), qPrintable(output()));

    QString display;
    for (const QString& line : output().split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words.at(0) == QLatin1String("started:")) {
            m_started.append(words.at(2).toLongLong());
            if (words.at(1) == QLatin1String("openbox"))
                m_windowManager = m_started.last();
        }
        if (words.size() >= 2 && words.at(0) == QLatin1String("display:"))
            display = words.at(1);
    }
    // portal stand-in, XMPP server, devices, virtual display, its window manager, the device
    // desktop's display, its program, the remoting simulator, Kestrane
    QCOMPARE(m_started.size(), 9);
    QVERIFY2(m_windowManager != 0, qPrintable(output()));
    QVERIFY2(!display.isEmpty(), qPrintable(output()));
    m_x.attach(display);
    m_deviceDisplay = QRegularExpression(QStringLiteral("mirroring (:\\d+)")).match(output()).captured(1);
    QVERIFY2(!m_deviceDisplay.isEmpty(), qPrintable(output()));
    QVERIFY2(output().contains(QLatin1String("Morva portal acme.morva.test, login tech / secret")),
             qPrintable(output()));
}

void TestDemo::startDemo(QProcess& demo, const QString& state) const
{
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("DEMO_DIR"), state);
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(QStringLiteral("setsid"),
               {QStringLiteral("bash"), QStringLiteral(SOURCE_DIR "/scripts/demo.sh")});
}

void TestDemo::cleanupTestCase()
{
    if (m_demo.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(m_demo.processId()), SIGTERM);
    m_demo.waitForFinished(kTimeoutMs);
}

void TestDemo::signedInWithTheDeviceList()
{
    // Kestrane signs in with the kept login by itself: the console turns from
    // the sign-in page into the device list, the online devices first and ready.
    QTRY_COMPARE_WITH_TIMEOUT((m_console = m_x.windowGeometry(PRODUCT_NAME)).size(), kListSize, kTimeoutMs);
    for (int row = 0; row < kDevicesOnline; ++row) {
        const QPoint icon = consolepage::rowPoint(m_console, row, consolepage::kStatusIconX);
        QTRY_VERIFY_WITH_TIMEOUT(consolepage::isReadyGreen(m_x.grab().pixel(icon)), kTimeoutMs);
    }
    QVERIFY(m_x.grab().copy(m_console).save(QStringLiteral(ARTEFACT_DIR "/demo-console.png")));
}

void TestDemo::takeoverShowsTheRemoteDesktop()
{
    QVERIFY(!m_console.isEmpty());
    const QPoint takeover = consolepage::rowPoint(m_console, 0, -consolepage::kTakeoverButtonFromRight);
    QVERIFY(m_x.click(takeover.x(), takeover.y(), 1));

    // The device approves; the viewer opens on the technician's display and
    // paints the device's desktop: its program window, mirrored.
    const QString viewer = QStringLiteral("Desk 1 - ") + PRODUCT_NAME;
    QTRY_VERIFY_WITH_TIMEOUT(!m_x.windowGeometry(viewer).isEmpty(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(countPixels(testsupport::XServer::grabDisplay(m_deviceDisplay), kDeviceProgram) > 100000,
                             kTimeoutMs);
    QImage screen;
    QTRY_VERIFY_WITH_TIMEOUT((screen = m_x.grab(), countPixels(screen, kDeviceProgram) > 100000), kTimeoutMs);
    QVERIFY(screen.save(QStringLiteral(ARTEFACT_DIR "/demo-takeover.png")));
}

void TestDemo::windowsAreManaged()
{
    // A window manager holds the virtual display: the window the root names
    // names itself, as such a manager's check window does.
    const QString check =
        windowIn(xprop(m_x.display(), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}));
    QVERIFY(!check.isEmpty());
    QCOMPARE(windowIn(xprop(m_x.display(),
                            {QStringLiteral("-id"), check, QStringLiteral("_NET_SUPPORTING_WM_CHECK")})),
             check);

    // The console and the viewer have frames with a title bar: they can be
    // moved, closed and shown full screen by hand.
    for (const QString& title : {PRODUCT_NAME, QStringLiteral("Desk 1 - ") + PRODUCT_NAME}) {
        const QByteArray extents =
            xprop(m_x.display(), {QStringLiteral("-name"), title, QStringLiteral("_NET_FRAME_EXTENTS")});
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        const QStringList sides =
            QString::fromLatin1(extents.mid(extents.indexOf('=') + 1)).split(QLatin1Char(','));
        QVERIFY2(sides.size() == 4 && sides.at(2).trimmed().toInt() > 0,
                 qPrintable(title + QLatin1String(": ") + QString::fromLatin1(extents)));
    }
}

void TestDemo::ctrlCLeavesNothingBehind()
{
    const QByteArray marker = "DEMO_DIR=" + m_state.toLocal8Bit();
    const QList<qint64> running = processesWith(marker);
    for (const qint64 pid : m_started)
        QVERIFY2(running.contains(pid), qPrintable(output()));
    const QString instanceSocket = m_state + QStringLiteral("/runtime/TARVEX/QEL.socket");
    QVERIFY(QFile::exists(instanceSocket));
    QVERIFY(QFile::exists(xSocket(m_x.display())));

    // Ctrl+C in the terminal: the script is interrupted and stops what it started.
    const QDateTime interrupted = QDateTime::currentDateTime();
    QCOMPARE(::kill(-pid_t(m_demo.processId()), SIGINT), 0);
    QVERIFY(m_demo.waitForFinished(kTimeoutMs));
    readOutput();
    QCOMPARE(m_demo.exitCode(), 130);
    QCOMPARE(output().count(QLatin1String("stopped: ")), 9);
    QVERIFY2(!isAlive(m_windowManager), qPrintable(output()));
    for (const qint64 pid : m_started)
        QVERIFY2(!isAlive(pid), qPrintable(output()));

    // Nothing it started, nor what those started (the viewer), runs on; no
    // socket file is left, and nothing was written outside its state folder.
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker), QList<qint64>(), 10000);
    QVERIFY(!QFile::exists(instanceSocket));
    QVERIFY(!xSocketLeft(m_x.display(), interrupted));
    QVERIFY(!xSocketLeft(m_deviceDisplay, interrupted));
    for (const QString& folder : {m_home, m_tmp}) {
        const QStringList written = filesBelow(folder);
        QVERIFY2(written.isEmpty(), qPrintable(folder + QStringLiteral(": ") + written.join(QLatin1Char(' '))));
    }

    // The simulated devices were on the XMPP server, each under its own account.
    QFile record(m_state + QStringLiteral("/devices.jsonl"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray recorded = record.readAll();
    QCOMPARE(recorded.count("\"event\":\"online\""), kDevicesOnline);
    QVERIFY(recorded.contains("\"event\":\"all-online\""));
}

void TestDemo::stateFolderItMakesIsPrivate()
{
    // A state folder the run makes, below a folder it makes too, holds the
    // test world's passwords as soon as it writes the world: only the user
    // may enter it, also under the usual umask that lets others read.
    const QString state = m_dir.filePath(QStringLiteral("new/state"));
    QProcess demo;
    const mode_t ownMask = ::umask(022);
    startDemo(demo, state);
    ::umask(ownMask);
    QVERIFY(demo.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(state + QStringLiteral("/fixture.json")) ||
                                 demo.state() == QProcess::NotRunning,
                             kTimeoutMs);
    const int mode = modeOf(state);

    // Stopped while it starts, it leaves nothing behind either.
    if (demo.state() != QProcess::NotRunning) {
        ::kill(-pid_t(demo.processId()), SIGINT);
        QVERIFY(demo.waitForFinished(kTimeoutMs));
    }
    QTRY_COMPARE_WITH_TIMEOUT(processesWith("DEMO_DIR=" + state.toLocal8Bit()), QList<qint64>(), 10000);
    QCOMPARE(QString::number(mode, 8), QStringLiteral("700"));
}

KESTRANE_TEST_MAIN(TestDemo)
#include "tst_demo.moc"
