#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace platform::gl {

// What one pixel format offers, as read from the driver.
struct PixelFormat
{
    enum Flag : quint32
    {
        DrawToWindow = 1u << 0,
        DrawToBitmap = 1u << 1,
        SupportGdi = 1u << 2,
        SupportOpenGl = 1u << 3,
        GenericAccelerated = 1u << 4,
        GenericFormat = 1u << 5, // a software implementation
        DoubleBuffer = 1u << 6,
        Stereo = 1u << 7,
    };

    quint32 flags = 0;
    bool rgba = true;
    int colorBits = 0;
    int redBits = 0;
    int greenBits = 0;
    int blueBits = 0;
    int alphaBits = 0;
    int accumBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    int samples = 0;
    int layer = 0; // 0 main plane, otherwise an overlay or underlay

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

// Minimum sizes and switches for the driver's own choice of pixel formats
// with the extended (attribute list) interface.
struct FormatAttributes
{
    bool drawToWindow = true;
    bool supportOpenGl = true;
    bool fullAcceleration = false;
    bool doubleBuffer = true;
    bool stereo = false;
    int colorBits = 0;
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    int accumBits = 0;
    int samples = 0; // 0: no sample attributes at all
};

struct ContextAttributes
{
    enum class Profile
    {
        None,
        Core,
        Compatibility,
    };

    int major = 1;
    int minor = 0;
    bool forwardCompatible = false;
    bool debug = false;
    Profile profile = Profile::None;
    bool resetNotification = false;
};

enum class GlString
{
    Version,
    Vendor,
    Renderer,
    Extensions,
};

enum class GlInteger
{
    ContextFlags,
    ProfileMask,
    ResetNotificationStrategy,
};

// GL integer answers the probe understands.
inline constexpr int CONTEXT_FLAG_FORWARD_COMPATIBLE = 0x1;
inline constexpr int CONTEXT_FLAG_DEBUG = 0x2;
inline constexpr int CONTEXT_CORE_PROFILE = 0x1;
inline constexpr int CONTEXT_COMPATIBILITY_PROFILE = 0x2;
inline constexpr int LOSE_CONTEXT_ON_RESET = 0x8252;

// An OpenGL implementation as the capability probe sees it: a library loaded
// at run time, hidden windows with one pixel format each, and contexts. Handles
// are opaque; 0 means none. The probe runs on one thread.
class Driver
{
public:
    // Whatever was current before the probe, to be made current again after it.
    struct Current
    {
        quintptr connection = 0;
        quintptr surface = 0;
        quintptr context = 0;
    };

    virtual ~Driver() = default;

    // The system library for hardware rendering and the one for software
    // rendering; the same file may serve both.
    virtual QString systemLibraryName() const = 0;
    virtual QString softwareLibraryName() const = 0;

    // Loads a library (keeping any loaded before); <software> asks the library
    // to render in software where it can choose.
    virtual bool load(const QString& name, bool software) = 0;
    // Whether the last loaded library exports <symbol>.
    virtual bool resolve(const char* symbol) = 0;
    // Whether the current context offers the entry point <name>.
    virtual bool procAvailable(const char* name) = 0;

    virtual Current current() = 0;
    virtual void makeCurrent(const Current& current) = 0;

    virtual quintptr createWindow() = 0;
    virtual void destroyWindow(quintptr window) = 0;

    // All pixel formats of the window's screen; format n is at index n - 1.
    virtual QVector<PixelFormat> pixelFormats(quintptr window) = 0;
    // The driver's own pick for <wanted> (1-based), 0 for none.
    virtual int choosePixelFormat(quintptr window, const PixelFormat& wanted) = 0;
    // The driver's matches for <wanted>, best first (1-based).
    virtual QVector<int> choosePixelFormats(quintptr window, const FormatAttributes& wanted) = 0;
    // Once per window.
    virtual bool setPixelFormat(quintptr window, int format) = 0;

    virtual quintptr createContext(quintptr window) = 0;
    virtual quintptr createContext(quintptr window, const ContextAttributes& attributes) = 0;
    virtual bool makeCurrent(quintptr window, quintptr context) = 0;
    virtual void deleteContext(quintptr context) = 0;

    // Of the current context.
    virtual QByteArray glString(GlString name) = 0;
    virtual std::optional<int> glInteger(GlInteger name) = 0;

    // The system's words for the last failure.
    virtual QString lastError() const = 0;
};

} // namespace platform::gl
