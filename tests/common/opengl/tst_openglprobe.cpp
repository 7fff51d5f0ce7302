// The probe against the machine's own OpenGL, on a virtual X server of its own.

#include "common/opengl/checkopengl.h"
#include "common/opengl/opengl32dll.h"
#include "platform/gl/glxdriver.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>

namespace {

// Holds the messages of the most recent probe call only.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages << message;
    g_previousHandler(type, context, message);
}

// Captures the log around one checkOpenGl run against the machine's GLX driver. The handler is
// restored before dll is destroyed, so anything logged during destruction is not recorded.
Qt::ApplicationAttribute probe()
{
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(collect);
    OskOpenGl::Opengl32DLL dll(std::make_unique<platform::gl::GlxDriver>());
    const Qt::ApplicationAttribute result = OskOpenGl::checkOpenGl(dll);
    qInstallMessageHandler(g_previousHandler);
    return result;
}

// Every probe window has a display connection of its own: one left open shows
// here, where the leak checker is off.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// Returns the first captured line with this beginning, or an empty string when none matches.
QString lineStartingWith(const QString& start)
{
    for (const QString& line : qAsConst(g_messages)) {
        if (line.startsWith(start))
            return line;
    }
    return {};
}

} // namespace

class TestOpenGlProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void machineDriver();
    void missingLibrary();

private:
    QProcess m_xserver;
};

void TestOpenGlProbe::initTestCase()
{
    // Xvfb picks a free display number and writes it to its output.
    m_xserver.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("640x480x24")});
    QVERIFY2(m_xserver.waitForStarted(), "Xvfb is missing (scripts/packages.txt lists it)");
    // Reads until a whole line is buffered, waiting up to 30 seconds each time, and shows Xvfb's
    // error output if a wait fails.
    while (!m_xserver.canReadLine())
        QVERIFY2(m_xserver.waitForReadyRead(30000), qPrintable(m_xserver.readAllStandardError()));
    const QByteArray display = m_xserver.readLine().trimmed();
    QVERIFY(!display.isEmpty());
    // Xvfb prints the bare display number, so the colon is added. The two unsets below let the
    // probe start from its defaults.
    qputenv("DISPLAY", ":" + display);
    qunsetenv("QT_OPENGL_DLL");
    qunsetenv("LIBGL_ALWAYS_SOFTWARE");
}

void TestOpenGlProbe::cleanupTestCase()
{
    m_xserver.terminate();
    m_xserver.waitForFinished();
}

void TestOpenGlProbe::machineDriver()
{
    const int descriptors = openDescriptors();
    QCOMPARE(probe(), Qt::AA_UseDesktopOpenGL);
    // An unchanged descriptor count shows that every probe window's display connection was closed.
    QCOMPARE(openDescriptors(), descriptors);
    const QString driver = lineStartingWith(QStringLiteral("Default driver:"));
    // On this virtual server the default driver line is expected to name Mesa's llvmpipe; the
    // whole log is printed if it does not.
    QVERIFY2(driver.contains(QLatin1String("llvmpipe")), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY(!lineStartingWith(QStringLiteral("Obtained driver:")).isEmpty());
    // The software switch is only set for the software probe's own connection.
    QVERIFY(!qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE"));
}

void TestOpenGlProbe::missingLibrary()
{
    // The named library does not exist, so both probes fail to load it. It is unset straight after
    // the probe so that later tests do not see it.
    qputenv("QT_OPENGL_DLL", "libKestraneNoSuchGL.so.1");
    const Qt::ApplicationAttribute result = probe();
    qunsetenv("QT_OPENGL_DLL");
    // With neither probe able to load a library, the check falls back to AA_UseOpenGLES.
    QCOMPARE(result, Qt::AA_UseOpenGLES);
    const QString all = g_messages.join(QLatin1Char('\n'));
    QVERIFY2(!lineStartingWith(QStringLiteral("Failed to load libKestraneNoSuchGL.so.1")).isEmpty(),
             qPrintable(all));
    QVERIFY2(!lineStartingWith(QStringLiteral("ReInit Opengl32DLL with different softwareRendering flag"))
                  .isEmpty(),
             qPrintable(all));
}

KESTRANE_TEST_MAIN_WITH(QGuiApplication, TestOpenGlProbe)
#include "tst_openglprobe.moc"
