// Building blocks of the on-disk records: little-endian integers stored as bytes, and fixed text
// fields. Every record of the suite is a struct of these byte-typed fields, so it has no padding,
// its offsets are checked with static_assert, and it is read and written whole as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Integers
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void put_le16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Byte-typed integer fields: alignment 1, little-endian whatever the host.
struct Int16 {
    std::uint8_t b[2];
    operator std::int16_t() const { return static_cast<std::int16_t>(le16(b)); }
    Int16& operator=(std::int16_t v)
    {
        put_le16(b, static_cast<std::uint16_t>(v));
        return *this;
    }
};
struct UInt16 {
    std::uint8_t b[2];
    operator std::uint16_t() const { return le16(b); }
    UInt16& operator=(std::uint16_t v)
    {
        put_le16(b, v);
        return *this;
    }
};
struct Int32 {
    std::uint8_t b[4];
    operator std::int32_t() const { return static_cast<std::int32_t>(le32(b)); }
    Int32& operator=(std::int32_t v)
    {
        put_le32(b, static_cast<std::uint32_t>(v));
        return *this;
    }
};
static_assert(sizeof(Int16) == 2 && alignof(Int16) == 1);
static_assert(sizeof(UInt16) == 2 && alignof(UInt16) == 1);
static_assert(sizeof(Int32) == 4 && alignof(Int32) == 1);

// Text fields
// The text of a fixed field: up to its first NUL, or the whole field when it has none.
template <std::size_t N> std::string text_get(const char (&field)[N])
{
    const void* nul = std::memchr(field, 0, N);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : N);
}
// Stores a text cut to N - 1 bytes and zero-fills the rest, so the field always ends in a NUL.
template <std::size_t N> void text_put(char (&field)[N], std::string_view s)
{
    std::size_t n = s.size() < N - 1 ? s.size() : N - 1;
    std::memcpy(field, s.data(), n);
    std::memset(field + n, 0, N - n);
}
