// The command interpreter: exit statuses, COMSPEC, start failures, and quoting that keeps any file
// name one word the command receives unchanged.
#include "platform/shell.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// Runs real child processes and checks what comes back: the exit status, 128 plus the signal
// number for a killed command, or -1 and an errno value when the interpreter cannot start. COMSPEC
// chooses the interpreter, so each test first unsets it or points it elsewhere. The stand-alone
// scripts used as interpreters write their arguments to a file beside them, which the test then
// reads.
TEST(Shell, ReturnsTheCommandsExitStatus)
{
    ::unsetenv("COMSPEC");
    EXPECT_EQ(shell_run("true"), 0);
    EXPECT_EQ(shell_run("exit 3"), 3);
    EXPECT_EQ(shell_run("kill -9 $$"), 128 + 9);
    // The interpreter did start here, so its own "not found" status comes back and not -1.
    EXPECT_EQ(shell_run("no-such-command-here 2>/dev/null"), 127);
}

TEST(Shell, RunsThroughComspecWithDashC)
{
    TempDir dir;
    std::string interp = dir / "interp.sh";
    // The bar between the arguments shows that the whole command arrives as one word after -c.
    write_file(interp, "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"$(dirname \"$0\")/args\"\nexit 7\n");
    ASSERT_EQ(::chmod(interp.c_str(), 0755), 0);
    ScopedEnv env("COMSPEC", interp);
    EXPECT_EQ(shell_run("zip -j a b"), 7);
    EXPECT_EQ(read_file(dir / "args"), "-c|zip -j a b");
}

TEST(Shell, AnInterpreterThatCannotStartGivesItsReason)
{
    ScopedEnv env("COMSPEC", "/no/such/interpreter");
    int err = 0;
    EXPECT_EQ(shell_run("true", &err), -1);
    EXPECT_EQ(err, ENOENT);
}

TEST(Shell, AnInteractiveRunStartsTheInterpreterAloneOrWithDashC)
{
    TempDir dir;
    std::string interp = dir / "interp.sh";
    // Appending keeps one line per run, each starting with the argument count.
    write_file(interp, "#!/bin/sh\necho \"$#:$*\" >> \"$(dirname \"$0\")/args\"\n");
    ASSERT_EQ(::chmod(interp.c_str(), 0755), 0);
    {
        ScopedEnv env("COMSPEC", interp);
        EXPECT_EQ(shell_run_interactive(""), 0);
        EXPECT_EQ(shell_run_interactive("vi MVRead.Msg"), 0);
    }
    EXPECT_EQ(read_file(dir / "args"), "0:\n2:-c vi MVRead.Msg\n");
    int err = 0;
    ScopedEnv missing("COMSPEC", dir / "missing");
    EXPECT_EQ(shell_run_interactive("", &err), -1);
    EXPECT_EQ(err, ENOENT);
}

// The terminal's Ctrl-C reaches the whole foreground group: it must end the child, not this program.
TEST(Shell, AnInteractiveChildGetsSigintWhileThisProgramIgnoresIt)
{
    ::unsetenv("COMSPEC");
    EXPECT_EQ(shell_run_interactive("kill -INT $PPID; exit 5"), 5) << "this program lives on";
    // Ignored signals stay ignored across exec, so the child needs the default action back;
    // otherwise it would reach exit 0.
    EXPECT_EQ(shell_run_interactive("kill -INT $$; exit 0"), 128 + SIGINT) << "the child is not left ignoring it";
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "put back afterwards";
}

TEST(Shell, QuotedNamesReachTheCommandUnchanged)
{
    ::unsetenv("COMSPEC");
    TempDir dir;
    const std::string names[] = {"./RCV/0b0f0e05.mo0", "it's here.mo0", "$(touch pwned).mo0", "a;touch pwned",
                                 "`touch pwned`", "~root", "*", "a\nb", "-rf", "", "'", "x\"y\\z"};
    for (const std::string& name : names) {
        std::string out = dir / "out";
        // The cd makes any "touch pwned" that did run leave its file where the check after the
        // loop looks.
        ASSERT_EQ(shell_run("cd " + shell_quote(dir.path()) + " && printf '%s' " + shell_quote(name) + " > out"), 0)
            << name;
        EXPECT_EQ(read_file(out), name);
    }
    EXPECT_FALSE(path_exists(dir / "pwned"));
    EXPECT_EQ(shell_quote("./WORK/"), "./WORK/") << "plain names stay as they are";
    // The quoted part is closed, an escaped quote added, and a new quoted part opened.
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
}

} // namespace
