// The PNG writer (see png_file.h): signature, IHDR, one IDAT holding a zlib
// stream of stored deflate blocks, IEND.
#include "png_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr unsigned char SIGNATURE[] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
constexpr int BIT_DEPTH = 8;
constexpr int COLOUR_TYPE_RGBA = 6;
constexpr int BYTES_PER_PIXEL = 4;
constexpr unsigned char FILTER_NONE = 0;   // leading byte of each row

// zlib header: deflate with a 32 KiB window, no dictionary; its check bits
// make the pair a multiple of 31.
constexpr unsigned char ZLIB_HEADER[] = {0x78, 0x01};
constexpr std::size_t STORED_BLOCK_MAX = 65535;   // a stored block's 16-bit length
constexpr unsigned char BLOCK_STORED = 0;
constexpr unsigned char BLOCK_FINAL = 1;
constexpr std::uint32_t ADLER_MODULUS = 65521;
constexpr std::uint32_t CRC_POLYNOMIAL = 0xEDB88320u;   // reflected CRC-32

std::uint32_t crc32(const std::string& bytes)
{
   static const std::array<std::uint32_t, 256> table = [] {
      std::array<std::uint32_t, 256> t{};
      for (std::uint32_t n = 0; n < t.size(); ++n) {
         std::uint32_t c = n;
         for (int k = 0; k < 8; ++k)
            c = (c & 1) ? CRC_POLYNOMIAL ^ (c >> 1) : c >> 1;
         t[n] = c;
      }
      return t;
   }();
   std::uint32_t c = 0xFFFFFFFFu;
   for (const char b : bytes)
      c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
   return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::string& bytes)
{
   std::uint32_t a = 1, b = 0;
   for (const char c : bytes) {
      a = (a + static_cast<unsigned char>(c)) % ADLER_MODULUS;
      b = (b + a) % ADLER_MODULUS;
   }
   return (b << 16) | a;
}

void put_be32(std::string& s, std::uint32_t v)
{
   for (int shift = 24; shift >= 0; shift -= 8)
      s += static_cast<char>((v >> shift) & 0xFF);
}

void put_le16(std::string& s, std::size_t v)
{
   s += static_cast<char>(v & 0xFF);
   s += static_cast<char>((v >> 8) & 0xFF);
}

// Length, type, data, and the CRC of type and data.
void put_chunk(std::string& out, const char* type, const std::string& data)
{
   const std::string body = type + data;
   put_be32(out, static_cast<std::uint32_t>(data.size()));
   out += body;
   put_be32(out, crc32(body));
}

std::string zlib_stored(const std::string& raw)
{
   std::string z(reinterpret_cast<const char*>(ZLIB_HEADER), sizeof ZLIB_HEADER);
   std::size_t at = 0;
   do {
      const std::size_t n = std::min(STORED_BLOCK_MAX, raw.size() - at);
      const bool last = at + n == raw.size();
      z += static_cast<char>(BLOCK_STORED | (last ? BLOCK_FINAL : 0));
      put_le16(z, n);
      put_le16(z, ~n & 0xFFFF);
      z.append(raw, at, n);
      at += n;
   } while (at < raw.size());
   put_be32(z, adler32(raw));
   return z;
}

}  // namespace

bool save_png(const char* path, int w, int h, const std::vector<std::uint32_t>& argb)
{
   if (w <= 0 || h <= 0 || argb.size() != static_cast<std::size_t>(w) * h)
      return false;

   std::string header;
   put_be32(header, static_cast<std::uint32_t>(w));
   put_be32(header, static_cast<std::uint32_t>(h));
   header += static_cast<char>(BIT_DEPTH);
   header += static_cast<char>(COLOUR_TYPE_RGBA);
   header.append(3, '\0');   // deflate, adaptive filtering, no interlace

   std::string raw;
   raw.reserve(static_cast<std::size_t>(h) * (1 + static_cast<std::size_t>(w) * BYTES_PER_PIXEL));
   for (int y = 0; y < h; ++y) {
      raw += static_cast<char>(FILTER_NONE);
      for (int x = 0; x < w; ++x) {
         const std::uint32_t p = argb[static_cast<std::size_t>(y) * w + x];
         raw += static_cast<char>((p >> 16) & 0xFF);
         raw += static_cast<char>((p >> 8) & 0xFF);
         raw += static_cast<char>(p & 0xFF);
         raw += static_cast<char>(p >> 24);
      }
   }

   std::string file(reinterpret_cast<const char*>(SIGNATURE), sizeof SIGNATURE);
   put_chunk(file, "IHDR", header);
   put_chunk(file, "IDAT", zlib_stored(raw));
   put_chunk(file, "IEND", "");

   std::FILE* f = std::fopen(path, "wb");
   if (!f)
      return false;
   const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
   return std::fclose(f) == 0 && written;
}
