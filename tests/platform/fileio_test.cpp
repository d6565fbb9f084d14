// The buffered reader's scan to a stop byte, across buffer refills and at the end of the file.
#include "platform/fileio.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>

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

} // namespace
