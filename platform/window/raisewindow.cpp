#include "platform/window/raisewindow.h"

#include <memory>

namespace platform {

bool raiseWindowById(WId id)
{
    if (id == 0)
        return false;
    // A foreign window only wraps the id: deleting it leaves the window alone.
    const std::unique_ptr<QWindow> window(QWindow::fromWinId(id));
    if (!window)
        return false;
    window->raise();
    window->requestActivate();
    return true;
}

} // namespace platform
