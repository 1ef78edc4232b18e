// Reading a window's icons and judging them (see window_icon.h).
#include "window_icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "x_session.h"

namespace {

// The car's colours where the icon is judged, as make_sprite draws them:
// the roof in the middle and the bonnet an eighth of the way down.
constexpr std::uint32_t ROOF_RGB = 0xE2B21A;
constexpr std::uint32_t BODY_RGB = 0xF0C420;
constexpr int MIN_ICON_SIZE = 16;   // make_sprite's smallest
constexpr std::uint32_t OPAQUE = 0xFF000000;
constexpr std::uint32_t RGB_MASK = 0xFFFFFF;
constexpr int ALPHA_SHIFT = 24;
constexpr int RED_SHIFT = 16;
constexpr int GREEN_SHIFT = 8;
constexpr std::uint32_t CHANNEL_MASK = 0xFF;
constexpr int CHANNEL_BITS = 8;
constexpr size_t ARGB_BYTES = 4;   // a pixel as libpng gives it: alpha, red, green, blue
constexpr std::uint32_t HALF_OPAQUE = 128;
// Passed to XGetWindowProperty as the length to read, which X counts in 32-bit units, so one call
// can fetch up to 64 MiB of icon data.
constexpr long NET_WM_ICON_MAX_ITEMS = 1L << 24;   // far more than any icon set
constexpr int CARDINAL_FORMAT = 32;                // bits an item of _NET_WM_ICON

// Walks the window tree depth first and appends each match to found, a parent before its children.
// The window passed in is tested too, not just what lies below it.
void add_windows(Display* dpy, Window w, const std::string& res_class, const std::string& name,
                 std::vector<Window>& found)
{
   XClassHint hint{};
   if (XGetClassHint(dpy, w, &hint)) {
      char* wm_name = nullptr;
      // The name is fetched only once the class matches, and && keeps a failed fetch from reaching
      // the comparison with a null wm_name. A fetched name that differs still has to be freed,
      // hence the separate test below.
      if (res_class == hint.res_class && XFetchName(dpy, w, &wm_name) && name == wm_name)
         found.push_back(w);
      if (wm_name)
         XFree(wm_name);
      XFree(hint.res_name);
      XFree(hint.res_class);
   }
   Window root = 0, parent = 0;
   Window* children = nullptr;
   unsigned count = 0;
   if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
      return;
   for (unsigned i = 0; i < count; ++i)
      add_windows(dpy, children[i], res_class, name, found);
   if (children)
      XFree(children);
}

// Asks the server for the size, since WM_HINTS carries only the pixmap's id. On failure w and h
// are left as they were.
bool pixmap_size(Display* dpy, Pixmap p, int& w, int& h)
{
   Window root = 0;
   int x = 0, y = 0;
   unsigned pw = 0, ph = 0, border = 0, depth = 0;
   if (!XGetGeometry(dpy, p, &root, &x, &y, &pw, &ph, &border, &depth))
      return false;
   w = static_cast<int>(pw);
   h = static_cast<int>(ph);
   return true;
}

// Digits are not padded: a fully transparent black pixel reads 0x0, and an opaque one shows all
// eight digits.
std::string hex(std::uint32_t v)
{
   std::ostringstream s;
   s << "0x" << std::hex << v;
   return s.str();
}

}  // namespace

std::vector<Window> windows_named(Display* dpy, const std::string& res_class, const std::string& name)
{
   std::vector<Window> found;
   add_windows(dpy, DefaultRootWindow(dpy), res_class, name, found);
   return found;
}

// The size goes into icon before the pixels are read, so after a false return icon may be partly
// changed and should not be used.
bool wm_hints_icon(Display* dpy, Window w, argb_image& icon)
{
   XWMHints* hints = XGetWMHints(dpy, w);
   if (!hints)
      return false;
   // Flags and ids are copied out here because hints is freed before they are used. An id counts
   // only when its flag is set; mask 0 then stands for no mask.
   const bool has_icon = hints->flags & IconPixmapHint;
   const Pixmap pixmap = hints->icon_pixmap;
   const Pixmap mask = hints->flags & IconMaskHint ? hints->icon_mask : 0;
   XFree(hints);
   rgb_image colours;
   if (!has_icon || !pixmap_size(dpy, pixmap, icon.w, icon.h) ||
       !grab_drawable(dpy, pixmap, 0, 0, icon.w, icon.h, colours))
      return false;
   XImage* bits = nullptr;
   if (mask) {
      // The mask is one bit deep, so plane 1 is all there is to fetch. A set bit makes the pixel
      // opaque, a clear one leaves alpha 0 over the colour, whose top byte grab_drawable leaves
      // zero.
      bits = XGetImage(dpy, mask, 0, 0, static_cast<unsigned>(icon.w), static_cast<unsigned>(icon.h), 1, XYPixmap);
      if (!bits)
         return false;
   }
   icon.pixels.clear();
   for (int y = 0; y < icon.h; ++y)
      for (int x = 0; x < icon.w; ++x)
         icon.pixels.push_back((!bits || XGetPixel(bits, x, y) ? OPAQUE : 0) | colours.at(x, y));
   if (bits)
      XDestroyImage(bits);
   return true;
}

std::vector<argb_image> net_wm_icons(Display* dpy, Window w)
{
   std::vector<argb_image> icons;
   const Atom property = XInternAtom(dpy, "_NET_WM_ICON", False);
   Atom type = 0;
   int format = 0;
   unsigned long items = 0, after = 0;
   unsigned char* data = nullptr;
   // Type and format come back from the server. If the property is absent or not a CARDINAL, the
   // call still succeeds but gives no items, so the loop below does not run.
   if (XGetWindowProperty(dpy, w, property, 0, NET_WM_ICON_MAX_ITEMS, False, XA_CARDINAL, &type, &format,
                          &items, &after, &data) != Success)
      return icons;
   // Xlib hands 32-bit items as longs. Each image: width, height, then its
   // pixels as 0xAARRGGBB.
   const long* v = reinterpret_cast<const long*>(data);
   // Room for both size words is checked before they are read, which also keeps items - i - 2
   // below from wrapping round.
   for (unsigned long i = 0; format == CARDINAL_FORMAT && i + 2 <= items;) {
      argb_image icon;
      icon.w = static_cast<int>(v[i]);
      icon.h = static_cast<int>(v[i + 1]);
      const unsigned long n = static_cast<unsigned long>(icon.w) * static_cast<unsigned long>(icon.h);
      // An image with an impossible size, or one claiming more pixels than remain, ends the
      // reading; those already collected are kept. A 16 x 16 icon alone has 258 items: n is 256,
      // just what is left after the two size words.
      if (icon.w <= 0 || icon.h <= 0 || n > items - i - 2)
         break;
      // The cast keeps the low 32 bits, dropping whatever a 64-bit long holds above the pixel.
      for (unsigned long k = 0; k < n; ++k)
         icon.pixels.push_back(static_cast<std::uint32_t>(v[i + 2 + k]));
      icons.push_back(icon);
      i += 2 + n;
   }
   if (data)
      XFree(data);
   return icons;
}

bool read_icon_file(const std::string& path, argb_image& icon, std::string& error)
{
   png_image file{};
   // libpng's simplified API wants the structure zeroed and its version set before the first call.
   file.version = PNG_IMAGE_VERSION;
   if (!png_image_begin_read_from_file(&file, path.c_str())) {
      error = path + ": " + file.message;
      return false;
   }
   // 8 bits a channel, as stored: not premultiplied, no gamma applied.
   file.format = PNG_FORMAT_ARGB;
   // PNG_IMAGE_SIZE depends on the format, so the format must be set first. The row stride of 0
   // below means rows packed without gaps, top first.
   std::vector<png_byte> bytes(PNG_IMAGE_SIZE(file));
   if (!png_image_finish_read(&file, nullptr, bytes.data(), 0, nullptr)) {
      error = path + ": " + file.message;
      png_image_free(&file);
      return false;
   }
   icon.w = static_cast<int>(file.width);
   icon.h = static_cast<int>(file.height);
   icon.pixels.clear();
   // Joins four bytes into one word whatever the machine's byte order: FF E2 B2 1A becomes
   // 0xFFE2B21A.
   for (size_t i = 0; i + ARGB_BYTES <= bytes.size(); i += ARGB_BYTES)
      icon.pixels.push_back(static_cast<std::uint32_t>(bytes[i]) << ALPHA_SHIFT |
                            static_cast<std::uint32_t>(bytes[i + 1]) << RED_SHIFT |
                            static_cast<std::uint32_t>(bytes[i + 2]) << GREEN_SHIFT | bytes[i + 3]);
   return true;
}

std::string icon_difference(const argb_image& seen, const argb_image& expected)
{
   // Sizes must agree before the pixels are compared, as at() does no bounds check.
   if (seen.w != expected.w || seen.h != expected.h)
      return "an icon of " + std::to_string(seen.w) + " x " + std::to_string(seen.h) + ", not " +
             std::to_string(expected.w) + " x " + std::to_string(expected.h);
   std::ostringstream first;
   // Counts every differing pixel, but the increment inside the condition lets only the first one,
   // in row order, be described.
   int differing = 0;
   for (int y = 0; y < seen.h; ++y)
      for (int x = 0; x < seen.w; ++x)
         if (seen.at(x, y) != expected.at(x, y) && differing++ == 0)
            first << "(" << x << ", " << y << ") is " << hex(seen.at(x, y)) << ", not " << hex(expected.at(x, y));
   if (differing == 0)
      return "";
   return std::to_string(differing) + " pixels differ; the first: " + first.str();
}

namespace {

// Whether the two 0xRRGGBB colours differ by at most tolerance in each
// channel.
bool near_colour(std::uint32_t a, std::uint32_t b, int tolerance)
{
   for (const int shift : {RED_SHIFT, GREEN_SHIFT, 0}) {
      const int ca = static_cast<int>((a >> shift) & CHANNEL_MASK);
      const int cb = static_cast<int>((b >> shift) & CHANNEL_MASK);
      if (std::abs(ca - cb) > tolerance)
         return false;
   }
   return true;
}

}  // namespace

// Works from the width of each channel mask and keeps the worst channel. Five bits give 31 steps,
// (255 + 30) / 31 - 1 = 8; six bits give 63, (255 + 62) / 63 - 1 = 4; so a 5-6-5 screen yields 8.
int colour_tolerance(Display* dpy)
{
   const Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
   int tolerance = 0;
   for (unsigned long m : {v->red_mask, v->green_mask, v->blue_mask}) {
      int bits = 0;
      for (; m; m >>= 1)
         bits += static_cast<int>(m & 1);
      // Channels of eight bits or more lose nothing, and an empty mask would make levels 0 and
      // divide by it.
      if (bits > 0 && bits < CHANNEL_BITS) {
         const int levels = (1 << bits) - 1;
         tolerance = std::max(tolerance, (static_cast<int>(CHANNEL_MASK) + levels - 1) / levels - 1);
      }
   }
   return tolerance;
}

std::string not_the_car_icon(const argb_image& icon, int tolerance)
{
   const std::string size = std::to_string(icon.w) + " x " + std::to_string(icon.h);
   // Returns before any pixel is sampled: the points below are fractions of one side n and need a
   // square. At n = 16 they are the corners, (2, 8) and (13, 8) for clear, (8, 8) for the roof and
   // (8, 2) for the bonnet.
   if (icon.w != icon.h || icon.w < MIN_ICON_SIZE)
      return "an icon of " + size + ", not a square of at least " + std::to_string(MIN_ICON_SIZE);
   const int n = icon.w;
   std::ostringstream wrong;
   // The car is half as wide as it is long: clear beside it.
   for (const auto& [x, y] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}, {n / 8, n / 2},
                              {n - 1 - n / 8, n / 2}})
      if (icon.at(x, y) >> ALPHA_SHIFT != 0)
         wrong << " (" << x << ", " << y << ") is " << hex(icon.at(x, y)) << ", not transparent;";
   const struct {
      int x, y;
      std::uint32_t rgb;
      const char* part;
   } parts[] = {{n / 2, n / 2, ROOF_RGB, "the roof"}, {n / 2, n / 8, BODY_RGB, "the bonnet"}};
   for (const auto& p : parts) {
      const std::uint32_t v = icon.at(p.x, p.y);
      // Alpha need only reach half, while the clear points above must have exactly 0. Colour is
      // compared without its alpha byte, within the tolerance.
      if (v >> ALPHA_SHIFT < HALF_OPAQUE || !near_colour(v & RGB_MASK, p.rgb, tolerance))
         wrong << " (" << p.x << ", " << p.y << ") is " << hex(v) << ", not " << p.part << " (opaque "
               << hex(p.rgb) << ");";
   }
   // Mismatches are gathered rather than returned one at a time, so a single message lists every
   // sampled point that failed.
   const std::string found = wrong.str();
   return found.empty() ? "" : "the " + size + " icon is not the car:" + found;
}
