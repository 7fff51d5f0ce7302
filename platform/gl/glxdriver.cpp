/*
 * Implements the Driver interface over GLX on an X display. load() opens a libGL with dlopen and
 * fills an Api table of function pointers. createWindow() opens an X display connection and lists
 * its frame buffer configurations, setPixelFormat() creates an unmapped X window for one of them,
 * createContext() makes a GLX context on that config, and makeCurrent() binds it; each step
 * refuses to run before the one it depends on. A window handle is the address of its Window record
 * in m_windows, a context handle is the GLXContext itself, and pixel formats are 1-based positions
 * in the window's config list. X errors land in g_xError through recordXError, and every failure
 * leaves a message for lastError().
 */
#include "platform/gl/glxdriver.h"

#include <QFile>

#include <dlfcn.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace platform::gl {
namespace {

using GetProcAddress = void* (*)(const GLubyte*);
using GetCurrentContext = GLXContext (*)();
using GetCurrentDrawable = GLXDrawable (*)();
using GetCurrentDisplay = Display* (*)();
using MakeCurrent = Bool (*)(Display*, GLXDrawable, GLXContext);
using GetFBConfigs = GLXFBConfig* (*)(Display*, int, int*);
using GetFBConfigAttrib = int (*)(Display*, GLXFBConfig, int, int*);
using ChooseFBConfig = GLXFBConfig* (*)(Display*, int, const int*, int*);
using GetVisualFromFBConfig = XVisualInfo* (*)(Display*, GLXFBConfig);
using CreateNewContext = GLXContext (*)(Display*, GLXFBConfig, int, GLXContext, Bool);
using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using DestroyContext = void (*)(Display*, GLXContext);
using GetString = const GLubyte* (*)(GLenum);
using GetIntegerv = void (*)(GLenum, GLint*);
using GetError = GLenum (*)();

// Attribute names and bit values for the zero-terminated list that createContext(handle,
// attributes) hands to glXCreateContextAttribsARB.
constexpr int CONTEXT_MAJOR_VERSION = 0x2091;
constexpr int CONTEXT_MINOR_VERSION = 0x2092;
constexpr int CONTEXT_FLAGS = 0x2094;
constexpr int CONTEXT_PROFILE_MASK = 0x9126;
constexpr int CONTEXT_RESET_STRATEGY = 0x8256;
constexpr int CONTEXT_DEBUG_BIT = 0x1;
constexpr int CONTEXT_FORWARD_COMPATIBLE_BIT = 0x2;
constexpr int CONTEXT_CORE_PROFILE_BIT = 0x1;
constexpr int CONTEXT_COMPATIBILITY_PROFILE_BIT = 0x2;
constexpr int LOSE_CONTEXT_ON_RESET_ARB = 0x8252;

// Query names for glInteger, indexed there by the GlInteger value.
constexpr GLenum GL_CONTEXT_FLAGS_ENUM = 0x821E;
constexpr GLenum GL_CONTEXT_PROFILE_MASK_ENUM = 0x9126;
constexpr GLenum GL_RESET_NOTIFICATION_STRATEGY_ENUM = 0x8256;

// Errors of requests the probe makes on purpose (a context version the driver
// refuses) must not end the process, which is what Xlib's default handler does.
int g_xError = 0;

// Installed on each display connection that createWindow opens, so it is shared by every window
// and keeps only the latest error code. Returning 0 lets Xlib carry on. Callers zero g_xError
// before a request and read it after XSync, because X errors arrive asynchronously.
int recordXError(Display*, XErrorEvent* event)
{
    g_xError = event->error_code;
    return 0;
}

} // namespace

// Entry points looked up in the loaded library; any of them is null when the library lacks that
// symbol.
struct GlxDriver::Api
{
    GetProcAddress getProcAddress = nullptr;
    GetCurrentContext getCurrentContext = nullptr;
    GetCurrentDrawable getCurrentDrawable = nullptr;
    GetCurrentDisplay getCurrentDisplay = nullptr;
    MakeCurrent makeCurrent = nullptr;
    GetFBConfigs getFBConfigs = nullptr;
    GetFBConfigAttrib getFBConfigAttrib = nullptr;
    ChooseFBConfig chooseFBConfig = nullptr;
    GetVisualFromFBConfig getVisualFromFBConfig = nullptr;
    CreateNewContext createNewContext = nullptr;
    DestroyContext destroyContext = nullptr;
    GetString getString = nullptr;
    GetIntegerv getIntegerv = nullptr;
    GetError getError = nullptr;

    // getError is left out: glInteger tests it on its own before each use, while the window,
    // context and current-state calls need every other pointer.
    bool complete() const
    {
        return getProcAddress && getCurrentContext && getCurrentDrawable && getCurrentDisplay &&
               makeCurrent && getFBConfigs && getFBConfigAttrib && chooseFBConfig && getVisualFromFBConfig &&
               createNewContext && destroyContext && getString && getIntegerv;
    }
};

// One display connection with its config list and, after setPixelFormat, its window.
struct GlxDriver::Window
{
    Display* display = nullptr;
    int screen = 0;
    // Array from glXGetFBConfigs with count entries, owned here and released with XFree in
    // destroyWindow.
    GLXFBConfig* configs = nullptr;
    int count = 0;
    ::Window window = 0;
    // Created by setPixelFormat for the chosen visual; 0 until then.
    Colormap colormap = 0;
    // 1-based position in configs chosen by setPixelFormat; 0 means no format yet, which both
    // createContext overloads refuse.
    int format = 0;
    // Handler that was active before recordXError was installed, put back when the connection
    // closes.
    XErrorHandler previousHandler = nullptr;
};

// The Api table exists from construction, so every method can test its pointers even before
// load().
GlxDriver::GlxDriver() : m_api(std::make_unique<Api>()) {}

GlxDriver::~GlxDriver()
{
    // Keys are copied first because destroyWindow removes entries from m_windows while the loop
    // runs.
    const auto windows = m_windows.keys();
    for (const quintptr handle : windows)
        destroyWindow(handle);
}

// Both library names are the same; software rendering is selected through LIBGL_ALWAYS_SOFTWARE in
// createWindow rather than by a different library.
QString GlxDriver::systemLibraryName() const
{
    return QStringLiteral("libGL.so.1");
}

QString GlxDriver::softwareLibraryName() const
{
    return QStringLiteral("libGL.so.1");
}

bool GlxDriver::load(const QString& name, bool software)
{
    // RTLD_NOW binds every symbol at once, so a library with unresolvable dependencies fails here;
    // RTLD_LOCAL keeps its symbols out of the global namespace.
    void* library = ::dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = ::dlerror();
        // dlerror can return null, hence the fallback text.
        m_error = error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
        return false;
    }
    // Earlier libraries stay loaded: contexts made with them may still exist.
    m_library = library;
    // Read by createWindow, so the flag affects only display connections opened after this load.
    m_software = software;
    *m_api = Api();
    auto symbol = [this](const char* symbolName) {
        return ::dlsym(m_library, symbolName);
    };
    // Used for extension entry points such as glXCreateContextAttribsARB and by procAvailable.
    m_api->getProcAddress = reinterpret_cast<GetProcAddress>(symbol("glXGetProcAddressARB"));
    m_api->getCurrentContext = reinterpret_cast<GetCurrentContext>(symbol("glXGetCurrentContext"));
    m_api->getCurrentDrawable = reinterpret_cast<GetCurrentDrawable>(symbol("glXGetCurrentDrawable"));
    m_api->getCurrentDisplay = reinterpret_cast<GetCurrentDisplay>(symbol("glXGetCurrentDisplay"));
    m_api->makeCurrent = reinterpret_cast<MakeCurrent>(symbol("glXMakeCurrent"));
    m_api->getFBConfigs = reinterpret_cast<GetFBConfigs>(symbol("glXGetFBConfigs"));
    m_api->getFBConfigAttrib = reinterpret_cast<GetFBConfigAttrib>(symbol("glXGetFBConfigAttrib"));
    m_api->chooseFBConfig = reinterpret_cast<ChooseFBConfig>(symbol("glXChooseFBConfig"));
    m_api->getVisualFromFBConfig =
        reinterpret_cast<GetVisualFromFBConfig>(symbol("glXGetVisualFromFBConfig"));
    m_api->createNewContext = reinterpret_cast<CreateNewContext>(symbol("glXCreateNewContext"));
    m_api->destroyContext = reinterpret_cast<DestroyContext>(symbol("glXDestroyContext"));
    // These gl functions act on whichever context is current on the calling thread.
    m_api->getString = reinterpret_cast<GetString>(symbol("glGetString"));
    m_api->getIntegerv = reinterpret_cast<GetIntegerv>(symbol("glGetIntegerv"));
    m_api->getError = reinterpret_cast<GetError>(symbol("glGetError"));
    return true;
}

// Only reports whether the symbol exists; the address is not kept.
bool GlxDriver::resolve(const char* symbol)
{
    if (!m_library)
        return false;
    if (::dlsym(m_library, symbol))
        return true;
    const char* error = ::dlerror();
    m_error = error ? QString::fromLocal8Bit(error) : QStringLiteral("symbol not found");
    return false;
}

// True only when the library has glXGetProcAddressARB and it returns a non-null address for the
// name.
bool GlxDriver::procAvailable(const char* name)
{
    return m_api->getProcAddress && m_api->getProcAddress(reinterpret_cast<const GLubyte*>(name));
}

// Returns the zero triple when the table is incomplete. The display, drawable and context it
// returns can be given back to makeCurrent(Current) to restore that binding.
Driver::Current GlxDriver::current()
{
    if (!m_api->complete())
        return {};
    return {quintptr(m_api->getCurrentDisplay()), quintptr(m_api->getCurrentDrawable()),
            quintptr(m_api->getCurrentContext())};
}

void GlxDriver::makeCurrent(const Current& current)
{
    if (!m_api->complete())
        return;
    // A non-zero connection means a binding was saved, and that exact triple is restored.
    if (current.connection) {
        m_api->makeCurrent(reinterpret_cast<Display*>(current.connection), GLXDrawable(current.surface),
                           reinterpret_cast<GLXContext>(current.context));
        return;
    }
    // Nothing was current: release whichever of ours is.
    Display* display = m_api->getCurrentDisplay();
    if (display)
        m_api->makeCurrent(display, None, nullptr);
}

// Opens a new display connection for each window, so each can pick up the software setting on its
// own.
quintptr GlxDriver::createWindow()
{
    if (!m_api->complete()) {
        m_error = QStringLiteral("the library lacks GLX functions");
        return 0;
    }
    auto window = std::make_unique<Window>();
    {
        // Mesa reads the switch when a display connection first meets GLX.
        const QByteArray saved = qgetenv("LIBGL_ALWAYS_SOFTWARE");
        const bool wasSet = qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE");
        if (m_software)
            qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        // XOpenDisplay(nullptr) uses the DISPLAY environment variable.
        window->display = XOpenDisplay(nullptr);
        if (window->display) {
            // Installed straight after opening, so errors from the config query and from later
            // requests on this connection are recorded instead of ending the process.
            window->previousHandler = XSetErrorHandler(recordXError);
            window->screen = DefaultScreen(window->display);
            // The config query is the first GLX call on the connection and runs while the
            // environment switch is still set.
            window->configs = m_api->getFBConfigs(window->display, window->screen, &window->count);
        }
        // The switch is restored only if this call changed it; without software mode the
        // environment is untouched.
        if (m_software) {
            if (wasSet)
                qputenv("LIBGL_ALWAYS_SOFTWARE", saved);
            else
                qunsetenv("LIBGL_ALWAYS_SOFTWARE");
        }
    }
    if (!window->display) {
        // XDisplayName(nullptr) gives the display name that was tried.
        m_error = QStringLiteral("cannot open the X display \"%1\"")
                      .arg(QString::fromLocal8Bit(XDisplayName(nullptr)));
        return 0;
    }
    if (!window->configs || window->count <= 0) {
        m_error = QStringLiteral("the display offers no GLX frame buffer configurations");
        // Undoes what createWindow set up on this connection before giving up.
        XSetErrorHandler(window->previousHandler);
        XCloseDisplay(window->display);
        return 0;
    }
    // The record's address doubles as the opaque handle; ownership passes to m_windows.
    const auto handle = quintptr(window.get());
    m_windows.insert(handle, window.release());
    return handle;
}

void GlxDriver::destroyWindow(quintptr handle)
{
    // take() removes the entry, so a second call with the same handle does nothing.
    Window* w = m_windows.take(handle);
    if (!w)
        return;
    // The window and colormap exist only after a successful or partly successful setPixelFormat.
    if (w->window)
        XDestroyWindow(w->display, w->window);
    if (w->colormap)
        XFreeColormap(w->display, w->colormap);
    XFree(w->configs);
    // Flushing first makes errors from the destroy requests reach recordXError before the previous
    // handler returns.
    XSync(w->display, False);
    XSetErrorHandler(w->previousHandler);
    XCloseDisplay(w->display);
    delete w;
}

GlxDriver::Window* GlxDriver::window(quintptr handle) const
{
    // Null for any unknown handle, including 0.
    return m_windows.value(handle, nullptr);
}

// Entries follow the order of the window's configs, so entry i describes pixel format i + 1 as
// used by setPixelFormat.
QVector<PixelFormat> GlxDriver::pixelFormats(quintptr handle)
{
    QVector<PixelFormat> formats;
    Window* w = window(handle);
    if (!w)
        return formats;
    formats.reserve(w->count);
    for (int i = 0; i < w->count; ++i) {
        // A failed query leaves value at 0, so an unsupported attribute reads as absent.
        auto attribute = [&](int name) {
            int value = 0;
            m_api->getFBConfigAttrib(w->display, w->configs[i], name, &value);
            return value;
        };
        PixelFormat format;
        const int drawable = attribute(GLX_DRAWABLE_TYPE);
        if (drawable & GLX_WINDOW_BIT)
            format.flags |= PixelFormat::DrawToWindow;
        if (drawable & GLX_PIXMAP_BIT)
            format.flags |= PixelFormat::DrawToBitmap;
        // Every GLX config is marked as supporting OpenGL.
        format.flags |= PixelFormat::SupportOpenGl;
        // Configs with the slow caveat are reported as generic formats.
        if (attribute(GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG)
            format.flags |= PixelFormat::GenericFormat;
        if (attribute(GLX_DOUBLEBUFFER))
            format.flags |= PixelFormat::DoubleBuffer;
        if (attribute(GLX_STEREO))
            format.flags |= PixelFormat::Stereo;
        format.rgba = (attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
        format.redBits = attribute(GLX_RED_SIZE);
        format.greenBits = attribute(GLX_GREEN_SIZE);
        format.blueBits = attribute(GLX_BLUE_SIZE);
        // The colour depth counts only red, green and blue: 8, 8 and 8 give 24, with alpha kept
        // separately.
        format.colorBits = format.redBits + format.greenBits + format.blueBits;
        format.alphaBits = attribute(GLX_ALPHA_SIZE);
        // Sum of all four accumulation channels; 16 each gives 64.
        format.accumBits = attribute(GLX_ACCUM_RED_SIZE) + attribute(GLX_ACCUM_GREEN_SIZE) +
                           attribute(GLX_ACCUM_BLUE_SIZE) + attribute(GLX_ACCUM_ALPHA_SIZE);
        format.depthBits = attribute(GLX_DEPTH_SIZE);
        format.stencilBits = attribute(GLX_STENCIL_SIZE);
        format.samples = attribute(GLX_SAMPLES);
        format.layer = attribute(GLX_LEVEL);
        formats.append(format);
    }
    return formats;
}

namespace {

// The 1-based position of <config> in the window's list, 0 when absent.
int positionOf(GetFBConfigAttrib getAttrib, Display* display, GLXFBConfig* configs, int count,
               GLXFBConfig config)
{
    // Configs are compared by GLX_FBCONFIG_ID rather than by handle value. A failed query on the
    // wanted config returns 0 before any comparison.
    int id = 0;
    if (getAttrib(display, config, GLX_FBCONFIG_ID, &id) != Success)
        return 0;
    // Linear scan, so the first config carrying the same ID decides the position.
    for (int i = 0; i < count; ++i) {
        int other = 0;
        if (getAttrib(display, configs[i], GLX_FBCONFIG_ID, &other) == Success && other == id)
            return i + 1;
    }
    return 0;
}

} // namespace

int GlxDriver::choosePixelFormat(quintptr handle, const PixelFormat& wanted)
{
    // Converts the PixelFormat into the attribute form and keeps the first match.
    // glXChooseFBConfig returns its matches sorted best first.
    const QVector<int> matches = choosePixelFormats(
        handle, FormatAttributes{wanted.has(PixelFormat::DrawToWindow), true, false,
                                 wanted.has(PixelFormat::DoubleBuffer), wanted.has(PixelFormat::Stereo),
                                 wanted.colorBits, wanted.alphaBits, wanted.depthBits, wanted.stencilBits,
                                 wanted.accumBits, 0});
    // 0 means no format matched.
    return matches.isEmpty() ? 0 : matches.first();
}

QVector<int> GlxDriver::choosePixelFormats(quintptr handle, const FormatAttributes& wanted)
{
    QVector<int> result;
    Window* w = window(handle);
    if (!w)
        return result;
    // Attribute and value pairs. RGBA rendering is always required, and double buffering is always
    // stated, as True or False, so a single-buffered request excludes double-buffered configs.
    QVector<int> attributes = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER,
                               wanted.doubleBuffer ? True : False};
    if (wanted.drawToWindow)
        attributes << GLX_DRAWABLE_TYPE << GLX_WINDOW_BIT;
    if (wanted.fullAcceleration)
        attributes << GLX_CONFIG_CAVEAT << GLX_NONE;
    if (wanted.stereo)
        attributes << GLX_STEREO << True;
    // Colour bits are split evenly over three channels with the remainder dropped: 24 gives 8 each
    // and 32 gives 10 each. GLX treats these sizes as minimums.
    const int channel = wanted.colorBits / 3;
    attributes << GLX_RED_SIZE << channel << GLX_GREEN_SIZE << channel << GLX_BLUE_SIZE << channel;
    attributes << GLX_ALPHA_SIZE << wanted.alphaBits << GLX_DEPTH_SIZE << wanted.depthBits << GLX_STENCIL_SIZE
               << wanted.stencilBits;
    if (wanted.accumBits > 0) {
        // Accumulation bits are split over four channels, so 64 gives 16 each.
        const int accum = wanted.accumBits / 4;
        attributes << GLX_ACCUM_RED_SIZE << accum << GLX_ACCUM_GREEN_SIZE << accum << GLX_ACCUM_BLUE_SIZE
                   << accum << GLX_ACCUM_ALPHA_SIZE << accum;
    }
    // Multisampling is requested only for a positive sample count.
    if (wanted.samples > 0)
        attributes << GLX_SAMPLE_BUFFERS << 1 << GLX_SAMPLES << wanted.samples;
    // None ends the list, as glXChooseFBConfig expects.
    attributes << None;

    int count = 0;
    GLXFBConfig* matches = m_api->chooseFBConfig(w->display, w->screen, attributes.constData(), &count);
    // A null result is tolerated. Matches not found in the window's own list are skipped, and the
    // rest keep GLX's order.
    for (int i = 0; matches && i < count; ++i) {
        const int position =
            positionOf(m_api->getFBConfigAttrib, w->display, w->configs, w->count, matches[i]);
        if (position > 0)
            result.append(position);
    }
    if (matches)
        XFree(matches);
    return result;
}

// Works once per window, since an existing X window is refused, and only for formats 1 to count.
bool GlxDriver::setPixelFormat(quintptr handle, int format)
{
    Window* w = window(handle);
    if (!w || w->window || format < 1 || format > w->count) {
        m_error = QStringLiteral("pixel format %1 cannot be set").arg(format);
        return false;
    }
    XVisualInfo* visual = m_api->getVisualFromFBConfig(w->display, w->configs[format - 1]);
    if (!visual) {
        m_error = QStringLiteral("pixel format %1 has no X visual").arg(format);
        return false;
    }
    g_xError = 0;
    const ::Window root = RootWindow(w->display, w->screen);
    // The colormap must belong to the chosen visual. Zero-initialised attributes give a border
    // pixel of 0, and passing the colormap and border pixel avoids a BadMatch when the visual's
    // depth differs from the root window's.
    w->colormap = XCreateColormap(w->display, root, visual->visual, AllocNone);
    XSetWindowAttributes attributes = {};
    attributes.colormap = w->colormap;
    // A window of the probe's size that is never mapped.
    w->window = XCreateWindow(w->display, root, 0, 0, 640, 480, 0, visual->depth, InputOutput, visual->visual,
                              CWColormap | CWBorderPixel, &attributes);
    XFree(visual);
    // XSync forces errors from the colormap and window requests to arrive before g_xError is
    // checked.
    XSync(w->display, False);
    if (g_xError != 0 || !w->window) {
        m_error = QStringLiteral("X error %1 creating the window").arg(g_xError);
        // On failure the colormap and any window id stay in the record; destroyWindow releases
        // them, and this window cannot take another format.
        return false;
    }
    w->format = format;
    return true;
}

// Shared tail of both createContext overloads. Errors reported after a non-null context was
// returned still count as failure, and that context is destroyed.
quintptr GlxDriver::finishContext(Window* w, void* context)
{
    XSync(w->display, False);
    if (!context || g_xError != 0) {
        m_error = QStringLiteral("X error %1 creating the context").arg(g_xError);
        if (context)
            m_api->destroyContext(w->display, static_cast<GLXContext>(context));
        return 0;
    }
    const auto handle = quintptr(context);
    // Remembers the owning window so deleteContext can find the display connection.
    m_contextWindows.insert(handle, quintptr(w));
    return handle;
}

// Classic context creation on the chosen config: RGBA type, no shared context, and direct
// rendering requested.
quintptr GlxDriver::createContext(quintptr handle)
{
    Window* w = window(handle);
    if (!w || !w->format)
        return 0;
    g_xError = 0;
    return finishContext(
        w, m_api->createNewContext(w->display, w->configs[w->format - 1], GLX_RGBA_TYPE, nullptr, True));
}

quintptr GlxDriver::createContext(quintptr handle, const ContextAttributes& attributes)
{
    Window* w = window(handle);
    // The extension is looked up on each call; without it this overload returns 0 with no message.
    const auto create = m_api->getProcAddress
                            ? reinterpret_cast<CreateContextAttribs>(m_api->getProcAddress(
                                  reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")))
                            : nullptr;
    if (!w || !w->format || !create)
        return 0;
    int flags = 0;
    if (attributes.forwardCompatible)
        flags |= CONTEXT_FORWARD_COMPATIBLE_BIT;
    if (attributes.debug)
        flags |= CONTEXT_DEBUG_BIT;
    QVector<int> list = {CONTEXT_MAJOR_VERSION, attributes.major, CONTEXT_MINOR_VERSION, attributes.minor};
    if (flags)
        list << CONTEXT_FLAGS << flags;
    // With neither profile set, no profile mask is sent and the driver's default applies.
    if (attributes.profile == ContextAttributes::Profile::Core)
        list << CONTEXT_PROFILE_MASK << CONTEXT_CORE_PROFILE_BIT;
    else if (attributes.profile == ContextAttributes::Profile::Compatibility)
        list << CONTEXT_PROFILE_MASK << CONTEXT_COMPATIBILITY_PROFILE_BIT;
    if (attributes.resetNotification)
        list << CONTEXT_RESET_STRATEGY << LOSE_CONTEXT_ON_RESET_ARB;
    list << None;
    g_xError = 0;
    // Like the classic path, this requests no shared context and direct rendering on the window's
    // chosen config.
    return finishContext(w, create(w->display, w->configs[w->format - 1], nullptr, True, list.constData()));
}

// Needs the X window that setPixelFormat created. XSync is used so that an asynchronous error
// counts as failure even when glXMakeCurrent returned true.
bool GlxDriver::makeCurrent(quintptr handle, quintptr context)
{
    Window* w = window(handle);
    if (!w || !w->window)
        return false;
    g_xError = 0;
    const bool made = m_api->makeCurrent(w->display, w->window, reinterpret_cast<GLXContext>(context));
    XSync(w->display, False);
    if (!made || g_xError != 0) {
        m_error = QStringLiteral("X error %1 making the context current").arg(g_xError);
        return false;
    }
    return true;
}

void GlxDriver::deleteContext(quintptr context)
{
    // An unknown context maps to handle 0, which window() turns into null, so unknown contexts are
    // ignored.
    Window* w = window(m_contextWindows.take(context));
    if (w)
        m_api->destroyContext(w->display, reinterpret_cast<GLXContext>(context));
}

QByteArray GlxDriver::glString(GlString name)
{
    // Indexed by int(name), so this order must match GlString.
    static constexpr GLenum names[] = {GL_VERSION, GL_VENDOR, GL_RENDERER, GL_EXTENSIONS};
    if (!m_api->getString)
        return {};
    // Null from glGetString, for example with no current context, becomes an empty QByteArray.
    return QByteArray(reinterpret_cast<const char*>(m_api->getString(names[int(name)])));
}

std::optional<int> GlxDriver::glInteger(GlInteger name)
{
    // Indexed by int(name), so this order must match GlInteger.
    static constexpr GLenum names[] = {GL_CONTEXT_FLAGS_ENUM, GL_CONTEXT_PROFILE_MASK_ENUM,
                                       GL_RESET_NOTIFICATION_STRATEGY_ENUM};
    if (!m_api->getIntegerv)
        return std::nullopt;
    // Clear errors left by earlier calls (there are at most a few flags).
    for (int i = 0; m_api->getError && i < 16 && m_api->getError() != GL_NO_ERROR; ++i) {
    }
    GLint value = 0;
    m_api->getIntegerv(names[int(name)], &value);
    // An error raised by this query, such as a name the current context does not know, yields no
    // value instead of a 0.
    if (m_api->getError && m_api->getError() != GL_NO_ERROR)
        return std::nullopt;
    return value;
}

QString GlxDriver::lastError() const
{
    return m_error;
}

} // namespace platform::gl
