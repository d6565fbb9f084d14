// Character sets of mail, the one place that converts text between them.
// Common layer: knows the CHRS control line of FidoNet mail ("\1CHRS: <name> <level>") and maps its
// names onto the system converter (iconv); knows nothing of screens or records. The names carried in
// mail differ from the converter's ("LATIN-1", "+7_FIDO", "IBMPC"), so a table of FidoNet names comes
// first; a name not in it is tried on the converter as written. Code page 437 is the default of the
// whole suite: a message without a CHRS line is in it, and so is every byte drawn on the screen.
//
// The soft return 0x8D was a line-wrap mark of PC editors and is dropped from code page 437 text; in
// some other sets the same byte is a letter ("Н" in CP866) or part of one (UTF-8), and stays there.
#include "common/charset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace {

// A FidoNet charset name and what it is.
struct FtnName {
    const char* ftn;       // the name as a CHRS line carries it
    const char* iconv;     // the converter's name; null for code page 437 itself
    const char* chrs;      // the value written into a CHRS line for text stored in this set
    bool softReturnIsChar; // 0x8D is a character of the set
};
constexpr FtnName FTN_NAMES[] = {
    {.ftn = "CP437", .iconv = nullptr, .chrs = "", .softReturnIsChar = false},
    {.ftn = "IBMPC", .iconv = nullptr, .chrs = "", .softReturnIsChar = false},
    {.ftn = "PC-8", .iconv = nullptr, .chrs = "", .softReturnIsChar = false},
    {.ftn = "ASCII", .iconv = nullptr, .chrs = "", .softReturnIsChar = false},
    {.ftn = "US-ASCII", .iconv = nullptr, .chrs = "", .softReturnIsChar = false},
    {.ftn = "UTF-8", .iconv = "UTF-8", .chrs = "UTF-8 4", .softReturnIsChar = true},
    {.ftn = "UTF8", .iconv = "UTF-8", .chrs = "UTF-8 4", .softReturnIsChar = true},
    {.ftn = "CP866", .iconv = "CP866", .chrs = "CP866 2", .softReturnIsChar = true},
    {.ftn = "+7_FIDO", .iconv = "CP866", .chrs = "CP866 2", .softReturnIsChar = true},
    {.ftn = "+7", .iconv = "CP866", .chrs = "CP866 2", .softReturnIsChar = true},
    {.ftn = "CP850", .iconv = "CP850", .chrs = "CP850 2", .softReturnIsChar = false},
    {.ftn = "CP852", .iconv = "CP852", .chrs = "CP852 2", .softReturnIsChar = true},
    {.ftn = "CP865", .iconv = "CP865", .chrs = "CP865 2", .softReturnIsChar = false},
    {.ftn = "LATIN-1", .iconv = "ISO-8859-1", .chrs = "LATIN-1 2", .softReturnIsChar = false},
    {.ftn = "ISO-8859-1", .iconv = "ISO-8859-1", .chrs = "LATIN-1 2", .softReturnIsChar = false},
    {.ftn = "LATIN-2", .iconv = "ISO-8859-2", .chrs = "LATIN-2 2", .softReturnIsChar = false},
    {.ftn = "LATIN-9", .iconv = "ISO-8859-15", .chrs = "LATIN-9 2", .softReturnIsChar = false},
    {.ftn = "KOI8-R", .iconv = "KOI8-R", .chrs = "KOI8-R 2", .softReturnIsChar = true},
    {.ftn = "KOI8-U", .iconv = "KOI8-U", .chrs = "KOI8-U 2", .softReturnIsChar = true},
    {.ftn = "CP1250", .iconv = "CP1250", .chrs = "CP1250 2", .softReturnIsChar = true},
    {.ftn = "CP1251", .iconv = "CP1251", .chrs = "CP1251 2", .softReturnIsChar = true},
    {.ftn = "CP1252", .iconv = "CP1252", .chrs = "CP1252 2", .softReturnIsChar = false},
    {.ftn = "MAC", .iconv = "MACINTOSH", .chrs = "MAC 2", .softReturnIsChar = true},
};

constexpr char CHRS_PREFIX[] = "\x01"
                               "CHRS:";

// Open converters, kept for the run: a search or a screen converts with the same pair again and again.
struct Converter {
    std::string from, to;
    iconv_t cd;
};
struct CharsetState {
    std::vector<Converter> open;
    ~CharsetState()
    {
        for (const Converter& c : open)
            ::iconv_close(c.cd);
    }
};
CharsetState state;

iconv_t converter(const std::string& from, const std::string& to)
{
    for (const Converter& c : state.open)
        if (c.from == from && c.to == to)
            return c.cd;
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1))
        state.open.push_back({from, to, cd});
    return cd;
}

bool converter_knows(const std::string& name)
{
    return converter(name, "UTF-8") != reinterpret_cast<iconv_t>(-1);
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

// The length of the UTF-8 sequence a lead byte starts (1 for a byte that starts none).
std::size_t utf8_length(unsigned char b)
{
    return (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
}

} // namespace

const Charset& cs_cp437()
{
    static const Charset cp437{.name = "CP437", .chrs = "", .softReturnIsChar = false};
    return cp437;
}

const Charset& cs_utf8()
{
    static const Charset utf8{.name = "UTF-8", .chrs = "UTF-8 4", .softReturnIsChar = true};
    return utf8;
}

bool cs_is_cp437(const Charset& cs) { return cs.name == "CP437"; }
bool cs_is_utf8(const Charset& cs) { return cs.name == "UTF-8"; }

Charset cs_from_name(std::string_view value)
{
    std::size_t b = value.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return cs_cp437();
    value.remove_prefix(b);
    std::string_view token = value.substr(0, value.find(' '));
    std::string name = upper(token);
    for (const FtnName& n : FTN_NAMES)
        if (name == n.ftn) {
            if (!n.iconv || !converter_knows(n.iconv))
                return cs_cp437();
            return {.name = n.iconv, .chrs = n.chrs, .softReturnIsChar = n.softReturnIsChar};
        }
    if (name.empty() || !converter_knows(name))
        return cs_cp437();
    std::string chrs(value.substr(0, value.find_last_not_of(' ') + 1));
    return {.name = name, .chrs = chrs, .softReturnIsChar = false};
}

std::string_view cs_chrs_line(std::string_view kludge)
{
    for (std::size_t p = 0; (p = kludge.find(CHRS_PREFIX, p)) != std::string_view::npos; ++p)
        if (p == 0 || kludge[p - 1] == '\r' || kludge[p - 1] == '\n') {
            std::size_t end = kludge.find_first_of(std::string_view("\r\n\0", 3), p);
            return kludge.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
        }
    return {};
}

Charset cs_of_kludge(std::string_view kludge)
{
    std::string_view line = cs_chrs_line(kludge);
    if (line.empty())
        return cs_cp437();
    line.remove_prefix(std::strlen(CHRS_PREFIX));
    return cs_from_name(line);
}

std::string cs_kludge_line(const Charset& cs)
{
    return cs.chrs.empty() ? std::string() : std::string(CHRS_PREFIX) + " " + cs.chrs;
}

Charset cs_terminal()
{
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    std::string codeset;
    if (loc) {
        codeset = upper(::nl_langinfo_l(CODESET, loc));
        ::freelocale(loc);
    } else {
        // A locale that is not installed: its name still tells a UTF-8 terminal.
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) {
                std::string name = upper(v);
                codeset = name.find("UTF-8") != std::string::npos || name.find("UTF8") != std::string::npos
                              ? "UTF-8"
                              : "";
                break;
            }
        }
    }
    if (codeset == "UTF-8")
        return cs_utf8();
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || !converter_knows(codeset))
        return cs_cp437();
    return {.name = codeset, .chrs = codeset + " 2", .softReturnIsChar = false};
}

bool cs_convert(const Charset& from, const Charset& to, std::string_view text, std::string& out)
{
    out.clear();
    if (from.name == to.name && !cs_is_utf8(to)) {
        out.assign(text);
        return true;
    }
    iconv_t cd = converter(from.name, to.name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.assign(text);
        return false;
    }
    const bool from_utf8 = cs_is_utf8(from);
    const std::string_view stand_in = cs_is_utf8(to) ? "\xEF\xBF\xBD" : "?";
    bool whole = true;
    std::array<char, 4096> buf;
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    (void)::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0) {
        char* o = buf.data();
        std::size_t o_left = buf.size();
        std::size_t r = ::iconv(cd, &in, &in_left, &o, &o_left);
        int err = errno;
        out.append(buf.data(), buf.size() - o_left);
        if (r != static_cast<std::size_t>(-1) || err == E2BIG)
            continue;
        // A byte the source does not define, or a character the target lacks: a stand-in for it.
        std::size_t skip = from_utf8 ? std::min(utf8_length(static_cast<unsigned char>(*in)), in_left) : 1;
        if (from_utf8)
            for (std::size_t k = 1; k < skip; ++k)
                if ((static_cast<unsigned char>(in[k]) & 0xC0) != 0x80) {
                    skip = k;
                    break;
                }
        out += stand_in;
        in += skip;
        in_left -= skip;
        whole = false;
        (void)::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buf.data();
    std::size_t o_left = buf.size();
    (void)::iconv(cd, nullptr, nullptr, &o, &o_left);
    out.append(buf.data(), buf.size() - o_left);
    return whole;
}

std::string cs_to_utf8(const Charset& cs, std::string_view text)
{
    std::string out;
    (void)cs_convert(cs, cs_utf8(), text, out);
    return out;
}

bool cs_from_utf8(const Charset& cs, std::string_view utf8, std::string& out)
{
    return cs_convert(cs_utf8(), cs, utf8, out);
}
