// Finding a message in the open area: the text search (S, and Space to go on), the personal scan
// (P), the message list with its selection bar (L) and the jump by number (J).
// Reader layer. The search and the scan read other messages into scratch buffers through buffered
// readers, one pass over the index and the area file, so the message on the screen stays the current
// one unless a match is shown, and an area is never loaded whole.
#include "reader/reader.h"

#include "platform/fileio.h"
#include "platform/keys.h"
#include "reader/textwin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int SEARCH_MAX_LEN = 20;

constexpr std::array<std::uint8_t, 256> FOLD = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
    return t;
}();

// The progress field: the number of the message being looked at.
void show_progress(int n)
{
    char field[16];
    auto end = std::to_chars(field, field + sizeof field, n).ptr;
    while (end < field + 5)
        *end++ = ' ';
    tw_goto(7, 2);
    tw_puts(std::string_view(field, static_cast<std::size_t>(end - field)));
}

constexpr char LIST_TITLE[] = "  Msg# \xB3 To                   \xB3 From                 \xB3 Subject                  ";
constexpr char LIST_FOOTER[] = "  MVRead v1.02 - Message List/Selection - <Enter> selects, <Esc> keeps current  ";

void draw_list_row(const Reader& rd, int index, int row)
{
    int n = index + 1;
    IndexRecord rec;
    MessageHeader h;
    tw_attr(ATTR_NORMAL);
    tw_goto(1, row);
    if (!disp_load(rd, n, rec, h)) {
        tw_printf("%6d \xB3", n);
        tw_clreol();
        return;
    }
    // A message whose CHRS line names another set has its header texts in that set.
    Charset cs = cs_cp437();
    if (h.kludgeLength > 1) {
        std::vector<char> kludge(h.kludgeLength);
        std::size_t got = file_read_at(rd.area.msg.get(), std::int64_t{rec.recordOffset} + MESSAGE_HEADER_LEN,
                                       kludge.data(), kludge.size());
        std::string_view k(kludge.data(), got);
        cs = cs_of_kludge(k.substr(0, k.find('\0')));
    }
    if (cs_is_cp437(cs)) {
        tw_printf("%6d \xB3 %-20.20s \xB3 %-20.20s \xB3 %-24.24s", n, text_get(h.toName).c_str(),
                  text_get(h.fromName).c_str(), text_get(h.subject).c_str());
        return;
    }
    tw_printf("%6d \xB3 ", n);
    const std::pair<std::string, int> fields[] = {
        {text_get(h.toName), 20}, {text_get(h.fromName), 20}, {text_get(h.subject), 24}};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // Cut and padded by characters, as the code page 437 row is by bytes.
        std::string text = cs_to_utf8(cs, fields[i].first);
        std::size_t chars = 0;
        std::size_t cut = utf8_prefix(text, static_cast<std::size_t>(fields[i].second), &chars);
        tw_puts_utf8(std::string_view(text).substr(0, cut));
        std::string pad(static_cast<std::size_t>(fields[i].second) - chars, ' ');
        tw_puts(i + 1 < std::size(fields) ? pad + " \xB3 " : pad);
    }
}

} // namespace

std::uint8_t find_fold(char c) { return FOLD[static_cast<std::uint8_t>(c)]; }

bool find_contains(std::string_view text, std::string_view needle)
{
    if (needle.empty())
        return true;
    if (needle.size() > text.size())
        return false;
    // A letter matches in either case: the two differ only in bit 5.
    const std::uint8_t first = find_fold(needle[0]);
    const bool letter = first >= 'A' && first <= 'Z';
    const auto first_low = static_cast<std::uint8_t>(letter ? first | 0x20 : first);
    const std::uint8_t mask = letter ? 0x20 : 0x00;
    const std::size_t last_start = text.size() - needle.size();
    for (std::size_t i = 0; i <= last_start; ++i) {
        if ((static_cast<std::uint8_t>(text[i]) | mask) != first_low)
            continue;
        std::size_t k = 1;
        while (k < needle.size() && find_fold(text[i + k]) == find_fold(needle[k]))
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

bool find_begins_with(std::string_view name, std::string_view prefix)
{
    // Without a name configured no message is the user's (every name would begin with "").
    if (prefix.empty() || name.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (find_fold(name[i]) != find_fold(prefix[i]))
            return false;
    return true;
}

bool find_is_users(const Reader& rd, std::string_view name) { return find_begins_with(name, rd.yourName); }

void find_search(Reader& rd, bool continue_key)
{
    bool continuing = false;
    if (!rd.search.empty())
        continuing = continue_key || tw_prompt("Continue last search?", 1) == "Y";
    else if (continue_key)
        return;
    if (!continuing) {
        rd.search = tw_prompt("Search string:", SEARCH_MAX_LEN);
        if (rd.search.empty())
            return;
    }
    const int count = rd_message_count(rd);
    int n = continuing ? rd.current + 1 : 1;
    if (rd.areaOpen) {
        FileReader index(rd.area.idx.get(), (std::int64_t{n} - 1) * INDEX_RECORD_LEN);
        FileReader area(rd.area.msg.get());
        // Kludge and text parts of one message; the kludge part names the set of a text that is not
        // code page 437 (its CHRS line).
        std::vector<char> text_buf(PART_MAX_LEN + 1);     // the text part of a message
        std::vector<char> parts(2 * (PART_MAX_LEN + 1)); // or its kludge and text parts
        // A search string of plain ASCII is the same bytes in every set mail comes in; any other is
        // looked for in each message's own set.
        const bool ascii = std::all_of(rd.search.begin(), rd.search.end(), [](char c) { return (c & 0x80) == 0; });
        std::string needle_set = "CP437", needle = rd.search;
        bool needle_fits = true;
        tw_attr(ATTR_NORMAL);
        for (; n <= count; ++n) {
            show_progress(n);
            IndexRecord rec;
            MessageHeader h;
            index.seek((std::int64_t{n} - 1) * INDEX_RECORD_LEN);
            if (index.read(&rec, sizeof rec) != sizeof rec)
                break; // the index ends here
            bool matched = false;
            area.seek(rec.recordOffset);
            if (rec.recordOffset >= AREA_HEADER_LEN && area.read(&h, sizeof h) == sizeof h) {
                std::string_view text;
                if (!ascii) {
                    std::size_t got = area.read(parts.data(), std::size_t{h.kludgeLength} + h.textLength);
                    std::string_view kludge(parts.data(), std::min<std::size_t>(got, h.kludgeLength));
                    Charset cs = cs_of_kludge(kludge.substr(0, kludge.find('\0')));
                    if (cs.name != needle_set) {
                        needle_set = cs.name;
                        needle_fits = cs_convert(cs_cp437(), cs, rd.search, needle);
                    }
                    text = std::string_view(parts.data(), got).substr(kludge.size());
                }
                if (ascii || needle_fits)
                    matched = find_contains(text_get(h.toName), needle) ||
                              find_contains(text_get(h.fromName), needle) ||
                              find_contains(text_get(h.subject), needle);
                if (!matched && ascii) {
                    area.skip(h.kludgeLength);
                    text = std::string_view(text_buf.data(), area.read(text_buf.data(), h.textLength));
                }
                if (!matched && (ascii || needle_fits))
                    matched = find_contains(text.substr(0, text.find('\0')), needle);
            }
            if (matched) {
                disp_show(rd, n);
                return;
            }
            if (key_waiting())
                break;
        }
    }
    tw_message_box("Search string not found.");
    rd.search.clear();
    disp_number_field(rd);
}

void find_personal(Reader& rd)
{
    const int count = rd_message_count(rd);
    if (rd.areaOpen) {
        FileReader index(rd.area.idx.get(), std::int64_t{rd.current} * INDEX_RECORD_LEN);
        tw_attr(ATTR_NORMAL);
        for (int n = rd.current + 1; n <= count; ++n) {
            show_progress(n);
            IndexRecord rec;
            if (index.read(&rec, sizeof rec) != sizeof rec)
                break;
            if (find_is_users(rd, text_get(rec.toName))) {
                disp_show(rd, n);
                return;
            }
        }
    }
    tw_message_box("No personal messages found after this message.");
    disp_number_field(rd);
}

void find_list(Reader& rd)
{
    tw_full_screen();
    tw_attr(ATTR_NORMAL);
    tw_clrscr();
    tw_attr(ATTR_BAR);
    tw_goto(1, 1);
    tw_puts(LIST_TITLE);
    tw_goto(1, 25);
    tw_puts(LIST_FOOTER);
    tw_attr(ATTR_NORMAL);
    int chosen = tw_bar_list(rd_message_count(rd), rd.current - 1, 45,
                             [&](int index, int row) { draw_list_row(rd, index, row); });
    if (chosen >= 0)
        rd.current = chosen + 1;
    disp_frame(rd);
    disp_show(rd, rd.current);
}

void find_jump(Reader& rd)
{
    int n = std::atoi(tw_prompt("Message Number:", 5).c_str());
    if (n >= 1 && n <= rd_message_count(rd))
        disp_show(rd, n);
}
