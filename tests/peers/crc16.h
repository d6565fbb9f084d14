// The CRC-16 of ZMODEM's binary headers (polynomial 0x1021, start 0), computed bit by bit the
// plain way, for the test peers that write headers of their own apart from the suite's ZMODEM code.
#pragma once

#include <cstddef>

inline unsigned crc16(const unsigned char* p, std::size_t n)
{
    unsigned crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned>(p[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return crc & 0xFFFF;
}
