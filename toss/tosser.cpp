// Tossing: inbound archives are unpacked with the user's de-archiver, loose packets are moved to the
// work directory, and every packed message is stored in the area its "AREA:" line names (NETMAIL
// when it has none), created on first use.
// MVToss layer, on the area operations of the common layer and the shell of the platform layer.
// Packets are streamed message by message, never loaded whole; every string of a packet is
// bounded. A tag becomes a file name only through area_name_for_tag, so nothing is written outside
// the message directory, and an archive's name reaches the shell only quoted. A packet whose
// messages could not all be stored is kept (renamed to .Bad), never deleted.
#include "toss/tosser.h"

#include "common/area.h"
#include "platform/clock.h"
#include "platform/dosdir.h"
#include "platform/shell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <strings.h>
#include <unistd.h>

namespace {

// The inbound archives: the seven weekday extensions with any last character, and the bundle.
constexpr const char* INBOUND_PATTERNS[] = {"mo?", "tu?", "we?", "th?", "fr?", "sa?", "su?", "mvm"};

// The message buffer: as large as the heap allows, from 65535 down to 10239 bytes in 1 KB steps.
constexpr std::size_t MESSAGE_BUFFER_MAX = 65535;
constexpr std::size_t MESSAGE_BUFFER_MIN = 10239;
constexpr std::size_t MESSAGE_BUFFER_STEP = 1024;

constexpr std::size_t COPY_BLOCK_LEN = 1 << 16;

constexpr char CR = '\r';
constexpr char KLUDGE = '\1';
constexpr char SOFT_RETURN = '\x8d';
constexpr char LINE_FEED = '\n';

// Position of `needle` in `hay` ignoring case; npos when absent.
std::size_t find_nocase(std::string_view hay, std::string_view needle)
{
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it == hay.end() ? std::string_view::npos : static_cast<std::size_t>(it - hay.begin());
}

// A decimal number as strtol reads it: leading blanks, an optional sign, digits up to the first
// other character; 0 when there are none.
long number_at(std::string_view s, std::size_t pos = 0)
{
    if (pos >= s.size())
        return 0;
    char buf[24];
    std::size_t n = std::min(s.size() - pos, sizeof buf - 1);
    std::copy_n(s.data() + pos, n, buf);
    buf[n] = '\0';
    return std::strtol(buf, nullptr, 10);
}

std::int16_t to_int16(long v) { return static_cast<std::int16_t>(v); }

} // namespace

FidoAddress toss_parse_origin(std::string_view kludges, std::string_view seen_by, FidoAddress a)
{
    // Where the address starts: after the blank that follows the kludge's name, or for a Via
    // line one character before its first colon (a one-digit zone).
    std::string_view src;
    std::size_t start = std::string_view::npos;
    if (std::size_t k = find_nocase(kludges, "\1MSGID:"); k != std::string_view::npos) {
        src = kludges;
        if (std::size_t blank = src.find(' ', k); blank != std::string_view::npos)
            start = blank + 1;
    } else if (std::size_t p = find_nocase(seen_by, "\1PATH:"); p != std::string_view::npos) {
        src = seen_by;
        if (std::size_t blank = src.find(' ', p); blank != std::string_view::npos)
            start = blank + 1;
    } else if (std::size_t v = find_nocase(seen_by, "\1Via"); v != std::string_view::npos) {
        src = seen_by;
        if (std::size_t colon = src.find(':', v); colon != std::string_view::npos)
            start = colon - 1;
    }
    if (start == std::string_view::npos)
        return a;

    std::string_view token = src.substr(start);
    token = token.substr(0, std::min(token.find(' '), token.find(CR)));
    std::string_view rest = token;
    if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        a.zone = to_int16(number_at(rest.substr(0, colon)));
        rest = rest.substr(colon + 1);
    }
    if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        a.net = to_int16(number_at(rest.substr(0, slash)));
        rest = rest.substr(slash + 1);
    }
    if (!rest.empty())
        a.node = to_int16(number_at(rest));
    if (std::size_t dot = rest.find('.'); dot != std::string_view::npos)
        a.point = to_int16(number_at(rest, dot + 1));
    return a;
}

std::int32_t toss_parse_date(std::string_view date_time)
{
    // A SEAdog date ("Mon  1 Jan 86 02:34") loses its weekday, gains a blank before the time and
    // ":00" seconds, which gives the Fido layout ("01 Jan 86  02:34:56").
    std::string s(date_time);
    if (!s.empty() && std::isalpha(static_cast<unsigned char>(s[0]))) {
        std::string_view rest = date_time.substr(std::min<std::size_t>(4, date_time.size()));
        std::size_t time_ofs = std::min<std::size_t>(9, rest.size());
        s = std::string(rest.substr(0, time_ofs)) + ' ' + std::string(rest.substr(time_ofs)) + ":00";
    }
    std::tm t{};
    t.tm_mday = static_cast<int>(number_at(s, 0));
    long year = number_at(s, 7);
    t.tm_year = static_cast<int>((year < 80 ? 2000 + year : year < 100 ? 1900 + year : year) - 1900);
    t.tm_mon = 0;
    std::string_view month = std::string_view(s).substr(std::min<std::size_t>(3, s.size()), 3);
    for (int i = 0; i < 12; ++i) {
        if (month.size() == 3 && strncasecmp(month.data(), PKT_MONTHS[i], 3) == 0)
            t.tm_mon = i;
    }
    t.tm_hour = static_cast<int>(number_at(s, 11));
    t.tm_min = static_cast<int>(number_at(s, 14));
    t.tm_sec = static_cast<int>(number_at(s, 17));
    return clock_make(t);
}

void toss_parse(PacketMessage& m, const FidoAddress& defaults, TossedMessage& out)
{
    // Subject: every leading "Re: ", in any case.
    std::size_t re = 0;
    while (m.subject.size() - re >= 4 && strncasecmp(m.subject.c_str() + re, "Re: ", 4) == 0)
        re += 4;
    m.subject.erase(0, re);

    // Text: no soft returns and no line feeds.
    std::string& text = m.text;
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == SOFT_RETURN || c == LINE_FEED; }),
               text.end());
    std::string_view all(text);

    // Area: the "AREA:" line, else netmail.
    std::size_t pos = 0;
    if (all.starts_with("AREA:")) {
        pos = std::min(all.find(CR, 5), all.size());
        out.tag.assign(all.substr(5, std::min(pos - 5, TOSS_TAG_MAX)));
    } else {
        out.tag = "NETMAIL";
    }
    out.areaName = area_name_for_tag(out.tag);
    if (out.areaName.empty())
        out.areaName = "_"; // an empty tag would otherwise make the hidden file ".Msg"

    // Kludge block: the 0x01 lines from here on, without the CR after the last one.
    while (pos < all.size() && all[pos] == CR)
        ++pos;
    std::size_t kludge_start = pos, kludge_end = pos;
    while (pos < all.size() && all[pos] == KLUDGE) {
        std::size_t eol = all.find(CR, pos);
        kludge_end = eol == std::string_view::npos ? all.size() : eol;
        pos = eol == std::string_view::npos ? all.size() : eol + 1;
    }
    out.kludges = all.substr(kludge_start, kludge_end - kludge_start);

    // Body: text, then from the first SEEN-BY (else PATH, else Via) line on, the SEEN-BY part.
    std::string_view body = all.substr(pos);
    std::size_t mark = body.find("SEEN-BY:");
    if (mark == std::string_view::npos)
        mark = body.find("\1PATH");
    if (mark == std::string_view::npos)
        mark = find_nocase(body, "\1Via");
    if (mark == std::string_view::npos) {
        out.text = body;
        out.seenBy = {};
    } else {
        out.text = body.substr(0, mark == 0 ? 0 : mark - 1);
        out.seenBy = body.substr(mark);
    }
    while (!out.text.empty() && out.text.front() == CR)
        out.text.remove_prefix(1);

    out.orig = toss_parse_origin(out.kludges, out.seenBy, defaults);
    out.written = toss_parse_date(m.dateTime);
}

namespace {

// 2. Every inbound archive goes through the de-archiver into the work directory; it is deleted only
// when the de-archiver reports success.
void toss_unpack(TossRun& run)
{
    for (const char* pattern : INBOUND_PATTERNS) {
        for (const std::string& name : dir_find(RCV_DIR, std::string("*.") + pattern)) {
            std::string archive = std::string(RCV_DIR) + name;
            std::string command = run.dearchiver.before + shell_quote(archive) + run.dearchiver.between +
                                  shell_quote(WORK_DIR);
            if (shell_run(command) == 0) {
                ::unlink(archive.c_str());
                ++run.nArchives;
            }
        }
    }
}

// Copies `from` to a new `to`; the number of bytes copied, or -1 when a file could not be opened or
// written (a part-written copy is removed again).
std::int64_t copy_file(const std::string& from, const std::string& to)
{
    UniqueFd in(::open(from.c_str(), O_RDONLY));
    if (!in.valid())
        return -1;
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!out.valid())
        return -1;
    std::string block(COPY_BLOCK_LEN, '\0');
    std::int64_t copied = 0;
    for (;;) {
        std::size_t got = file_read_at(in.get(), copied, block.data(), block.size());
        if (got == 0)
            break;
        if (!file_write_at(out.get(), copied, block.data(), got)) {
            copied = -1;
            break;
        }
        copied += static_cast<std::int64_t>(got);
    }
    if (!out.reset() || copied < 0) {
        ::unlink(to.c_str());
        return -1;
    }
    return copied;
}

// 3. Loose packets move from the inbound to the work directory.
void toss_move_packets()
{
    for (const std::string& name : dir_find(RCV_DIR, "*.Pkt")) {
        std::string from = std::string(RCV_DIR) + name;
        std::string to = std::string(WORK_DIR) + name;
        std::printf("\nCopying %s to %s", from.c_str(), to.c_str());
        if (copy_file(from, to) > 0)
            ::unlink(from.c_str());
    }
    std::printf("\n");
}

// 4. The message buffer, as large as the heap allows; 0 when not even the smallest fits.
std::size_t toss_alloc_buffer(std::string& buffer)
{
    for (std::size_t size = MESSAGE_BUFFER_MAX; size >= MESSAGE_BUFFER_MIN; size -= MESSAGE_BUFFER_STEP) {
        try {
            buffer.reserve(size);
            return size;
        } catch (const std::bad_alloc&) {
        }
    }
    return 0;
}

// Opens the area at `path`, creating it when there is none. An area file whose index is missing
// keeps its messages: its index is rebuilt instead of the area being made anew.
bool toss_open_area(Area& area, const std::string& path, const std::string& tag, const MsgConfig& cfg)
{
    if (area_open(area, path))
        return true;
    std::string found = path_find_existing(path);
    if (found.empty())
        return area_create(area, path, tag, cfg);
    area.msgPath = found;
    area.idxPath = area_index_path(found);
    area.msg.reset(::open(found.c_str(), O_RDWR));
    if (!area.msg.valid() || path_find_existing(area.idxPath) != "")
        return false;
    area.idx.reset(::open(area.idxPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    return area.idx.valid() && area_rebuild_index(area) >= 0;
}

// Stores one message in its area; false when it could not be stored.
bool toss_store(const MsgConfig& cfg, const PacketMessage& m, const TossedMessage& t, std::string& area_path)
{
    area_path = std::string(MAIL_DIR) + t.areaName + ".Msg";
    Area area;
    if (!toss_open_area(area, area_path, t.tag, cfg))
        return false;
    MessageHeader h{};
    text_put(h.fromName, m.fromName);
    text_put(h.toName, m.toName);
    text_put(h.subject, m.subject);
    h.written = t.written;
    h.arrived = clock_now();
    h.origZone = t.orig.zone;
    h.origNet = t.orig.net;
    h.origNode = t.orig.node;
    h.origPoint = t.orig.point;
    h.destZone = cfg.yourZone;
    h.destNet = cfg.yourNet;
    h.destNode = cfg.yourNode;
    h.destPoint = cfg.yourPoint;
    text_put(h.destDomain, text_get(cfg.yourDomain));
    h.msgFlags = MSG_SENT;
    bool stored = area_append(area, h, t.kludges, t.text, t.seenBy);
    return area_close(area) && stored;
}

// A name for a packet that is kept: its name with ".Bad" for its extension, made unique.
std::string kept_packet_path(const std::string& name)
{
    std::string base = std::string(WORK_DIR) + name.substr(0, name.rfind('.'));
    std::string path = base + ".Bad";
    for (int n = 1; file_exists(path); ++n)
        path = base + "-" + std::to_string(n) + ".Bad";
    return path;
}

// 5. Tosses one packet of the work directory and deletes it; a packet with a message that could not
// be stored is kept under another name instead.
void toss_packet(TossRun& run, const std::string& name, PacketMessage& m, std::size_t text_max)
{
    std::string path = std::string(WORK_DIR) + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    if (!fd.valid())
        return;
    std::printf("\n%s\n", path.c_str());
    ++run.nPackets;

    PacketReader reader(fd.get());
    PacketHeader ph;
    (void)reader.read_header(ph);
    const FidoAddress defaults{.zone = ph.origZone, .net = ph.origNet, .node = ph.origNode, .point = ph.origPoint};
    TossedMessage t;
    std::string area_path;
    int n_lost = 0;
    while (reader.next(m, text_max)) {
        ++run.nMessages;
        toss_parse(m, defaults, t);
        std::printf("\r%-8.8s %5d", t.areaName.c_str(), run.nMessages);
        if (!toss_store(run.cfg, m, t, area_path)) {
            ++n_lost;
            std::printf("\nCan't store message %d in %s\n", run.nMessages, area_path.c_str());
        }
    }
    fd.reset();
    if (n_lost == 0) {
        ::unlink(path.c_str());
        return;
    }
    std::string kept = kept_packet_path(name);
    if (::rename(path.c_str(), kept.c_str()) == 0)
        std::printf("\n%s kept as %s\n", path.c_str(), kept.c_str());
}

} // namespace

void toss_inbound(TossRun& run)
{
    toss_unpack(run);
    toss_move_packets();

    PacketMessage m;
    std::size_t buffer_len = toss_alloc_buffer(m.text);
    if (buffer_len == 0) {
        std::printf("\nCan't allocate message buffer memory");
    } else {
        for (const std::string& name : dir_find(WORK_DIR, "*.Pkt"))
            toss_packet(run, name, m, buffer_len - 1);
        m = PacketMessage{};
    }

    std::printf("\n\nArchives UnPacked: %d", run.nArchives);
    std::printf("\n   Packets Tossed: %d", run.nPackets);
    std::printf("\n  Messages Tossed: %d [%5.2f/sec]\n\n", run.nMessages, static_cast<double>(toss_rate(run)));
    std::fflush(stdout);
}
