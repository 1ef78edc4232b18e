// Checking run-length encoded BMP pixel data (RLE8 and RLE4) and rewriting it
// into runs the library's own decoder reads safely, refusing data that leaves
// the image or draws colours the palette does not give.
#ifndef IMAGE_RLE_REWRITE_H
#define IMAGE_RLE_REWRITE_H

#include <cstddef>
#include <string>
#include <vector>

// Sets `reason` to the refusal of a pixel whose colour index is past the
// palette's `colours` entries: the library's reader would draw it in a
// colour of its own default palette, which the file does not give.
void say_colour_past_palette(std::string& reason, unsigned index, std::size_t colours);

// Checks the encoded data of a width x height image (rows bottom-up, 8 or 4
// bits per pixel) and appends to `out` the same picture coded the way the
// library's decoder, which bounds nothing, may read it: every run and literal
// inside its row, every jump inside the image, and an end-of-picture marker
// last. Runs that go past the end of a row are cut there (common tools code
// each row at the padded width). Runs of index 0 become jumps: the library
// clears the bitmap to index 0 first, and pixels that a jump or an early end
// of line or of picture skips keep it. A jump must stay inside the image,
// and the data must reach the end of the picture (its marker, or the end of
// the last row) before it runs out, and every pixel it draws must use one of
// the palette's `colours` entries (say_colour_past_palette says which does
// not; the pixels it leaves to the library take index 0, so `colours` must
// be 1 or more); otherwise returns false with `reason`, and `out` is as it
// was.
bool check_and_rewrite_rle(const unsigned char* data, std::size_t size, int bits, long width,
                           long height, std::size_t colours, std::vector<unsigned char>& out,
                           std::string& reason);

#endif
