#pragma once

#include "common/opengl/opengldriverinfo.h"

#include <QSurfaceFormat>

#include <utility>

namespace OskOpenGl {

class Opengl32DLL;

// The two probes of one library: a basic context tells the driver's version,
// a context of the requested format tells whether Qt Quick can use it.
class QWindowsOpenGLTester final
{
public:
    explicit QWindowsOpenGLTester(Opengl32DLL& dll) : m_dll(dll) {}
    Q_DISABLE_COPY_MOVE(QWindowsOpenGLTester)

    bool testOpenGl(bool softwareRendering, const QSurfaceFormat& format, OpenGlDriverInfo* defaultInfo,
                    OpenGlDriverInfo* obtainedInfo);
    std::pair<QSurfaceFormat, OpenGlDriverInfo> testCreateRequestedContext(const QSurfaceFormat& format);

private:
    // A context of the simplest pixel format in <window>; 0 on failure.
    quintptr createDummyGLContext(quintptr window);

    Opengl32DLL& m_dll;
};

} // namespace OskOpenGl
