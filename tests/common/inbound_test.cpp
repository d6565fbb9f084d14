// Inbound names: the free name a received file takes when its own is taken is one MVToss still
// unpacks or tosses, and no partial file of a transfer is ever taken for an inbound file.
#include "tests/support/testroot.h"

#include "common/inbound.h"
#include "zmodem/zmfile.h"

#include <gtest/gtest.h>

namespace {

TEST(Inbound, AFreeNameIsStillTakenByMVToss)
{
    struct Case {
        std::vector<std::string> taken;
        std::string wanted, free;
    } cases[] = {
        {{"0A0B0C0D.MO0"}, "0A0B0C0D.MO0", "0A0B0C0D.MO1"},
        {{"x.we0", "x.we1"}, "x.we0", "x.we2"},
        {{"X.SU0", "X.SU1", "X.SU2", "X.SU3", "X.SU4", "X.SU5", "X.SU6", "X.SU7", "X.SU8", "X.SU9"}, "X.SU9", "X.SUA"},
        {{"00000002.PKT"}, "00000002.PKT", "00000002-1.PKT"},
        {{"b.mvm", "b-1.mvm"}, "b.mvm", "b-2.mvm"},
        {{"README"}, "README", "README-1"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& name : c.taken)
            write_file(dir / name, "x");
        std::string got = inbound_free_name(dir / c.wanted);
        EXPECT_EQ(got, dir / c.free) << c.wanted;
        std::string name = got.substr(got.rfind('/') + 1);
        EXPECT_EQ(inbound_matches(name), inbound_matches(c.wanted)) << name;
    }
}

TEST(Inbound, NoPartialFileMatchesAnInboundPattern)
{
    for (const char* name : {"0A0B0C0D.MO0", "X.FR9", "B.MVM", "00000002.PKT", "A.SU"}) {
        EXPECT_TRUE(inbound_matches(name)) << name;
        std::string partial = zm_partial_name(name, 60000, 0x5F00AA00);
        EXPECT_FALSE(inbound_matches(partial)) << partial;
    }
}

} // namespace
