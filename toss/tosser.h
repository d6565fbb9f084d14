// The inbound job of MVToss: unpack the received archives, move loose packets, toss every packed
// message into its area, and print the summary.
#pragma once

#include "toss/packet.h"
#include "toss/run.h"

#include <cstdint>
#include <string>
#include <string_view>

// Messages
struct FidoAddress {
    std::int16_t zone = 0;
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::int16_t point = 0;
};

// A packed message taken apart the way it is stored. The parts are views into the message's text.
struct TossedMessage {
    std::string tag;      // the "AREA:" tag, at most 35 characters, or "NETMAIL"
    std::string areaName; // the area file's name: the tag's first 8 characters, made safe
    std::string_view kludges;
    std::string_view text;
    std::string_view seenBy;
    FidoAddress orig;
    std::int32_t written = 0;
};

inline constexpr std::size_t TOSS_TAG_MAX = 35;

// Takes `m` apart: strips "Re: " from its subject and soft returns and line feeds from its text (in
// place), finds its area, splits the text into kludge, text and SEEN-BY parts, and works out its
// origin (from `defaults`, the packet's origin, and its kludges) and its date.
void toss_parse(PacketMessage& m, const FidoAddress& defaults, TossedMessage& out);
// The origin address from a MSGID kludge with an FTN address, else (netmail only) the INTL and FMPT
// kludges, else a PATH line, else a Via line; `defaults` for whatever they do not give.
FidoAddress toss_parse_origin(std::string_view kludges, std::string_view seen_by, bool netmail, FidoAddress defaults);
// A packet's DateTime in either layout ("01 Jan 86  02:34:56" or "Mon  1 Jan 86 02:34") as a
// stored time. Two-digit years 80-99 are 1980-1999, 00-79 are 2000-2079; a date past what the
// stored time holds becomes the largest stored time.
std::int32_t toss_parse_date(std::string_view date_time);

// Inbound job
// Unpacks every inbound archive into the work directory, moves the loose packets there, tosses
// every packet of the work directory and prints the summary lines.
void toss_inbound(TossRun& run);
