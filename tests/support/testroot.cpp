// Throw-away roots and fixture areas for the tests. Everything lives under $TMPDIR or /tmp and is
// removed afterwards; nothing here touches the home folder or the source tree.
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Creates a uniquely named directory for each object and removes it again in the destructor.
// TempRoot builds on this with the folders of a point and a configuration file; a test that
// changes the config member calls save_config() to bring the change into the file. Messages are
// written through the area operations, then read back through the index or, for the header, as raw
// bytes of the file. Helpers fail in different ways: some throw, some raise gtest assertions, and
// the readers return empty or zeroed results.
TempDir::TempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/mvmsg-test-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

MsgConfig test_config()
{
    MsgConfig config{};
    text_put(config.archiveCommand, "zip -j -q @ $");
    text_put(config.unarchiveCommand, "unzip -o -q -j @ -d $");
    config.bossZone = 2;
    config.bossNet = 280;
    config.bossNode = 1;
    config.bossPoint = 0;
    text_put(config.bossDomain, "fidonet");
    config.yourZone = 2;
    config.yourNet = 280;
    config.yourNode = 1;
    config.yourPoint = 5;
    text_put(config.yourDomain, "fidonet");
    config.defaultMaxMessages = 200;
    config.defaultMaxDays = 30;
    text_put(config.yourName, "JOHN DOE");
    text_put(config.editorCommand, "vi %s");
    text_put(config.originLine, "A test point");
    return config;
}

// The file is the struct's bytes as they lie in memory, with no conversion of fields.
void save_config(const std::string& dir, const MsgConfig& cfg)
{
    write_file(dir + "/" + MSG_CONFIG_FILE, std::string_view(reinterpret_cast<const char*>(&cfg), sizeof cfg));
}

// The TempDir base is constructed first, so the directory exists before the folders are made in
// it.
TempRoot::TempRoot() : config(test_config())
{
    for (const char* d : {"MAIL", "SEND", "RCV", "WORK"})
        fs::create_directory(*this / d);
    save_config();
}

// The leading :: is needed because the member hides the free function of the same name.
void TempRoot::save_config() const { ::save_config(path(), config); }

std::string TempRoot::area_path(std::string_view name) const { return *this / ("MAIL/" + std::string(name) + ".Msg"); }

void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool path_exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

void add_messages(const TempRoot& root, std::string_view name, std::string_view tag,
                  const std::vector<FixtureMessage>& msgs)
{
    add_messages(root.area_path(name), root.config, tag, msgs);
}

// The tag and the configuration matter only when the area has to be created; an area that opens
// keeps what it has. A failed ASSERT returns from this helper alone, so the calling test goes on
// with the failure recorded.
void add_messages(const std::string& path, const MsgConfig& cfg, std::string_view tag,
                  const std::vector<FixtureMessage>& msgs)
{
    Area area;
    if (!area_open(area, path)) {
        ASSERT_TRUE(area_create(area, path, tag, cfg)) << path;
    }
    for (const FixtureMessage& m : msgs) {
        MessageHeader h{};
        text_put(h.fromName, m.from);
        text_put(h.toName, m.to);
        text_put(h.subject, m.subject);
        h.written = m.written;
        // Fixtures carry one time, which serves as both written and arrived.
        h.arrived = m.written;
        h.origZone = m.orig[0];
        h.origNet = m.orig[1];
        h.origNode = m.orig[2];
        h.origPoint = m.orig[3];
        h.destZone = m.dest[0];
        h.destNet = m.dest[1];
        h.destNode = m.dest[2];
        h.destPoint = m.dest[3];
        h.replyTo = m.replyTo;
        h.nextReply = m.nextReply;
        h.msgFlags = m.flags;
        ASSERT_TRUE(area_append(area, h, m.kludges, m.text, m.seenBy));
    }
    ASSERT_TRUE(area_close(area));
}

std::vector<StoredMessage> read_area(const std::string& msg_path)
{
    std::vector<StoredMessage> out;
    Area area;
    if (!area_open(area, msg_path))
        return out;
    // Index numbers run from 1 up to and including the count. Unreadable messages are left out, so
    // positions can shift: if message 2 of 3 fails, message 3 is at out[1].
    for (std::int32_t n = 1; n <= area_index_count(area); ++n) {
        StoredMessage m;
        if (area_read_message(area, n, m))
            out.push_back(std::move(m));
    }
    return out;
}

AreaHeader read_area_header(const std::string& msg_path)
{
    AreaHeader hdr{};
    std::string bytes = read_file(msg_path);
    // Copies no more than the file holds; for a short or absent file the rest of the header stays
    // zero.
    std::memcpy(&hdr, bytes.data(), std::min(bytes.size(), sizeof hdr));
    return hdr;
}
