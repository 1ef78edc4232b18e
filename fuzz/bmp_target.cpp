// The fuzz target: the program's image path on any bytes. The check reads
// them and, when it accepts them, rewrites them; the library's BMP reader then
// decodes the rewrite from memory, as the program does, at 16 bits per pixel
// (the program's depth) for images of up to 65536 pixels, and also at 15, 24
// and 32 for images of up to 4096. Any broken property aborts, so libFuzzer
// (or the replay) reports the input that broke it:
//   - the rewrite decodes, at the size the original header gives;
//   - the check accepts the rewrite and rewrites it to the same bytes;
//   - an RLE rewrite is one the library's unbounded run decoder may read as
//     it is: every run inside its row, every jump inside the image, and the
//     end of the picture reached;
//   - a file whose header holds the masks (52 to 124 bytes, HEADER_KINDS)
//     is rewritten as the same file with a 40-byte header is (the masks
//     after it), and the reader's decoding of that file stands for the
//     original's below;
//   - where the reader may read the original directly, both decode to the
//     same pixels;
//   - an RLE file decodes to the same pixels as a reference decoder's
//     result (runs past a row's end cut there) in the rewrite's palette;
//   - a paletted rewrite of up to 4096 pixels, decoded at 8 bits, has only
//     indices of its palette's entries (no colour the file does not give).
#include "bmp_check.h"
#include "bmp_layout.h"
#include "direct_read.h"
#include "le_bytes.h"
#include "memory_bmp.h"
#include "rle_reference.h"

#include <allegro.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int DEPTHS[] = {16, 15, 24, 32};   // the program's own depth first
constexpr int MAX_PALETTE_BITS = 8;
// Larger images (RLE lets a few bytes claim 4096 x 4096) are checked but not
// decoded: decoding them halved the inputs run per second, and the runs and
// rows they would test are the same in a smaller image (up to 4096 x 16).
constexpr long DECODED_PIXELS = 1L << 16;
// The other depths only for images up to 64 x 64: each decoding of a larger
// one costs as much as hundreds of small inputs.
constexpr long ALL_DEPTHS_PIXELS = 1L << 12;

[[noreturn]] void fail(const char* what, const std::string& detail = "")
{
   std::fprintf(stderr, "bmp fuzz target: %s%s%s\n", what, detail.empty() ? "" : ": ",
                detail.c_str());
   std::abort();
}

// The image size the accepted file's own header gives.
void header_size(const std::vector<unsigned char>& f, long& w, long& h)
{
   if (get32(f, AT_HEADER_SIZE) == OS2_HEADER) {
      w = get16(f, AT_OS2_WIDTH);
      h = get16(f, AT_OS2_HEIGHT);
      return;
   }
   w = static_cast<std::int32_t>(get32(f, AT_WIDTH));
   h = static_cast<std::int32_t>(get32(f, AT_HEIGHT));
   if (h < 0)
      h = -h;
}

// A file with the masks inside its header (52 to 124 bytes) that the check
// accepted (so it holds its headers) as the same file with a 40-byte
// header: of what follows the
// header's first 40 bytes only the bit-field masks are kept, which a 40-byte
// header has right after it; the data offset moves back with the rest.
std::vector<unsigned char> with_forty_byte_header(const std::vector<unsigned char>& f)
{
   const std::size_t headers_end = FILE_HEADER_BYTES + get32(f, AT_HEADER_SIZE);
   const std::size_t kept = INFO_HEADER_END + (get32(f, AT_COMPRESSION) == BI_BITFIELDS ? MASK_BYTES : 0);
   std::vector<unsigned char> g(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(kept));
   g.insert(g.end(), f.begin() + static_cast<std::ptrdiff_t>(headers_end), f.end());
   set32(g, AT_FILE_SIZE, static_cast<std::uint32_t>(g.size()));
   set32(g, AT_HEADER_SIZE, INFO_HEADER);
   set32(g, AT_DATA_OFFSET, static_cast<std::uint32_t>(get32(f, AT_DATA_OFFSET) - (headers_end - kept)));
   return g;
}

// For an RLE file the reference decoder reads: its picture as a plain 8-bit
// file in the rewrite's palette. Empty otherwise.
std::vector<unsigned char> reference_for(const std::vector<unsigned char>& file,
                                         const std::vector<unsigned char>& rewrite)
{
   if (get32(file, AT_HEADER_SIZE) == OS2_HEADER)
      return {};
   const std::uint32_t compression = get32(file, AT_COMPRESSION);
   if (compression != BI_RLE8 && compression != BI_RLE4)
      return {};
   const long width = static_cast<std::int32_t>(get32(file, AT_WIDTH));
   const long height = static_cast<std::int32_t>(get32(file, AT_HEIGHT));
   const std::size_t data = get32(file, AT_DATA_OFFSET);
   rle_picture picture;
   if (!decode_rle_reference(file.data() + data, file.size() - data, compression == BI_RLE4,
                             width, height, picture))
      return {};
   // The rewrite's palette begins right after its 40-byte header.
   const std::vector<unsigned char> palette(rewrite.begin() + INFO_HEADER_END,
                                            rewrite.begin() + get32(rewrite, AT_DATA_OFFSET));
   return plain_bmp(picture, width, palette);
}

BITMAP* decode(const std::vector<unsigned char>& bmp, int depth, long w, long h, const char* which)
{
   set_color_depth(depth);
   PALETTE pal;
   std::memset(pal, 0, sizeof pal);
   BITMAP* image = load_bmp_from_memory(bmp, pal);
   if (!image)
      fail("the reader refused an accepted file", which);
   if (image->w != w || image->h != h || bitmap_color_depth(image) != depth)
      fail("decoded at another size or depth than the header gives", which);
   return image;
}

bool same_pixels(BITMAP* a, BITMAP* b)
{
   constexpr int BITS_PER_BYTE = 8;
   const std::size_t row =
       static_cast<std::size_t>(a->w) *
       static_cast<std::size_t>((bitmap_color_depth(a) + BITS_PER_BYTE - 1) / BITS_PER_BYTE);
   for (int y = 0; y < a->h; ++y)
      if (std::memcmp(a->line[y], b->line[y], row) != 0)
         return false;
   return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
   static const bool library_up = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
   if (!library_up)
      fail("the library did not start", allegro_error);

   const std::vector<unsigned char> file(data, data + size);
   std::vector<unsigned char> rewrite;
   std::string reason;
   if (!check_and_rewrite_bmp(file, rewrite, reason))
      return 0;

   std::vector<unsigned char> again;
   if (!check_and_rewrite_bmp(rewrite, again, reason))
      fail("the check refused its own rewrite", reason);
   if (again != rewrite)
      fail("the check rewrote its own rewrite differently");

   // The file the reader's own decoding is compared with.
   const header_kind* kind = find_header_kind(get32(file, AT_HEADER_SIZE));
   if (!kind)
      fail("the check accepted a header kind it does not list");
   const std::vector<unsigned char> original =
       kind->masks == mask_place::inside_header ? with_forty_byte_header(file) : file;
   if (original != file) {
      std::vector<unsigned char> forty;
      if (!check_and_rewrite_bmp(original, forty, reason))
         fail("the check refused a longer header's file with a 40-byte header", reason);
      if (forty != rewrite)
         fail("a longer header's file and the same with a 40-byte header rewritten differently");
   }

   long w = 0, h = 0;
   header_size(file, w, h);
   if (w * h > DECODED_PIXELS)
      return 0;
   const std::uint32_t compression = get32(rewrite, AT_COMPRESSION);
   if ((compression == BI_RLE8 || compression == BI_RLE4) && !reader_can_read_directly(rewrite))
      fail("an RLE rewrite that the library's decoder cannot read within the image");
   const bool direct = reader_can_read_directly(original);
   const std::vector<unsigned char> reference = reference_for(file, rewrite);
   const std::size_t depths = w * h <= ALL_DEPTHS_PIXELS ? std::size(DEPTHS) : 1;
   for (std::size_t i = 0; i < depths; ++i) {
      BITMAP* image = decode(rewrite, DEPTHS[i], w, h, "the rewrite");
      // The reference gives palette indices: one depth shows any difference.
      if (i == 0 && !reference.empty()) {
         BITMAP* expected = decode(reference, DEPTHS[i], w, h, "the reference decoding");
         if (!same_pixels(image, expected))
            fail("the rewrite and the reference decoder give different pixels");
         destroy_bitmap(expected);
      }
      if (direct) {
         BITMAP* theirs = decode(original, DEPTHS[i], w, h, "the original");
         if (!same_pixels(image, theirs))
            fail("the rewrite and the original decode to different pixels");
         destroy_bitmap(theirs);
      }
      destroy_bitmap(image);
   }
   if (w * h <= ALL_DEPTHS_PIXELS && get16(rewrite, AT_BITS) <= MAX_PALETTE_BITS) {
      // Decoded at 8 bits, a paletted file's pixels are its indices: each
      // must name an entry of the rewrite's palette (which begins right
      // after its 40-byte header), or the library would draw a colour of
      // its own.
      const std::size_t entries = (get32(rewrite, AT_DATA_OFFSET) - INFO_HEADER_END) / ENTRY_BYTES;
      BITMAP* indices = decode(rewrite, MAX_PALETTE_BITS, w, h, "the rewrite at 8 bits");
      for (int y = 0; y < indices->h; ++y)
         for (int x = 0; x < indices->w; ++x)
            if (static_cast<std::size_t>(getpixel(indices, x, y)) >= entries)
               fail("a pixel of a colour that the palette does not give");
      destroy_bitmap(indices);
   }
   return 0;
}
