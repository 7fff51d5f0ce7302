/*
 * Loads an OpenGL library through a platform driver and records which entries of a fixed symbol
 * list it resolves. ENTRY_POINTS pairs each Entry with a symbol and a flag saying whether init
 * must find it. init caches its result per softwareRendering flag: a repeated call with the same
 * flag does no work, and a different flag loads again.
 */
#include "common/opengl/opengl32dll.h"

#include "platform/gl/glxdriver.h"

#include <QDebug>

namespace OskOpenGl {
namespace {

struct EntryPoint
{
    const char* symbol;
    bool required;
};

// In the order of Opengl32DLL::Entry.
constexpr EntryPoint ENTRY_POINTS[] = {
    {"glXCreateNewContext", true},  {"glXDestroyContext", true},
    {"glXGetCurrentContext", true}, {"glXGetCurrentDrawable", false},
    {"glXGetProcAddressARB", true}, {"glXMakeCurrent", true},
    {"glXSwapBuffers", false},      {"glXGetVisualFromFBConfig", false},
    {"glBindTexture", true},        {"glGetIntegerv", true},
    {"glGetString", true},          {"glGetError", false},
    {"glClearDepth", true},
};
// Only the count is checked here; the order still has to match Entry by hand.
static_assert(sizeof(ENTRY_POINTS) / sizeof(ENTRY_POINTS[0]) == Opengl32DLL::EntryCount);

} // namespace

Opengl32DLL::Opengl32DLL(std::unique_ptr<platform::gl::Driver> driver) : m_driver(std::move(driver)) {}

Opengl32DLL::~Opengl32DLL() = default;

Opengl32DLL& Opengl32DLL::instance()
{
    // Built on the first call; after that every caller shares this instance and its GLX driver.
    static Opengl32DLL dll(std::make_unique<platform::gl::GlxDriver>());
    return dll;
}

const char* Opengl32DLL::symbolName(Entry entry)
{
    return ENTRY_POINTS[entry].symbol;
}

bool Opengl32DLL::init(bool softwareRendering)
{
    // The same flag returns the cached result, even when it is false; only a changed flag reloads.
    if (m_initialised) {
        if (m_softwareRendering == softwareRendering)
            return m_result;
        qDebug("ReInit Opengl32DLL with different softwareRendering flag");
    }
    // State is cleared before loading, so a failed load leaves m_result false and no entry marked
    // found.
    m_initialised = true;
    m_softwareRendering = softwareRendering;
    m_result = false;
    std::fill(std::begin(m_found), std::end(m_found), false);

    // A non-empty QT_OPENGL_DLL takes the place of both library names.
    QString name = qEnvironmentVariable("QT_OPENGL_DLL");
    if (name.isEmpty())
        name = softwareRendering ? m_driver->softwareLibraryName() : m_driver->systemLibraryName();
    // Compared without regard to case, but loaded as written: file names on
    // this system are case-sensitive.
    m_notOpengl32 = name.compare(m_driver->systemLibraryName(), Qt::CaseInsensitive) != 0;
    qDebug().noquote() << "Qt: Using WGL and OpenGL from" << name;
    if (!m_driver->load(name, softwareRendering)) {
        qWarning("Failed to load %s (%s)", qPrintable(name), qPrintable(m_driver->lastError()));
        return false;
    }
    bool requiredFound = true;
    // Every entry is tried without stopping at the first miss, so has() answers for all of them
    // and each miss is logged. Only a miss flagged required fails init.
    for (int entry = 0; entry < EntryCount; ++entry) {
        m_found[entry] = m_driver->resolve(ENTRY_POINTS[entry].symbol);
        if (!m_found[entry]) {
            qWarning("Failed to resolve OpenGL function %s (%s)", ENTRY_POINTS[entry].symbol,
                     qPrintable(m_driver->lastError()));
            if (ENTRY_POINTS[entry].required)
                requiredFound = false;
        }
    }
    m_result = requiredFound;
    return m_result;
}

} // namespace OskOpenGl
