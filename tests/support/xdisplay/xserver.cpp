/*
 * Owns an Xvfb child process and an optional trayer running on it. It acts on that display through
 * outside tools: xdotool for the pointer, keys and windows, xwininfo for geometry, and the program
 * named by XTOOL_PROGRAM for screenshots, cursor shape and closing windows. start or attach must
 * set the display first, because every tool runs with environment(). A tool call succeeds only on
 * a normal exit with code 0 within 30 s. The destructor stops the tray host before the server.
 */
#include "tests/support/xdisplay/xserver.h"

#include <QTemporaryDir>
#include <QVariantMap>

namespace testsupport {
namespace {

// This limit applies both to waiting for Xvfb's display number and to each tool or query run.
constexpr int kStartTimeoutMs = 30000;

// Asks the process to end and allows 5 s before killing it. A process that never started or has
// already exited is left alone.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

XServer::XServer() = default;

XServer::~XServer()
{
    // The tray host runs on this server's display, so it is stopped first.
    stop(m_trayHost);
    stop(m_server);
}

bool XServer::start(int width, int height)
{
    // Xvfb picks a free display number and writes it to the given descriptor.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(width).arg(height)});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("Xvfb is missing (scripts/packages.txt lists it)");
        return false;
    }
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(kStartTimeoutMs)) {
            m_error = QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
    }
    // Example: output "12" gives ":12". An empty line gives ":" alone, so size() > 1 fails and
    // start returns false without setting error().
    m_display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine().trimmed());
    return m_display.size() > 1;
}

QProcessEnvironment XServer::environment() const
{
    // Starting from the system environment passes PATH and the rest through to the tools. Only
    // DISPLAY and QT_QPA_PLATFORM are changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

void XServer::useInThisProcess() const
{
    qputenv("DISPLAY", m_display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Unlike environment(), this also turns off xcb's GL integration for this process.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

bool XServer::startTrayHost()
{
    // trayer finds this display through environment(), so start or attach must have run first. Its
    // output goes to the test's own output.
    m_trayHost.setProcessEnvironment(environment());
    m_trayHost.setProcessChannelMode(QProcess::ForwardedChannels);
    m_trayHost.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                      QStringLiteral("--width"), QStringLiteral("160"), QStringLiteral("--height"),
                      QStringLiteral("32"), QStringLiteral("--tint"), QStringLiteral("0x303030"),
                      QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                      QStringLiteral("0")});
    if (!m_trayHost.waitForStarted()) {
        m_error = QStringLiteral("trayer is missing (scripts/packages.txt lists it)");
        return false;
    }
    return true;
}

QImage XServer::grabDisplay(const QString& display)
{
    // The PNG lives in a temporary folder that is deleted on return, after QImage has already
    // loaded it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    // Being static, this builds its own environment for the given display. A failed tool run
    // returns a null image.
    if (!runTool(environment, QStringLiteral(XTOOL_PROGRAM), {QStringLiteral("grab"), file}))
        return {};
    return QImage(file);
}

bool XServer::click(int x, int y, int button) const
{
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                    QStringLiteral("click"), QString::number(button)});
}

bool XServer::pressKey(const QString& key) const
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

bool XServer::typeText(const QString& text) const
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--"), text});
}

bool XServer::focusWindow(const QString& title) const
{
    // Anchoring the title with ^ and $ makes xdotool's name search match whole titles only, so
    // "Main" does not match "Main Settings". --sync waits until the focus has actually moved.
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$'),
                    QStringLiteral("windowfocus"), QStringLiteral("--sync")});
}

QRect XServer::windowGeometry(const QString& title) const
{
    QProcess search;
    search.setProcessEnvironment(environment());
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                             QLatin1Char('^') + title + QLatin1Char('$')});
    if (!search.waitForFinished(kStartTimeoutMs) || search.exitCode() != 0)
        return {};
    // xdotool's own geometry counts a window manager's frame offset twice;
    // xwininfo gives the window's place on the screen.
    const QString window = QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0).trimmed());
    QProcess info;
    info.setProcessEnvironment(environment());
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!info.waitForFinished(kStartTimeoutMs) || info.exitCode() != 0)
        return {};
    // Lines of "  Name:  value", among them the absolute upper-left corner, the width and the height.
    QVariantMap values;
    // Each line is split at its first colon into name and integer value, so "  Width: 640" stores
    // Width as 640. A key missing from the output reads as 0 in the rectangle.
    for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            values.insert(QString::fromLatin1(line.left(colon).trimmed()),
                          line.mid(colon + 1).trimmed().toInt());
    }
    return QRect(values.value(QStringLiteral("Absolute upper-left X")).toInt(),
                 values.value(QStringLiteral("Absolute upper-left Y")).toInt(),
                 values.value(QStringLiteral("Width")).toInt(),
                 values.value(QStringLiteral("Height")).toInt());
}

bool XServer::moveWindow(const QString& title, int x, int y) const
{
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$'),
                    QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
}

bool XServer::movePointer(int x, int y) const
{
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
}

QImage XServer::cursor(QPoint* hotSpot) const
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cursor.png"));
    if (!runTool(QStringLiteral(XTOOL_PROGRAM), {QStringLiteral("cursor"), file}))
        return {};
    QImage image(file);
    // The hot spot comes from the image's xhot and yhot text entries. An absent entry reads as 0.
    if (hotSpot)
        *hotSpot =
            QPoint(image.text(QStringLiteral("xhot")).toInt(), image.text(QStringLiteral("yhot")).toInt());
    return image;
}

bool XServer::closeWindow(const QString& title) const
{
    return runTool(QStringLiteral(XTOOL_PROGRAM), {QStringLiteral("close"), title});
}

bool XServer::runTool(const QString& program, const QStringList& arguments) const
{
    // This overload runs the tool against this object's own display.
    return runTool(environment(), program, arguments);
}

bool XServer::runTool(const QProcessEnvironment& environment, const QString& program,
                      const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(program, arguments);
    // A run that takes more than 30 s, crashes or exits with a nonzero code returns false.
    return tool.waitForFinished(kStartTimeoutMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

} // namespace testsupport
