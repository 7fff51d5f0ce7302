#pragma once

#include "platform/gl/driver.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// An OpenGL implementation that behaves as a table row says, for probing the
// decisions without a graphics stack.
struct DriverScript
{
    // When false, load reports failure, although the script still becomes the active one.
    bool loads = true;
    // resolve fails for any symbol in this set and succeeds for every other name.
    QSet<QByteArray> missing; // library symbols it lacks
    bool shaders = true;      // offers glCreateShader
    bool arb = true;          // offers the attribute-list interface
    bool windows = true;
    // glString(Version) returns this when the current context was made on the first window since
    // load; requestedVersion otherwise.
    QByteArray basicVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";
    QByteArray requestedVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";
    // Pixel format numbers are 1-based positions in this vector: element i is format i + 1 in
    // choosePixelFormats and setPixelFormat.
    QVector<platform::gl::PixelFormat> formats = {standardFormat()};
    int systemChoice = 1;    // the driver's own pick for the basic context's window
    int requestedChoice = 1; // and for the requested format's window

    // The default single entry of formats, which the default choices of 1 refer to: a
    // double-buffered window format with 24 depth and 8 stencil bits.
    static platform::gl::PixelFormat standardFormat()
    {
        using platform::gl::PixelFormat;
        PixelFormat format;
        format.flags = PixelFormat::DrawToWindow | PixelFormat::SupportOpenGl | PixelFormat::DoubleBuffer;
        format.colorBits = 24;
        format.redBits = format.greenBits = format.blueBits = 8;
        format.alphaBits = 8;
        format.depthBits = 24;
        format.stencilBits = 8;
        return format;
    }
};

class ScriptedDriver final : public platform::gl::Driver
{
public:
    // Each script is kept in its own copy; the hardware one answers until load selects otherwise.
    ScriptedDriver(DriverScript hardware, DriverScript software)
        : m_hardware(std::move(hardware)), m_software(std::move(software))
    {}

    // Every name passed to load, in call order with repeats kept, so tests can see which library
    // each probe asked for.
    QStringList loaded;

    int liveWindows() const { return m_windows.size(); }
    int liveContexts() const { return m_contexts.size(); }

    QString systemLibraryName() const override { return QStringLiteral("libGL.so.1"); }
    QString softwareLibraryName() const override { return QStringLiteral("libGL.so.1"); }

    // Resetting m_windowCount makes the first window of each probe ordinal 1 again, so
    // basicVersion and systemChoice apply to it whichever script is active.
    bool load(const QString& name, bool software) override
    {
        loaded << name;
        m_script = software ? &m_software : &m_hardware;
        m_windowCount = 0;
        return m_script->loads;
    }
    bool resolve(const char* symbol) override { return !m_script->missing.contains(symbol); }
    // Only glCreateShader and the three GLX attribute-list entry points are scripted; any other
    // name reports available.
    bool procAvailable(const char* name) override
    {
        const QByteArray entry(name);
        if (entry == "glCreateShader")
            return m_script->shaders;
        if (entry == "glXGetFBConfigAttrib" || entry == "glXChooseFBConfig" ||
            entry == "glXCreateContextAttribsARB")
            return m_script->arb;
        return true;
    }
    // The current window fills both of the first two fields, and makeCurrent(Current) reads
    // surface and context back, so a save and restore round-trips the pair.
    Current current() override { return {m_currentWindow, m_currentWindow, m_currentContext}; }
    void makeCurrent(const Current& current) override
    {
        m_currentWindow = current.surface;
        m_currentContext = current.context;
    }
    // Windows and contexts draw from the same counter, so handles never collide. For example,
    // right after construction a window gets 1, its context 2, and the next window 3 with ordinal
    // 2.
    quintptr createWindow() override
    {
        if (!m_script->windows)
            return 0;
        const quintptr window = ++m_nextHandle;
        m_windows.insert(window, ++m_windowCount);
        return window;
    }
    // Removing a handle that is not live does nothing.
    void destroyWindow(quintptr window) override { m_windows.remove(window); }
    QVector<platform::gl::PixelFormat> pixelFormats(quintptr) override { return m_script->formats; }
    int choosePixelFormat(quintptr window, const platform::gl::PixelFormat&) override
    {
        // A handle this driver never created has ordinal 0, so it gets requestedChoice as well.
        return m_windows.value(window) == 1 ? m_script->systemChoice : m_script->requestedChoice;
    }
    // Emulates attribute-list selection: with arb false the loop never runs and the list is empty.
    // A match needs at least the wanted depth, stencil and samples, plus exactly the wanted double
    // buffering. For example, formats {double, single} with doubleBuffer wanted give {1}.
    QVector<int> choosePixelFormats(quintptr, const platform::gl::FormatAttributes& wanted) override
    {
        QVector<int> matches;
        for (int i = 0; m_script->arb && i < m_script->formats.size(); ++i) {
            const platform::gl::PixelFormat& format = m_script->formats.at(i);
            if (format.depthBits >= wanted.depthBits && format.stencilBits >= wanted.stencilBits &&
                format.samples >= wanted.samples &&
                format.has(platform::gl::PixelFormat::DoubleBuffer) == wanted.doubleBuffer)
                matches << i + 1;
        }
        return matches;
    }
    bool setPixelFormat(quintptr, int format) override
    {
        // Any 1-based index in range succeeds, whatever the window; 0 or an index past the end
        // fails.
        return format >= 1 && format <= m_script->formats.size();
    }
    // Records the window so that glString can get from the current context to its window's
    // ordinal.
    quintptr createContext(quintptr window) override
    {
        const quintptr context = ++m_nextHandle;
        m_contexts.insert(context, window);
        return context;
    }
    quintptr createContext(quintptr window, const platform::gl::ContextAttributes&) override
    {
        return createContext(window);
    }
    // Always succeeds; the handles are not checked against the live sets.
    bool makeCurrent(quintptr window, quintptr context) override
    {
        m_currentWindow = window;
        m_currentContext = context;
        return true;
    }
    void deleteContext(quintptr context) override { m_contexts.remove(context); }
    QByteArray glString(platform::gl::GlString name) override
    {
        switch (name) {
        case platform::gl::GlString::Version:
            // Chained lookup: current context, then its window, then that window's ordinal. An
            // unknown context maps to window 0, ordinal 0, so it reads requestedVersion.
            return m_windows.value(m_contexts.value(m_currentContext)) == 1 ? m_script->basicVersion
                                                                            : m_script->requestedVersion;
        case platform::gl::GlString::Vendor:
            return "Scripted";
        case platform::gl::GlString::Renderer:
            // The renderer text names the active script, so log lines show which probe produced
            // them.
            return m_script == &m_software ? "scripted software" : "scripted hardware";
        case platform::gl::GlString::Extensions:
            return "GL_ARB_multisample GL_ARB_texture";
        }
        return {};
    }
    std::optional<int> glInteger(platform::gl::GlInteger name) override
    {
        // Reports a compatibility profile for ProfileMask and 0 for every other query; it never
        // returns an empty optional.
        return name == platform::gl::GlInteger::ProfileMask ? platform::gl::CONTEXT_COMPATIBILITY_PROFILE : 0;
    }
    QString lastError() const override { return QStringLiteral("scripted failure"); }

private:
    DriverScript m_hardware;
    DriverScript m_software;
    // Points into one of the two members above, so answers change with no copying when load
    // switches it.
    DriverScript* m_script = &m_hardware;
    // Never reset by load, so handles stay unique across the hardware and software probes.
    quintptr m_nextHandle = 0;
    int m_windowCount = 0;
    // liveWindows counts these entries.
    QHash<quintptr, int> m_windows;       // window -> its ordinal since the last load
    QHash<quintptr, quintptr> m_contexts; // context -> window
    quintptr m_currentWindow = 0;
    quintptr m_currentContext = 0;
};
