// mkareas: writes the demo's files and message areas, and the reader's benchmark area, into the
// current directory, through the same record and append operations the suite's programs use.
//
//   mkareas demo                 MVMsg.Cfg and a few areas with netmail, a thread, quotes, kludges,
//                                all read already (lastRead on the last message)
//   mkareas poller               MVPoll.Cfg (port 1, the user JOHN DOE) and TRELX.Dat with system 1,
//                                the boss, and its directory 1/ with SEND, RCV, WORK and MAIL
//   mkareas boss                 the boss's side: its MVMsg.Cfg and new mail for the point, waiting
//                                unsent for MVToss to pack it as the boss's outbound archive
//   mkareas long AREA LINES      one message of LINES short lines
//
// A tool of the demo and bench scripts, not part of the suite (large areas of many messages come
// from bench/mkarea).
#include "common/area.h"
#include "common/msgconfig.h"
#include "poll/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Msg {
    const char* from;
    const char* to;
    const char* subject;
    const char* text; // lines end in CR
    const char* kludges = "";
    const char* seenBy = "";
    std::int16_t orig[4] = {2, 280, 1, 0};
    std::int16_t dest[4] = {2, 280, 1, 5};
    std::int16_t replyTo = 0;
    std::int16_t nextReply = 0;
    std::uint8_t flags = MSG_SENT;
};

MsgConfig demo_config()
{
    MsgConfig cfg{};
    text_put(cfg.archiveCommand, "zip -j -q @ $");
    text_put(cfg.unarchiveCommand, "unzip -o -q -j @ -d $");
    cfg.bossZone = 2;
    cfg.bossNet = 280;
    cfg.bossNode = 1;
    text_put(cfg.bossDomain, "fidonet");
    cfg.yourZone = 2;
    cfg.yourNet = 280;
    cfg.yourNode = 1;
    cfg.yourPoint = 5;
    text_put(cfg.yourDomain, "fidonet");
    cfg.defaultMaxMessages = 200;
    cfg.defaultMaxDays = 30;
    text_put(cfg.yourName, "JOHN DOE");
    text_put(cfg.editorCommand, "${EDITOR:-vi} %s"); // run through the shell: $EDITOR, else vi
    text_put(cfg.originLine, "The demo point");
    return cfg;
}

bool open_or_create(Area& area, const std::string& name, const MsgConfig& cfg)
{
    std::string path = std::string(MAIL_DIR) + name + ".Msg";
    if (area_open(area, path))
        return true;
    if (area_create(area, path, name, cfg))
        return true;
    std::fprintf(stderr, "mkareas: cannot create %s\n", path.c_str());
    return false;
}

bool append(Area& area, const Msg& m, std::int32_t written)
{
    MessageHeader h{};
    text_put(h.fromName, m.from);
    text_put(h.toName, m.to);
    text_put(h.subject, m.subject);
    h.written = written;
    h.arrived = written;
    h.origZone = m.orig[0], h.origNet = m.orig[1], h.origNode = m.orig[2], h.origPoint = m.orig[3];
    h.destZone = m.dest[0], h.destNet = m.dest[1], h.destNode = m.dest[2], h.destPoint = m.dest[3];
    h.replyTo = m.replyTo;
    h.nextReply = m.nextReply;
    h.msgFlags = m.flags;
    return area_append(area, h, m.kludges, m.text, m.seenBy);
}

int write_area(const std::string& name, const std::vector<Msg>& msgs, const MsgConfig& cfg)
{
    Area area;
    if (!open_or_create(area, name, cfg))
        return 1;
    // Written an hour apart over the last day, well inside the default limit of 30 days.
    auto t = static_cast<std::int32_t>(std::time(nullptr) - 86400);
    for (const Msg& m : msgs)
        if (!append(area, m, t += 3600))
            return 1;
    return area_close(area) ? 0 : 1;
}

// Writes a record file whole.
bool write_record(const char* path, const void* record, std::size_t len)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, record, len) == static_cast<ssize_t>(len);
    return ::close(fd) == 0 && ok;
}

// Every message of the area read: the reader opens it on the last one, and what a poll brings is new.
int mark_read(const std::string& name)
{
    Area area;
    AreaHeader hdr{};
    if (!area_open(area, std::string(MAIL_DIR) + name + ".Msg") || !area_read_header(area, hdr))
        return 1;
    hdr.lastRead = hdr.messageCount;
    bool ok = area_write_header(area, hdr);
    return area_close(area) && ok ? 0 : 1;
}

int demo()
{
    MsgConfig cfg = demo_config();
    if (!write_record(MSG_CONFIG_FILE, &cfg, sizeof cfg))
        return 1;
    const char* tail = "--- MVRead v1.02\xE1\r * Origin: The boss board (2:280/1)\r";
    std::string welcome = std::string("Hello John,\r\rwelcome to the point. Your mail arrives here after every "
                                      "poll, and this reader shows it one message at a time.\r\r"
                                      "Press F1 for the keys.\r\r") + tail;
    std::string reply = std::string("JD> Is the new modem any good?\r\rIt is. The modem connects at 14400 "
                                    "every night.\r\r") + tail;
    std::string question = std::string("Hi all,\r\rIs the new modem any good?\r\tIt\tcost\ta lot.\r\r") + tail;
    std::string longer;
    for (int i = 1; i <= 60; ++i)
        longer += "Line " + std::to_string(i) + " of a long message: scroll with Up, Down, PgUp, PgDn, Home, End.\r";
    if (int rc = write_area("NETMAIL",
                            {{.from = "Sysop", .to = "John Doe", .subject = "Welcome", .text = welcome.c_str(),
                              .kludges = "\x01INTL 2:280/1 2:280/1\r\x01MSGID: 2:280/1 5f3a0001"},
                             {.from = "Jane Roe", .to = "Sysop", .subject = "Points", .text = "Thanks.\r",
                              .orig = {2, 280, 9, 0}, .dest = {2, 280, 1, 0}}},
                            cfg))
        return rc;
    if (int rc = write_area("FIDOTEST",
                            {{.from = "John Doe", .to = "All", .subject = "New modem", .text = question.c_str(),
                              .kludges = "\x01MSGID: 2:280/1.5 5f3a0002",
                              .seenBy = "SEEN-BY: 280/1 9\r\x01PATH: 280/1", .nextReply = 2},
                             {.from = "Jane Roe", .to = "John Doe", .subject = "New modem", .text = reply.c_str(),
                              .kludges = "\x01MSGID: 2:280/9 5f3a0003\r\x01REPLY: 2:280/1.5 5f3a0002",
                              .seenBy = "SEEN-BY: 280/1 9\r\x01PATH: 280/9 1", .orig = {2, 280, 9, 0},
                              .replyTo = 1},
                             {.from = "Sysop", .to = "All", .subject = "Long message", .text = longer.c_str()}},
                            cfg))
        return rc;
    if (int rc = write_area("ANNOUNCE", {}, cfg))
        return rc;
    return mark_read("NETMAIL") | mark_read("FIDOTEST");
}

// The poller's root: the boss as system 1, reached through port 1 (a real modem, or the demo's
// virtual one at $MVPOLL_COM1).
int poller()
{
    PollConfig cfg = poll_config_defaults();
    cfg.maxRate = 19200;
    cfg.modemTimeout = 10;
    cfg.callTryDelay = 2;
    text_put(cfg.userName, "JOHN DOE");
    SystemRecord boss = sys_deleted_record(1);
    boss.deleted = 0;
    text_put(boss.systemName, "The boss board");
    text_put(boss.phoneNumber, "555-0100");
    text_put(boss.password, "DEMO");
    boss.pointNumber = 5;
    boss.baudRate = 19200;
    if (!write_record(POLL_CONFIG_FILE, &cfg, sizeof cfg) || !write_record(SYSTEMS_FILE, &boss, sizeof boss))
        return 1;
    sys_make_dirs(".", 1);
    return 0;
}

// The boss's own message base, whose point is 2:280/1.5: a netmail and a reply in FIDOTEST for
// John Doe, written locally and not sent yet, so that MVToss run there packs them for the point.
int boss()
{
    MsgConfig cfg = demo_config();
    cfg.yourPoint = 0;
    cfg.bossPoint = 5;
    text_put(cfg.yourName, "SYSOP");
    text_put(cfg.originLine, "The boss board");
    if (!write_record(MSG_CONFIG_FILE, &cfg, sizeof cfg))
        return 1;
    const char* tail = "--- MVRead v1.02\xE1\r * Origin: The boss board (2:280/1)\r";
    std::string netmail = std::string("Hello John,\r\rthis message came to you by the poll you just watched: "
                                      "packed here, sent by ZMODEM, unpacked and tossed by MVToss.\r\r") + tail;
    std::string reply = std::string("JD> Is the new modem any good?\r\rMine still is, and it brought this reply "
                                    "to your point tonight.\r\r") + tail;
    if (int rc = write_area("NETMAIL",
                            {{.from = "Sysop", .to = "John Doe", .subject = "Your first poll",
                              .text = netmail.c_str(), .orig = {2, 280, 1, 0}, .dest = {2, 280, 1, 5},
                              .flags = 0}},
                            cfg))
        return rc;
    return write_area("FIDOTEST",
                      {{.from = "Sysop", .to = "John Doe", .subject = "New modem", .text = reply.c_str(),
                        .orig = {2, 280, 1, 0}, .dest = {}, .flags = 0}},
                      cfg);
}

int long_message(const std::string& name, long lines)
{
    // Lines of five digits and a CR; the text part holds at most PART_MAX_LEN bytes.
    constexpr long LINE_LEN = 6;
    if (lines < 1 || lines * LINE_LEN > static_cast<long>(PART_MAX_LEN))
        return 2;
    MsgConfig cfg = demo_config();
    std::string text;
    char buf[24];
    for (long i = 1; i <= lines; ++i) {
        std::snprintf(buf, sizeof buf, "%05ld\r", i);
        text += buf;
    }
    return write_area(name, {{.from = "Sender", .to = "All", .subject = "Long", .text = text.c_str()}}, cfg);
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "demo" && argc == 2)
        return demo();
    if (mode == "poller" && argc == 2)
        return poller();
    if (mode == "boss" && argc == 2)
        return boss();
    if (mode == "long" && argc == 4)
        return long_message(argv[2], std::strtol(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: mkareas demo | poller | boss | long AREA LINES\n");
    return 2;
}
