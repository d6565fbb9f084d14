// MVToss: tosses the mail received from the boss into the message areas, then exports the new local
// mail into a packet and packs it for the next poll. No arguments; works on the current directory,
// and leaves one line on the run in MVMsg.Log there.
#include "common/cli.h"
#include "toss/run.h"
#include "toss/scanner.h"
#include "toss/tosser.h"

int main(int argc, char** argv)
{
    cli_standard_options(argc, argv, "MVToss");
    TossRun run;
    if (int rc = toss_start(run))
        return rc;
    toss_inbound(run);
    run.nTossed = run.nMessages;
    scan_outbound(run);
    int code = run.nFailures != 0 ? EXIT_SOMETHING_FAILED : 0;
    toss_log_summary(run, code);
    return code;
}
