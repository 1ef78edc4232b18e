// The PNG writer (see png_file.h): signature, IHDR, one IDAT holding the
// rows as a zlib stream at zlib's highest level, IEND.
#include "png_file.h"

#include <zlib.h>

#include <cstdio>
#include <string>

namespace {

constexpr unsigned char SIGNATURE[] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
constexpr int BIT_DEPTH = 8;
constexpr int COLOUR_TYPE_RGBA = 6;
constexpr int BYTES_PER_PIXEL = 4;
constexpr unsigned char FILTER_NONE = 0;   // leading byte of each row

// PNG stores its integers most significant byte first, so the shift runs down from 24: 64 is
// appended as 00 00 00 40.
void put_be32(std::string& s, std::uint32_t v)
{
   for (int shift = 24; shift >= 0; shift -= 8)
      s += static_cast<char>((v >> shift) & 0xFF);
}

// Length, type, data, and the CRC-32 of type and data.
void put_chunk(std::string& out, const char* type, const std::string& data)
{
   // Type and data are joined so that one crc32 call covers both, while the length counts the data
   // alone: IEND has length 0 and a CRC over its four letters.
   const std::string body = type + data;
   put_be32(out, static_cast<std::uint32_t>(data.size()));
   out += body;
   put_be32(out, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The zlib stream of raw, or false if zlib fails.
bool deflated(const std::string& raw, std::string& out)
{
   // compressBound gives the worst case, so the buffer cannot be too small. compress2 takes size
   // as the room available and sets it to the bytes used, hence the second resize.
   uLongf size = compressBound(raw.size());
   out.resize(size);
   if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 raw.size(), Z_BEST_COMPRESSION) != Z_OK)
      return false;
   out.resize(size);
   return true;
}

}  // namespace

bool png_bytes(int w, int h, const std::vector<std::uint32_t>& argb, std::string& file)
{
   // The signs are tested before the casts, which would turn a negative side into a huge one.
   if (w <= 0 || h <= 0 || argb.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
      return false;

   std::string header;
   put_be32(header, static_cast<std::uint32_t>(w));
   put_be32(header, static_cast<std::uint32_t>(h));
   header += static_cast<char>(BIT_DEPTH);
   header += static_cast<char>(COLOUR_TYPE_RGBA);
   header.append(3, '\0');   // deflate, adaptive filtering, no interlace

   std::string raw;
   // A 2 x 2 image takes 2 * (1 + 2 * 4) = 18 bytes.
   raw.reserve(static_cast<std::size_t>(h) * (1 + static_cast<std::size_t>(w) * BYTES_PER_PIXEL));
   for (int y = 0; y < h; ++y) {
      raw += static_cast<char>(FILTER_NONE);
      for (int x = 0; x < w; ++x) {
         const std::uint32_t p = argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
         // Alpha moves from the top byte to the end: 0x80FF2010 is written FF 20 10 80.
         raw += static_cast<char>((p >> 16) & 0xFF);
         raw += static_cast<char>((p >> 8) & 0xFF);
         raw += static_cast<char>(p & 0xFF);
         raw += static_cast<char>(p >> 24);
      }
   }
   std::string data;
   if (!deflated(raw, data))
      return false;

   // The caller's string is replaced only from here on, so a failure above leaves it as it was.
   file.assign(reinterpret_cast<const char*>(SIGNATURE), sizeof SIGNATURE);
   put_chunk(file, "IHDR", header);
   put_chunk(file, "IDAT", data);
   put_chunk(file, "IEND", "");
   return true;
}

bool save_png(const char* path, int w, int h, const std::vector<std::uint32_t>& argb)
{
   std::string file;
   // Encoding comes before fopen, which truncates, so unusable pixels leave an existing file
   // intact.
   if (!png_bytes(w, h, argb, file))
      return false;
   std::FILE* f = std::fopen(path, "wb");
   if (!f)
      return false;
   const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
   // fclose comes first so that it runs even after a short write; it also reports buffered bytes
   // that could not be flushed.
   return std::fclose(f) == 0 && written;
}
