#pragma once

#include "platform/gl/driver.h"

#include <QString>
#include <QSurfaceFormat>

namespace OskOpenGl {

// Wishes beyond QSurfaceFormat; the probe asks for direct rendering only.
enum AdditionalFormatFlag : quint32
{
    DirectRendering = 1,
    Overlay = 2,
    RenderToPixmap = 4,
    AccumulationBuffer = 8,
};

namespace GDI {

// The descriptor handed to the driver's own choice.
platform::gl::PixelFormat descriptorFor(const QSurfaceFormat& format, quint32 additionalFlags);
bool isAcceptable(const platform::gl::PixelFormat& format, quint32 additionalFlags, int pixmapDepth,
                  bool ignoreGl = false);
int score(const platform::gl::PixelFormat& candidate, const QSurfaceFormat& format, quint32 additionalFlags);
// The best-scoring acceptable format (1-based), the first of equal scores; 0 when none is acceptable.
int bestPixelFormat(const QVector<platform::gl::PixelFormat>& formats, const QSurfaceFormat& format,
                    quint32 additionalFlags, int pixmapDepth);

// The driver's choice when acceptable, else the best of all formats; the
// driver's choice unchanged when no format is acceptable (0: none). Refuses a
// library other than the system's own.
int choosePixelFormat(platform::gl::Driver& driver, quintptr window, const QSurfaceFormat& format,
                      quint32 additionalFlags, int pixmapDepth, bool systemLibrary,
                      platform::gl::PixelFormat* chosen);

QString describe(const platform::gl::PixelFormat& format);
// The OpenGL surface format a pixel format gives (buffers, swap behaviour, stereo).
QSurfaceFormat surfaceFormat(const platform::gl::PixelFormat& format);

} // namespace GDI
} // namespace OskOpenGl
