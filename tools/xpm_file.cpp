// The XPM writer (see xpm_file.h): the values line (width, height, number
// of colours, characters a pixel), one line a colour, the first "None"
// (transparent), then one line a row, each pixel written as its colour's
// characters.
#include "xpm_file.h"

#include <cstdio>
#include <map>

namespace {

// The characters a pixel's code is made of: none needs escaping in a C
// string, and the space is kept for the transparent code.
constexpr const char CODE_CHARS[] = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int CODE_BASE = sizeof CODE_CHARS - 1;
constexpr char TRANSPARENT_CHAR = ' ';
constexpr std::uint32_t ALPHA_SHIFT = 24;
constexpr std::uint32_t HALF_OPAQUE = 128;
constexpr std::uint32_t RGB_MASK = 0xFFFFFF;
constexpr int LINE_SIZE = 64;   // the values line and a colour line

// Colour number i (0 is transparent) as `chars` characters.
std::string code(int i, int chars)
{
   if (i == 0)
      return std::string(static_cast<size_t>(chars), TRANSPARENT_CHAR);
   std::string s;
   for (int n = i - 1, k = 0; k < chars; ++k, n /= CODE_BASE)
      s += CODE_CHARS[n % CODE_BASE];
   return s;
}

}  // namespace

bool xpm_text(const char* name, int w, int h, const std::vector<std::uint32_t>& argb, std::string& out)
{
   if (w <= 0 || h <= 0 || argb.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
      return false;

   // Each colour drawn gets a number from 1, in the order first met.
   std::vector<int> index(argb.size(), 0);
   std::map<std::uint32_t, int> numbers;
   std::vector<std::uint32_t> colours;
   for (size_t i = 0; i < argb.size(); ++i) {
      if (argb[i] >> ALPHA_SHIFT < HALF_OPAQUE)
         continue;
      const std::uint32_t rgb = argb[i] & RGB_MASK;
      const auto [at, added] = numbers.emplace(rgb, static_cast<int>(colours.size()) + 1);
      if (added)
         colours.push_back(rgb);
      index[i] = at->second;
   }
   int chars = 1;
   for (long long codes = CODE_BASE; codes < static_cast<long long>(colours.size()); codes *= CODE_BASE)
      ++chars;

   char line[LINE_SIZE];
   out = "/* XPM */\nstatic const char* ";
   out += name;
   out += "[] = {\n";
   std::snprintf(line, sizeof line, "\"%d %d %zu %d\",\n", w, h, colours.size() + 1, chars);
   out += line;
   out += '"';
   out += code(0, chars);
   out += " c None\",\n";
   for (size_t c = 0; c < colours.size(); ++c) {
      std::snprintf(line, sizeof line, " c #%06X\",\n", static_cast<unsigned>(colours[c]));
      out += '"';
      out += code(static_cast<int>(c) + 1, chars);
      out += line;
   }
   for (int y = 0; y < h; ++y) {
      out += "\"";
      for (int x = 0; x < w; ++x)
         out += code(index[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)], chars);
      out += y + 1 < h ? "\",\n" : "\"\n";
   }
   out += "};\n";
   return true;
}
