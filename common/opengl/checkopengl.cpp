/*
 * Decides which OpenGL the program runs with by probing the machine's library twice through
 * QWindowsOpenGLTester, each time with the format Qt Quick would request. The hardware library is
 * tried first, then the software one. checkOpenGl returns a Qt application attribute without
 * applying it. makeEffective applies that attribute through Mesa's environment switch or Qt
 * Quick's scene graph back end, so checkOpenGl has to run first.
 */
#include "common/opengl/checkopengl.h"

#include "common/opengl/opengl32dll.h"
#include "common/process/childprocessenvironment.h"
#include "common/opengl/qwindowsopengltester.h"

#include <QDebug>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace OskOpenGl {
namespace {

bool below21(const OpenGlDriverInfo& info)
{
    // True for any version below 2.1, such as 1.5 or 2.0, while 2.1 and 3.0 pass; an unparsed
    // version reads 0.0 and so counts as too low.
    return info.major < 2 || (info.major == 2 && info.minor < 1);
}

} // namespace

QSurfaceFormat quickRequestedFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // Any non-empty QSG_NO_DEPTH_BUFFER drops the depth buffer, while unset or empty keeps 24
    // bits; the stencil switch follows the same rule with 8 bits.
    format.setDepthBufferSize(qEnvironmentVariableIsEmpty("QSG_NO_DEPTH_BUFFER") ? 24 : 0);
    format.setStencilBufferSize(qEnvironmentVariableIsEmpty("QSG_NO_STENCIL_BUFFER") ? 8 : 0);
    if (qEnvironmentVariableIsSet("QSG_OPENGL_DEBUG"))
        format.setOption(QSurfaceFormat::DebugContext);
    if (QQuickWindow::hasDefaultAlphaBuffer())
        format.setAlphaBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

Qt::ApplicationAttribute checkOpenGl()
{
    return checkOpenGl(Opengl32DLL::instance());
}

Qt::ApplicationAttribute checkOpenGl(Opengl32DLL& dll)
{
    const QSurfaceFormat format = quickRequestedFormat();
    qDebug() << "QQuickView requestedFormat: " << format;

    QWindowsOpenGLTester tester(dll);
    OpenGlDriverInfo defaultInfo;
    OpenGlDriverInfo obtainedInfo;
    // Desktop OpenGL needs the basic context at 2.1 or above and the requested-format context at
    // major 2 or above; every other outcome falls through to the software probe.
    if (tester.testOpenGl(false, format, &defaultInfo, &obtainedInfo)) {
        qDebug() << "Default driver:" << defaultInfo;
        qDebug() << "Obtained driver:" << obtainedInfo;
        if (below21(defaultInfo))
            qWarning("Hardware OpenGL version too low for Qt Quick 2");
        else if (obtainedInfo.major >= 2)
            return Qt::AA_UseDesktopOpenGL;
        else
            qWarning("Hardware OpenGL version not support Qt Quick 2 required pixel format");
    }

    // Cleared so that nothing from the hardware pass shows up in the software results.
    defaultInfo = OpenGlDriverInfo();
    obtainedInfo = OpenGlDriverInfo();
    // A failed software probe, or a software version below 2.1, leaves OpenGL ES, which
    // makeEffective turns into Qt Quick's software back end.
    if (!tester.testOpenGl(true, format, &defaultInfo, &obtainedInfo))
        return Qt::AA_UseOpenGLES;
    qDebug() << "Default soft driver:" << defaultInfo;
    qDebug() << "Obtained soft driver:" << obtainedInfo;
    if (below21(defaultInfo)) {
        qDebug("OpenGL version too low for Qt Quick 2");
        return Qt::AA_UseOpenGLES;
    }
    return Qt::AA_UseSoftwareOpenGL;
}

void makeEffective(Qt::ApplicationAttribute attribute)
{
    // Mesa's switch for this process only: the viewers and tools it starts choose for themselves.
    if (attribute == Qt::AA_UseSoftwareOpenGL)
        common::process::setForThisProcessOnly("LIBGL_ALWAYS_SOFTWARE", "1");
    else if (attribute == Qt::AA_UseOpenGLES)
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

} // namespace OskOpenGl
