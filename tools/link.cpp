// MVLink: rebuilds the reply chains of every message area. Within an area all messages whose
// subjects agree (letters a-z folded to upper case) form one chain in message-number order, and each
// message's replyTo and nextReply name its neighbours in that chain; every other link is cleared.
// A console tool on the common layer. It walks the area file (never the index) and rewrites message
// headers in place; it never changes the area header, a part of a message or the index. An area with
// more messages than the link table holds is left exactly as it was.
#include "common/area.h"
#include "common/cli.h"
#include "tools/maint.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <vector>

namespace {

// The link table holds this many messages; a larger area is not linked.
constexpr std::size_t LINK_CAPACITY = 5000;

// One message of the area being linked.
struct LinkEntry {
    std::string subject; // as stored, up to its NUL
    std::int32_t offset; // of its record in the area file
    std::int16_t number; // 1-based position in the area file
    std::int16_t replyTo;   // the links its header holds now
    std::int16_t nextReply;
};

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Orders subjects byte by byte with only a-z folded, a subject that ends first being the smaller.
int compare_subjects(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(fold(a[i]));
        auto cb = static_cast<unsigned char>(fold(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Chain order: by subject, then by number, so each subject's messages lie together in one run.
bool chain_less(const LinkEntry* a, const LinkEntry* b)
{
    int c = compare_subjects(a->subject, b->subject);
    return c != 0 ? c < 0 : a->number < b->number;
}

// Reads every record of the area into `table`; false when the file holds more than it can take.
bool scan_area(int msg_fd, std::vector<LinkEntry>& table)
{
    table.clear();
    AreaWalk walk(msg_fd);
    std::int32_t ofs;
    MessageHeader h;
    while (walk.next(ofs, h)) {
        if (table.size() == LINK_CAPACITY)
            return false;
        table.push_back({text_get(h.subject), ofs, static_cast<std::int16_t>(table.size() + 1), h.replyTo,
                         h.nextReply});
    }
    return true;
}

// Writes the links of one message when they differ from what its header holds.
void set_links(const Area& area, const LinkEntry& e, std::int16_t reply_to, std::int16_t next_reply)
{
    if (e.replyTo == reply_to && e.nextReply == next_reply)
        return;
    MessageHeader h;
    if (!area_read_message_header(area, e.offset, h))
        return;
    h.replyTo = reply_to;
    h.nextReply = next_reply;
    (void)area_rewrite_header(area, e.offset, h);
}

// The table and its sort order live for the whole run and are reused by every area.
struct Linker {
    std::vector<LinkEntry> table;
    std::vector<const LinkEntry*> order;

    Linker()
    {
        table.reserve(LINK_CAPACITY);
        order.reserve(LINK_CAPACITY);
    }

    // Links one area; false when it was left alone because it cannot be opened for update (said
    // here) or holds too many messages.
    bool link_area(const std::string& file_name)
    {
        Area area;
        const std::string path = std::string(MAIL_DIR) + file_name;
        area.msg.reset(::open(path.c_str(), O_RDWR));
        if (!area.msg.valid()) {
            std::printf("Error: Can't open %s\n", path.c_str());
            return false;
        }
        std::printf("\nLinking %12s: ", file_name.c_str());
        AreaHeader hdr;
        (void)area_read_header(area, hdr); // a file cut inside its header reads as no messages
        if (hdr.messageCount > static_cast<int>(LINK_CAPACITY)) {
            std::printf(" [exceeds 5000 link maximum]");
            return false;
        }
        std::printf("SCAN\b\b\b\b");
        if (!scan_area(area.msg.get(), table)) {
            // More records than messageCount says, and more than the table holds: left as it is.
            std::printf(" [exceeds 5000 link maximum]");
            return false;
        }
        std::printf("SORT\b\b\b\b");
        order.clear();
        for (const LinkEntry& e : table)
            order.push_back(&e);
        std::sort(order.begin(), order.end(), chain_less);

        // Each message gets its chain neighbours' numbers, 0 where it has none.
        for (std::size_t j = 0; j < order.size(); ++j) {
            std::printf("\rLinking %12s: %5d", file_name.c_str(), static_cast<int>(j + 1));
            const LinkEntry* prev = j > 0 ? order[j - 1] : nullptr;
            const LinkEntry* next = j + 1 < order.size() ? order[j + 1] : nullptr;
            const LinkEntry& e = *order[j];
            bool follows = prev && compare_subjects(prev->subject, e.subject) == 0;
            bool followed = next && compare_subjects(next->subject, e.subject) == 0;
            set_links(area, e, follows ? prev->number : std::int16_t{0}, followed ? next->number : std::int16_t{0});
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    cli_standard_options(argc, argv, "MVLink");
    Linker linker;
    return maint_run("MVLink", CFG_OPEN_FAILED, [&](const std::string& name) { return linker.link_area(name); });
}
