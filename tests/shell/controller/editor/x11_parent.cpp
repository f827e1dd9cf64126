/*
 * Opens an X display connection and a mapped window, keeps both in one heap object, and tears them
 * down together. The id getter hands the window to the code under test, and the pixel reader looks
 * at the result over this same connection.
 */
#include "tests/shell/controller/editor/x11_parent.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace edtest {

struct X11Parent {
    Display* display;
    Window window;
};

X11Parent* openX11Parent(int width, int height) {
    // A server that has just lost its last client resets and may refuse for a moment.
    Display* display = nullptr;
    // Up to 100 tries with 20 ms sleeps: about two seconds before giving up with null.
    for (int i = 0; i < 100 && !display; ++i) {
        display = XOpenDisplay(nullptr);
        if (!display) ::usleep(20000);
    }
    if (!display) return nullptr;
    Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0xffffff);
    XMapWindow(display, w);
    XSync(display, False);
    return new X11Parent{display, w};
}

void closeX11Parent(X11Parent* parent) {
    if (!parent) return;
    XDestroyWindow(parent->display, parent->window);
    XCloseDisplay(parent->display);
    delete parent;
}

std::uintptr_t x11WindowId(const X11Parent* parent) { return parent ? parent->window : 0; }

std::uint32_t x11PixelAt(X11Parent* parent, int x, int y) {
    XSync(parent->display, False);
    XImage* image = XGetImage(parent->display, parent->window, x, y, 1, 1, AllPlanes, ZPixmap);
    // Colours are masked to 24 bits, so 0xffffffff can't be mistaken for a pixel.
    if (!image) return 0xffffffffu;
    const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return p;
}

}  // namespace edtest
