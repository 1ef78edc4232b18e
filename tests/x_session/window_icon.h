// The icons a window gives a desktop, read with Xlib: WM_HINTS' icon pixmap
// and mask (the library sets them on X11, as Wine does for a Windows
// program) and _NET_WM_ICON's ARGB images (the program sets them, and Wine
// for a Windows program); icon files read with libpng; and whether an icon
// is the car as tools/make_sprite draws it.
#ifndef TESTS_WINDOW_ICON_H
#define TESTS_WINDOW_ICON_H

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct argb_image {
   int w = 0;
   int h = 0;
   std::vector<std::uint32_t> pixels;   // 0xAARRGGBB, rows top first
   std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

// Every window on the screen, at any depth, whose WM_CLASS class and
// WM_NAME are those given.
std::vector<Window> windows_named(Display* dpy, const std::string& res_class, const std::string& name);

// The icon pixmap of the window's WM_HINTS, its mask as the alpha (0 or
// 255; 255 everywhere without one). False when the window has no icon
// pixmap or it cannot be read.
bool wm_hints_icon(Display* dpy, Window w, argb_image& icon);

// The images of the window's _NET_WM_ICON, in the order given; none when
// it has none.
std::vector<argb_image> net_wm_icons(Display* dpy, Window w);

// The pixels of a PNG icon file as 0xAARRGGBB. False, and why, when it
// cannot be read.
bool read_icon_file(const std::string& path, argb_image& icon, std::string& error);

// Empty when the two icons are of one size and alike pixel for pixel; else
// the first pixel that differs and how many do.
std::string icon_difference(const argb_image& seen, const argb_image& expected);

// Empty when the icon is the car as make_sprite draws it at any size:
// square, front up, the roof opaque in the middle and the bonnet near the
// top, transparent in the corners and beside the car; else what differs.
// Colours may be off by `tolerance` in each channel (see colour_tolerance).
std::string not_the_car_icon(const argb_image& icon, int tolerance = 0);

// How far a channel of a colour drawn on the screen's default visual may
// be off when read back as 8 bits: 0 on a 24-bit screen; on a 16- or
// 15-bit one, the step between two of its 5-bit levels less one (a
// pixmap of the screen's depth, WM_HINTS' icon, keeps that much).
int colour_tolerance(Display* dpy);

#endif
