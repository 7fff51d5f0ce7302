#pragma once

#include "common/opengl/opengldriverinfo.h"

#include <QByteArray>
#include <QSurfaceFormat>

#include <memory>

namespace OskOpenGl {

class Opengl32DLL;

// What the current context offers: its extensions, its format and driver, and
// which extended entry points exist. Taken while a context is current.
class StaticContext final
{
public:
    static std::shared_ptr<StaticContext> create(Opengl32DLL& dll);

    Opengl32DLL& dll;
    QByteArray extensions;
    bool sampleBuffers = false;
    QSurfaceFormat format;
    OpenGlDriverInfo driverInfo;
    bool hasGetPixelFormatAttribs = false;
    bool hasChoosePixelFormat = false;
    bool hasCreateContextAttribs = false;
    bool hasSwapInterval = false;
    bool hasGetSwapInterval = false;

    bool hasArb() const
    {
        return hasGetPixelFormatAttribs && hasChoosePixelFormat && hasCreateContextAttribs;
    }

private:
    explicit StaticContext(Opengl32DLL& library) : dll(library) {}
};

} // namespace OskOpenGl
