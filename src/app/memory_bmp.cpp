// Decoding a BMP image held in memory (see memory_bmp.h). The packfile reads
// from the bytes and cannot write; past the end it gives EOF, as a file does.
#include "memory_bmp.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

struct memory_reader {
   const unsigned char* data;
   std::size_t size;
   std::size_t at;
};

memory_reader& reader(void* userdata)
{
   return *static_cast<memory_reader*>(userdata);
}

int memory_fclose(void*)
{
   return 0;
}

int memory_getc(void* userdata)
{
   memory_reader& m = reader(userdata);
   return m.at < m.size ? m.data[m.at++] : EOF;
}

long memory_fread(void* p, long n, void* userdata)
{
   memory_reader& m = reader(userdata);
   const std::size_t left = m.size - m.at;
   const std::size_t want = n > 0 ? static_cast<std::size_t>(n) : 0;   // GCOVR_EXCL_BR_LINE: the reader asks for 1 or more
   const std::size_t count = want < left ? want : left;
   if (count > 0)
      std::memcpy(p, m.data + m.at, count);
   m.at += count;
   return static_cast<long>(count);
}

// The six callbacks the BMP reader never calls, there for the vtable (see
// MEMORY_VTABLE).
// GCOVR_EXCL_START: never called

int memory_ungetc(int c, void* userdata)
{
   memory_reader& m = reader(userdata);
   if (m.at == 0)
      return EOF;
   --m.at;
   return c;
}

int memory_putc(int, void*)
{
   return EOF;
}

long memory_fwrite(const void*, long, void*)
{
   return 0;
}

// Skips forward; like a file, it fails past the end.
int memory_fseek(void* userdata, int offset)
{
   memory_reader& m = reader(userdata);
   if (offset < 0 || static_cast<std::size_t>(offset) > m.size - m.at)
      return -1;
   m.at += static_cast<std::size_t>(offset);
   return 0;
}

int memory_feof(void* userdata)
{
   const memory_reader& m = reader(userdata);
   return m.at >= m.size;
}

int memory_ferror(void*)
{
   return 0;
}

// GCOVR_EXCL_STOP

// The library asserts that all nine entries are set and calls each one
// through its pointer without a null check, so the six the BMP reader never
// calls (ungetc, putc, fwrite, fseek, feof, ferror) are there all the same.
const PACKFILE_VTABLE MEMORY_VTABLE = {
   memory_fclose, memory_getc, memory_ungetc, memory_fread, memory_putc,
   memory_fwrite, memory_fseek, memory_feof, memory_ferror,
};

}  // namespace

BITMAP* load_bmp_from_memory(const std::vector<unsigned char>& bmp, RGB* pal)
{
   memory_reader m{bmp.data(), bmp.size(), 0};
   PACKFILE* f = pack_fopen_vtable(&MEMORY_VTABLE, &m);
   if (!f)   // only out of memory
      return nullptr;
   BITMAP* image = load_bmp_pf(f, pal);
   pack_fclose(f);
   return image;
}
