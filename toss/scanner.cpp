// Scanning: every message of every area with neither `sent` nor `deleted` set goes into a packet in
// the outbound directory with fresh kludge lines, then the packets are packed into one archive with
// the user's archiver.
// MVToss layer, on the area walk of the common layer. Echomail shares one packet; each netmail gets
// a packet of its own. A message is marked sent, and counted, only once its bytes are in the packet
// file: marks wait in a short list until the packet's bytes are committed, so a packet that cannot
// be written leaves its messages unsent for the next run, and a packet left without a message is
// removed. A stop (Ctrl-C, a kill) waits until a commit's messages are marked; a run that is stopped
// leaves its packet ending after its last commit, and the next scan ends such a packet after its
// last whole message before it packs it. (Only SIGKILL or a power cut inside a commit can leave
// messages in the packet unmarked, to go again.) Areas are walked, never loaded whole.
//
// MSGID serials. No two messages exported from one point may share a serial, or the boss drops the
// second as a duplicate: not within a run, not across runs, not after a run that was killed. The
// first serial not yet used is kept in MVMsg.Ser in the point's root (4 bytes, little-endian).
// Serials are taken in blocks: before the first serial of a block is used, the file is advanced past
// the whole block and synced to disk, so a crash can only skip the rest of a block, never hand out a
// serial again. At the end of the scan the file is set back to the first serial left unused. A
// block starts at the clock when the clock is ahead, so serials stay near the time as before.
//
//   area walk ──> export (packet buffer) ──> commit ──ok──> mark sent (header rewritten in place)
//                                                 └─failed─> packet cut back and closed, no marks
#include "toss/scanner.h"

#include "common/area.h"
#include "common/charset.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/shell.h"
#include "platform/stops.h"
#include "toss/packet.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The archive extension of each weekday, Sunday first.
constexpr const char* WEEKDAY_EXT[7] = {"su0", "mo0", "tu0", "we0", "th0", "fr0", "sa0"};

// Two packets of one run must differ in name, which counts seconds.
constexpr unsigned PACKET_NAME_WAIT_MS = 1100;
// Marks waiting for a commit; a full list commits.
constexpr std::size_t PENDING_MARKS_MAX = 256;

constexpr char SERIAL_FILE[] = "MVMsg.Ser";
constexpr std::uint32_t SERIAL_BLOCK = 1024;

constexpr char NETMAIL_TAG[] = "NETMAIL";

struct PendingMark {
    std::int32_t ofs;
    MessageHeader header; // with `sent` set
};

// The scan's state: the packet being written and the area being walked.
struct ScanState {
    TossRun& run;
    PacketHeader packetHeader{}; // the same for every packet of the run
    PacketWriter packet;
    std::string packetPath;
    std::uint32_t nextSerial = 0;  // the next serial to hand out ...
    std::uint32_t serialLimit = 0; // ... up to here, reserved in SERIAL_FILE
    bool noSerials = false;        // SERIAL_FILE could not be written: no echomail this run
    Area area; // only its area file is open
    std::string areaName;
    std::string areaTag;
    bool netmail = false;
    std::vector<PendingMark> pending;
};

// Closes the packet; one left without a message (its writes failed) is removed, never archived.
void scan_end_packet(ScanState& s)
{
    (void)s.packet.close();
    if (s.packet.messages() == 0)
        ::unlink(s.packetPath.c_str());
}

// Puts the written messages into the packet file and marks them sent; when the packet cannot be
// written, it is closed with what it held at the last good commit and the messages stay unsent.
// Ctrl-C waits until both are done: messages in the packet but not marked would go again.
void scan_commit(ScanState& s)
{
    if (s.pending.empty())
        return;
    StopsHeld held;
    if (s.packet.commit()) {
        s.run.nMessages += static_cast<std::int32_t>(s.pending.size());
        for (const PendingMark& p : s.pending)
            (void)area_rewrite_header(s.area, p.ofs, p.header);
    } else {
        std::printf("\nCan't write %s: its messages stay unsent\n", s.packetPath.c_str());
        ++s.run.nFailures;
        scan_end_packet(s);
    }
    s.pending.clear();
}

void scan_close_packet(ScanState& s)
{
    if (!s.packet.is_open())
        return;
    scan_commit(s);
    if (s.packet.is_open())
        scan_end_packet(s);
}

// Makes sure a packet is open; `force` always starts a new one. False when none could be created.
bool scan_open_packet(ScanState& s, bool force)
{
    if (!force && s.packet.is_open())
        return true;
    scan_close_packet(s);
    clock_sleep_ms(PACKET_NAME_WAIT_MS);
    s.packetPath = std::string(SEND_DIR) + pkt_file_name(clock_local(clock_now()));
    if (s.packet.create(s.packetPath, s.packetHeader))
        return true;
    std::printf("\nCan't write %s: its messages stay unsent\n", s.packetPath.c_str());
    ++s.run.nFailures;
    return false;
}

// Writes the first unused serial to SERIAL_FILE and waits until it is on disk.
[[nodiscard]] bool serial_store(std::uint32_t next)
{
    UniqueFd fd(::open(SERIAL_FILE, O_RDWR | O_CREAT, 0644));
    std::uint8_t bytes[4];
    put_le32(bytes, next);
    return fd.valid() && file_write_at(fd.get(), 0, bytes, sizeof bytes) && ::fsync(fd.get()) == 0 && fd.reset();
}

// The next MSGID serial (see the head of this file); false when no block could be reserved, and
// then the message cannot be exported.
[[nodiscard]] bool scan_take_serial(ScanState& s, std::uint32_t& serial)
{
    if (s.noSerials)
        return false;
    if (s.nextSerial == s.serialLimit) {
        std::uint8_t bytes[4] = {};
        UniqueFd fd(::open(SERIAL_FILE, O_RDONLY));
        bool created = !fd.valid();
        std::uint32_t stored = fd.valid() && file_read_at(fd.get(), 0, bytes, sizeof bytes) == sizeof bytes ? le32(bytes) : 0;
        fd.reset();
        std::uint32_t base = std::max(static_cast<std::uint32_t>(clock_now()), stored);
        if (base > UINT32_MAX - SERIAL_BLOCK || !serial_store(base + SERIAL_BLOCK)) {
            std::printf("\nCan't write %s: echomail stays unsent\n", SERIAL_FILE);
            ++s.run.nFailures;
            s.noSerials = true;
            return false;
        }
        if (created) {
            // A new file lasts only once its directory entry is on disk.
            UniqueFd dir(::open(".", O_RDONLY | O_DIRECTORY));
            if (dir.valid())
                (void)::fsync(dir.get());
        }
        s.nextSerial = base;
        s.serialLimit = base + SERIAL_BLOCK;
    }
    serial = s.nextSerial++;
    return true;
}

void write_line(PacketWriter& packet, const char* format, auto... args)
{
    char line[160];
    int n = std::snprintf(line, sizeof line, format, args...);
    packet.write_text(std::string_view(line, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof line} - 1))));
}

// 3. Exports one message into the packet and queues its mark.
void scan_export(ScanState& s, std::int32_t ofs, MessageHeader& h, const StoredMessage& msg)
{
    std::uint32_t serial = 0;
    if ((!s.netmail && !scan_take_serial(s, serial)) || !scan_open_packet(s, s.netmail))
        return;
    const MsgConfig& c = s.run.cfg;
    PackedMessageHeader ph{};
    ph.messageType = PKT_MESSAGE_TYPE;
    ph.origNode = c.yourNode;
    ph.origNet = c.yourNet;
    ph.destNode = s.netmail ? h.destNode : c.bossNode;
    ph.destNet = s.netmail ? h.destNet : c.bossNet;
    s.packet.begin_message(ph, pkt_datetime(h.written), text_get(h.toName), text_get(h.fromName),
                           text_get(h.subject));
    int own_zone = c.yourZone, own_net = c.yourNet, own_node = c.yourNode, own_point = c.yourPoint;
    if (s.netmail) {
        write_line(s.packet, "\1INTL %d:%d/%d %d:%d/%d\r", int{h.destZone}, int{h.destNet}, int{h.destNode},
                   int{h.origZone}, int{h.origNet}, int{h.origNode});
        if (h.destPoint != 0)
            write_line(s.packet, "\1TOPT %d\r", int{h.destPoint});
        if (h.origPoint != 0)
            write_line(s.packet, "\1FMPT %d\r", int{h.origPoint});
    } else {
        s.packet.write_text("AREA:");
        s.packet.write_text(s.areaTag);
        s.packet.write_text("\r");
        write_line(s.packet, "\1MSGID: %d:%d/%d.%d %08lx\r", own_zone, own_net, own_node, own_point,
                   static_cast<unsigned long>(serial));
        s.packet.write_text("\1PID: MVMsg System\r");
    }
    // The one stored control line that goes out: the CHRS line naming the set of the text.
    if (std::string_view chrs = cs_chrs_line(msg.kludges); !chrs.empty()) {
        s.packet.write_text(chrs);
        s.packet.write_text("\r");
    }
    s.packet.write_text(msg.text);
    if (!s.netmail)
        write_line(s.packet, "\nSEEN-BY: %d/%d\r\1PATH: %d/%d\r", own_net, own_node, own_net, own_node);
    s.packet.end_message();

    // The count shown runs on across areas; it counts a message once its packet is committed.
    std::printf("\rScanning %12s: %d", s.areaName.c_str(), s.run.nMessages + static_cast<int>(s.pending.size()) + 1);
    h.msgFlags = static_cast<std::uint8_t>(h.msgFlags | MSG_SENT);
    s.pending.push_back({.ofs = ofs, .header = h});
    if (s.netmail)
        scan_close_packet(s);
    else if (s.pending.size() >= PENDING_MARKS_MAX)
        scan_commit(s);
}

// 2. Walks one area file and exports its new messages.
void scan_area(ScanState& s, const std::string& name)
{
    s.area.msgPath = std::string(MAIL_DIR) + name;
    s.area.msg.reset(::open(s.area.msgPath.c_str(), O_RDWR));
    if (!s.area.msg.valid())
        return;
    s.areaName = name;
    std::printf("\nScanning %12s:", name.c_str());
    AreaHeader ah;
    (void)area_read_header(s.area, ah);
    s.areaTag = text_get(ah.areaTag);
    s.netmail = s.areaTag == NETMAIL_TAG;

    AreaWalk walk(s.area.msg.get());
    std::int32_t ofs;
    MessageHeader h;
    StoredMessage msg;
    while (walk.next(ofs, h)) {
        if (h.msgFlags & (MSG_SENT | MSG_DELETED))
            continue;
        // A record cut short by the end of the file ends the walk unexported.
        if (!walk.read_parts(h, msg))
            break;
        scan_export(s, ofs, h, msg);
    }
    scan_commit(s);
    s.area.msg.reset();
}

// A packet left by a killed run is ended after its last whole message before it is packed; false
// when there is nothing to pack (it held no whole message) or it cannot be mended.
bool scan_mend_packet(TossRun& run, const std::string& packet)
{
    switch (pkt_end_after_whole_messages(packet)) {
    case PacketTail::Whole:
        return true;
    case PacketTail::Mended:
        std::printf("\n%s was cut short: it now ends after its last whole message", packet.c_str());
        return true;
    case PacketTail::Removed:
        std::printf("\n%s was cut short before its first message: removed", packet.c_str());
        return false;
    case PacketTail::Unmended:
        break;
    }
    std::printf("\nCan't mend %s, cut short: it stays for the next run", packet.c_str());
    ++run.nFailures;
    return false;
}

// 4. Packs every packet of the outbound directory into this minute's archive; a packet leaves only
// when the archiver reports success.
void scan_archive(TossRun& run)
{
    std::string archive = std::string(SEND_DIR) + scan_archive_name(clock_local(clock_now()));
    for (const std::string& name : dir_find(SEND_DIR, "*.Pkt")) {
        std::string packet = std::string(SEND_DIR) + name;
        if (!scan_mend_packet(run, packet))
            continue;
        std::string command = run.archiver.before + shell_quote(archive) + run.archiver.between +
                              shell_quote(packet) + run.archiver.after;
        if (shell_run(command) == 0) {
            ::unlink(packet.c_str());
        } else {
            std::printf("\nCan't pack %s: it stays for the next run\n", packet.c_str());
            ++run.nFailures;
        }
    }
}

} // namespace

std::string scan_archive_name(const std::tm& now)
{
    char s[32];
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x.%s", now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min,
                  WEEKDAY_EXT[now.tm_wday]);
    return s;
}

void scan_outbound(TossRun& run)
{
    run.startTime = clock_now();
    run.nMessages = 0;

    ScanState s{.run = run};
    s.packetHeader = pkt_make_header(run.cfg, clock_local(clock_now()));
    s.pending.reserve(PENDING_MARKS_MAX);
    for (const std::string& name : dir_find(MAIL_DIR, "*.Msg"))
        scan_area(s, name);
    scan_close_packet(s);
    // The unused rest of the block is given back; if that fails it stays reserved (skipped).
    if (s.nextSerial != s.serialLimit)
        (void)serial_store(s.nextSerial);
    std::printf("\n");

    scan_archive(run);

    std::printf("\n\nMessages Scanned: %d [%5.2f/sec]\n\nFinished\n", run.nMessages,
                static_cast<double>(toss_rate(run)));
    std::fflush(stdout);
    con_cursor_show();
}
