// Test support: packets built byte by byte at the format's offsets, independent of the code that
// reads and writes them.
#pragma once

#include "common/record.h"

#include <cstdint>
#include <string>
#include <vector>

struct PktAddress {
    int zone, net, node, point;
};

struct PktMessage {
    std::string dateTime = "01 Jan 94  12:00:00";
    std::string to = "JOHN DOE";
    std::string from = "SENDER";
    std::string subject = "Subject";
    std::string text = "Text\r";
};

// The 58-byte header with the origin address at offsets 46 (zone), 20 (net), 0 (node), 50 (point).
inline std::string pkt_header_bytes(PktAddress orig)
{
    std::string h(58, '\0');
    auto at = [&](std::size_t ofs, int v) { put_le16(reinterpret_cast<std::uint8_t*>(h.data() + ofs), static_cast<std::uint16_t>(v)); };
    at(0, orig.node);
    at(2, 1);
    at(4, 1994);
    at(18, 2);
    at(20, orig.net);
    at(22, 280);
    at(34, orig.zone);
    at(44, 1);
    at(46, orig.zone);
    at(50, orig.point);
    return h;
}

// A packed message: the 14-byte header (type 2) and the five NUL-terminated strings.
inline std::string pkt_message_bytes(const PktMessage& m)
{
    std::string b("\x02\x00\x01\x00\x01\x00\x18\x01\x18\x01\x00\x00\x00\x00", 14);
    for (const std::string* s : {&m.dateTime, &m.to, &m.from, &m.subject, &m.text}) {
        b += *s;
        b += '\0';
    }
    return b;
}

// A whole packet: header, messages and the end-of-packet word.
inline std::string pkt_bytes(PktAddress orig, const std::vector<PktMessage>& msgs)
{
    std::string p = pkt_header_bytes(orig);
    for (const PktMessage& m : msgs)
        p += pkt_message_bytes(m);
    return p + std::string(2, '\0');
}
