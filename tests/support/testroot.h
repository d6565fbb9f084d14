// Test support: throw-away directories, a point's root laid out in one, files in and out, and
// fixture areas written through the area operations.
#pragma once

#include "common/area.h"
#include "common/msgconfig.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + rel
    std::string operator/(std::string_view rel) const;

private:
    std::string path_;
};

// A usable configuration: zip and unzip as the archivers, boss 2:280/1, point 2:280/1.5, name
// JOHN DOE, limits of 200 messages and 30 days.
MsgConfig test_config();
// Writes a configuration to <dir>/MVMsg.Cfg.
void save_config(const std::string& dir, const MsgConfig& cfg);

// A point's root: MAIL, SEND, RCV and WORK and an MVMsg.Cfg with test_config().
class TempRoot : public TempDir {
public:
    TempRoot();
    MsgConfig config;
    // Writes `config` to MVMsg.Cfg.
    void save_config() const;
    // "<root>/MAIL/<name>.Msg"
    std::string area_path(std::string_view name) const;
};

// Files
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool path_exists(const std::string& path);
// Names in a directory, sorted; hidden entries included.
std::vector<std::string> list_dir(const std::string& dir);

// Fixture messages
struct FixtureMessage {
    std::string from = "SENDER";
    std::string to = "ALL";
    std::string subject = "Subject";
    std::string kludges;
    std::string text = "Text\r";
    std::string seenBy;
    std::int32_t written = 700000000;
    std::uint8_t flags = 0;
    std::array<std::int16_t, 4> orig{}; // zone, net, node, point
    std::array<std::int16_t, 4> dest{};
    std::int16_t replyTo = 0;
    std::int16_t nextReply = 0;
};
// Creates an area (or opens an existing one) under root's MAIL and appends the messages.
void add_messages(const TempRoot& root, std::string_view name, std::string_view tag,
                  const std::vector<FixtureMessage>& msgs);
// The same for the area file `msg_path`, created with the limits of `cfg`.
void add_messages(const std::string& msg_path, const MsgConfig& cfg, std::string_view tag,
                  const std::vector<FixtureMessage>& msgs);
// Every message of an area, read through its index.
std::vector<StoredMessage> read_area(const std::string& msg_path);
AreaHeader read_area_header(const std::string& msg_path);
