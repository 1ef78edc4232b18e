// Reading and writing the little-endian 16- and 32-bit fields of BMP
// headers (and of the icon file, tools/ico_file.cpp) in bytes.
#ifndef IMAGE_LE_BYTES_H
#define IMAGE_LE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The field at `at`; the caller has checked that the bytes are there.
inline std::uint32_t get16(std::span<const unsigned char> f, std::size_t at)
{
   return static_cast<std::uint32_t>(f[at]) | static_cast<std::uint32_t>(f[at + 1]) << 8;
}

inline std::uint32_t get32(std::span<const unsigned char> f, std::size_t at)
{
   return get16(f, at) | get16(f, at + 2) << 16;
}

// Appends the field to bytes being built: a std::vector<unsigned char>, or
// a std::string (the tests' BMP files, the icon file).
template <typename Bytes>
inline void put16(Bytes& out, std::uint32_t v)
{
   using byte = typename Bytes::value_type;
   out.push_back(static_cast<byte>(v & 0xFF));
   out.push_back(static_cast<byte>((v >> 8) & 0xFF));
}

template <typename Bytes>
inline void put32(Bytes& out, std::uint32_t v)
{
   put16(out, v & 0xFFFF);
   put16(out, v >> 16);
}

// Overwrites the field at `at`, which is there.
inline void set32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v)
{
   constexpr int BITS_PER_BYTE = 8;
   constexpr std::size_t FIELD_BYTES = 4;
   for (std::size_t i = 0; i < FIELD_BYTES; ++i)
      out[at + i] = static_cast<unsigned char>(v >> (BITS_PER_BYTE * i));
}

#endif
