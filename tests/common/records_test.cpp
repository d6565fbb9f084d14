// The record layouts: sizes and offsets as they lie on disk, and text fields that always keep a NUL.
#include "common/area.h"
#include "common/msgconfig.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename T> std::string bytes_of(const T& rec) { return std::string(reinterpret_cast<const char*>(&rec), sizeof rec); }

TEST(Records, IntegersAreLittleEndianAtTheirOffsets)
{
    MsgConfig cfg{};
    cfg.yourZone = 0x1234;
    cfg.yourPoint = -2;
    cfg.defaultMaxDays = 0x0A0B;
    std::string b = bytes_of(cfg);
    EXPECT_EQ(b.size(), 512u);
    EXPECT_EQ(static_cast<unsigned char>(b[111]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(b[112]), 0x12);
    EXPECT_EQ(static_cast<unsigned char>(b[117]), 0xFE);
    EXPECT_EQ(static_cast<unsigned char>(b[118]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(b[306]), 0x0B);

    MessageHeader h{};
    h.written = 0x01020304;
    h.textLength = 0xFFFE;
    h.msgFlags = MSG_SENT | MSG_DELETED;
    b = bytes_of(h);
    EXPECT_EQ(b.substr(108, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(b.substr(180, 2), std::string("\xFE\xFF", 2));
    EXPECT_EQ(b[184], 3);
    EXPECT_EQ(static_cast<std::uint16_t>(h.textLength), 0xFFFE);

    IndexRecord rec{};
    rec.recordOffset = 128;
    EXPECT_EQ(bytes_of(rec).substr(36), std::string("\x80\0\0\0", 4));
}

TEST(Records, FullWidthTextKeepsItsNul)
{
    MsgConfig cfg;
    std::memset(&cfg, 'x', sizeof cfg);
    text_put(cfg.archiveCommand, std::string(60, 'A'));
    EXPECT_EQ(text_get(cfg.archiveCommand), std::string(40, 'A'));
    EXPECT_EQ(cfg.archiveCommand[40], '\0');
    EXPECT_EQ(cfg.unarchiveCommand[0], 'x') << "the next field is untouched";

    text_put(cfg.yourName, "AB");
    EXPECT_EQ(std::string(cfg.yourName, 36), std::string("AB") + std::string(34, '\0'));

    // A field with no NUL at all (a damaged file) reads as its whole width, never past it.
    std::memset(cfg.bossDomain, 'D', sizeof cfg.bossDomain);
    EXPECT_EQ(text_get(cfg.bossDomain), std::string(21, 'D'));
}

TEST(Records, ShortConfigLoadsWithZeroTailAndRoundTrips)
{
    TempRoot root;
    std::string full = read_file(root / MSG_CONFIG_FILE);
    write_file(root / MSG_CONFIG_FILE, full.substr(0, 300));
    ASSERT_EQ(::chdir(root.path().c_str()), 0);

    MsgConfig cfg;
    std::memset(&cfg, 0x55, sizeof cfg);
    ASSERT_EQ(msgcfg_load(cfg), 0);
    EXPECT_EQ(text_get(cfg.archiveCommand), "zip -j -q @ $");
    EXPECT_EQ(cfg.yourNet, 280);
    EXPECT_EQ(text_get(cfg.yourName), "") << "offsets 308 on lay past the file's end";
    EXPECT_EQ(cfg.defaultMaxMessages, 0);
    EXPECT_EQ(cfg.configFlags, 0);
    EXPECT_EQ(bytes_of(cfg).substr(300), std::string(212, '\0'));

    // Written by one program, read unchanged by another; the save replaces the file as found on
    // disk (here in upper case), keeps its permissions and leaves nothing beside it.
    ASSERT_EQ(::rename(MSG_CONFIG_FILE, "MVMSG.CFG"), 0);
    ASSERT_EQ(::chmod("MVMSG.CFG", 0600), 0);
    cfg.reserved1[3] = 0x77;
    cfg.configFlags = CFG_BEEP_MESSAGES;
    ASSERT_EQ(msgcfg_save(cfg), 0);
    MsgConfig again;
    ASSERT_EQ(msgcfg_load(again), 0);
    EXPECT_EQ(bytes_of(again), bytes_of(cfg));
    struct stat st;
    ASSERT_EQ(::stat("MVMSG.CFG", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(::access(MSG_CONFIG_FILE, F_OK), 0) << "no second file under the program's spelling";
    EXPECT_NE(::access("MVMSG.CFG.new", F_OK), 0);
    ASSERT_EQ(::chdir("/"), 0);
}

} // namespace
