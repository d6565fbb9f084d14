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
#include "common/charset.h"
#include "common/inbound.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/shell.h"
#include "platform/stops.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The message buffer: as large as the heap allows, from 65535 down to 10239 bytes in 1 KB steps.
constexpr std::size_t MESSAGE_BUFFER_MAX = 65535;
constexpr std::size_t MESSAGE_BUFFER_MIN = 10239;
constexpr std::size_t MESSAGE_BUFFER_STEP = 1024;

constexpr std::size_t COPY_BLOCK_LEN = 1 << 16;

// Each archive is unpacked into this folder of the work directory first.
constexpr char UNPACK_DIR[] = "./WORK/UNPACK/";

// Areas kept open while tossing (two files each).
constexpr std::size_t AREA_CACHE_MAX = 32;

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

namespace {

// The address token that starts at `start`: up to the next blank, CR or the end.
std::string_view address_token(std::string_view src, std::size_t start)
{
    std::string_view token = src.substr(start);
    return token.substr(0, std::min(token.find(' '), token.find(CR)));
}

// Reads an address token into `a`: "zone:" and "net/" when present, the node, ".point" when present.
// Parts that are absent keep what `a` holds.
void read_address(std::string_view token, FidoAddress& a)
{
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
}

// Whether a MSGID's address is an FTN address: [zone:]net/node[.point], optionally "@domain".
// Gateways write other origins ("host.example"), which say nothing of the sender's FTN address.
bool is_ftn_address(std::string_view token)
{
    token = token.substr(0, token.find('@'));
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t from = i;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])))
            ++i;
        return i > from;
    };
    auto mark = [&](char c) { return i < token.size() && token[i] == c ? (++i, true) : false; };
    if (!digits())
        return false;
    if (mark(':') && !digits())
        return false;
    if (!mark('/') || !digits())
        return false;
    if (mark('.') && !digits())
        return false;
    return i == token.size();
}

// The address after the blank that follows the kludge at `k` of `src`; empty when there is none.
std::string_view kludge_address(std::string_view src, std::size_t k)
{
    if (k == std::string_view::npos)
        return {};
    std::size_t blank = src.find(' ', k);
    return blank == std::string_view::npos ? std::string_view() : address_token(src, blank + 1);
}

} // namespace

FidoAddress toss_parse_origin(std::string_view kludges, std::string_view seen_by, bool netmail, FidoAddress a)
{
    // A MSGID with an FTN address gives the origin.
    std::string_view msgid = kludge_address(kludges, find_nocase(kludges, "\1MSGID:"));
    if (is_ftn_address(msgid)) {
        read_address(msgid, a);
        return a;
    }
    // Netmail names its sender in its own kludges: INTL "<to zone:net/node> <from zone:net/node>",
    // and FMPT "<from point>" (none: the sender is a node).
    if (netmail) {
        std::string_view sender;
        if (std::size_t k = find_nocase(kludges, "\1INTL "); k != std::string_view::npos) {
            std::string_view line = kludges.substr(k + 6);
            line = line.substr(0, line.find(CR));
            if (std::size_t blank = line.find(' '); blank != std::string_view::npos)
                sender = address_token(line, blank + 1);
        }
        if (is_ftn_address(sender)) {
            read_address(sender, a);
            std::size_t fmpt = find_nocase(kludges, "\1FMPT ");
            a.point = fmpt == std::string_view::npos ? 0 : to_int16(number_at(kludges, fmpt + 6));
            return a;
        }
    }
    // Else a PATH line after its blank, or a Via line from one character before its first colon
    // (a one-digit zone).
    if (std::size_t p = find_nocase(seen_by, "\1PATH:"); p != std::string_view::npos) {
        if (std::size_t blank = seen_by.find(' ', p); blank != std::string_view::npos)
            read_address(address_token(seen_by, blank + 1), a);
    } else if (std::size_t v = find_nocase(seen_by, "\1Via"); v != std::string_view::npos) {
        if (std::size_t colon = seen_by.find(':', v); colon != std::string_view::npos)
            read_address(address_token(seen_by, colon - 1), a);
    }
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

    // Text: no line feeds, and no soft returns unless the set its CHRS line names has a character
    // there (a letter of CP866, a byte of a UTF-8 character).
    std::string& text = m.text;
    const bool soft_return_is_char = cs_of_kludge(text).softReturnIsChar;
    text.erase(std::remove_if(text.begin(), text.end(),
                              [soft_return_is_char](char c) {
                                  return c == LINE_FEED || (c == SOFT_RETURN && !soft_return_is_char);
                              }),
               text.end());
    std::string_view all(text);

    // Area: the "AREA:" line, else netmail.
    std::size_t pos = 0;
    const bool netmail = !all.starts_with("AREA:");
    if (!netmail) {
        pos = std::min(all.find(CR, 5), all.size());
        out.tag.assign(all.substr(5, std::min(pos - 5, TOSS_TAG_MAX)));
    } else {
        out.tag = "NETMAIL";
    }
    out.areaName = area_name_for_tag(out.tag);
    if (out.areaName.empty())
        out.areaName.assign(1, '_'); // an empty tag would otherwise make the hidden file ".Msg"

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

    out.orig = toss_parse_origin(out.kludges, out.seenBy, netmail, defaults);
    out.written = toss_parse_date(m.dateTime);
}

namespace {

// A path in `dir` for a file named `base` + `ext` that is not there yet (path_free). Nothing is
// ever overwritten with it.
std::string free_path(const std::string& dir, const std::string& base, const std::string& ext)
{
    return path_free(dir + base, ext);
}

// `name` split before its last '.', so that a free name keeps the extension.
std::string name_base(const std::string& name) { return name.substr(0, name.rfind('.')); }
std::string name_ext(const std::string& name)
{
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// 2. Every inbound archive goes through the de-archiver into a folder of its own. Only when the
// de-archiver reports success do its files move into the work directory (under free names, so two
// archives holding packets of one name both get tossed) and is the archive deleted; otherwise what
// it left is thrown away and the archive stays for the next run, so nothing is tossed twice.
void toss_unpack(TossRun& run)
{
    std::error_code ec;
    std::filesystem::remove_all(UNPACK_DIR, ec); // what a killed run left
    for (const char* pattern : INBOUND_ARCHIVE_PATTERNS) {
        for (const std::string& name : dir_find(RCV_DIR, std::string("*.") + pattern)) {
            std::string archive = std::string(RCV_DIR) + name;
            std::string command = run.dearchiver.before + shell_quote(archive) + run.dearchiver.between +
                                  shell_quote(UNPACK_DIR);
            bool made = std::filesystem::create_directory(UNPACK_DIR, ec) && !ec;
            if (made && shell_run(command) == 0) {
                for (const std::string& file : dir_find(UNPACK_DIR, "*")) {
                    std::string to = free_path(WORK_DIR, name_base(file), name_ext(file));
                    (void)std::rename((std::string(UNPACK_DIR) + file).c_str(), to.c_str());
                }
                ::unlink(archive.c_str());
                ++run.nArchives;
            } else {
                std::printf("\nCan't unpack %s: it stays for the next run\n", con_shown_name(archive).c_str());
                ++run.nFailures;
            }
            std::filesystem::remove_all(UNPACK_DIR, ec);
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
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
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

// Gives `from` the new name `to` as well (a hard link, which never replaces a file), else copies
// it there. The number of bytes it holds there, or -1 when neither worked. An empty file stays
// where it is (0).
std::int64_t link_or_copy(const std::string& from, const std::string& to)
{
    struct stat st;
    if (::stat(from.c_str(), &st) != 0)
        return -1;
    if (st.st_size == 0)
        return 0;
    if (::link(from.c_str(), to.c_str()) == 0)
        return st.st_size;
    return copy_file(from, to);
}

// 3. Loose packets move from the inbound to the work directory, each under a free name.
void toss_move_packets()
{
    for (const std::string& name : dir_find(RCV_DIR, INBOUND_PACKET_PATTERN)) {
        std::string from = std::string(RCV_DIR) + name;
        std::string to = free_path(WORK_DIR, name_base(name), name_ext(name));
        std::printf("\nCopying %s to %s", con_shown_name(from).c_str(), con_shown_name(to).c_str());
        if (link_or_copy(from, to) > 0)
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

// The areas kept open while tossing. Opening and closing both files for every message would cost
// more than storing it, so the last areas used stay open, each with its tail (header and file
// lengths) in memory; every message is still written to disk as it is stored, in the same three
// writes, so a run that is killed leaves the same files it would have left without the cache.
// The cache is closed before anything else may touch the areas (the scan, a program).
struct OpenArea {
    std::string path; // as asked for: MAIL_DIR + area name + ".Msg"
    Area area;
    AreaTail tail;
    std::uint64_t lastUse = 0;
};

struct AreaCache {
    std::vector<OpenArea> areas;
    std::uint64_t uses = 0;
};

// Closes one cached area; a close that reports a lost write is a failure of the run.
void cache_close(TossRun& run, OpenArea& a)
{
    if (!area_close(a.area)) {
        std::printf("\nCan't write %s\n", a.area.msgPath.c_str());
        ++run.nFailures;
    }
}

void cache_close_all(TossRun& run, AreaCache& cache)
{
    for (OpenArea& a : cache.areas)
        cache_close(run, a);
    cache.areas.clear();
}

// The open area at `path`, opened (or created) when it is not in the cache; null when it cannot be.
OpenArea* cache_get(TossRun& run, AreaCache& cache, const std::string& path, const std::string& tag)
{
    ++cache.uses;
    for (OpenArea& a : cache.areas) {
        if (a.path == path) {
            a.lastUse = cache.uses;
            return &a;
        }
    }
    OpenArea fresh{.path = path};
    if (!toss_open_area(fresh.area, path, tag, run.cfg) || !area_read_tail(fresh.area, fresh.tail))
        return nullptr;
    fresh.lastUse = cache.uses;
    // One file on disk is held at most once, whatever the case of the name it was asked for by,
    // and the least recently used area leaves a full cache.
    auto same_file = std::find_if(cache.areas.begin(), cache.areas.end(),
                                  [&](const OpenArea& a) { return a.area.msgPath == fresh.area.msgPath; });
    if (same_file == cache.areas.end() && cache.areas.size() == AREA_CACHE_MAX)
        same_file = std::min_element(cache.areas.begin(), cache.areas.end(),
                                     [](const OpenArea& a, const OpenArea& b) { return a.lastUse < b.lastUse; });
    if (same_file != cache.areas.end()) {
        cache_close(run, *same_file);
        *same_file = std::move(fresh);
        return &*same_file;
    }
    cache.areas.push_back(std::move(fresh));
    return &cache.areas.back();
}

enum class Stored { Yes, No, AreaFull };

// Stores one message in its area.
Stored toss_store(TossRun& run, AreaCache& cache, const PacketMessage& m, const TossedMessage& t,
                  const std::string& area_path)
{
    OpenArea* a = cache_get(run, cache, area_path, t.tag);
    if (!a)
        return Stored::No;
    if (a->tail.header.messageCount >= AREA_MESSAGES_MAX)
        return Stored::AreaFull;
    const MsgConfig& cfg = run.cfg;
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
    return area_append_to(a->area, a->tail, h, t.kludges, t.text, t.seenBy) ? Stored::Yes : Stored::No;
}

// 5. Tosses one packet of the work directory and deletes it. A packet with a message that could not
// be stored whole (an area that cannot be opened or is full, a text too long for a part, a message
// the file cuts short) is kept under another name instead, so that nothing of it is lost. Ctrl-C
// waits until the packet is done: stopped half way, its messages would be stored again next run.
void toss_packet(TossRun& run, AreaCache& cache, const std::string& name, PacketMessage& m, std::size_t text_max)
{
    StopsHeld held;
    std::string path = std::string(WORK_DIR) + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    if (!fd.valid())
        return;
    std::printf("\n%s\n", con_shown_name(path).c_str());
    ++run.nPackets;

    PacketReader reader(fd.get());
    PacketHeader ph;
    (void)reader.read_header(ph);
    // Type 2+ packets hold the origin zone at 46; plain FTS-0001 ones only its first copy at 34.
    const FidoAddress defaults{.zone = ph.origZone != 0 ? ph.origZone : ph.origZoneCopy,
                               .net = ph.origNet,
                               .node = ph.origNode,
                               .point = ph.origPoint};
    TossedMessage t;
    bool keep = false;
    while (reader.next(m, text_max)) {
        if (m.cutShort) {
            std::printf("\n%s ends inside a message\n", con_shown_name(path).c_str());
            keep = true;
            break;
        }
        ++run.nMessages;
        toss_parse(m, defaults, t);
        std::printf("\r%-8.8s %5d", t.areaName.c_str(), run.nMessages);
        std::string area_path = std::string(MAIL_DIR) + t.areaName + ".Msg";
        switch (toss_store(run, cache, m, t, area_path)) {
        case Stored::Yes:
            ++run.tossedPerArea[t.tag];
            if (m.textCut) {
                std::printf("\nMessage %d is too long for %s: only its first %zu bytes are stored\n", run.nMessages,
                            area_path.c_str(), text_max);
                keep = true;
            }
            break;
        case Stored::No:
            std::printf("\nCan't store message %d in %s\n", run.nMessages, area_path.c_str());
            keep = true;
            break;
        case Stored::AreaFull:
            std::printf("\nCan't store message %d in %s: the area is full\n", run.nMessages, area_path.c_str());
            keep = true;
            break;
        }
    }
    fd.reset();
    if (!keep) {
        ::unlink(path.c_str());
        return;
    }
    ++run.nFailures;
    std::string kept = free_path(WORK_DIR, name_base(name), ".Bad");
    if (::rename(path.c_str(), kept.c_str()) == 0)
        std::printf("\n%s kept as %s\n", con_shown_name(path).c_str(), con_shown_name(kept).c_str());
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
        AreaCache cache;
        for (const std::string& name : dir_find(WORK_DIR, "*.Pkt"))
            toss_packet(run, cache, name, m, buffer_len - 1);
        cache_close_all(run, cache);
        m = PacketMessage{};
    }

    std::printf("\n\nArchives UnPacked: %d", run.nArchives);
    std::printf("\n   Packets Tossed: %d", run.nPackets);
    std::printf("\n  Messages Tossed: %d [%5.2f/sec]\n\n", run.nMessages, static_cast<double>(toss_rate(run)));
    std::fflush(stdout);
}
