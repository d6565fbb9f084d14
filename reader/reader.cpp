// MVRead's start-up, the area list and its selection screen, opening and leaving an area, the key
// loop with its table of commands, the delete/recall toggle, the bookmark and the help box.
// Reader layer: draws only through textwin.h into the screen memory and reads keys only through
// platform/keys.h, so the whole program runs the same with a terminal or from a test's key queue.
// Area files are changed only by the operations of common/area.h: a header rewritten in place, and
// the area header written back when the area is left.
#include "reader/reader.h"

#include "platform/clock.h"
#include "platform/dosdir.h"
#include "platform/keys.h"
#include "reader/launch.h"
#include "reader/textwin.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace {

// What the loop does after a command.
enum class After { Stay, Quit };

// Key values as the loop sees them: characters as they are, extended keys as scan code + 128, and
// letters folded to upper case.
constexpr int EXT = 128;
int key_value(PcKey k)
{
    if (k.extended)
        return k.code + EXT;
    return find_fold(static_cast<char>(k.code));
}

// Area list

bool name_less(const AreaEntry& a, const AreaEntry& b)
{
    return std::lexicographical_compare(a.name, a.name + std::strlen(a.name), b.name, b.name + std::strlen(b.name),
                                        [](char x, char y) { return find_fold(x) < find_fold(y); });
}

// Builds the sorted area list from the area files' headers; an area file that cannot be read is
// left out. Names are shown in upper case whatever their case on disk, as a DOS listing gives them,
// so "netmail.Msg" is the NETMAIL area too.
void load_areas(Reader& rd, const std::vector<std::string>& names)
{
    rd.areas.clear();
    for (const std::string& file : names) {
        std::string path = std::string(MAIL_DIR) + file;
        UniqueFd fd(file_open_existing(path, O_RDONLY));
        if (!fd.valid())
            continue;
        AreaHeader hdr{};
        (void)file_read_at(fd.get(), 0, &hdr, sizeof hdr);
        AreaEntry e;
        std::string name = file.substr(0, std::min(file.rfind('.'), std::size_t{8}));
        for (char& c : name)
            c = static_cast<char>(find_fold(c));
        text_put(e.name, name);
        e.messageCount = hdr.messageCount;
        e.lastRead = hdr.lastRead;
        e.updated = hdr.updated;
        e.path = path;
        rd.areas.push_back(e);
    }
    std::stable_sort(rd.areas.begin(), rd.areas.end(), name_less);
}

// The selection screen's fixed rows.
constexpr char AREA_TITLE[] = "            Area   \xB3 Messages \xB3 Not Read \xB3          Updated                     ";
constexpr char AREA_FOOTER[] = "  MVRead v1.02 - Message Area Selection - <Enter> selects, <Esc> keeps current  ";

void draw_area_row(const Reader& rd, int index, int row)
{
    const AreaEntry& e = rd.areas[static_cast<std::size_t>(index)];
    tw_attr(ATTR_NORMAL);
    tw_goto(1, row);
    tw_printf("%18s \xB3 %7d  \xB3 %7d  \xB3 %24.24s", e.name, e.messageCount, e.messageCount - e.lastRead,
              disp_time_text(e.updated).c_str());
}

// The area selection screen: Enter makes the selected area current, Esc keeps the current one.
void select_area(Reader& rd)
{
    tw_full_screen();
    tw_attr(ATTR_NORMAL);
    tw_clrscr();
    tw_attr(ATTR_BAR);
    tw_goto(1, 1);
    tw_puts(AREA_TITLE);
    tw_goto(1, 25);
    tw_puts(AREA_FOOTER);
    tw_attr(ATTR_NORMAL);
    int chosen = tw_bar_list(static_cast<int>(rd.areas.size()), rd.currentArea, 44,
                             [&](int index, int row) { draw_area_row(rd, index, row); });
    if (chosen >= 0)
        rd.currentArea = chosen;
}

// Opening and leaving

void open_area(Reader& rd)
{
    disp_frame(rd);
    const AreaEntry& e = rd_entry(rd);
    rd.areaOpen = area_open(rd.area, e.path);
    rd.areaHeader = AreaHeader{};
    if (rd.areaOpen) {
        (void)area_read_header(rd.area, rd.areaHeader);
    } else {
        // Without both files nothing can be shown or changed: the area reads as empty.
        std::string text = "Unable to open the files of area ";
        text += e.name;
        tw_message_box(text);
    }
    rd.bookmark = e.lastRead;
    disp_show(rd, e.lastRead);
}

void leave_area(Reader& rd)
{
    if (rd.areaOpen) {
        AreaEntry& e = rd.areas[static_cast<std::size_t>(rd.currentArea)];
        e.lastRead = static_cast<std::int16_t>(rd.current);
        e.updated = clock_now();
        rd.areaHeader.lastRead = e.lastRead;
        rd.areaHeader.messageCount = e.messageCount;
        rd.areaHeader.updated = e.updated;
        (void)area_write_header(rd.area, rd.areaHeader);
        (void)area_close(rd.area);
        rd.areaOpen = false;
    }
    disp_release(rd);
}

// Commands of the key loop

// Help box (F1): over rows 7-25, lines in window coordinates.
struct HelpLine {
    int col, row;
    const char* text;
};
constexpr HelpLine HELP_LINES[] = {
    {.col = 3, .row = 2, .text = "<F1> ....... Help                   \xB3 <E> ... Enter New Message"},
    {.col = 3, .row = 3, .text = "<F2> ....... DOS Shell              \xB3 <F> ... Reply to FROM Name"},
    {.col = 3, .row = 4, .text = "<Esc> ...... Quit                   \xB3 <T> ... Reply to TO Name"},
    {.col = 3, .row = 5, .text = "<Ctrl-Home>  First Message          \xB3 <P> ... Personal Message Scan"},
    {.col = 3, .row = 6, .text = "<Ctrl-End> . Last Message           \xB3 <W> ... Write Message to File"},
    {.col = 3, .row = 7, .text = "<Left> ..... Previous Message       \xB3 <H> ... Change UnSent Header"},
    {.col = 3, .row = 8, .text = "<Ctrl-Left>  Previous Thread        \xB3 <C> ... Change UnSent Message"},
    {.col = 3, .row = 9, .text = "<Right> .... Next Message           \xB3 <N> ... Display Control Data"},
    {.col = 3, .row = 10, .text = "<Ctrl-Right> Next Thread            \xB3 <B> ... Display SEEN-BY: & PATH Data"},
    {.col = 3, .row = 11, .text = "<Home> ..... Top of Message         \xB3 <S> ... Search for Text in Message"},
    {.col = 3, .row = 12, .text = "<End> ...... Bottom of Message      \xB3 <L> ... List Messages"},
    {.col = 3, .row = 13, .text = "<Up> ....... Scroll Message Up      \xB3 <D> ... Delete/Recall Message"},
    {.col = 3, .row = 14, .text = "<Down> ..... Scroll Message Down    \xB3 <J> ... Jump to Message"},
    {.col = 3, .row = 15, .text = "<PgUp> ..... Message Up 1 Page      \xB3 <A> ... Select Message Area"},
    {.col = 3, .row = 16, .text = "<PgDn> ..... Message Down 1 Page    \xB3 <X,Q> . Quick Exit"},
    {.col = 1, .row = 17, .text = "\xC7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                                  "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4"
                                  " <.> ... Set BookMark"},
    {.col = 3, .row = 18, .text = "Press <Esc>...                      \xB3 <,> ... Goto BookMark"},
};
constexpr int HELP_TOP = 7;
constexpr int HELP_DIVIDER_COL = 39;

After cmd_help(Reader&)
{
    ScreenArea saved = tw_save(1, HELP_TOP, SCREEN_COLS, SCREEN_ROWS);
    tw_attr(ATTR_BAR);
    tw_window(1, HELP_TOP, SCREEN_COLS, SCREEN_ROWS);
    tw_box(BoxLines::Double);
    tw_goto(HELP_DIVIDER_COL, 1);
    tw_puts("\xD1");
    tw_goto(HELP_DIVIDER_COL, SCREEN_ROWS - HELP_TOP + 1);
    tw_puts("\xCF");
    for (const HelpLine& l : HELP_LINES) {
        tw_goto(l.col, l.row);
        tw_puts(l.text);
    }
    while (key_get() != key_char(KEY_ESC)) {
    }
    tw_restore(saved);
    tw_attr(ATTR_NORMAL);
    tw_full_screen();
    return After::Stay;
}

After cmd_quit(Reader& rd)
{
    leave_area(rd);
    return After::Quit;
}

After cmd_ask_quit(Reader& rd) { return tw_prompt("Quit (y/N)?", 1) == "Y" ? cmd_quit(rd) : After::Stay; }

After cmd_next(Reader& rd)
{
    if (rd.current < rd_message_count(rd))
        disp_show(rd, rd.current + 1);
    return After::Stay;
}

After cmd_previous(Reader& rd)
{
    if (rd.current > 1)
        disp_show(rd, rd.current - 1);
    return After::Stay;
}

After cmd_thread_next(Reader& rd)
{
    if (rd.msg.header.nextReply > 0)
        disp_show(rd, rd.msg.header.nextReply);
    return After::Stay;
}

After cmd_thread_previous(Reader& rd)
{
    if (rd.msg.header.replyTo > 0)
        disp_show(rd, rd.msg.header.replyTo);
    return After::Stay;
}

After cmd_first(Reader& rd)
{
    disp_show(rd, 1);
    return After::Stay;
}

After cmd_last(Reader& rd)
{
    disp_show(rd, rd_message_count(rd));
    return After::Stay;
}

template <std::uint8_t SCAN> After cmd_scroll(Reader& rd)
{
    disp_scroll_key(rd, SCAN);
    return After::Stay;
}

After cmd_area(Reader& rd)
{
    leave_area(rd);
    select_area(rd);
    open_area(rd);
    return After::Stay;
}

After cmd_seen_by(Reader& rd)
{
    disp_line_box(rd, rd.msg.seenByLines);
    return After::Stay;
}

After cmd_control(Reader& rd)
{
    disp_line_box(rd, rd.msg.controlLines);
    return After::Stay;
}

// D: flips the deleted flag and rewrites the header in place, then the status row's field.
After cmd_delete(Reader& rd)
{
    MessageHeader& h = rd.msg.header;
    h.msgFlags ^= MSG_DELETED;
    if (!area_rewrite_header(rd.area, rd.msg.index.recordOffset, h)) {
        h.msgFlags ^= MSG_DELETED; // a record outside the file is not changed, nor shown changed
        return After::Stay;
    }
    tw_attr(ATTR_WHITE);
    tw_goto(43, 2);
    tw_printf("%-3s", h.msgFlags & MSG_DELETED ? "Yes" : "No");
    tw_attr(ATTR_NORMAL);
    return After::Stay;
}

// A command that does its work and stays in the area.
template <void (*Command)(Reader&)>
After stay(Reader& rd)
{
    Command(rd);
    return After::Stay;
}

After cmd_search(Reader& rd)
{
    find_search(rd, false);
    return After::Stay;
}

After cmd_continue_search(Reader& rd)
{
    find_search(rd, true);
    return After::Stay;
}

After cmd_shell(Reader& rd)
{
    launch_run("");
    disp_frame(rd);
    disp_show(rd, rd.current);
    return After::Stay;
}

After cmd_reply_from(Reader& rd)
{
    entry_reply(rd, true);
    return After::Stay;
}

After cmd_reply_to(Reader& rd)
{
    entry_reply(rd, false);
    return After::Stay;
}

After cmd_set_bookmark(Reader& rd)
{
    rd.bookmark = rd.current;
    return After::Stay;
}

After cmd_goto_bookmark(Reader& rd)
{
    disp_show(rd, rd.bookmark);
    return After::Stay;
}

// The key table. `needsMessage`: the key does nothing while the area is empty.
struct KeyCommand {
    int key;
    bool needsMessage;
    After (*run)(Reader&);
};
constexpr KeyCommand KEY_COMMANDS[] = {
    {.key = EXT + SCAN_F1, .needsMessage = false, .run = cmd_help},
    {.key = KEY_ESC, .needsMessage = false, .run = cmd_ask_quit},
    {.key = 'Q', .needsMessage = false, .run = cmd_quit},
    {.key = 'X', .needsMessage = false, .run = cmd_quit},
    {.key = KEY_ENTER, .needsMessage = false, .run = cmd_next},
    {.key = EXT + SCAN_RIGHT, .needsMessage = false, .run = cmd_next},
    {.key = EXT + SCAN_LEFT, .needsMessage = false, .run = cmd_previous},
    {.key = EXT + SCAN_CTRL_RIGHT, .needsMessage = true, .run = cmd_thread_next},
    {.key = EXT + SCAN_CTRL_LEFT, .needsMessage = true, .run = cmd_thread_previous},
    {.key = EXT + SCAN_CTRL_HOME, .needsMessage = false, .run = cmd_first},
    {.key = EXT + SCAN_CTRL_END, .needsMessage = false, .run = cmd_last},
    {.key = EXT + SCAN_HOME, .needsMessage = true, .run = cmd_scroll<SCAN_HOME>},
    {.key = EXT + SCAN_END, .needsMessage = true, .run = cmd_scroll<SCAN_END>},
    {.key = EXT + SCAN_UP, .needsMessage = true, .run = cmd_scroll<SCAN_UP>},
    {.key = EXT + SCAN_DOWN, .needsMessage = true, .run = cmd_scroll<SCAN_DOWN>},
    {.key = EXT + SCAN_PGUP, .needsMessage = true, .run = cmd_scroll<SCAN_PGUP>},
    {.key = EXT + SCAN_PGDN, .needsMessage = true, .run = cmd_scroll<SCAN_PGDN>},
    {.key = 'A', .needsMessage = false, .run = cmd_area},
    {.key = 'B', .needsMessage = true, .run = cmd_seen_by},
    {.key = 'N', .needsMessage = true, .run = cmd_control},
    {.key = 'D', .needsMessage = true, .run = cmd_delete},
    {.key = 'S', .needsMessage = false, .run = cmd_search},
    {.key = ' ', .needsMessage = false, .run = cmd_continue_search},
    {.key = 'P', .needsMessage = false, .run = stay<find_personal>},
    {.key = 'L', .needsMessage = true, .run = stay<find_list>},
    {.key = 'J', .needsMessage = false, .run = stay<find_jump>},
    {.key = EXT + SCAN_F2, .needsMessage = false, .run = cmd_shell},
    {.key = 'E', .needsMessage = false, .run = stay<entry_new>},
    {.key = 'F', .needsMessage = true, .run = cmd_reply_from},
    {.key = 'T', .needsMessage = true, .run = cmd_reply_to},
    {.key = 'C', .needsMessage = true, .run = stay<entry_change_text>},
    {.key = 'H', .needsMessage = true, .run = stay<entry_change_header>},
    {.key = 'W', .needsMessage = true, .run = stay<entry_write_file>},
    {.key = '.', .needsMessage = false, .run = cmd_set_bookmark},
    {.key = ',', .needsMessage = false, .run = cmd_goto_bookmark},
};

// Runs the key loop until a quit.
void key_loop(Reader& rd)
{
    for (;;) {
        int key = key_value(key_get());
        for (const KeyCommand& c : KEY_COMMANDS) {
            if (c.key != key || (c.needsMessage && rd.current == 0))
                continue;
            if (c.run(rd) == After::Quit)
                return;
            break;
        }
    }
}

// Ends the program before any area was opened: the message shown for 2 s, then a clean screen.
int stop_early(const std::string& message)
{
    tw_print(message);
    tw_flush();
    clock_sleep_ms(2000);
    tw_attr(ATTR_NORMAL);
    tw_clrscr();
    tw_cursor_show();
    return 0;
}

} // namespace

const AreaEntry& rd_entry(const Reader& rd)
{
    static const AreaEntry none{};
    if (rd.currentArea < 0 || rd.currentArea >= static_cast<int>(rd.areas.size()))
        return none;
    return rd.areas[static_cast<std::size_t>(rd.currentArea)];
}

int rd_message_count(const Reader& rd) { return std::max<int>(rd_entry(rd).messageCount, 0); }

int reader_run(const MsgConfig& cfg)
{
    Reader rd;
    tw_reset();
    tw_attr(ATTR_NORMAL);
    tw_clrscr();
    tw_print(std::string("\n") + READER_NAME + " " + READER_VERSION + " - Compiled " + __DATE__ + "\n\n");
    tw_flush();

    rd.yourName = text_get(cfg.yourName);
    rd.beepMessages = cfg.configFlags & CFG_BEEP_MESSAGES;
    rd.yourZone = cfg.yourZone;
    rd.yourNet = cfg.yourNet;
    rd.yourNode = cfg.yourNode;
    rd.yourPoint = cfg.yourPoint;
    rd.yourDomain = text_get(cfg.yourDomain);
    rd.bossZone = cfg.bossZone;
    rd.bossNet = cfg.bossNet;
    rd.bossNode = cfg.bossNode;
    rd.bossPoint = cfg.bossPoint;
    rd.bossDomain = text_get(cfg.bossDomain);
    rd.editorCommand = text_get(cfg.editorCommand);
    rd.originLine = text_get(cfg.originLine);
    tw_cursor_hide();

    // The list grows as it is read, so it has no allocation of its own to fail; a message directory
    // whose area files cannot be read is reported like one without area files.
    load_areas(rd, dir_find(MAIL_DIR, "*.Msg"));
    if (rd.areas.empty()) {
        return stop_early(std::string("\nError: No *.Msg files found in ") + MAIL_DIR);
    }

    try {
        select_area(rd);
        open_area(rd);
        rd.search.clear();
        rd.topLine = 0;
        key_loop(rd);
    } catch (const TerminalGone&) {
        leave_area(rd); // as a quit: the area's last-read mark and update time are written
    }

    rd.areas.clear();
    tw_full_screen();
    tw_attr(ATTR_NORMAL);
    tw_clrscr();
    tw_cursor_show();
    return 0;
}
