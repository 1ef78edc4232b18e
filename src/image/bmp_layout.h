// Where the fields of a BMP file's headers are, and how large they are: the
// one table the check, the fuzz target's readers and the tests' writer share.
// All fields are little-endian (le_bytes.h reads and writes them).
#ifndef IMAGE_BMP_LAYOUT_H
#define IMAGE_BMP_LAYOUT_H

#include <cstddef>
#include <cstdint>

// The file header: "BM", file size, two reserved words, data offset.
constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::size_t AT_FILE_SIZE = 2;
constexpr std::size_t AT_DATA_OFFSET = 10;

// The info header follows; it begins with its own size, which says its kind.
constexpr std::size_t AT_HEADER_SIZE = FILE_HEADER_BYTES;
constexpr std::size_t HEADER_SIZE_BYTES = 4;
constexpr std::uint32_t OS2_HEADER = 12;
constexpr std::uint32_t INFO_HEADER = 40;
constexpr std::uint32_t V2_HEADER = 52;    // a 40-byte header, then the masks
constexpr std::uint32_t V3_HEADER = 56;    // V2, then an alpha mask
constexpr std::uint32_t V4_HEADER = 108;   // V3, then more
constexpr std::uint32_t V5_HEADER = 124;   // V4, then more

// Where a header kind's red, green and blue bit masks are, when its
// compression says bit fields: the OS/2 header has no compression field.
enum class mask_place { none, after_header, inside_header };

struct header_kind {
   std::uint32_t size;
   const char* name;
   mask_place masks;
};

// Every header kind the check reads, smallest first: it decides the check's
// verdict on the header size, the refusal's list of sizes, and where the
// masks are.
inline constexpr header_kind HEADER_KINDS[] = {
    {OS2_HEADER, "OS/2", mask_place::none},
    {INFO_HEADER, "BITMAPINFOHEADER", mask_place::after_header},
    {V2_HEADER, "V2", mask_place::inside_header},
    {V3_HEADER, "V3", mask_place::inside_header},
    {V4_HEADER, "V4", mask_place::inside_header},
    {V5_HEADER, "V5", mask_place::inside_header},
};

// The kind of a header of `size` bytes; nullptr for a size no kind has.
constexpr const header_kind* find_header_kind(std::uint32_t size)
{
   for (const header_kind& kind : HEADER_KINDS)
      if (kind.size == size)
         return &kind;
   return nullptr;
}

// Fields of the OS/2 header (16-bit width, height and depth).
constexpr std::size_t AT_OS2_WIDTH = 18;
constexpr std::size_t AT_OS2_HEIGHT = 20;
constexpr std::size_t AT_OS2_BITS = 24;

// Fields of the 40-byte header, which V2 to V5 begin with (32-bit width,
// height, compression and resolution; 16-bit depth).
constexpr std::size_t AT_WIDTH = 18;
constexpr std::size_t AT_HEIGHT = 22;
constexpr std::size_t AT_BITS = 28;
constexpr std::size_t AT_COMPRESSION = 30;
constexpr std::size_t AT_DATA_SIZE = 34;   // the pixel data's bytes
constexpr std::size_t AT_X_PER_METRE = 38;
constexpr std::size_t AT_Y_PER_METRE = 42;
constexpr std::size_t INFO_HEADER_END = FILE_HEADER_BYTES + INFO_HEADER;   // 54

// The red, green and blue bit masks, where HEADER_KINDS says: inside V2 to
// V5 (V3 to V5 then hold an alpha mask), right after a 40-byte header.
constexpr std::size_t AT_MASKS = INFO_HEADER_END;
constexpr std::size_t MASK_COUNT = 3;
constexpr std::size_t MASK_BYTES = 4 * MASK_COUNT;

// The compression field's values.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_JPEG = 4;
constexpr std::uint32_t BI_PNG = 5;

// Palette entries: blue, green, red, and in all but OS/2 files an unused byte.
constexpr std::size_t OS2_ENTRY_BYTES = 3;
constexpr std::size_t ENTRY_BYTES = 4;

#endif
