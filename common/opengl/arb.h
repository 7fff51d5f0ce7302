#pragma once

#include "platform/gl/driver.h"

#include <QSurfaceFormat>

namespace OskOpenGl {

class StaticContext;

namespace ARB {

// The driver's first match for the format through the attribute interface,
// halving the sample count while nothing matches; 0 when nothing acceptable
// matches.
int choosePixelFormat(platform::gl::Driver& driver, quintptr window, const QSurfaceFormat& format,
                      quint32 additionalFlags, const StaticContext& staticContext);
// Reads the pixel format back; ok is false when the driver cannot describe it.
QSurfaceFormat qSurfaceFormatFromHDC(platform::gl::Driver& driver, quintptr window, int pixelFormat,
                                     bool* ok);
quintptr createContext(platform::gl::Driver& driver, quintptr window, const QSurfaceFormat& format);

} // namespace ARB
} // namespace OskOpenGl
