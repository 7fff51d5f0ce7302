/*
 * Probes a library by creating throwaway windows and contexts through the driver. testOpenGl loads
 * the library via Opengl32DLL and makes a basic context current in a test window to read the
 * driver's version. It then checks for OpenGL 2.0 entry points and calls
 * testCreateRequestedContext. That method opens a second window and picks a pixel format through
 * the ARB path when the current context offers it, otherwise through GDI. It then creates a
 * context and describes it. Both methods delete the contexts and windows they create and put back
 * the context that was current before.
 */
#include "common/opengl/qwindowsopengltester.h"

#include "common/opengl/arb.h"
#include "common/opengl/gdi.h"
#include "common/opengl/opengl32dll.h"
#include "common/opengl/staticcontext.h"

#include <QDebug>

using platform::gl::PixelFormat;

namespace OskOpenGl {

quintptr QWindowsOpenGLTester::createDummyGLContext(quintptr window)
{
    static const char* const where = "OskOpenGl::QWindowsOpenGLTester::createDummyGLContext";
    platform::gl::Driver& driver = m_dll.driver();
    PixelFormat basic;
    // A generic, window-drawing RGBA format with no buffer sizes, the least a driver has to match.
    basic.flags = PixelFormat::GenericFormat | PixelFormat::SupportOpenGl | PixelFormat::DrawToWindow;
    basic.rgba = true;
    const int pixelFormat = driver.choosePixelFormat(window, basic);
    if (pixelFormat <= 0) {
        qWarning("%s: ChoosePixelFormat failed. (%s)", where, qPrintable(driver.lastError()));
        return 0;
    }
    if (!driver.setPixelFormat(window, pixelFormat)) {
        qWarning("%s: SetPixelFormat failed. (%s)", where, qPrintable(driver.lastError()));
        return 0;
    }
    const quintptr context = driver.createContext(window);
    if (!context) {
        qWarning("%s: wglCreateContext failed. (%s)", where, qPrintable(driver.lastError()));
        return 0;
    }
    // Only a warning: an index beyond the listed formats still returns the context.
    if (pixelFormat > driver.pixelFormats(window).size())
        qWarning("QWindowsGLContext: Failed to describe pixel format");
    qDebug() << "Pixel format index:" << pixelFormat;
    return context;
}

bool QWindowsOpenGLTester::testOpenGl(bool softwareRendering, const QSurfaceFormat& format,
                                      OpenGlDriverInfo* defaultInfo, OpenGlDriverInfo* obtainedInfo)
{
    if (!m_dll.init(softwareRendering)) {
        qWarning("Failed to load and resolve WGL/OpenGL functions");
        return false;
    }
    platform::gl::Driver& driver = m_dll.driver();
    // Saved before anything is created, so the caller's context becomes current again on every
    // path below.
    const platform::gl::Driver::Current previous = driver.current();
    const quintptr window = driver.createWindow();
    // Without a window no context is made, and the result stays false.
    if (!window)
        qWarning("Cannot create the OpenGL test window (%s)", qPrintable(driver.lastError()));
    const quintptr context = window ? createDummyGLContext(window) : 0;

    bool result = false;
    if (window && context && driver.makeCurrent(window, context)) {
        if (!m_dll.result()) {
            qDebug("OpenGL 1.x entry points not found");
        } else {
            // Taken while the basic context is current, so defaultInfo describes the driver's
            // default context.
            const std::shared_ptr<StaticContext> staticContext = StaticContext::create(m_dll);
            *defaultInfo = staticContext->driverInfo;
            qDebug("Basic wglCreateContext gives version %d.%d", defaultInfo->major, defaultInfo->minor);
            qDebug() << "Basic wglCreateContext gives: " << *defaultInfo;
            if (defaultInfo->major == 1)
                qDebug("OpenGL version too low");
            // Marked valid once the basic context exists, even when the version text was
            // unreadable; its 0.0 still counts as below 2.1 for the caller.
            defaultInfo->valid = true;
        }
        // glCreateShader is the marker for OpenGL 2.0. Without it the probe fails, although
        // defaultInfo may already be filled.
        if (!driver.procAvailable("glCreateShader")) {
            qDebug("OpenGL 2.0 entry points not found");
        } else {
            result = true;
            qDebug("OpenGL 2.0 entry points available");
            qDebug() << "Requested Format: " << format;
            const auto [obtainedFormat, obtained] = testCreateRequestedContext(format);
            *obtainedInfo = obtained;
            // The probe succeeds only if the requested-format context could be made current and
            // its version text parsed.
            if (!obtained.valid) {
                qWarning() << "Can not create context with format: " << format;
                result = false;
            } else {
                qDebug() << "Obtained Format: " << obtainedFormat << " Renderer:" << obtained;
            }
        }
    }

    // The earlier context is restored before the test context is deleted, so the deleted context
    // is no longer current.
    driver.makeCurrent(previous);
    if (context)
        driver.deleteContext(context);
    if (window)
        driver.destroyWindow(window);
    return result;
}

std::pair<QSurfaceFormat, OpenGlDriverInfo>
QWindowsOpenGLTester::testCreateRequestedContext(const QSurfaceFormat& requested)
{
    platform::gl::Driver& driver = m_dll.driver();
    // Built while testOpenGl's basic context is current, so it reflects that context's extensions
    // and entry points.
    const std::shared_ptr<StaticContext> staticContext = StaticContext::create(m_dll);
    QSurfaceFormat format = requested;
    // DefaultRenderableType becomes explicit OpenGL for the format choice.
    if (format.renderableType() == QSurfaceFormat::DefaultRenderableType)
        format.setRenderableType(QSurfaceFormat::OpenGL);

    const quintptr window = driver.createWindow();
    // Without a window the result is an empty format and an invalid info, which the caller reports
    // as failure.
    if (!window)
        return {QSurfaceFormat(), OpenGlDriverInfo()};

    QSurfaceFormat obtainedFormat;
    OpenGlDriverInfo obtainedInfo;
    int pixelFormat = 0;
    bool viaArb = false;
    // The ARB path needs all three extended entry points. When it finds no format, the GDI path
    // runs instead.
    if (staticContext->hasArb()) {
        pixelFormat = ARB::choosePixelFormat(driver, window, format, DirectRendering, *staticContext);
        if (pixelFormat > 0) {
            bool described = false;
            obtainedFormat = ARB::qSurfaceFormatFromHDC(driver, window, pixelFormat, &described);
            viaArb = true;
        }
    }
    if (!viaArb) {
        PixelFormat chosen;
        // Asks for direct rendering with pixmap depth 0, and passes whether the library loaded is
        // the system's own.
        pixelFormat =
            GDI::choosePixelFormat(driver, window, format, DirectRendering, 0, !m_dll.notOpengl32(), &chosen);
        if (pixelFormat > 0)
            obtainedFormat = GDI::surfaceFormat(chosen);
    }

    quintptr context = 0;
    if (pixelFormat <= 0) {
        qWarning("%s: Unable find a suitable pixel format.",
                 "OskOpenGl::QWindowsOpenGLTester::testCreateRequestedContext");
    } else if (!driver.setPixelFormat(window, pixelFormat)) {
        qWarning("SetPixelFormat failed. (%s)", qPrintable(driver.lastError()));
    } else {
        // If the ARB context cannot be created, a plain context is made on the same pixel format.
        if (viaArb)
            context = ARB::createContext(driver, window, format);
        if (!context)
            context = driver.createContext(window);
        if (!context) {
            qWarning("%s: wglCreateContext failed. (%s)", "OskOpenGl::GDI::createContext",
                     qPrintable(driver.lastError()));
            qWarning("Unable to create a GL Context.");
        }
    }

    if (context) {
        const platform::gl::Driver::Current previous = driver.current();
        if (!driver.makeCurrent(window, context)) {
            qWarning("Failed to make context current.");
        } else {
            const ContextDescription description = describeCurrentContext(driver);
            // Version, profile and the debug and deprecated options come from the live context and
            // replace what the pixel format gave; buffer sizes still come from the pixel format.
            obtainedFormat.setVersion(description.format.majorVersion(), description.format.minorVersion());
            obtainedFormat.setProfile(description.format.profile());
            obtainedFormat.setOption(QSurfaceFormat::DebugContext,
                                     description.format.testOption(QSurfaceFormat::DebugContext));
            obtainedFormat.setOption(QSurfaceFormat::DeprecatedFunctions,
                                     description.format.testOption(QSurfaceFormat::DeprecatedFunctions));
            obtainedInfo = description.driver;
            // The earlier context is restored only after a successful makeCurrent, but the test
            // context is deleted either way.
            driver.makeCurrent(previous);
        }
        driver.deleteContext(context);
    }
    driver.destroyWindow(window);
    return {obtainedFormat, obtainedInfo};
}

} // namespace OskOpenGl
