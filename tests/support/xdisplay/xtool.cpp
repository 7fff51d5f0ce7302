// What tests need of an X display that no Debian tool of the machine offers:
//   xtool grab FILE      writes the root window as a PNG
//   xtool close TITLE    sends WM_DELETE_WINDOW to the first top-level window
//                        named TITLE, as a window manager's close button does
//   xtool cursor FILE    writes the pointer's current shape as an ARGB PNG, its
//                        hot spot in the text keys "xhot" and "yhot"
// Exit code 0 on success, 1 when the window is missing, 2 on other failures.

#include <QImage>
#include <QString>

#include <X11/extensions/Xfixes.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};

int grab(Display* display, const char* file)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return 2;
    QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            line[x] = qRgb(int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                           int(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return out.save(QString::fromLocal8Bit(file), "PNG") ? 0 : 2;
}

QString windowName(Display* display, Window window)
{
    XTextProperty property;
    if (!XGetWMName(display, window, &property) || !property.value)
        return {};
    const QString name =
        QString::fromUtf8(reinterpret_cast<const char*>(property.value), int(property.nitems));
    XFree(property.value);
    return name;
}

Window findWindow(Display* display, Window parent, const QString& title)
{
    Window root = 0;
    Window ignored = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &ignored, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (windowName(display, children[i]) == title)
            found = children[i];
        else
            found = findWindow(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

int close(Display* display, const char* title)
{
    const Window window = findWindow(display, DefaultRootWindow(display), QString::fromUtf8(title));
    if (!window)
        return 1;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int cursor(Display* display, const char* file)
{
    XFixesCursorImage* shape = XFixesGetCursorImage(display);
    if (!shape)
        return 2;
    QImage out(shape->width, shape->height, QImage::Format_ARGB32);
    // The pixels come as one unsigned long each, whatever its width.
    for (int y = 0; y < shape->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < shape->width; ++x)
            line[x] = QRgb(shape->pixels[y * shape->width + x] & 0xffffffffu);
    }
    out.setText(QStringLiteral("xhot"), QString::number(shape->xhot));
    out.setText(QStringLiteral("yhot"), QString::number(shape->yhot));
    XFree(shape);
    return out.save(QString::fromLocal8Bit(file), "PNG") ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: xtool grab FILE | xtool close TITLE | xtool cursor FILE\n", stderr);
        return 2;
    }
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fputs("xtool: cannot open the display\n", stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "grab") == 0)
        return grab(display.get(), argv[2]);
    if (std::strcmp(argv[1], "close") == 0)
        return close(display.get(), argv[2]);
    if (std::strcmp(argv[1], "cursor") == 0)
        return cursor(display.get(), argv[2]);
    return 2;
}
