/*
 * Declares the GLX implementation of Driver. The Api table and Window records are defined only in
 * the source file. The class keeps the last loaded library, the software flag, the owned window
 * records by handle and each context's window handle.
 */
#pragma once

#include "platform/gl/driver.h"

#include <QHash>

#include <memory>

namespace platform::gl {

// The machine's OpenGL through GLX on the X display named by DISPLAY. Software
// rendering is Mesa's software rasteriser, selected for the display
// connections opened while the software flag is set.
class GlxDriver final : public Driver
{
public:
    GlxDriver();
    ~GlxDriver() override;
    // Not copyable or movable because it owns raw Window records and the library handle.
    Q_DISABLE_COPY_MOVE(GlxDriver)

    QString systemLibraryName() const override;
    QString softwareLibraryName() const override;
    bool load(const QString& name, bool software) override;
    bool resolve(const char* symbol) override;
    bool procAvailable(const char* name) override;
    Current current() override;
    void makeCurrent(const Current& current) override;
    quintptr createWindow() override;
    void destroyWindow(quintptr window) override;
    QVector<PixelFormat> pixelFormats(quintptr window) override;
    int choosePixelFormat(quintptr window, const PixelFormat& wanted) override;
    QVector<int> choosePixelFormats(quintptr window, const FormatAttributes& wanted) override;
    bool setPixelFormat(quintptr window, int format) override;
    quintptr createContext(quintptr window) override;
    quintptr createContext(quintptr window, const ContextAttributes& attributes) override;
    bool makeCurrent(quintptr window, quintptr context) override;
    void deleteContext(quintptr context) override;
    QByteArray glString(GlString name) override;
    std::optional<int> glInteger(GlInteger name) override;
    QString lastError() const override;

private:
    struct Api;
    struct Window;

    Window* window(quintptr handle) const;
    quintptr finishContext(Window* window, void* context);

    // Handle of the most recent load(); earlier handles are not closed.
    void* m_library = nullptr;
    bool m_software = false;
    std::unique_ptr<Api> m_api;
    // Owns the records; they are freed in destroyWindow and by the destructor.
    QHash<quintptr, Window*> m_windows;
    // Context handle to the handle of the window it was created on.
    QHash<quintptr, quintptr> m_contextWindows;
    // Set on failure and never cleared on success, so it is meaningful only right after a call has
    // failed.
    QString m_error;
};

} // namespace platform::gl
