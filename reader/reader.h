// MVRead, the full-screen reader of the message areas: the reader's one state record and the
// operations its modules share (start-up and key loop in reader.cpp, the message screen in
// display.cpp, writing messages in entry.cpp, search, scan, list and jump in find.cpp, console
// primitives in textwin.cpp; the launcher of the editor and the shell is launch.h).
#pragma once

#include "common/area.h"
#include "common/charset.h"
#include "common/msgconfig.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char READER_NAME[] = "MVRead";
inline constexpr char READER_VERSION[] = "v1.02";

// Area list
// One entry per area file found at start-up, sorted by name case-insensitively.
struct AreaEntry {
    char name[9] = {};          // file name up to its last '.', at most 8 characters
    std::int16_t messageCount = 0; // kept up to date while the area is open
    std::int16_t lastRead = 0;  // written back when the area is left
    std::int32_t updated = 0;   // set to now when the area is left
    std::string path;           // the area file as found in the message directory
};

// Loaded message
// A line of a part: where it starts in the message buffer, and its length.
struct TextLine {
    std::uint32_t start = 0;
    std::uint32_t len = 0;
};
// The current message: index record, header, and its three parts in one buffer split into lines.
// A message in code page 437 is held as stored; one in another set (its CHRS line) is held in UTF-8.
struct LoadedMessage {
    IndexRecord index{};
    MessageHeader header{};
    Charset charset = cs_cp437(); // the set it is stored in
    bool utf8 = false;            // the buffer holds UTF-8 (the set is not code page 437)
    std::vector<char> buffer; // kludge, text and SEEN-BY parts as held, plus one byte
    std::vector<TextLine> textLines;
    std::vector<TextLine> controlLines;
    std::vector<TextLine> seenByLines;
};

// Reader state
struct Reader {
    // Working copies of the configuration.
    std::string yourName;
    bool beepMessages = false;
    std::int16_t yourZone = 0, yourNet = 0, yourNode = 0, yourPoint = 0;
    std::string yourDomain;
    std::int16_t bossZone = 0, bossNet = 0, bossNode = 0, bossPoint = 0;
    std::string bossDomain;
    std::string editorCommand;
    std::string originLine;

    std::vector<AreaEntry> areas;
    int currentArea = 0;

    // The open area: both files, and its header as read when it was opened.
    Area area;
    bool areaOpen = false;
    AreaHeader areaHeader{};
    bool netmail = false; // the area is "NETMAIL": address fields are shown and entered

    int current = 0;  // current message number; 0 in an empty area
    int bookmark = 0;
    int topLine = 0;  // first text line shown on row 8
    LoadedMessage msg;

    std::string search; // the search string, at most 20 characters; empty when none

    // The edit file as a text too long to save left it (modification time and size), so that the
    // next command that writes the edit file asks before it overwrites the text; size -1 when none.
    struct EditFileStamp {
        std::int64_t sec = -1, nsec = -1, size = -1;
        bool operator==(const EditFileStamp&) const = default;
    } refusedEditFile;
};

// Program
// Runs MVRead in the current directory with a loaded configuration: draws into the screen memory
// and reads keys from the input queue or the terminal (platform/keys.h). Returns the exit code.
int reader_run(const MsgConfig& cfg);

// Areas (reader.cpp)
const AreaEntry& rd_entry(const Reader& rd);
// The area's message count as the reader uses it (never negative).
int rd_message_count(const Reader& rd);

// Message screen (display.cpp)
void disp_frame(Reader& rd);
// Loads index record and header of message n into the given buffers; false when the index has no
// record n or the header cannot be read.
[[nodiscard]] bool disp_load(const Reader& rd, int n, IndexRecord& index, MessageHeader& header);
// Makes message n current and shows it; the top line becomes 0.
void disp_show(Reader& rd, int n);
// Releases the loaded message text and its lines.
void disp_release(Reader& rd);
// Redraws the status row's message number field in white.
void disp_number_field(const Reader& rd);
// The text window keys: Up, Down, PgUp, PgDn, Home, End.
void disp_scroll_key(Reader& rd, std::uint8_t scan);
// N and B: the control lines or the SEEN-BY lines in a box.
void disp_line_box(Reader& rd, const std::vector<TextLine>& lines);
// The local-time text of a stored time: "Sun Jan 02 15:04:05 1994\n".
std::string disp_time_text(std::int32_t t);
// Splits a part of `buffer` (from `start`, `len` bytes with its NUL) into lines: cut at CRs and
// word-wrapped at the last space before the column counter passes 78. In UTF-8 a character counts
// one column, and a line is never cut inside one.
void disp_split(const std::vector<char>& buffer, std::uint32_t start, std::uint32_t len, std::vector<TextLine>& out,
                bool utf8 = false);
// A text line as drawn: tabs expanded (at most 80 characters; in UTF-8, characters).
std::string disp_expand_tabs(std::string_view line, bool utf8 = false);
// A header text field of the loaded message as the buffer holds its text: as stored, or in UTF-8.
std::string disp_field(const Reader& rd, std::string_view stored);
// A text of the program's own (code page 437: the search string, the user's name) in the form the
// loaded message's lines are held in.
std::string disp_own_text(const Reader& rd, std::string_view cp437);

// Writing (entry.cpp)
// E: a new message written with the editor, stored as the area's last message.
void entry_new(Reader& rd);
// F and T: a reply to the current message's sender (F) or recipient (T), quoting its text.
void entry_reply(Reader& rd, bool to_sender);
// C and H: the text or the header of the current message, when it is neither sent nor deleted.
void entry_change_text(Reader& rd);
void entry_change_header(Reader& rd);
// W: the current message appended or written to a file the user names.
void entry_write_file(Reader& rd);
// A name as the header form re-cases it: "JOHN MCDONALD" becomes "John McDonald".
std::string entry_recase_name(std::string_view name);
// The editor's command line: `editor_command` with each "%s" replaced by the shell-quoted file name
// and "%%" by "%"; every other byte, other "%" sequences included, is kept as written.
std::string entry_editor_command(std::string_view editor_command, std::string_view file);

// Finding (find.cpp)
// Letters a-z folded to A-Z; every other byte as it is. Names and search texts compare this way.
std::uint8_t find_fold(char c);
// Whether `text` holds `needle`, letters compared without case.
bool find_contains(std::string_view text, std::string_view needle);
// Whether a name begins with a prefix that is not empty, without case.
bool find_begins_with(std::string_view name, std::string_view prefix);
// Whether a name is the user's: it begins with yourName, without case.
bool find_is_users(const Reader& rd, std::string_view name);
void find_search(Reader& rd, bool continue_key);
void find_personal(Reader& rd);
void find_list(Reader& rd);
void find_jump(Reader& rd);
