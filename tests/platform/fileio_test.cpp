// The buffered reader's scan to a stop byte, across buffer refills and at the end of the file; and
// replacing a file's content while keeping what the user set on it.
#include "platform/fileio.h"
#include "tests/support/run.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileReader, ReadUntilCutsKeepsPositionAndCrossesBuffers)
{
    TempDir dir;
    std::string path = dir / "f";
    write_file(path, std::string("abc\0defghijklmnop\0\0tail", 23));
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    for (std::size_t buffer : {std::size_t{3}, std::size_t{5}, std::size_t{4096}}) {
        FileReader r(fd.get(), 0, buffer);
        std::string s;
        EXPECT_TRUE(r.read_until(0, s, 10));
        EXPECT_EQ(s, "abc");
        EXPECT_EQ(r.tell(), 4);
        EXPECT_TRUE(r.read_until(0, s, 5)) << "an over-long string is cut, the rest passed over";
        EXPECT_EQ(s, "defgh");
        EXPECT_EQ(r.tell(), 18);
        EXPECT_TRUE(r.read_until(0, s, 5));
        EXPECT_EQ(s, "");
        EXPECT_FALSE(r.read_until(0, s, 100)) << "no stop byte before the end";
        EXPECT_EQ(s, "tail");
        EXPECT_EQ(r.tell(), 23);
        EXPECT_FALSE(r.read_until(0, s, 100));
        EXPECT_EQ(s, "");
    }
}

// What file_replace keeps: the owner and mode of another user's file it may write (root's case), the
// other names of a file with hard links, and a stale file beside left by a save cut short.
TEST(FileReplace, KeepsOwnerModeAndHardLinks)
{
    TempDir dir;
    const std::string path = dir / "cfg";
    write_file(path, "old content, longer than the new");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    hand_over(path); // another user's file when the test runs as root
    write_file(dir / "cfg.new", "left by a save cut short");
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        UniqueFd fd(::open(path.c_str(), O_RDWR));
        ASSERT_TRUE(file_replace(fd.get(), path, "new", 3));
    }
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_FALSE(path_exists(dir / "cfg.new"));

    // A second name for the same file: both still name one file, with the new content.
    ASSERT_EQ(::link(path.c_str(), (dir / "other").c_str()), 0);
    {
        UniqueFd fd(::open(path.c_str(), O_RDWR));
        ASSERT_TRUE(file_replace(fd.get(), path, "newer content", 13));
    }
    EXPECT_EQ(read_file(dir / "other"), "newer content");
    EXPECT_EQ(read_file(path), "newer content");
}

} // namespace
