#pragma once
// A plain X11 window standing in for the host's editor frame, kept apart from the
// test sources because Xlib's macros (None, Bool, Status) collide with everything.

#include <cstdint>

namespace edtest {

struct X11Parent;

// Opens the display ($DISPLAY) and maps a width x height window at 0,0; null when
// there is no display.
X11Parent* openX11Parent(int width, int height);
void closeX11Parent(X11Parent* parent);
// The window's id, as a host hands it to the view.
std::uintptr_t x11WindowId(const X11Parent* parent);
// The 24-bit colour at x, y of the window's contents (children included).
std::uint32_t x11PixelAt(X11Parent* parent, int x, int y);

}  // namespace edtest
