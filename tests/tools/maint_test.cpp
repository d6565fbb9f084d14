// What the three maintenance tools share: an area the user cannot open for update is named on the
// console, left exactly as it is with its index, and the run ends with code 2, while the other areas
// are done as usual.
#include "tests/support/run.h"
#include "tests/support/testroot.h"
#include "tests/tools/tooltest.h"

#include <gtest/gtest.h>

namespace {

TEST(Maintenance, AnAreaTheUserCannotWriteIsNamedAndLeftWithItsIndex)
{
    struct Case {
        const char* program;
        const char* doneLine; // what the tool prints for the area it could do
    };
    const Case cases[] = {
        {.program = "MVReIdx", .doneLine = "\nReIndexing    ALPHA.Msg:"},
        {.program = "MVLink", .doneLine = "\nLinking    ALPHA.Msg: "},
        {.program = "MVPack", .doneLine = "\nPacking    ALPHA.Msg:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempRoot root;
        std::vector<FixtureMessage> msgs(3);
        msgs[0].subject = msgs[2].subject = "Same";
        msgs[1].flags = MSG_DELETED;
        add_messages(root, "ALPHA", "ALPHA", msgs);
        add_messages(root, "NETMAIL", "NETMAIL", msgs);
        // A stale index the tools would rewrite, to show it is kept.
        write_file(root / "MAIL/NETMAIL.To", read_file(root / "MAIL/NETMAIL.To").substr(40));
        hand_over(root.path());
        make_unwritable(root.area_path("NETMAIL"));
        const std::string area = read_file(root.area_path("NETMAIL"));
        const std::string index = read_file(root / "MAIL/NETMAIL.To");
        const std::string alpha_before = read_file(root.area_path("ALPHA"));

        RunResult r = run_program(bin_path(c.program), root.path(), {}, "", {}, 120, unprivileged_uid());
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.out.find("Error: Can't open ./MAIL/NETMAIL.Msg\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.doneLine), std::string::npos) << r.out;
        EXPECT_EQ(read_file(root.area_path("NETMAIL")), area);
        EXPECT_EQ(read_file(root / "MAIL/NETMAIL.To"), index) << "the index of an area not opened stays";
        if (std::string(c.program) != "MVReIdx") {
            EXPECT_NE(read_file(root.area_path("ALPHA")), alpha_before) << "the writable area was done";
        }
    }
}

} // namespace
