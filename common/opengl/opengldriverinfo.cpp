/*
 * Turns a GL_VERSION text into major and minor numbers. It also reads the current context's
 * version, options and profile through the driver into a QSurfaceFormat, together with the
 * driver's strings. describeCurrentContext queries context flags and the profile only for versions
 * that define them, and it needs a context to be current.
 */
#include "common/opengl/opengldriverinfo.h"

#include "platform/gl/driver.h"

QDebug operator<<(QDebug debug, const OpenGlDriverInfo& info)
{
    // Restores the stream's spacing and quoting once this output is done.
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "OpenGlDriverInfo version:" << info.version << ", vendor:" << info.vendor
                              << ", renderer:" << info.renderer;
    return debug;
}

namespace OskOpenGl {

GlVersion parseGlVersion(const QByteArray& text)
{
    QByteArray majorText;
    QByteArray minorText;
    // An ES text carries the version as its third word: "OpenGL ES 3.2 Mesa" gives "3" and "2".
    if (text.startsWith("OpenGL ES")) {
        const QList<QByteArray> words = text.split(' ');
        if (words.size() >= 3) {
            const QList<QByteArray> parts = words.at(2).split('.');
            if (parts.size() >= 2) {
                majorText = parts.at(0);
                minorText = parts.at(1);
                // Some drivers append their own build after a "V" ("3.1V@415.0").
                const int v = minorText.indexOf('V');
                if (v >= 0)
                    minorText.truncate(v);
            } else {
                qWarning("Unrecognized OpenGL ES version");
            }
        } else {
            qWarning("Unrecognised OpenGL ES version");
        }
    } else {
        // A desktop text begins with the version, so "4.5.0 NVIDIA" gives 4 and 5, and any later
        // parts are ignored. An empty text yields one empty part, so it warns here and again
        // below.
        const QList<QByteArray> parts = text.split(' ').first().split('.');
        if (parts.size() >= 2) {
            majorText = parts.at(0);
            minorText = parts.at(1);
        } else {
            qWarning("Unrecognized OpenGL version");
        }
    }
    bool majorOk = false;
    bool minorOk = false;
    const int major = majorText.toInt(&majorOk);
    const int minor = minorText.toInt(&minorOk);
    // A part that is not a whole number, such as "1-beta", gives an invalid 0.0 result.
    if (!majorOk || !minorOk) {
        qWarning("Unrecognized OpenGL version");
        return {};
    }
    return {true, major, minor};
}

ContextDescription describeCurrentContext(platform::gl::Driver& driver)
{
    using platform::gl::GlInteger;
    using platform::gl::GlString;
    ContextDescription result;
    OpenGlDriverInfo& info = result.driver;
    const QByteArray version = driver.glString(GlString::Version);
    info.version = QString::fromLatin1(version);
    info.vendor = QString::fromLatin1(driver.glString(GlString::Vendor));
    info.renderer = QString::fromLatin1(driver.glString(GlString::Renderer));
    const GlVersion parsed = parseGlVersion(version);
    info.valid = parsed.valid;
    info.major = parsed.major;
    info.minor = parsed.minor;

    QSurfaceFormat& format = result.format;
    if (parsed.valid)
        format.setVersion(parsed.major, parsed.minor);
    else
        format.setVersion(2, 0);
    // Packs major and minor into one number, so 3.2 gives 3*256+2 = 0x302. Below 3.0 there are no
    // context flags, so such contexts are given deprecated functions and no profile.
    const int packed = format.majorVersion() * 256 + format.minorVersion();
    if (packed < 0x300) {
        format.setOption(QSurfaceFormat::DeprecatedFunctions);
        format.setProfile(QSurfaceFormat::NoProfile);
        return result;
    }
    // A missing value counts as 0, which means not forward-compatible, so deprecated functions are
    // assumed.
    const int flags = driver.glInteger(GlInteger::ContextFlags).value_or(0);
    if (!(flags & platform::gl::CONTEXT_FLAG_FORWARD_COMPATIBLE))
        format.setOption(QSurfaceFormat::DeprecatedFunctions);
    if (flags & platform::gl::CONTEXT_FLAG_DEBUG)
        format.setOption(QSurfaceFormat::DebugContext);
    if (driver.glInteger(GlInteger::ResetNotificationStrategy).value_or(0) ==
        platform::gl::LOSE_CONTEXT_ON_RESET)
        format.setOption(QSurfaceFormat::ResetNotification);
    // The profile mask is queried only from 3.2 on. Core wins when both bits are set, and with
    // neither bit the profile keeps its default.
    if (packed >= 0x302) {
        const int mask = driver.glInteger(GlInteger::ProfileMask).value_or(0);
        if (mask & platform::gl::CONTEXT_CORE_PROFILE)
            format.setProfile(QSurfaceFormat::CoreProfile);
        else if (mask & platform::gl::CONTEXT_COMPATIBILITY_PROFILE)
            format.setProfile(QSurfaceFormat::CompatibilityProfile);
    }
    return result;
}

} // namespace OskOpenGl
