// The in-process reader harness: see harness.h.
#include "tests/reader/harness.h"

#include "reader/textwin.h"

#include <unistd.h>

// The old directory is saved before the change so that TearDown can go back to it. The reader then
// finds its files relative to the root.
void ReaderTest::SetUp()
{
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;
    ASSERT_EQ(::chdir(root.path().c_str()), 0);
    scr_reset();
    input_reset();
    tw_reset();
}

// Drops keys a failed test left in the queue, and leaves the root before the member that owns it
// is destroyed.
void ReaderTest::TearDown()
{
    input_reset();
    (void)::chdir(oldCwd_.c_str());
}

void ReaderTest::add(std::string_view name, const std::vector<TestMessage>& msgs)
{
    // The copy to FixtureMessage loses nothing, since TestMessage adds only default values and no
    // fields.
    add_messages(root, name, name, std::vector<FixtureMessage>(msgs.begin(), msgs.end()));
}

void ReaderTest::add_numbered(std::string_view name, int n)
{
    std::vector<TestMessage> msgs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        msgs[static_cast<std::size_t>(i)].subject = "Message " + std::to_string(i + 1);
        msgs[static_cast<std::size_t>(i)].text = "Body of message " + std::to_string(i + 1) + "\r";
    }
    add(name, msgs);
}

void ReaderTest::set_last_read(std::string_view name, std::int16_t last_read)
{
    std::string path = root.area_path(name);
    AreaHeader hdr = read_area_header(path);
    hdr.lastRead = last_read;
    std::string bytes = read_file(path);
    // Overwrites the header in place with the same number of bytes, so the messages behind it keep
    // their offsets. The area must already exist.
    bytes.replace(0, sizeof hdr, reinterpret_cast<const char*>(&hdr), sizeof hdr);
    write_file(path, bytes);
}

void ReaderTest::keys(std::initializer_list<PcKey> ks)
{
    for (PcKey k : ks)
        input_push_key(k);
}

void ReaderTest::type(std::string_view text) { input_push_text(text); }

void ReaderTest::at_this_point(std::function<void()> check) { input_push_step(std::move(check)); }

int ReaderTest::run()
{
    MsgConfig cfg;
    EXPECT_EQ(msgcfg_load(cfg), 0);
    return reader_run(cfg);
}

std::string ReaderTest::row(int r) { return scr_row_text(r - 1); }

std::string ReaderTest::row_trimmed(int r)
{
    std::string s = row(r);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Goes cell by cell, because a byte position in the UTF-8 row is not a column: cols(2, 7, 5) reads
// cells 6 to 10 of screen row 1, both counted from 0.
std::string ReaderTest::cols(int r, int col, int width)
{
    std::string out;
    for (int c = col; c < col + width; ++c)
        utf8_append(out, cell_unicode(scr_get(c - 1, r - 1)));
    return out;
}

std::uint8_t ReaderTest::attr(int r, int col) { return cell_attr(scr_get(col - 1, r - 1)); }

// Compares each cell with the first one; a width of 1 gives just that cell's attribute.
std::uint8_t ReaderTest::attr_span(int r, int col, int width)
{
    std::uint8_t a = attr(r, col);
    for (int c = col + 1; c < col + width; ++c)
        if (attr(r, c) != a)
            return 0xFF;
    return a;
}

bool ReaderTest::screen_has(std::string_view text)
{
    for (int r = 1; r <= SCREEN_ROWS; ++r)
        if (row(r).find(text) != std::string::npos)
            return true;
    return false;
}

std::string ReaderTest::screen_dump()
{
    std::string out;
    // The bar after each row makes trailing blanks visible in a failure message.
    for (int r = 1; r <= SCREEN_ROWS; ++r)
        out += row(r) + "|\n";
    return out;
}
