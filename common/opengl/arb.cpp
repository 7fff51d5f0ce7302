/*
 * Translates a QSurfaceFormat to and from the driver's pixel formats and context attributes.
 * choosePixelFormat asks the driver for formats that match the requested buffers, retries with
 * fewer samples when multisampling finds nothing, and checks the first candidate with
 * GDI::isAcceptable. qSurfaceFormatFromHDC reads a chosen format back, and createContext maps
 * version, profile and options to context attributes. Pixel format numbers are 1-based, so number
 * n reads formats.at(n - 1).
 */
#include "common/opengl/arb.h"

#include "common/opengl/gdi.h"
#include "common/opengl/staticcontext.h"

#include <QDebug>

using platform::gl::FormatAttributes;
using platform::gl::PixelFormat;

namespace OskOpenGl::ARB {

int choosePixelFormat(platform::gl::Driver& driver, quintptr window, const QSurfaceFormat& format,
                      quint32 additionalFlags, const StaticContext& staticContext)
{
    FormatAttributes attributes;
    // The DirectRendering flag asks for a fully accelerated format.
    attributes.fullAcceleration = additionalFlags & DirectRendering;
    attributes.doubleBuffer = format.swapBehavior() != QSurfaceFormat::SingleBuffer;
    const int red = format.redBufferSize();
    const int green = format.greenBufferSize();
    const int blue = format.blueBufferSize();
    // Colour bits are summed only when all three channel sizes are set, otherwise 24 is asked for;
    // alpha and stencil default to 8 when unset, depth to 0.
    attributes.colorBits = red > 0 && green > 0 && blue > 0 ? red + green + blue : 24;
    attributes.alphaBits = format.alphaBufferSize() < 0 ? 8 : format.alphaBufferSize();
    attributes.depthBits = qMax(0, format.depthBufferSize());
    attributes.stencilBits = format.stencilBufferSize() < 0 ? 8 : format.stencilBufferSize();
    if (additionalFlags & AccumulationBuffer)
        attributes.accumBits = 4 * 16;
    attributes.stereo = format.stereo();

    int samples = format.samples();
    // Multisampling is asked for only with at least 2 samples and when the static context reports
    // sample buffers.
    bool withSamples = samples >= 2 && staticContext.sampleBuffers;
    QVector<int> found;
    // Halves the samples after each empty result: 8 tries 8, 4, 2, then none; 3 tries 3, then
    // none.
    for (;;) {
        attributes.samples = withSamples ? samples : 0;
        found = driver.choosePixelFormats(window, attributes);
        if (!found.isEmpty() || !withSamples)
            break;
        samples /= 2;
        if (samples <= 1)
            withSamples = false;
    }
    if (found.isEmpty())
        return 0;

    // Only the driver's first candidate is checked; the rest are not tried.
    const int pixelFormat = found.first();
    const QVector<PixelFormat> formats = driver.pixelFormats(window);
    if (pixelFormat > formats.size() ||
        !GDI::isAcceptable(formats.at(pixelFormat - 1), additionalFlags, 0, true)) {
        qDebug().noquote() << "OskOpenGl::ARB::choosePixelFormat" << format << " not acceptable="
                           << (pixelFormat <= formats.size() ? GDI::describe(formats.at(pixelFormat - 1))
                                                             : QStringLiteral("(no description)"));
        return 0;
    }
    qDebug().noquote().nospace() << "OskOpenGl::ARB::choosePixelFormat " << format << "\n    obtained px #"
                                 << pixelFormat << " of " << found.size() << " samples=" << attributes.samples
                                 << " Attributes: " << GDI::describe(formats.at(pixelFormat - 1));
    return pixelFormat;
}

QSurfaceFormat qSurfaceFormatFromHDC(platform::gl::Driver& driver, quintptr window, int pixelFormat, bool* ok)
{
    const QVector<PixelFormat> formats = driver.pixelFormats(window);
    *ok = pixelFormat >= 1 && pixelFormat <= formats.size();
    if (!*ok) {
        qWarning("%s: wglGetPixelFormatAttribIVARB() failed for basic parameters. (%s)",
                 "OskOpenGl::ARB::qSurfaceFormatFromHDC", qPrintable(driver.lastError()));
        return {};
    }
    const PixelFormat& pfd = formats.at(pixelFormat - 1);
    QSurfaceFormat result = GDI::surfaceFormat(pfd);
    // Samples are set from the driver's description after GDI::surfaceFormat has built the rest.
    result.setSamples(pfd.samples);
    return result;
}

quintptr createContext(platform::gl::Driver& driver, quintptr window, const QSurfaceFormat& format)
{
    using Profile = platform::gl::ContextAttributes::Profile;
    platform::gl::ContextAttributes attributes;
    // Version packed as major * 256 + minor, so 3.2 gives 0x302; only versions above 1.1 are asked
    // for explicitly, otherwise the attributes keep their defaults.
    const int version = format.majorVersion() * 256 + format.minorVersion();
    if (version > 0x101) {
        attributes.major = format.majorVersion();
        attributes.minor = format.minorVersion();
    }
    // Forward compatible from 3.0 unless deprecated functions were asked for.
    attributes.forwardCompatible =
        version >= 0x300 && !format.testOption(QSurfaceFormat::DeprecatedFunctions);
    attributes.debug = format.testOption(QSurfaceFormat::DebugContext);
    // A profile is asked for only from 3.2; with no profile, or an older version, the attribute
    // keeps its default.
    if (version >= 0x302) {
        if (format.profile() == QSurfaceFormat::CoreProfile)
            attributes.profile = Profile::Core;
        else if (format.profile() == QSurfaceFormat::CompatibilityProfile)
            attributes.profile = Profile::Compatibility;
    }
    attributes.resetNotification = format.testOption(QSurfaceFormat::ResetNotification);
    qDebug().nospace() << "Creating context version " << attributes.major << '.' << attributes.minor
                       << " forward compatible=" << attributes.forwardCompatible
                       << " debug=" << attributes.debug << " profile=" << int(attributes.profile);
    const quintptr context = driver.createContext(window, attributes);
    if (!context)
        qWarning().noquote().nospace()
            << "OskOpenGl::ARB::createContext"
            << ": wglCreateContextAttribsARB() failed (GL error code: 0x" << QString::number(0, 16)
            << ") for format: " << format << ", shared context: 0x0 (" << driver.lastError() << ')';
    return context;
}

} // namespace OskOpenGl::ARB
