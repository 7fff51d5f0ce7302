#pragma once

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QSurfaceFormat>

namespace platform::gl {
class Driver;
}

// The driver behind one context.
struct OpenGlDriverInfo
{
    bool valid = false; // the GL_VERSION text was parsed
    int major = 0;
    int minor = 0;
    QString version;
    QString vendor;
    QString renderer;
};

QDebug operator<<(QDebug debug, const OpenGlDriverInfo& info);

namespace OskOpenGl {

struct GlVersion
{
    bool valid = false;
    int major = 0; // 0.0 when the text cannot be parsed: too low for any use
    int minor = 0;
};

// Parses a GL_VERSION text ("4.5 (Compatibility Profile) Mesa 22.3.6",
// "OpenGL ES 3.2 ..."), logging a warning for a text it cannot read.
GlVersion parseGlVersion(const QByteArray& text);

// The current context's format (version, options, profile) and driver.
struct ContextDescription
{
    QSurfaceFormat format;
    OpenGlDriverInfo driver;
};

ContextDescription describeCurrentContext(platform::gl::Driver& driver);

} // namespace OskOpenGl
