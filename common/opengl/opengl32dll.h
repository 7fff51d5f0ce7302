#pragma once

#include "platform/gl/driver.h"

#include <QString>

#include <memory>

namespace OskOpenGl {

// The OpenGL library the probe loaded, and which of its entry points exist.
// One program-wide instance drives the machine's library; tests make their own
// over scripted drivers.
class Opengl32DLL final
{
public:
    enum Entry
    {
        CreateContext,
        DeleteContext,
        GetCurrentContext,
        GetCurrentDC,
        GetProcAddress,
        MakeCurrent,
        SwapBuffers,
        SetPixelFormat,
        BindTexture,
        GetIntegerv,
        GetString,
        GetError,
        ClearDepth,
        EntryCount
    };

    explicit Opengl32DLL(std::unique_ptr<platform::gl::Driver> driver);
    ~Opengl32DLL();
    Q_DISABLE_COPY_MOVE(Opengl32DLL)

    static Opengl32DLL& instance();

    // Loads the hardware or the software library (QT_OPENGL_DLL overrides
    // both) and resolves the entry points; true when all required ones exist.
    bool init(bool softwareRendering);

    platform::gl::Driver& driver() { return *m_driver; }
    bool isInitialised() const { return m_initialised; }
    bool result() const { return m_result; }
    // The loaded library is not the system's own OpenGL library.
    bool notOpengl32() const { return m_notOpengl32; }
    bool has(Entry entry) const { return m_found[entry]; }
    static const char* symbolName(Entry entry);

private:
    std::unique_ptr<platform::gl::Driver> m_driver;
    bool m_initialised = false;
    bool m_softwareRendering = false;
    bool m_result = false;
    bool m_notOpengl32 = false;
    bool m_found[EntryCount] = {};
};

} // namespace OskOpenGl
