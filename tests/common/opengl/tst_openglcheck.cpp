/*
 * Unit tests for the OskOpenGl checks: parsing of version strings, scoring and choice of pixel
 * formats, the whole checkOpenGl decision driven by a ScriptedDriver, the surface format requested
 * for Qt Quick, makeEffective, and whether the software choice reaches child processes. The
 * decision tests move a ScriptedDriver into an Opengl32DLL but keep a reference to it. They
 * capture log lines with LogCapture, then compare the returned attribute, check that the expected
 * line beginnings occur in order, and check that no window or context is left alive.
 * EnvironmentValue sets or unsets one variable for a scope and restores it afterwards, so rows
 * leave no environment behind.
 */
#include "common/opengl/checkopengl.h"
#include "common/opengl/gdi.h"
#include "common/opengl/opengl32dll.h"
#include "common/opengl/opengldriverinfo.h"
#include "scripteddriver.h"
#include "tests/support/testmain.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>

using platform::gl::PixelFormat;

// Required so these types can be QTest data columns, which are carried in QVariant.
Q_DECLARE_METATYPE(DriverScript)
Q_DECLARE_METATYPE(PixelFormat)

namespace {

// Shared between collect and LogCapture; holds the messages since the last LogCapture was built.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// Forwards each message to the handler installed before, so output keeps reaching the test log
// while it is recorded.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages << message;
    g_previousHandler(type, context, message);
}

// Collects every log line while it lives.
class LogCapture final
{
public:
    LogCapture()
    {
        // Cleared before installing, so a capture holds only what its own lifetime produced.
        g_messages.clear();
        g_previousHandler = qInstallMessageHandler(collect);
    }
    ~LogCapture() { qInstallMessageHandler(g_previousHandler); }
    Q_DISABLE_COPY_MOVE(LogCapture)

    // Whether each expected text begins a line, in this order.
    static bool containsInOrder(const QStringList& expected, QString* missing)
    {
        // Each search starts after the previous match, so order matters. For example, with lines
        // {"A1", "B", "A2"}, expected {"B", "A"} succeeds (B at 1, then A2). Expected {"A", "B",
        // "A", "B"} stops on the last B and reports it through missing, which is written only on
        // failure.
        int from = 0;
        for (const QString& text : expected) {
            const auto it = std::find_if(g_messages.cbegin() + from, g_messages.cend(),
                                         [&](const QString& line) { return line.startsWith(text); });
            if (it == g_messages.cend()) {
                *missing = text;
                return false;
            }
            from = int(it - g_messages.cbegin()) + 1;
        }
        return true;
    }
};

// Every test format can draw to a window and has 24 colour bits. The defaults give a main-layer
// RGBA format with 24 depth and 8 stencil bits, so each row changes one field.
PixelFormat format(quint32 flags, int depth = 24, int stencil = 8, int layer = 0, bool rgba = true)
{
    PixelFormat pfd;
    pfd.flags = flags | PixelFormat::DrawToWindow;
    pfd.colorBits = 24;
    pfd.depthBits = depth;
    pfd.stencilBits = stencil;
    pfd.layer = layer;
    pfd.rgba = rgba;
    return pfd;
}

// Records both the old value and whether the variable was set, so the destructor restores an empty
// value and an unset variable differently.
class EnvironmentValue final
{
public:
    EnvironmentValue(const char* name, const QByteArray& value, bool set)
        : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentValue()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    Q_DISABLE_COPY_MOVE(EnvironmentValue)

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

} // namespace

class TestOpenGlCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionText_data();
    void versionText();
    void scoring_data();
    void scoring();
    void driverChoiceBeforeScoring();
    void decision_data();
    void decision();
    void namedLibraryForBothProbes();
    void requestedFormat_data();
    void requestedFormat();
    void makeEffective();
    void softwareChoiceStaysInThisProcess_data();
    void softwareChoiceStaysInThisProcess();
};

// Each row lists every warning the parser must print for it. A text listed twice is expected
// twice, as for "no minor" and "empty".
void TestOpenGlCheck::versionText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QStringList>("warnings");

    const QString plain = QStringLiteral("Unrecognized OpenGL version");
    QTest::addRow("desktop with profile")
        << QByteArray("4.5 (Compatibility Profile) Mesa 22.3.6") << true << 4 << 5 << QStringList();
    QTest::addRow("three parts") << QByteArray("2.1.2 NVIDIA 340") << true << 2 << 1 << QStringList();
    QTest::addRow("ES") << QByteArray("OpenGL ES 3.2 Mesa 22.3.6") << true << 3 << 2 << QStringList();
    QTest::addRow("ES with V build") << QByteArray("OpenGL ES 3.1V@415.0 (GIT@abc)") << true << 3 << 1
                                     << QStringList();
    QTest::addRow("ES with V right after the dot")
        << QByteArray("OpenGL ES 2.V9") << false << 0 << 0 << QStringList{plain};
    QTest::addRow("ES without number")
        << QByteArray("OpenGL ES") << false << 0 << 0
        << QStringList{QStringLiteral("Unrecognised OpenGL ES version"), plain};
    QTest::addRow("ES without minor") << QByteArray("OpenGL ES 3") << false << 0 << 0
                                      << QStringList{QStringLiteral("Unrecognized OpenGL ES version"), plain};
    QTest::addRow("no minor") << QByteArray("4") << false << 0 << 0 << QStringList{plain, plain};
    QTest::addRow("letters") << QByteArray("a.b") << false << 0 << 0 << QStringList{plain};
    QTest::addRow("empty") << QByteArray() << false << 0 << 0 << QStringList{plain, plain};
}

void TestOpenGlCheck::versionText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QStringList, warnings);

    // QTest consumes one matching message per ignoreMessage and fails the test if a registered
    // message never appears.
    for (const QString& warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    const OskOpenGl::GlVersion version = OskOpenGl::parseGlVersion(text);
    QCOMPARE(version.valid, valid);
    QCOMPARE(version.major, major);
    QCOMPARE(version.minor, minor);
}

// best is the 1-based position of the winning format, or 0 when none qualifies. Each row sets two
// formats apart by one property to show which property weighs more.
void TestOpenGlCheck::scoring_data()
{
    QTest::addColumn<QVector<PixelFormat>>("formats");
    QTest::addColumn<int>("best");

    const quint32 gl = PixelFormat::SupportOpenGl;
    const quint32 db = PixelFormat::DoubleBuffer;
    QTest::addRow("double buffering wins") << QVector<PixelFormat>{format(gl), format(gl | db)} << 2;
    QTest::addRow("first of equal scores") << QVector<PixelFormat>{format(gl | db), format(gl | db)} << 1;
    QTest::addRow("more depth bits") << QVector<PixelFormat>{format(gl | db, 16), format(gl | db, 24)} << 2;
    QTest::addRow("RGBA outweighs double buffering")
        << QVector<PixelFormat>{format(gl | db, 24, 8, 0, false), format(gl)} << 2;
    QTest::addRow("direct rendering outweighs double buffering")
        << QVector<PixelFormat>{format(gl | db | PixelFormat::GenericFormat), format(gl)} << 2;
    QTest::addRow("accelerated generic counts as direct")
        << QVector<PixelFormat>{format(gl),
                                format(gl | PixelFormat::GenericFormat | PixelFormat::GenericAccelerated, 32)}
        << 2;
    // The format without SupportOpenGl loses despite more depth bits, because it is not considered
    // at all.
    QTest::addRow("without OpenGL skipped") << QVector<PixelFormat>{format(db, 32), format(gl)} << 2;
    QTest::addRow("overlay skipped") << QVector<PixelFormat>{format(gl | db, 24, 8, 1), format(gl)} << 2;
    // An overlay layer and a missing OpenGL flag each disqualify a format, so neither is picked.
    QTest::addRow("none acceptable") << QVector<PixelFormat>{format(db), format(gl, 24, 8, 1)} << 0;
    QTest::addRow("no formats") << QVector<PixelFormat>() << 0;
}

void TestOpenGlCheck::scoring()
{
    QFETCH(QVector<PixelFormat>, formats);
    QFETCH(int, best);

    QSurfaceFormat requested;
    // Asking for double buffering is what lets the double-buffered format win the first row.
    requested.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    QCOMPARE(OskOpenGl::GDI::bestPixelFormat(formats, requested, OskOpenGl::DirectRendering, 0), best);
}

// Window 1 was never created through the driver, so its ordinal reads as 0 and choosePixelFormat
// gets requestedChoice from the script.
void TestOpenGlCheck::driverChoiceBeforeScoring()
{
    const quint32 gl = PixelFormat::SupportOpenGl;
    QSurfaceFormat requested;
    requested.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    DriverScript script;
    script.formats = {format(gl | PixelFormat::DoubleBuffer), format(gl)};
    PixelFormat chosen;

    // An acceptable pick of the driver stands, even where scoring would differ.
    script.requestedChoice = 2;
    ScriptedDriver picky(script, script);
    picky.load(QStringLiteral("libGL.so.1"), false);
    QCOMPARE(
        OskOpenGl::GDI::choosePixelFormat(picky, 1, requested, OskOpenGl::DirectRendering, 0, true, &chosen),
        2);

    // Nothing acceptable: the driver's pick is passed on unchanged.
    script.formats = {format(gl, 24, 8, 1), format(PixelFormat::DoubleBuffer)};
    ScriptedDriver none(script, script);
    none.load(QStringLiteral("libGL.so.1"), false);
    QCOMPARE(
        OskOpenGl::GDI::choosePixelFormat(none, 1, requested, OskOpenGl::DirectRendering, 0, true, &chosen),
        2);

    // Another library than the system's: refused.
    QTest::ignoreMessage(QtWarningMsg, "Attempted to use GDI functions with a non-opengl32.dll library");
    QCOMPARE(
        OskOpenGl::GDI::choosePixelFormat(picky, 1, requested, OskOpenGl::DirectRendering, 0, false, &chosen),
        0);
}

// Each row gives the hardware and software scripts, the attribute checkOpenGl must return, and
// line beginnings that must appear in this order. Most scripts change one field from the defaults.
void TestOpenGlCheck::decision_data()
{
    QTest::addColumn<DriverScript>("hardware");
    QTest::addColumn<DriverScript>("software");
    QTest::addColumn<int>("attribute");
    QTest::addColumn<QStringList>("lines"); // beginnings of log lines, in order

    const DriverScript good;
    DriverScript version20;
    version20.basicVersion = "2.0 Mesa";
    DriverScript version21;
    version21.basicVersion = "2.1 Mesa";
    DriverScript version30;
    version30.basicVersion = "3.0 Mesa";
    // The basic context reports 2.1, enough on its own, but the context made with the requested
    // format reports 1.4.
    DriverScript requested1x = version21;
    requested1x.requestedVersion = "1.4 Mesa";
    DriverScript noShaders;
    noShaders.shaders = false;
    DriverScript noClearDepth;
    noClearDepth.missing = {"glClearDepth"};
    DriverScript optionalMissing;
    // Logged as unresolved, yet the row still ends on desktop OpenGL, so these two symbols do not
    // decide anything.
    optionalMissing.missing = {"glXSwapBuffers", "glGetError"};
    DriverScript noFormat;
    noFormat.arb = false;
    // No attribute-list interface, a driver pick of 0 and only an overlay format, so neither
    // selection path finds a format.
    noFormat.requestedChoice = 0;
    noFormat.formats = {format(PixelFormat::SupportOpenGl | PixelFormat::DoubleBuffer, 24, 8, 1)};
    DriverScript gdiOnly;
    gdiOnly.arb = false;
    DriverScript missing;
    missing.loads = false;
    DriverScript version14;
    version14.basicVersion = "1.4 Mesa";
    DriverScript garbage;
    garbage.basicVersion = "garbage";
    DriverScript noDisplay;
    noDisplay.windows = false;

    // Stored as int because the column is int; decision casts the result for comparison.
    const int desktop = Qt::AA_UseDesktopOpenGL;
    const int software = Qt::AA_UseSoftwareOpenGL;
    const int es = Qt::AA_UseOpenGLES;
    // The full log of the default success path, from the requested format to the obtained driver.
    QTest::addRow("hardware 4.5") << good << good << desktop
                                  << QStringList{"QQuickView requestedFormat: ",
                                                 "Qt: Using WGL and OpenGL from libGL.so.1",
                                                 "Basic wglCreateContext gives version 4.5",
                                                 "OpenGL 2.0 entry points available",
                                                 "Obtained Format: ",
                                                 "Default driver: OpenGlDriverInfo version:4.5",
                                                 "Obtained driver: OpenGlDriverInfo version:4.5"};
    QTest::addRow("hardware 3.0") << version30 << good << desktop << QStringList{"Default driver:"};
    QTest::addRow("hardware 2.1") << version21 << good << desktop << QStringList{"Default driver:"};
    QTest::addRow("hardware 2.0 too low")
        << version20 << good << software
        << QStringList{"Hardware OpenGL version too low for Qt Quick 2",
                       "ReInit Opengl32DLL with different softwareRendering flag",
                       "Default soft driver:", "Obtained soft driver:"};
    QTest::addRow("requested context 1.x")
        << requested1x << good << software
        << QStringList{"Hardware OpenGL version not support Qt Quick 2 required pixel format",
                       "Default soft driver:"};
    QTest::addRow("no OpenGL 2.0 entry points")
        << noShaders << good << software
        << QStringList{"OpenGL 2.0 entry points not found", "Default soft driver:"};
    QTest::addRow("required entry point missing")
        << noClearDepth << good << software
        << QStringList{"Failed to resolve OpenGL function glClearDepth",
                       "Failed to load and resolve WGL/OpenGL functions", "Default soft driver:"};
    QTest::addRow("optional entry points missing")
        << optionalMissing << good << desktop
        << QStringList{"Failed to resolve OpenGL function glXSwapBuffers",
                       "Failed to resolve OpenGL function glGetError", "Default driver:"};
    QTest::addRow("no pixel format") << noFormat << good << software
                                     << QStringList{
                                            "OskOpenGl::QWindowsOpenGLTester::testCreateRequestedContext: "
                                            "Unable find a suitable pixel format.",
                                            "Can not create context with format: ", "Default soft driver:"};
    QTest::addRow("pixel format by scoring") << gdiOnly << good << desktop << QStringList{"Default driver:"};
    QTest::addRow("unreadable version")
        << garbage << good << software
        << QStringList{"Unrecognized OpenGL version", "Hardware OpenGL version too low for Qt Quick 2"};
    // Hardware fails to load, and the software library reports 1.4, so the result falls back to
    // AA_UseOpenGLES.
    QTest::addRow("software too low")
        << missing << version14 << es
        << QStringList{"Failed to load libGL.so.1", "Failed to load and resolve WGL/OpenGL functions",
                       "OpenGL version too low",
                       "Default soft driver:", "OpenGL version too low for Qt Quick 2"};
    // The software script's requested context reports 1.4, yet the software choice stands.
    QTest::addRow("software does not look at the obtained version")
        << missing << requested1x << software << QStringList{"Default soft driver:"};
    QTest::addRow("no library loads")
        << missing << missing << es
        << QStringList{"Failed to load libGL.so.1", "Failed to load and resolve WGL/OpenGL functions",
                       "ReInit Opengl32DLL with different softwareRendering flag",
                       "Failed to load libGL.so.1"};
    QTest::addRow("no display") << noDisplay << noDisplay << es
                                << QStringList{"Cannot create the OpenGL test window"};
}

void TestOpenGlCheck::decision()
{
    QFETCH(DriverScript, hardware);
    QFETCH(DriverScript, software);
    QFETCH(int, attribute);
    QFETCH(QStringList, lines);

    // The reference stays valid after the move because dll owns the driver until the end of this
    // function.
    auto owned = std::make_unique<ScriptedDriver>(hardware, software);
    ScriptedDriver& driver = *owned;
    OskOpenGl::Opengl32DLL dll(std::move(owned));
    // QT_OPENGL_DLL is removed for this row, so the library names come from the driver: libGL.so.1
    // for both probes.
    const EnvironmentValue noOverride("QT_OPENGL_DLL", QByteArray(), false);
    Qt::ApplicationAttribute result = Qt::AA_UseDesktopOpenGL;
    {
        // Scoped so that the previous handler is back before the comparisons below run.
        const LogCapture capture;
        result = OskOpenGl::checkOpenGl(dll);
    }
    QCOMPARE(int(result), attribute);
    QString missing;
    QVERIFY2(LogCapture::containsInOrder(lines, &missing), qPrintable(missing));
    // Everything the probes made is gone again.
    QCOMPARE(driver.liveWindows(), 0);
    QCOMPARE(driver.liveContexts(), 0);
}

// With QT_OPENGL_DLL naming another library, both probes load that path, both refuse the GDI
// pixel-format calls, and the check ends on AA_UseOpenGLES.
void TestOpenGlCheck::namedLibraryForBothProbes()
{
    DriverScript gdiOnly;
    gdiOnly.arb = false;
    auto owned = std::make_unique<ScriptedDriver>(gdiOnly, gdiOnly);
    ScriptedDriver& driver = *owned;
    OskOpenGl::Opengl32DLL dll(std::move(owned));
    const EnvironmentValue named("QT_OPENGL_DLL", "/opt/Vendor/libVendorGL.so.2", true);
    Qt::ApplicationAttribute result = Qt::AA_UseDesktopOpenGL;
    {
        const LogCapture capture;
        result = OskOpenGl::checkOpenGl(dll);
    }
    // Loaded as written (file names are case-sensitive here) by both probes.
    QCOMPARE(driver.loaded, QStringList({"/opt/Vendor/libVendorGL.so.2", "/opt/Vendor/libVendorGL.so.2"}));
    // The named library is recognised as different from the system one, which is what makes the
    // GDI calls refuse.
    QVERIFY(dll.notOpengl32());
    QString missing;
    QVERIFY2(LogCapture::containsInOrder({"Attempted to use GDI functions with a non-opengl32.dll library",
                                          "ReInit Opengl32DLL with different softwareRendering flag",
                                          "Attempted to use GDI functions with a non-opengl32.dll library"},
                                         &missing),
             qPrintable(missing));
    QCOMPARE(result, Qt::AA_UseOpenGLES);
}

// A "name=value" entry sets the variable. A bare name stays unset, because requestedFormat clears
// all three variables first.
void TestOpenGlCheck::requestedFormat_data()
{
    QTest::addColumn<QByteArrayList>("variables"); // name=value, or name alone for unset
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("stencil");
    QTest::addColumn<bool>("debug");

    QTest::addRow("nothing set") << QByteArrayList{"QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER",
                                                   "QSG_OPENGL_DEBUG"}
                                 << 24 << 8 << false;
    // The rows expect different treatment of an empty value: an empty depth switch keeps depth,
    // while an empty debug switch turns debug on.
    QTest::addRow("empty depth switch keeps depth")
        << QByteArrayList{"QSG_NO_DEPTH_BUFFER="} << 24 << 8 << false;
    QTest::addRow("no depth") << QByteArrayList{"QSG_NO_DEPTH_BUFFER=1"} << 0 << 8 << false;
    QTest::addRow("no stencil") << QByteArrayList{"QSG_NO_STENCIL_BUFFER=1"} << 24 << 0 << false;
    QTest::addRow("empty debug switch turns debug on")
        << QByteArrayList{"QSG_OPENGL_DEBUG="} << 24 << 8 << true;
}

void TestOpenGlCheck::requestedFormat()
{
    QFETCH(QByteArrayList, variables);
    QFETCH(int, depth);
    QFETCH(int, stencil);
    QFETCH(bool, debug);

    // Held through unique_ptr because EnvironmentValue cannot be copied or moved. They save the
    // originals before the puts below and restore them when the vector dies at the end of the
    // test.
    std::vector<std::unique_ptr<EnvironmentValue>> environment;
    for (const char* name : {"QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER", "QSG_OPENGL_DEBUG"})
        environment.push_back(std::make_unique<EnvironmentValue>(name, QByteArray(), false));
    for (const QByteArray& variable : variables) {
        // Entries without '=' (index -1) and entries starting with '=' (index 0) set nothing.
        const int equals = variable.indexOf('=');
        if (equals > 0)
            qputenv(variable.left(equals).constData(), variable.mid(equals + 1));
    }
    const QSurfaceFormat format = OskOpenGl::quickRequestedFormat();
    QCOMPARE(format.depthBufferSize(), depth);
    QCOMPARE(format.stencilBufferSize(), stencil);
    QCOMPARE(format.testOption(QSurfaceFormat::DebugContext), debug);
    // Double buffering is expected in every row, whatever the variables say.
    QCOMPARE(format.swapBehavior(), QSurfaceFormat::DoubleBuffer);
}

// Desktop leaves LIBGL_ALWAYS_SOFTWARE unset and the scene graph backend empty, software sets the
// variable to 1, and ES selects the software scene graph backend. The variable is restored when
// the test ends.
void TestOpenGlCheck::makeEffective()
{
    const EnvironmentValue software("LIBGL_ALWAYS_SOFTWARE", QByteArray(), false);
    OskOpenGl::makeEffective(Qt::AA_UseDesktopOpenGL);
    QVERIFY(!qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE"));
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QString());
    OskOpenGl::makeEffective(Qt::AA_UseSoftwareOpenGL);
    QCOMPARE(qgetenv("LIBGL_ALWAYS_SOFTWARE"), QByteArray("1"));
    OskOpenGl::makeEffective(Qt::AA_UseOpenGLES);
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}

// seen holds what softwarechoicechild prints: its own value of LIBGL_ALWAYS_SOFTWARE, then the
// value its shell child sees.
void TestOpenGlCheck::softwareChoiceStaysInThisProcess_data()
{
    QTest::addColumn<bool>("setBefore");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("seen"); // by the program itself, then by its child

    // The program itself always sees 1 after choosing software, while its child sees the value
    // from before the choice, or "unset".
    QTest::addRow("unset at start") << false << QString() << QByteArray("1 unset");
    QTest::addRow("user asked for hardware") << true << "0" << QByteArray("1 0");
    QTest::addRow("user asked for software") << true << "1" << QByteArray("1 1");
    // The shell's ${VAR-unset} substitutes only for an unset variable, so an empty value prints
    // nothing after the space.
    QTest::addRow("empty at start") << true << "" << QByteArray("1 ");
}

void TestOpenGlCheck::softwareChoiceStaysInThisProcess()
{
    QFETCH(bool, setBefore);
    QFETCH(QString, before);
    QFETCH(QByteArray, seen);

    // The variable is removed first so that only the row decides what the program starts with.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"));
    if (setBefore)
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), before);
    QProcess program;
    program.setProcessEnvironment(environment);
    // SOFTWARE_CHOICE_CHILD supplies the helper program's path.
    program.start(QStringLiteral(SOFTWARE_CHOICE_CHILD), QStringList());
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    // The newline comes from the helper's printf format.
    QCOMPARE(program.readAllStandardOutput(), seen + '\n');
}

KESTRANE_TEST_MAIN_WITH(QGuiApplication, TestOpenGlCheck)
#include "tst_openglcheck.moc"
