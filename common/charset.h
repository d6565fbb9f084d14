// Character sets of mail: the CHRS control line that names the set a message is written in, and the
// conversions between that set, UTF-8 and the terminal's set. Text with no CHRS line is code page 437,
// the PC character set, and is never converted on its way from the packet to the screen.
#pragma once

#include <string>
#include <string_view>

// Charsets
// A character set as a message names it ("UTF-8 4", "CP866 2") and as the converter knows it.
struct Charset {
    std::string name;  // the converter's name: "CP437", "UTF-8", "CP866", "ISO-8859-1", ...
    std::string chrs;  // the CHRS line's value written for it: "UTF-8 4"; empty for plain code page 437
    bool softReturnIsChar = false; // the byte 0x8D is a character here (a letter, or part of one)
};
// Code page 437, the set of every message without a CHRS line.
const Charset& cs_cp437();
const Charset& cs_utf8();
bool cs_is_cp437(const Charset& cs);
bool cs_is_utf8(const Charset& cs);
// The set a CHRS value names ("CP866 2", "+7_FIDO", "LATIN-1 2"); code page 437 for a name the
// converter does not know, and for ASCII and the other names of code page 437.
Charset cs_from_name(std::string_view chrs_value);
// The set a message's kludge part names in its "\1CHRS:" line; code page 437 without one.
Charset cs_of_kludge(std::string_view kludge);
// The whole "\1CHRS: ..." line of a kludge part (without its CR), or empty.
std::string_view cs_chrs_line(std::string_view kludge);
// The kludge line that names a set in a stored message ("\1CHRS: UTF-8 4"); empty for code page 437.
std::string cs_kludge_line(const Charset& cs);
// The set of the user's terminal and editor, from the locale (LC_ALL, LC_CTYPE, LANG): UTF-8 under
// a UTF-8 locale; code page 437 in the C and POSIX locales, where edit files stay as they always were.
Charset cs_terminal();

// Converting
// Text in a set to UTF-8. A byte the set does not define becomes U+FFFD; never fails.
std::string cs_to_utf8(const Charset& cs, std::string_view text);
// UTF-8 text to a set. A character the set lacks becomes '?', and the result is then false.
[[nodiscard]] bool cs_from_utf8(const Charset& cs, std::string_view utf8, std::string& out);
// Text from one set to another, '?' for what the target lacks; false when something was replaced.
[[nodiscard]] bool cs_convert(const Charset& from, const Charset& to, std::string_view text, std::string& out);
