// Scanning: every message of every area with neither `sent` nor `deleted` set goes into a packet in
// the outbound directory with fresh kludge lines, then the packets are packed into one archive with
// the user's archiver.
// MVToss layer, on the area walk of the common layer. Echomail shares one packet; each netmail gets
// a packet of its own. A message is marked sent only once its bytes are in the packet file: marks
// wait in a short list until the packet's bytes are committed, so a packet that cannot be written
// leaves its messages unsent for the next run. Areas are walked, never loaded whole.
//
//   area walk ──> export (packet buffer) ──> commit ──ok──> mark sent (header rewritten in place)
//                                                 └─failed─> packet cut back and closed, no marks
#include "toss/scanner.h"

#include "common/area.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/shell.h"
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
    std::int64_t lastSerial = 0;
    Area area; // only its area file is open
    std::string areaName;
    std::string areaTag;
    bool netmail = false;
    std::vector<PendingMark> pending;
};

// Puts the written messages into the packet file and marks them sent; when the packet cannot be
// written, it is closed with what it held at the last good commit and the messages stay unsent.
void scan_commit(ScanState& s)
{
    if (s.pending.empty())
        return;
    if (s.packet.commit()) {
        for (const PendingMark& p : s.pending)
            (void)area_rewrite_header(s.area, p.ofs, p.header);
    } else {
        std::printf("\nCan't write %s: its messages stay unsent\n", s.packetPath.c_str());
        (void)s.packet.close();
    }
    s.pending.clear();
}

void scan_close_packet(ScanState& s)
{
    if (!s.packet.is_open())
        return;
    scan_commit(s);
    if (s.packet.is_open())
        (void)s.packet.close();
}

// Makes sure a packet is open; `force` always starts a new one. False when none could be created.
bool scan_open_packet(ScanState& s, bool force)
{
    if (!force && s.packet.is_open())
        return true;
    scan_close_packet(s);
    clock_sleep_ms(PACKET_NAME_WAIT_MS);
    s.packetPath = std::string(SEND_DIR) + pkt_file_name(clock_local(clock_now()));
    return s.packet.create(s.packetPath, s.packetHeader);
}

// A MSGID serial of its own for every message: the time, or one more than the last one.
std::uint32_t scan_next_serial(ScanState& s)
{
    s.lastSerial = std::max<std::int64_t>(clock_now(), s.lastSerial + 1);
    return static_cast<std::uint32_t>(s.lastSerial);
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
    if (!scan_open_packet(s, s.netmail))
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
                   static_cast<unsigned long>(scan_next_serial(s)));
        s.packet.write_text("\1PID: MVMsg System\r");
    }
    s.packet.write_text(msg.text);
    if (!s.netmail)
        write_line(s.packet, "\nSEEN-BY: %d/%d\r\1PATH: %d/%d\r", own_net, own_node, own_net, own_node);
    s.packet.end_message();

    ++s.run.nMessages;
    std::printf("\rScanning %12s: %d", s.areaName.c_str(), s.run.nMessages);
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

// 4. Packs every packet of the outbound directory into this minute's archive; a packet leaves only
// when the archiver reports success.
void scan_archive(const TossRun& run)
{
    std::string archive = std::string(SEND_DIR) + scan_archive_name(clock_local(clock_now()));
    for (const std::string& name : dir_find(SEND_DIR, "*.Pkt")) {
        std::string packet = std::string(SEND_DIR) + name;
        std::string command = run.archiver.before + shell_quote(archive) + run.archiver.between +
                              shell_quote(packet) + run.archiver.after;
        if (shell_run(command) == 0)
            ::unlink(packet.c_str());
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
    std::printf("\n");

    scan_archive(run);

    std::printf("\n\nMessages Scanned: %d [%5.2f/sec]\n\nFinished\n", run.nMessages,
                static_cast<double>(toss_rate(run)));
    std::fflush(stdout);
    con_cursor_show();
}
