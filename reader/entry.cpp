// Writing messages: the commands that create or change messages or write them out (E new message,
// F and T replies, C change the text, H change the header, W write to a file), the header form with
// its template field editor and name re-casing, the destination box of the netmail area, the edit
// file exchanged with the editor, quoting, the tail, and storing a new message so the scan exports it.
// Reader layer. Area files change only through common/area.h: a new message is appended (flags 0,
// no control lines: the scanner adds what a packet needs), and a header or index record is rewritten
// in place. A new message is always stored before the message it answers or replaces is changed, so
// a failed write never leaves a link to a message that is not there, nor a text marked deleted whose
// replacement was lost.
//
// The edit file "MVRead.Msg" in the current directory is plain text with CR LF line ends, in the
// terminal's character set (common/charset.h: UTF-8 under a UTF-8 locale, code page 437 in the C
// locale). It is written for a reply or a change, and never deleted afterwards (E deletes it before
// the editor starts, so that leaving the editor without saving stores nothing). An edit file that
// cannot be written, or whose old copy cannot be removed, stops the command with a message box before
// the editor runs: only text this command's editor wrote is ever stored. Read back, a line may end in
// LF, CR LF or CR. The text is stored in code page 437 when it holds nothing else (the bytes of
// plain mail never change); a reply or change keeps the set of the message it comes from when that
// set holds it; any other text is stored in UTF-8. A text in another set than code page 437 gets the
// CHRS line naming it as its one control line, and its tail is in the same set.
// A text that with its tail is longer than the 16-bit length field holds is not stored at all, with a
// message box saying so; the edit file stays for the user to shorten, and the next command that
// would write over it asks first. W asks again on any answer but A, O or Q.
#include "reader/reader.h"

#include "platform/clock.h"
#include "platform/dosdir.h"
#include "platform/keys.h"
#include "platform/shell.h"
#include "reader/launch.h"
#include "reader/textwin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char EDIT_FILE[] = "MVRead.Msg";
// The tail of every new message: the tear line and the origin line with the point's own address.
constexpr char TAIL_FORMAT[] = "\r--- MVRead v1.02\xE1\r * Origin: %s (%d:%d/%d.%d)\r";
constexpr char TOO_LONG[] = "Too long to save (over 65534 bytes with its tail); it stays in MVRead.Msg.";
static_assert(sizeof TOO_LONG - 1 <= 78, "a message box holds 78 characters");
constexpr char OVERWRITE_REFUSED[] = "MVRead.Msg holds the text too long to save. Overwrite it?";

// Field editor

enum class FieldExit { Up, Down, Enter };

// What a template character lets into its position, and how it is stored; 0 when refused. Beyond
// 32-126 the characters of code page 437 from 128 to 254 are text too (a typed "ü" arrives as 129).
char field_accept(char tmpl, std::uint8_t c)
{
    bool printable = (c >= 32 && c <= 126) || (c >= 128 && c <= 254);
    switch (tmpl) {
    case '!':
        return printable ? static_cast<char>(cp437_upper(c)) : 0;
    case '@':
        return printable ? static_cast<char>(cp437_lower(c)) : 0;
    case '#':
        return c >= '0' && c <= '9' ? static_cast<char>(c) : 0;
    case '_':
        return printable ? static_cast<char>(c) : 0;
    default:
        return 0;
    }
}

bool is_placeholder(char tmpl) { return tmpl == '!' || tmpl == '@' || tmpl == '#' || tmpl == '_'; }

// Edits `value` in place at a window position against `tmpl` (one position per character). The old
// value is fed in as if typed, so it passes the same checks. Enter, Up and Down end the field;
// anything refused rings the bell. Positions from the cursor to the template's end are cleared.
FieldExit edit_field(int col, int row, std::string_view tmpl, std::string& value)
{
    const std::size_t len = tmpl.size();
    std::string stored(len, '\0');
    std::size_t pos = 0;
    auto draw = [&](std::size_t i, char c) {
        tw_goto(col + static_cast<int>(i), row);
        tw_puts(std::string_view(&c, 1));
    };
    // A literal of the template is stored and written as soon as the cursor reaches it.
    auto take_literals = [&] {
        for (; pos < len && !is_placeholder(tmpl[pos]); ++pos) {
            stored[pos] = tmpl[pos];
            draw(pos, tmpl[pos]);
        }
        tw_goto(col + static_cast<int>(pos), row);
    };
    auto type = [&](std::uint8_t c) {
        char accepted = pos < len ? field_accept(tmpl[pos], c) : 0;
        if (!accepted)
            return tw_bell();
        stored[pos] = accepted;
        draw(pos, accepted);
        ++pos;
        take_literals();
    };

    tw_attr(ATTR_BAR);
    for (std::size_t i = 0; i < len; ++i)
        draw(i, is_placeholder(tmpl[i]) ? ' ' : tmpl[i]);
    tw_goto(col, row);
    take_literals();
    for (char c : value)
        type(static_cast<std::uint8_t>(c));

    FieldExit exit;
    for (;;) {
        PcKey k = key_get();
        if (k == key_char(KEY_ENTER) || k == key_ext(SCAN_UP) || k == key_ext(SCAN_DOWN)) {
            exit = k == key_ext(SCAN_UP) ? FieldExit::Up : k == key_ext(SCAN_DOWN) ? FieldExit::Down : FieldExit::Enter;
            break;
        }
        if (k == key_char(KEY_BACKSPACE)) {
            while (pos > 0 && !is_placeholder(tmpl[pos - 1])) {
                --pos;
                draw(pos, tmpl[pos]);
            }
            if (pos == 0) {
                tw_bell();
                take_literals(); // a template that starts with literals keeps them
            } else {
                stored[--pos] = '\0';
                draw(pos, ' ');
            }
            tw_goto(col + static_cast<int>(pos), row);
            continue;
        }
        if (k.extended)
            tw_bell();
        else
            type(k.code);
    }
    value = stored.substr(0, pos); // every position from the cursor on is cleared
    tw_attr(ATTR_NORMAL);
    return exit;
}

// Header form

constexpr int FORM_COL = 7;
constexpr int FROM_ROW = 4, TO_ROW = 5, SUBJECT_ROW = 6;
constexpr std::string_view NAME_TEMPLATE = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
constexpr std::string_view SUBJECT_TEMPLATE = "___________________________________";
static_assert(NAME_TEMPLATE.size() == 35 && SUBJECT_TEMPLATE.size() == 35);

// Edits a name or subject field of the entry header on its row; a name is re-cased. The result is
// written back "%-35s" in light grey.
template <std::size_t N> FieldExit form_text(int row, std::string_view tmpl, bool name, char (&field)[N])
{
    std::string value = text_get(field);
    FieldExit exit = edit_field(FORM_COL, row, tmpl, value);
    if (name)
        value = entry_recase_name(value);
    text_put(field, value);
    tw_goto(FORM_COL, row);
    tw_printf("%-35s", text_get(field).c_str());
    return exit;
}

// The destination box of the netmail area, over columns 40-72 of rows 4-11.
constexpr int BOX_LEFT = 40, BOX_TOP = 4, BOX_RIGHT = 72, BOX_BOTTOM = 11;
constexpr int BOX_WIDTH = 32, BOX_HEIGHT = 7; // five inner rows
constexpr int ADDRESS_COL = 11;
constexpr std::string_view NUMBER_TEMPLATE = "#####";
constexpr std::string_view DOMAIN_TEMPLATE = "____________________";
struct AddressLabel {
    int col, row;
    const char* text;
};
constexpr AddressLabel ADDRESS_LABELS[] = {
    {.col = 3, .row = 2, .text = "@ Zone: "}, {.col = 6, .row = 3, .text = "Net: "},
    {.col = 5, .row = 4, .text = "Node: "},   {.col = 4, .row = 5, .text = "Point: "},
    {.col = 3, .row = 6, .text = "Domain: "},
};
constexpr int N_ADDRESS_FIELDS = 5; // zone, net, node, point, domain on rows 2-6
constexpr int DOMAIN_FIELD = 4;     // the four before it are numbers
static_assert(std::size(ADDRESS_LABELS) == N_ADDRESS_FIELDS);

// The number of an address field before the domain.
Int16& address_number(MessageHeader& h, int field)
{
    Int16* numbers[] = {&h.destZone, &h.destNet, &h.destNode, &h.destPoint};
    return *numbers[field];
}

// Writes an address field's value on its row of the box.
void write_address_value(MessageHeader& h, int field)
{
    tw_goto(ADDRESS_COL, 2 + field);
    if (field != DOMAIN_FIELD)
        tw_printf("%-5d", static_cast<int>(address_number(h, field)));
    else
        tw_printf("%-20s", text_get(h.destDomain).c_str());
}

// Edits one address field; a number's text becomes a number again (empty gives 0).
FieldExit address_field(MessageHeader& h, int field)
{
    FieldExit exit;
    if (field != DOMAIN_FIELD) {
        Int16& n = address_number(h, field);
        std::string value = std::to_string(static_cast<int>(n));
        exit = edit_field(ADDRESS_COL, 2 + field, NUMBER_TEMPLATE, value);
        n = static_cast<std::int16_t>(std::min(value.empty() ? 0 : std::stoi(value), 32767));
    } else {
        std::string value = text_get(h.destDomain);
        exit = edit_field(ADDRESS_COL, 2 + field, DOMAIN_TEMPLATE, value);
        text_put(h.destDomain, value);
    }
    write_address_value(h, field);
    return exit;
}

void destination_box(MessageHeader& h)
{
    ScreenArea saved = tw_save(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM);
    tw_window(BOX_LEFT, BOX_TOP, BOX_LEFT + BOX_WIDTH - 1, BOX_TOP + BOX_HEIGHT - 1);
    tw_box(BoxLines::Double);
    tw_goto(6, 1);
    tw_puts("[ ");
    tw_attr(ATTR_WHITE);
    tw_puts("Destination Address");
    tw_attr(ATTR_NORMAL);
    tw_puts(" ]");
    for (int f = 0; f < N_ADDRESS_FIELDS; ++f) {
        tw_goto(ADDRESS_LABELS[f].col, ADDRESS_LABELS[f].row);
        tw_puts(ADDRESS_LABELS[f].text);
        write_address_value(h, f);
    }
    // Zone, Net, Node, Point, Domain; Up goes back (from Zone to Domain), Enter or Down on, and on
    // Domain Down goes to Zone while Enter ends the box.
    for (int f = 0;;) {
        FieldExit exit = address_field(h, f);
        if (exit == FieldExit::Up)
            f = (f + N_ADDRESS_FIELDS - 1) % N_ADDRESS_FIELDS;
        else if (f == DOMAIN_FIELD && exit == FieldExit::Enter)
            break;
        else
            f = (f + 1) % N_ADDRESS_FIELDS;
    }
    tw_restore(saved);
    tw_full_screen();
}

// The header form over the message screen: To, From, Subject, then in the netmail area the
// destination box. There is no cancel.
void header_form(const Reader& rd, MessageHeader& h)
{
    enum Field { To, From, Subject };
    tw_full_screen();
    tw_cursor_show();
    for (Field f = To;;) {
        FieldExit exit;
        switch (f) {
        case To:
            exit = form_text(TO_ROW, NAME_TEMPLATE, true, h.toName);
            f = exit == FieldExit::Up ? Subject : From;
            continue;
        case From:
            exit = form_text(FROM_ROW, NAME_TEMPLATE, true, h.fromName);
            f = exit == FieldExit::Up ? To : Subject;
            continue;
        case Subject:
            exit = form_text(SUBJECT_ROW, SUBJECT_TEMPLATE, false, h.subject);
            if (exit == FieldExit::Enter)
                break;
            f = exit == FieldExit::Up ? From : To;
            continue;
        }
        break;
    }
    if (rd.netmail)
        destination_box(h);
    tw_cursor_hide();
}

// The entry header E, F, T and C start from: all zero, the user as the sender.
MessageHeader new_entry_header(const Reader& rd)
{
    MessageHeader h{};
    text_put(h.fromName, rd.yourName);
    return h;
}

// Edit file

// Writes text to a file, each "\n" as CR LF; false when a write failed.
bool write_text(int fd, std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
}

using FileStamp = Reader::EditFileStamp;

// The edit file's modification time and size, to see whether the editor saved it.
FileStamp edit_file_stamp()
{
    struct stat st {};
    if (::stat(EDIT_FILE, &st) != 0)
        return {};
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
}

// Shows why the edit file could not be made ready; nothing is stored then.
void edit_file_failed(const char* what, int err)
{
    char buf[100];
    std::snprintf(buf, sizeof buf, "%s MVRead.Msg: %s.", what, std::strerror(err));
    tw_message_box(buf);
}

// Whether the edit file may be written over: when it holds a text refused as too long and is as
// that refusal left it, the user is asked first.
bool may_replace_edit_file(Reader& rd)
{
    if (rd.refusedEditFile.size < 0)
        return true;
    if (edit_file_stamp() == rd.refusedEditFile && tw_prompt(OVERWRITE_REFUSED, 1) != "Y")
        return false;
    rd.refusedEditFile = {};
    return true;
}

// Text the reader holds (code page 437, or UTF-8 for a message in another set) in the terminal's set.
std::string for_terminal(std::string_view text, bool utf8)
{
    std::string out;
    (void)cs_convert(utf8 ? cs_utf8() : cs_cp437(), cs_terminal(), text, out);
    return out;
}

// Writes the edit file anew in the terminal's set; its stamp, or none (said in a message box) when it
// could not be written.
bool write_edit_file(std::string_view text, bool utf8, FileStamp& stamp)
{
    UniqueFd fd(::open(EDIT_FILE, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!fd.valid() || !write_text(fd.get(), for_terminal(text, utf8)) || !fd.reset()) {
        edit_file_failed("Unable to write the edit file", errno);
        return false;
    }
    stamp = edit_file_stamp();
    return true;
}

// Removes the old edit file before E runs the editor; false (said in a message box) when it is
// still there.
bool remove_edit_file()
{
    if (::unlink(EDIT_FILE) == 0 || errno == ENOENT)
        return true;
    edit_file_failed("Unable to remove the old edit file", errno);
    return false;
}

// A line of the loaded message as text.
std::string line_of(const Reader& rd, const TextLine& l) { return std::string(rd.msg.buffer.data() + l.start, l.len); }

// The tail of a message stored now, in code page 437.
std::string tail_text(const Reader& rd)
{
    char buf[160];
    int n = std::snprintf(buf, sizeof buf, TAIL_FORMAT, rd.originLine.c_str(), rd.yourZone, rd.yourNet, rd.yourNode,
                          rd.yourPoint);
    return std::string(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

enum class ReadBack { Nothing, Text, TooLong };

// A new message text as it is stored, and the set it is stored in.
struct NewText {
    std::string text;
    Charset charset = cs_cp437();
};

// The edit file's bytes as stored text in its own set: every line end (LF, CR LF or CR) one CR;
// NUL left out (it would end the stored text before its tail), and the soft return 141 left out
// where it is no character of the set.
std::string edit_file_text(const std::vector<std::uint8_t>& bytes, const Charset& cs)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t b = bytes[i];
        if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue; // CR LF: the LF makes the one break
        if (b == '\n')
            b = '\r';
        if (b == '\0' || (b == 0x8D && !cs.softReturnIsChar))
            continue;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

// Reads the edit file back into a new message text with its tail, in the set it is stored in:
// `keep` (the set of the message replied to or changed) when it holds the text, else code page 437
// when that does, else UTF-8. A file missing or empty gives nothing. A text the 16-bit length cannot
// hold is refused whole, never stored cut.
ReadBack read_edit_file(const Reader& rd, const Charset& keep, NewText& out)
{
    std::vector<std::uint8_t> bytes;
    if (!file_read_all(EDIT_FILE, bytes) || bytes.empty())
        return ReadBack::Nothing;
    const Charset terminal = cs_terminal();
    std::string text = edit_file_text(bytes, terminal);
    out.charset = cs_cp437();
    if (!cs_is_cp437(terminal) || !cs_is_cp437(keep)) {
        const std::string utf8 = cs_to_utf8(terminal, text);
        if (!cs_is_cp437(keep) && cs_from_utf8(keep, utf8, text))
            out.charset = keep;
        else if (!cs_from_utf8(cs_cp437(), utf8, text)) {
            text = utf8;
            out.charset = cs_utf8();
        }
    }
    std::string tail;
    (void)cs_convert(cs_cp437(), out.charset, tail_text(rd), tail);
    out.text = std::move(text) + tail;
    return out.text.size() <= PART_MAX_LEN ? ReadBack::Text : ReadBack::TooLong;
}

// Storing

// The header texts the form started from, as stored in the message they come from (empty for a text
// that started elsewhere).
struct FormStart {
    Charset charset = cs_cp437();
    std::string fromName, toName, subject;
};

// A header text of the form (code page 437) in the set the message is stored in, cut to what the
// field holds without cutting a character in two. A text the user left as it started keeps the
// characters it had, those code page 437 lacks too ("Привет" stays, not "??????").
template <std::size_t N>
void put_in_set(char (&field)[N], const char (&form_field)[N], const Charset& cs, const Charset& start_cs = cs_cp437(),
                std::string_view started = {})
{
    std::string text, start_form;
    const std::string edited = text_get(form_field);
    if (!started.empty()) {
        (void)cs_convert(start_cs, cs_cp437(), started, start_form);
        start_form.resize(std::min(start_form.size(), N - 1));
    }
    if (!started.empty() && (edited == start_form || edited == entry_recase_name(start_form)))
        (void)cs_convert(start_cs, cs, started, text);
    else
        (void)cs_convert(cs_cp437(), cs, edited, text);
    if (text.size() > N - 1) {
        std::size_t cut = N - 1;
        while (cs_is_utf8(cs) && cut > 0 && utf8_continues(text[cut]))
            --cut;
        text.resize(cut);
    }
    text_put(field, text);
}

// Appends the new message to the open area; its number, or 0 when it could not be stored (said in a
// message box). The area entry counts it at once. A text in another set than code page 437 has its
// header texts in that set too, and the CHRS line as its control part.
int store_message(Reader& rd, const MessageHeader& entry, const NewText& text, int reply_to,
                  const FormStart& start = {})
{
    MessageHeader h{};
    put_in_set(h.fromName, entry.fromName, text.charset, start.charset, start.fromName);
    put_in_set(h.toName, entry.toName, text.charset, start.charset, start.toName);
    put_in_set(h.subject, entry.subject, text.charset, start.charset, start.subject);
    h.written = h.arrived = clock_now();
    h.origZone = rd.yourZone;
    h.origNet = rd.yourNet;
    h.origNode = rd.yourNode;
    h.origPoint = rd.yourPoint;
    text_put(h.origDomain, rd.yourDomain);
    h.destZone = entry.destZone;
    h.destNet = entry.destNet;
    h.destNode = entry.destNode;
    h.destPoint = entry.destPoint;
    text_put(h.destDomain, text_get(entry.destDomain));
    h.replyTo = static_cast<std::int16_t>(reply_to);
    h.nextReply = 0;
    h.msgFlags = 0; // neither sent nor deleted: the next scan exports it
    std::int32_t number = 0;
    if (!rd.areaOpen || !area_append(rd.area, h, cs_kludge_line(text.charset), text.text, "", &number)) {
        tw_message_box("Unable to store the message in this area.");
        return 0;
    }
    (void)area_read_header(rd.area, rd.areaHeader);
    rd.areas[static_cast<std::size_t>(rd.currentArea)].messageCount = static_cast<std::int16_t>(number);
    return number;
}

// Shows the new message, or the current one again when nothing was stored.
void show_after(Reader& rd, int stored)
{
    disp_frame(rd);
    disp_show(rd, stored ? stored : rd.current);
}

// Runs the editor on the edit file and reads the result back, stored in `keep` where it can be (see
// read_edit_file). With a stamp, a file the editor did not change gives nothing. A text refused as
// too long stays in the edit file, which the next command does not write over unasked.
ReadBack edit(Reader& rd, NewText& text, const Charset& keep, const FileStamp* before)
{
    launch_run(entry_editor_command(rd.editorCommand, EDIT_FILE));
    if (before && edit_file_stamp() == *before)
        return ReadBack::Nothing;
    ReadBack got = read_edit_file(rd, keep, text);
    if (got == ReadBack::TooLong) {
        rd.refusedEditFile = edit_file_stamp();
        show_after(rd, 0);
        tw_message_box(TOO_LONG);
    }
    return got;
}

// Rewrites the current message's header in place from the loaded copy.
bool rewrite_current(Reader& rd) { return area_rewrite_header(rd.area, rd.msg.index.recordOffset, rd.msg.header); }

// The lines of the current message as shown, each with a newline.
std::string shown_lines(const Reader& rd, bool (*keep_going)(std::string_view line) = nullptr)
{
    std::string out;
    for (const TextLine& l : rd.msg.textLines) {
        std::string line = line_of(rd, l);
        if (keep_going && !keep_going(line))
            break;
        out += line + "\n";
    }
    return out;
}

// The character of a name at `i` in upper case: a code page 437 byte, or a whole UTF-8 character
// (whose letters beyond a-z keep their case).
std::string initial_at(std::string_view name, std::size_t i, bool utf8)
{
    if (!utf8)
        return std::string(1, static_cast<char>(cp437_upper(static_cast<std::uint8_t>(name[i]))));
    std::size_t end = i + 1;
    while (end < name.size() && utf8_continues(name[end]))
        ++end;
    std::string c(name.substr(i, end - i));
    c[0] = static_cast<char>(find_fold(c[0]));
    return c;
}

// The quote prefix: the first character of the author's name and the one after its last space, in
// upper case; the second is left out when the name has no space.
std::string quote_prefix(std::string_view from, bool utf8)
{
    std::string prefix;
    if (!from.empty())
        prefix += initial_at(from, 0, utf8);
    std::size_t space = from.rfind(' ');
    if (space != std::string_view::npos && space + 1 < from.size())
        prefix += initial_at(from, space + 1, utf8);
    return prefix + "> ";
}

// The reply's edit file: who wrote what, then the text quoted line by line. A line already quoted
// (">" among its first five characters) keeps its prefix; an empty line stays empty.
std::string quoted_text(const Reader& rd)
{
    const MessageHeader& h = rd.msg.header;
    const std::string from = disp_field(rd, text_get(h.fromName));
    std::string out = " -=> On " + disp_time_text(h.written);
    out += " -=> " + from + " wrote to " + disp_field(rd, text_get(h.toName)) + "\n";
    out += " -=> about \"" + disp_field(rd, text_get(h.subject)) + "\"\n\n";
    const std::string prefix = quote_prefix(from, rd.msg.utf8);
    for (const TextLine& l : rd.msg.textLines) {
        std::string line = line_of(rd, l);
        if (!line.empty() && line.substr(0, 5).find('>') == std::string::npos)
            out += prefix;
        out += line + "\n";
    }
    return out;
}

bool is_unsent(const Reader& rd) { return !(rd.msg.header.msgFlags & (MSG_SENT | MSG_DELETED)); }

// A header text of the loaded message as the form edits it, in code page 437 ('?' for what it lacks).
template <std::size_t N> void put_for_form(const Reader& rd, char (&field)[N], const char (&stored)[N])
{
    std::string text;
    (void)cs_convert(rd.msg.charset, cs_cp437(), text_get(stored), text);
    text_put(field, text);
}

} // namespace

std::string entry_recase_name(std::string_view name)
{
    std::string s(name);
    auto upper = [](char& c) { c = static_cast<char>(cp437_upper(static_cast<std::uint8_t>(c))); };
    for (char& c : s)
        c = static_cast<char>(cp437_lower(static_cast<std::uint8_t>(c)));
    if (!s.empty())
        upper(s[0]);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '\'') {
            upper(s[i + 1]);
        } else if (s[i] == ' ') {
            upper(s[i + 1]);
            // Mc and Mac: the letter after the "c" is a capital too.
            std::size_t c = i + 2 < s.size() && s[i + 2] == 'c'                         ? i + 2
                            : i + 3 < s.size() && s[i + 2] == 'a' && s[i + 3] == 'c' ? i + 3
                                                                                      : 0;
            if (s[i + 1] == 'M' && c && c + 1 < s.size())
                upper(s[c + 1]);
        }
    }
    return s;
}

std::string entry_editor_command(std::string_view editor_command, std::string_view file)
{
    std::string out;
    for (std::size_t i = 0; i < editor_command.size(); ++i) {
        char c = editor_command[i];
        char next = i + 1 < editor_command.size() ? editor_command[i + 1] : '\0';
        if (c == '%' && next == 's') {
            out += shell_quote(file);
            ++i;
        } else if (c == '%' && next == '%') {
            out += '%';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

void entry_new(Reader& rd)
{
    MessageHeader entry = new_entry_header(rd);
    if (rd.netmail) {
        entry.destZone = rd.bossZone;
        entry.destNet = rd.bossNet;
        entry.destNode = rd.bossNode;
        entry.destPoint = rd.bossPoint;
        text_put(entry.destDomain, rd.bossDomain);
    }
    if (!may_replace_edit_file(rd))
        return;
    header_form(rd, entry);
    NewText text;
    int stored = 0;
    if (remove_edit_file() && edit(rd, text, cs_cp437(), nullptr) == ReadBack::Text)
        stored = store_message(rd, entry, text, 0);
    show_after(rd, stored);
}

void entry_reply(Reader& rd, bool to_sender)
{
    if (!may_replace_edit_file(rd))
        return;
    const MessageHeader& cur = rd.msg.header;
    MessageHeader entry = new_entry_header(rd);
    put_for_form(rd, entry.toName, to_sender ? cur.fromName : cur.toName);
    put_for_form(rd, entry.subject, cur.subject);
    const FormStart start{.charset = rd.msg.charset,
                          .fromName = {},
                          .toName = text_get(to_sender ? cur.fromName : cur.toName),
                          .subject = text_get(cur.subject)};
    if (rd.netmail) {
        entry.destZone = cur.origZone;
        entry.destNet = cur.origNet;
        entry.destNode = cur.origNode;
        entry.destPoint = cur.origPoint;
        text_put(entry.destDomain, text_get(cur.origDomain));
    }
    header_form(rd, entry);
    const int replied = rd.current;
    const Charset keep = rd.msg.charset; // a reply keeps the set of the message it answers
    FileStamp written;
    NewText text;
    int stored = 0;
    if (write_edit_file(quoted_text(rd), rd.msg.utf8, written) && edit(rd, text, keep, &written) == ReadBack::Text)
        stored = store_message(rd, entry, text, replied, start);
    if (stored) {
        // The replied message names its newest reply; an earlier one is replaced.
        IndexRecord index{};
        MessageHeader h{};
        if (disp_load(rd, replied, index, h)) {
            h.nextReply = static_cast<std::int16_t>(stored);
            (void)area_rewrite_header(rd.area, index.recordOffset, h);
        }
    }
    show_after(rd, stored);
}

void entry_change_text(Reader& rd)
{
    if (!is_unsent(rd) || !may_replace_edit_file(rd))
        return;
    const MessageHeader& cur = rd.msg.header;
    MessageHeader entry = new_entry_header(rd);
    put_for_form(rd, entry.fromName, cur.fromName);
    put_for_form(rd, entry.toName, cur.toName);
    put_for_form(rd, entry.subject, cur.subject);
    const FormStart start{.charset = rd.msg.charset,
                          .fromName = text_get(cur.fromName),
                          .toName = text_get(cur.toName),
                          .subject = text_get(cur.subject)};
    if (rd.netmail) {
        entry.destZone = cur.destZone;
        entry.destNet = cur.destNet;
        entry.destNode = cur.destNode;
        entry.destPoint = cur.destPoint;
        text_put(entry.destDomain, text_get(cur.destDomain));
    }
    header_form(rd, entry);
    const int replaced = rd.current;
    // The old tear line, the origin line and everything after them are left out.
    const Charset keep = rd.msg.charset;
    FileStamp written;
    NewText text;
    int stored = 0;
    if (write_edit_file(shown_lines(rd, [](std::string_view line) { return !line.starts_with("---"); }), rd.msg.utf8,
                        written) &&
        edit(rd, text, keep, &written) == ReadBack::Text)
        stored = store_message(rd, entry, text, replaced, start);
    if (stored) {
        // The old text is neither exported nor kept at the next pack.
        IndexRecord index{};
        MessageHeader h{};
        if (disp_load(rd, replaced, index, h)) {
            h.msgFlags |= MSG_SENT | MSG_DELETED;
            (void)area_rewrite_header(rd.area, index.recordOffset, h);
        }
    }
    show_after(rd, stored);
}

void entry_change_header(Reader& rd)
{
    if (!is_unsent(rd))
        return;
    // The form edits the header texts in code page 437; they go back in the message's own set.
    MessageHeader entry = rd.msg.header;
    put_for_form(rd, entry.fromName, rd.msg.header.fromName);
    put_for_form(rd, entry.toName, rd.msg.header.toName);
    put_for_form(rd, entry.subject, rd.msg.header.subject);
    header_form(rd, entry);
    if (!cs_is_cp437(rd.msg.charset)) {
        const MessageHeader edited = entry;
        const MessageHeader& was = rd.msg.header;
        const Charset& cs = rd.msg.charset;
        put_in_set(entry.fromName, edited.fromName, cs, cs, text_get(was.fromName));
        put_in_set(entry.toName, edited.toName, cs, cs, text_get(was.toName));
        put_in_set(entry.subject, edited.subject, cs, cs, text_get(was.subject));
    }
    rd.msg.header = entry;
    IndexRecord index = rd.msg.index;
    text_put(index.toName, text_get(entry.toName));
    if (rewrite_current(rd))
        (void)area_rewrite_index(rd.area, rd.current, index);
    disp_show(rd, rd.current);
}

void entry_write_file(Reader& rd)
{
    std::string name = tw_prompt("File Name:", 36);
    if (name.empty())
        return;
    int fd = -1;
    std::string found = path_find_existing(name);
    if (!found.empty()) {
        UniqueFd existing(::open(found.c_str(), O_RDWR));
        if (existing.valid()) {
            // Any answer but A, O or Q asks again: the file is open at its start, and writing there
            // would mix the copy into the old content.
            std::string answer;
            while (answer != "A" && answer != "O" && answer != "Q")
                answer = tw_prompt("File exists. A)ppend O)verwrite Q)uit?", 1);
            if (answer == "Q")
                return;
            if (answer == "A" ? ::lseek(existing.get(), 0, SEEK_END) >= 0 : ::ftruncate(existing.get(), 0) == 0)
                fd = existing.release();
        }
    } else {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    }
    UniqueFd out(fd);
    if (!out.valid())
        return tw_message_box("File open/create error.");
    // A message held in UTF-8 (its own set is not code page 437) is written in the terminal's set,
    // frame and all; one in code page 437 as it is stored.
    const MessageHeader& h = rd.msg.header;
    const bool utf8 = rd.msg.utf8;
    auto own = [&](std::string_view cp437) { return disp_own_text(rd, cp437); };
    const std::string double_line = own(std::string(79, '\xCD')), single_line = own(std::string(79, '\xC4'));
    std::string text = "\n" + double_line + "\n";
    text += std::string("Area: ") + rd_entry(rd).name + "\n";
    text += "Date: " + disp_time_text(h.written);
    text += "  To: " + disp_field(rd, text_get(h.toName)) + "\n";
    text += "From: " + disp_field(rd, text_get(h.fromName)) + "\n";
    text += "Subj: " + disp_field(rd, text_get(h.subject)) + "\n";
    text += single_line + "\n" + shown_lines(rd) + double_line + "\n";
    if (!write_text(out.get(), utf8 ? for_terminal(text, true) : text) || !out.reset())
        tw_message_box("File open/create error.");
}
