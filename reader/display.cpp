// The message screen: the frame, loading a message by number, the header rows with their highlights,
// splitting the stored parts into lines, the coloured text window with its scrolling keys, and the
// boxes of control and SEEN-BY lines.
// Reader layer. A message is read with two reads through the index and one block read of its three
// parts; damaged areas (short index, offsets or lengths past the end of the file) show what could be
// read and never make it read or write outside the message's own buffer.
#include "reader/reader.h"

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/keys.h"
#include "reader/textwin.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int TEXT_TOP = 8;     // first row of the text window
constexpr int TEXT_ROWS = 18;   // rows 8-25
constexpr int BOX_TOP = 10;     // the control/SEEN-BY box covers rows 10-20
constexpr int BOX_BOTTOM = 20;
constexpr int BOX_LINES = BOX_BOTTOM - BOX_TOP - 1; // inner rows: the visible lines and the scroll region agree
constexpr int BOX_INNER_WIDTH = 78;
constexpr int WRAP_COLUMN = 78; // the splitter wraps when its column counter passes this

constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Labels of the frame, light grey on black.
struct Label {
    int col, row;
    const char* text;
};
constexpr Label FRAME_LABELS[] = {
    {.col = 2, .row = 2, .text = "Msg:"},      {.col = 21, .row = 2, .text = "<->"},
    {.col = 34, .row = 2, .text = "Deleted:"}, {.col = 50, .row = 2, .text = "Sent:"},
    {.col = 1, .row = 3, .text = "Date:"},     {.col = 1, .row = 4, .text = "From:"},
    {.col = 3, .row = 5, .text = "To:"},       {.col = 1, .row = 6, .text = "Subj:"},
};

const char* yes_no(bool b) { return b ? "Yes" : "No"; }

std::string_view line_text(const Reader& rd, const TextLine& l)
{
    return std::string_view(rd.msg.buffer.data() + l.start, l.len);
}

// The colour of a text line: the search string's highlight first, then quotes, tear and origin lines.
std::uint8_t line_colour(const Reader& rd, std::string_view line)
{
    if (!rd.search.empty() && find_contains(line, disp_own_text(rd, rd.search)))
        return ATTR_BAR;
    if (line.substr(0, 5).find('>') != std::string_view::npos || line.starts_with("---") ||
        line.starts_with(" * Origin"))
        return ATTR_WHITE;
    return ATTR_NORMAL;
}

void draw_text_line(const Reader& rd, int i, int row)
{
    if (i < 0 || i >= static_cast<int>(rd.msg.textLines.size()))
        return;
    std::string_view line = line_text(rd, rd.msg.textLines[static_cast<std::size_t>(i)]);
    tw_goto(1, row);
    tw_attr(line_colour(rd, line));
    if (rd.msg.utf8)
        tw_puts_utf8(disp_expand_tabs(line, true));
    else
        tw_puts(disp_expand_tabs(line));
    tw_attr(ATTR_NORMAL);
}

void clear_text_window() { scr_fill(0, TEXT_TOP - 1, SCREEN_COLS, TEXT_ROWS, BLANK_CELL); }

// Draws the text lines from the top line on rows 8 onward.
void draw_text_window(Reader& rd)
{
    clear_text_window();
    for (int r = 0; r < TEXT_ROWS; ++r)
        draw_text_line(rd, rd.topLine + r, TEXT_TOP + r);
}

// Writes a header text as the message holds it, padded with blanks to `width` characters.
void put_field(const Reader& rd, const std::string& text, int width)
{
    if (!rd.msg.utf8) {
        tw_printf("%-*s", width, text.c_str());
        return;
    }
    std::size_t chars = 0;
    (void)utf8_prefix(text, text.size(), &chars);
    tw_puts_utf8(text);
    if (chars < static_cast<std::size_t>(width))
        tw_puts(std::string(static_cast<std::size_t>(width) - chars, ' '));
}

void show_empty(Reader& rd)
{
    rd.current = 0;
    disp_release(rd);
    disp_frame(rd);
    tw_goto(1, 9);
    tw_attr(ATTR_NOTICE);
    tw_puts("No messages in this area...");
    tw_attr(ATTR_NORMAL);
}

// A From or To row: the name, highlighted when it is the user's (with the bell when asked for) or
// when it holds the search string, then the address when one is shown.
void name_row(const Reader& rd, int row, const char (&name_field)[36], bool with_address, std::int16_t zone,
              std::int16_t net, std::int16_t node, std::int16_t point)
{
    std::string name = disp_field(rd, text_get(name_field));
    tw_goto(7, row);
    tw_clreol();
    if (find_begins_with(name, disp_own_text(rd, rd.yourName))) {
        tw_attr(ATTR_BAR);
        if (rd.beepMessages)
            tw_bell();
    }
    if (!rd.search.empty() && find_contains(name, disp_own_text(rd, rd.search)))
        tw_attr(ATTR_BAR);
    put_field(rd, name, 35);
    if (with_address)
        tw_printf(" %d:%d/%d.%d", zone, net, node, point);
    tw_attr(ATTR_WHITE);
}

// The text of a part up to its NUL.
std::string_view part_text(const std::vector<char>& buffer, std::size_t start, std::size_t len)
{
    std::string_view part(buffer.data() + start, std::min(len, buffer.size() - start));
    return part.substr(0, part.find('\0'));
}

// Reads the current message's three parts into the buffer and splits them into lines. A message
// whose CHRS line names another set than code page 437 is held in UTF-8.
void load_text(Reader& rd)
{
    const MessageHeader& h = rd.msg.header;
    std::size_t k = h.kludgeLength, t = h.textLength, s = h.seenByLength;
    rd.msg.buffer.assign(k + t + s + 1, '\0');
    std::int64_t ofs = std::int64_t{rd.msg.index.recordOffset} + MESSAGE_HEADER_LEN;
    if (rd.areaOpen && rd.msg.index.recordOffset >= AREA_HEADER_LEN)
        (void)file_read_at(rd.area.msg.get(), ofs, rd.msg.buffer.data(), rd.msg.buffer.size());
    rd.msg.charset = k > 1 ? cs_of_kludge(part_text(rd.msg.buffer, 0, k)) : cs_cp437();
    rd.msg.utf8 = !cs_is_cp437(rd.msg.charset);
    if (rd.msg.utf8) {
        std::string parts[3] = {cs_to_utf8(rd.msg.charset, part_text(rd.msg.buffer, 0, k)),
                                cs_to_utf8(rd.msg.charset, part_text(rd.msg.buffer, k, t)),
                                cs_to_utf8(rd.msg.charset, part_text(rd.msg.buffer, k + t, s))};
        // A part keeps its length 1 when empty, so it still has no lines.
        k = parts[0].size() + 1;
        t = parts[1].size() + 1;
        s = parts[2].size() + 1;
        rd.msg.buffer.assign(parts[0].begin(), parts[0].end());
        for (int i = 1; i <= 3; ++i) {
            rd.msg.buffer.push_back('\0');
            if (i < 3)
                rd.msg.buffer.insert(rd.msg.buffer.end(), parts[i].begin(), parts[i].end());
        }
        rd.msg.buffer.push_back('\0');
    }
    const bool utf8 = rd.msg.utf8;
    disp_split(rd.msg.buffer, 0, static_cast<std::uint32_t>(k), rd.msg.controlLines, utf8);
    disp_split(rd.msg.buffer, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(t), rd.msg.textLines, utf8);
    disp_split(rd.msg.buffer, static_cast<std::uint32_t>(k + t), static_cast<std::uint32_t>(s), rd.msg.seenByLines,
               utf8);
}

// Writes a box line: without a leading 0x01, cut or padded to the box's inner width.
void box_line(const Reader& rd, const std::vector<TextLine>& lines, int i, int window_row)
{
    std::string_view line = line_text(rd, lines[static_cast<std::size_t>(i)]);
    if (!line.empty() && line[0] == '\x01')
        line.remove_prefix(1);
    tw_goto(2, window_row);
    if (rd.msg.utf8) {
        std::string shown = disp_expand_tabs(line, true); // at most 80 characters
        tw_puts(std::string(BOX_INNER_WIDTH, ' '));
        tw_goto(2, window_row);
        tw_puts_utf8(std::string_view(shown).substr(0, utf8_prefix(shown, BOX_INNER_WIDTH)));
        return;
    }
    std::string shown(line.substr(0, BOX_INNER_WIDTH));
    shown.resize(BOX_INNER_WIDTH, ' ');
    tw_puts(shown);
}

} // namespace

std::string disp_time_text(std::int32_t t)
{
    std::tm tm = clock_local(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %4d\n", WEEKDAYS[std::clamp(tm.tm_wday, 0, 6)],
                  MONTHS[std::clamp(tm.tm_mon, 0, 11)], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return buf;
}

void disp_frame(Reader& rd)
{
    const AreaEntry& entry = rd_entry(rd);
    tw_full_screen();
    tw_attr(ATTR_NORMAL);
    tw_clrscr();
    tw_attr(ATTR_BAR);
    tw_goto(1, 1);
    tw_clreol();
    tw_goto(3, 1);
    tw_printf("%s %s", READER_NAME, READER_VERSION);
    tw_goto(48, 1);
    tw_printf("Area: %-8s  Messages: %-5d", entry.name, entry.messageCount);
    tw_attr(ATTR_NORMAL);
    for (const Label& l : FRAME_LABELS) {
        tw_goto(l.col, l.row);
        tw_puts(l.text);
    }
    tw_goto(1, 7);
    tw_puts(std::string(SCREEN_COLS, '\xC4'));
    rd.netmail = std::strcmp(entry.name, "NETMAIL") == 0;
}

bool disp_load(const Reader& rd, int n, IndexRecord& index, MessageHeader& header)
{
    if (!rd.areaOpen || n < 1 || !area_read_index(rd.area, n, index))
        return false;
    return area_read_message_header(rd.area, index.recordOffset, header);
}

void disp_release(Reader& rd)
{
    rd.msg.buffer.clear();
    rd.msg.buffer.shrink_to_fit();
    rd.msg.textLines.clear();
    rd.msg.controlLines.clear();
    rd.msg.seenByLines.clear();
}

void disp_show(Reader& rd, int n)
{
    int count = rd_message_count(rd);
    rd.current = std::max(n, 0);
    if (rd.current == 0 && count != 0)
        rd.current = 1;
    if (rd.current > count)
        rd.current = count;
    if (rd.current <= 0)
        return show_empty(rd);
    if (!disp_load(rd, rd.current, rd.msg.index, rd.msg.header)) {
        // An index shorter than the area says: fall back to its last record. A record the index
        // points outside the file is shown as an empty message.
        int indexed = rd.areaOpen ? area_index_count(rd.area) : 0;
        if (indexed <= 0)
            return show_empty(rd);
        if (indexed < rd.current) {
            rd.current = std::min(indexed, count);
            if (!disp_load(rd, rd.current, rd.msg.index, rd.msg.header))
                rd.msg.header = MessageHeader{};
        } else {
            rd.msg.header = MessageHeader{};
        }
    }
    const MessageHeader& h = rd.msg.header;
    tw_full_screen();
    tw_attr(ATTR_WHITE);
    tw_goto(7, 2);
    tw_printf("%-5d", rd.current);
    tw_goto(15, 2);
    tw_printf("%5d", static_cast<int>(h.replyTo));
    tw_goto(25, 2);
    tw_printf("%-5d", static_cast<int>(h.nextReply));
    tw_goto(43, 2);
    tw_printf("%-3s", yes_no(h.msgFlags & MSG_DELETED));
    tw_goto(56, 2);
    tw_printf("%-3s", yes_no(h.msgFlags & MSG_SENT));
    tw_goto(7, 3);
    tw_printf("%24.24s", disp_time_text(h.written).c_str());
    load_text(rd); // the header texts are in the set the text names
    std::string subject = disp_field(rd, text_get(h.subject));
    name_row(rd, 4, h.fromName, true, h.origZone, h.origNet, h.origNode, h.origPoint);
    name_row(rd, 5, h.toName, rd.netmail, h.destZone, h.destNet, h.destNode, h.destPoint);
    tw_goto(7, 6);
    tw_clreol();
    if (!rd.search.empty() && find_contains(subject, disp_own_text(rd, rd.search)))
        tw_attr(ATTR_BAR);
    put_field(rd, subject, 35);
    tw_attr(ATTR_NORMAL);
    rd.topLine = 0;
    draw_text_window(rd);
}

void disp_number_field(const Reader& rd)
{
    tw_attr(ATTR_WHITE);
    tw_goto(7, 2);
    tw_printf("%-5d", rd.current);
    tw_attr(ATTR_NORMAL);
}

void disp_scroll_key(Reader& rd, std::uint8_t scan)
{
    const int n = static_cast<int>(rd.msg.textLines.size());
    switch (scan) {
    case SCAN_UP:
        if (n > TEXT_ROWS && rd.topLine > 0) {
            tw_scroll_down(1, TEXT_TOP, SCREEN_COLS, SCREEN_ROWS);
            --rd.topLine;
            draw_text_line(rd, rd.topLine, TEXT_TOP);
        }
        return;
    case SCAN_DOWN:
        if (n > TEXT_ROWS && rd.topLine != n - TEXT_ROWS) {
            tw_scroll_up(1, TEXT_TOP, SCREEN_COLS, SCREEN_ROWS);
            ++rd.topLine;
            draw_text_line(rd, rd.topLine + TEXT_ROWS - 1, SCREEN_ROWS);
        }
        return;
    case SCAN_PGUP:
    case SCAN_HOME:
        rd.topLine = scan == SCAN_HOME ? 0 : std::max(rd.topLine - TEXT_ROWS, 0);
        break;
    case SCAN_PGDN:
    case SCAN_END:
        rd.topLine = std::max(scan == SCAN_END ? n - TEXT_ROWS : std::min(rd.topLine + TEXT_ROWS, n - TEXT_ROWS), 0);
        break;
    default:
        return;
    }
    draw_text_window(rd);
}

void disp_line_box(Reader& rd, const std::vector<TextLine>& lines)
{
    ScreenArea saved = tw_save(1, BOX_TOP, SCREEN_COLS, BOX_BOTTOM);
    tw_attr(ATTR_BAR);
    tw_window(1, BOX_TOP, SCREEN_COLS, BOX_BOTTOM);
    tw_box(BoxLines::Double);
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n && i < BOX_LINES; ++i)
        box_line(rd, lines, i, 2 + i);
    int first = 0;
    for (;;) {
        PcKey k = key_get();
        if (k == key_char(KEY_ESC))
            break;
        if (k == key_ext(SCAN_UP) && first > 0) {
            tw_scroll_down(2, BOX_TOP + 1, SCREEN_COLS - 1, BOX_BOTTOM - 1, ATTR_BAR);
            box_line(rd, lines, --first, 2);
        } else if (k == key_ext(SCAN_DOWN) && first + BOX_LINES < n) {
            tw_scroll_up(2, BOX_TOP + 1, SCREEN_COLS - 1, BOX_BOTTOM - 1, ATTR_BAR);
            ++first;
            box_line(rd, lines, first + BOX_LINES - 1, 1 + BOX_LINES);
        }
    }
    tw_restore(saved);
    tw_attr(ATTR_NORMAL);
    tw_full_screen();
}

void disp_split(const std::vector<char>& buffer, std::uint32_t start, std::uint32_t len, std::vector<TextLine>& out,
                bool utf8)
{
    out.clear();
    if (len <= 1)
        return;
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::size_t>(std::size_t{start} + len, buffer.size()));
    std::uint32_t line_start = start; // S
    std::uint32_t candidate = start;  // B: the last space, where the line may be cut
    int col = 0;                      // c
    std::uint32_t p = start;
    for (; p < end && buffer[p] != '\0'; ++p) {
        if (utf8 && utf8_continues(buffer[p]))
            continue; // the rest of a character counts no column and is never cut from it
        if (buffer[p] == '\r') {
            out.push_back({line_start, p - line_start});
            line_start = candidate = p + 1;
            col = 0;
        } else if (buffer[p] == ' ') {
            candidate = p;
        }
        if (col > WRAP_COLUMN) {
            if (candidate >= line_start && candidate < end && buffer[candidate] == ' ') {
                out.push_back({line_start, candidate - line_start}); // the space is dropped
                line_start = candidate + 1;
                col = static_cast<int>(p - candidate) + 1;
            } else {
                // No space since the line began: cut at the column limit, losing nothing.
                out.push_back({line_start, p - line_start});
                line_start = p;
                col = 2;
            }
        }
        ++col;
    }
    out.push_back({line_start, p - line_start});
}

std::string disp_expand_tabs(std::string_view line, bool utf8)
{
    if (!utf8 && line.find('\t') == std::string_view::npos)
        return std::string(line.substr(0, SCREEN_COLS));
    std::string out;
    std::size_t cols = 0; // characters in the copy
    for (char c : line) {
        if (utf8 && utf8_continues(c)) {
            out.push_back(c);
            continue;
        }
        if (cols >= static_cast<std::size_t>(SCREEN_COLS))
            break;
        if (c != '\t') {
            out.push_back(c);
            ++cols;
            continue;
        }
        std::size_t spaces = 9 - cols % 8;
        if (cols + spaces > static_cast<std::size_t>(SCREEN_COLS))
            break;
        out.append(spaces, ' ');
        cols += spaces;
    }
    return out;
}

std::string disp_field(const Reader& rd, std::string_view stored)
{
    return rd.msg.utf8 ? cs_to_utf8(rd.msg.charset, stored) : std::string(stored);
}

std::string disp_own_text(const Reader& rd, std::string_view cp437)
{
    return rd.msg.utf8 ? cs_to_utf8(cs_cp437(), cp437) : std::string(cp437);
}
