/*
 * Chooses a classic pixel format for a window and converts a pixel format into a Qt surface
 * format. choosePixelFormat first asks the driver, using the descriptor built by descriptorFor.
 * When the driver's pick fails isAcceptable, bestPixelFormat walks every listed format, keeps the
 * one with the highest score and logs each candidate through describe. surfaceFormat then turns
 * the chosen format into the QSurfaceFormat the tester reports.
 */
#include "common/opengl/gdi.h"

#include <QDebug>

using platform::gl::PixelFormat;

namespace OskOpenGl::GDI {
namespace {

bool wantsDoubleBuffer(const QSurfaceFormat& format, quint32 additionalFlags)
{
    // DefaultSwapBehavior counts as wanting double buffering; only an explicit single buffer or a
    // pixmap target turns it off.
    return format.swapBehavior() != QSurfaceFormat::SingleBuffer && !(additionalFlags & RenderToPixmap);
}

bool isDirect(const PixelFormat& format)
{
    // A format counts as direct when it is accelerated or when it is not the generic format.
    return format.has(PixelFormat::GenericAccelerated) || !format.has(PixelFormat::GenericFormat);
}

} // namespace

PixelFormat descriptorFor(const QSurfaceFormat& format, quint32 additionalFlags)
{
    PixelFormat pfd;
    pfd.flags = PixelFormat::SupportOpenGl;
    // A pixmap target draws to a bitmap and every other target draws to a window; the descriptor
    // never asks for both.
    pfd.flags |= (additionalFlags & RenderToPixmap) ? PixelFormat::DrawToBitmap : PixelFormat::DrawToWindow;
    if (!(additionalFlags & DirectRendering))
        pfd.flags |= PixelFormat::GenericFormat;
    if (format.stereo())
        pfd.flags |= PixelFormat::Stereo;
    if (wantsDoubleBuffer(format, additionalFlags))
        pfd.flags |= PixelFormat::DoubleBuffer;
    pfd.rgba = true;
    const int red = format.redBufferSize();
    const int green = format.greenBufferSize();
    const int blue = format.blueBufferSize();
    // The sum is used only when all three channels are set, so 8/8/8 gives 24; any unset (-1) or
    // zero channel falls back to 24.
    pfd.colorBits = red > 0 && green > 0 && blue > 0 ? red + green + blue : 24;
    // An unset depth (-1) asks for 32, while an explicit 0 stays 0. Alpha and stencil below 1 both
    // become 8, so asking for 0 cannot turn them off.
    pfd.depthBits = format.depthBufferSize() < 0 ? 32 : format.depthBufferSize();
    pfd.alphaBits = format.alphaBufferSize() < 1 ? 8 : format.alphaBufferSize();
    pfd.stencilBits = format.stencilBufferSize() < 1 ? 8 : format.stencilBufferSize();
    // Four 16-bit accumulation channels, 64 bits in all.
    if (additionalFlags & AccumulationBuffer)
        pfd.accumBits = 4 * 16;
    return pfd;
}

bool isAcceptable(const PixelFormat& format, quint32 additionalFlags, int pixmapDepth, bool ignoreGl)
{
    // With ignoreGl set, a format without OpenGL support gets past this first check.
    if (!ignoreGl && !format.has(PixelFormat::SupportOpenGl))
        return false;
    // A pixmap target needs a bitmap-drawing format whose colour bits equal the pixmap depth
    // exactly.
    if ((additionalFlags & RenderToPixmap) &&
        (!format.has(PixelFormat::DrawToBitmap) || format.colorBits != pixmapDepth))
        return false;
    // An Overlay wish needs a non-zero layer; every other wish needs the main layer 0.
    return (format.layer != 0) == bool(additionalFlags & Overlay);
}

int score(const PixelFormat& candidate, const QSurfaceFormat& format, quint32 additionalFlags)
{
    // Buffer bits only break ties: 32+8+32+64 accumulation is 136 at most, far below the weights.
    // Because 8000 exceeds 1000+2000+4000, the priority is strict: RGBA first, then direct
    // rendering, then stereo, then double buffering.
    int result = candidate.depthBits + candidate.stencilBits + candidate.colorBits;
    if (additionalFlags & AccumulationBuffer)
        result += candidate.accumBits;
    if (candidate.has(PixelFormat::DoubleBuffer) == wantsDoubleBuffer(format, additionalFlags))
        result += 1000;
    if (candidate.has(PixelFormat::Stereo) == format.stereo())
        result += 2000;
    if (isDirect(candidate) == bool(additionalFlags & DirectRendering))
        result += 4000;
    if (candidate.rgba)
        result += 8000;
    return result;
}

int bestPixelFormat(const QVector<PixelFormat>& formats, const QSurfaceFormat& format,
                    quint32 additionalFlags, int pixmapDepth)
{
    // The result index is 1-based, so 0 means none was acceptable. bestScore starts at -1, so an
    // acceptable format scoring 0 is still taken.
    int best = 0;
    int bestScore = -1;
    for (int i = 0; i < formats.size(); ++i) {
        if (!isAcceptable(formats.at(i), additionalFlags, pixmapDepth))
            continue;
        const int candidateScore = score(formats.at(i), format, additionalFlags);
        if (candidateScore > bestScore) {
            best = i + 1;
            bestScore = candidateScore;
        }
        // Logs each acceptable candidate together with the running best.
        qDebug().noquote().nospace() << "OskOpenGl::GDI::choosePixelFormat"
                                     << "    checking  " << i + 1 << '/' << formats.size()
                                     << " score=" << candidateScore << " (best " << best << '/' << bestScore
                                     << ") " << describe(formats.at(i));
    }
    return best;
}

int choosePixelFormat(platform::gl::Driver& driver, quintptr window, const QSurfaceFormat& format,
                      quint32 additionalFlags, int pixmapDepth, bool systemLibrary, PixelFormat* chosen)
{
    // The descriptor path is refused for a library other than the system's own, and the caller
    // gets 0.
    if (!systemLibrary) {
        qWarning("Attempted to use GDI functions with a non-opengl32.dll library");
        return 0;
    }
    const int choice = driver.choosePixelFormat(window, descriptorFor(format, additionalFlags));
    const QVector<PixelFormat> formats = driver.pixelFormats(window);
    // The driver's index is 1-based, so it is range-checked before the list is read at choice - 1.
    if (choice > 0 && choice <= formats.size() &&
        isAcceptable(formats.at(choice - 1), additionalFlags, pixmapDepth)) {
        *chosen = formats.at(choice - 1);
        return choice;
    }
    const int best = bestPixelFormat(formats, format, additionalFlags, pixmapDepth);
    // When no format is acceptable, the driver's raw choice is returned. chosen is set only if
    // that index lies inside the list, so a positive result can leave chosen unchanged.
    const int result = best > 0 ? best : choice;
    if (result > 0 && result <= formats.size())
        *chosen = formats.at(result - 1);
    return result;
}

QString describe(const PixelFormat& format)
{
    // The flags present are printed in this order, each followed by a space, ahead of the numeric
    // fields.
    static const std::pair<PixelFormat::Flag, const char*> names[] = {
        {PixelFormat::DrawToWindow, "PFD_DRAW_TO_WINDOW"},
        {PixelFormat::DrawToBitmap, "PFD_DRAW_TO_BITMAP"},
        {PixelFormat::SupportGdi, "PFD_SUPPORT_GDI"},
        {PixelFormat::SupportOpenGl, "PFD_SUPPORT_OPENGL"},
        {PixelFormat::GenericAccelerated, "PFD_GENERIC_ACCELERATED"},
        {PixelFormat::GenericFormat, "PFD_GENERIC_FORMAT"},
        {PixelFormat::DoubleBuffer, "PFD_DOUBLEBUFFER"},
        {PixelFormat::Stereo, "PFD_STEREO"},
    };
    QString text = QStringLiteral("PIXELFORMATDESCRIPTOR dwFlags=");
    for (const auto& [flag, name] : names) {
        if (format.has(flag))
            text += QLatin1String(name) + QLatin1Char(' ');
    }
    // iPixelType prints 0 for RGBA and 1 otherwise.
    text += QStringLiteral("iPixelType=%1 cColorBits=%2 cRedBits=%3 cGreenBits=%4 cBlueBits=%5 cAlphaBits=%6 "
                           "cAccumBits=%7 cDepthBits=%8 cStencilBits=%9")
                .arg(format.rgba ? 0 : 1)
                .arg(format.colorBits)
                .arg(format.redBits)
                .arg(format.greenBits)
                .arg(format.blueBits)
                .arg(format.alphaBits)
                .arg(format.accumBits)
                .arg(format.depthBits)
                .arg(format.stencilBits);
    text += QStringLiteral(" iLayerType=%1").arg(format.layer);
    return text;
}

QSurfaceFormat surfaceFormat(const PixelFormat& format)
{
    QSurfaceFormat result;
    // Only buffers, swap behaviour and stereo come from the pixel format; version, profile and
    // options keep QSurfaceFormat defaults until a live context fills them in.
    result.setRenderableType(QSurfaceFormat::OpenGL);
    result.setSwapBehavior(format.has(PixelFormat::DoubleBuffer) ? QSurfaceFormat::DoubleBuffer
                                                                 : QSurfaceFormat::SingleBuffer);
    result.setDepthBufferSize(format.depthBits);
    result.setAlphaBufferSize(format.alphaBits);
    result.setRedBufferSize(format.redBits);
    result.setGreenBufferSize(format.greenBits);
    result.setBlueBufferSize(format.blueBits);
    result.setStencilBufferSize(format.stencilBits);
    result.setStereo(format.has(PixelFormat::Stereo));
    return result;
}

} // namespace OskOpenGl::GDI
