// MVToss: tosses the mail received from the boss into the message areas, then exports the new local
// mail into a packet and packs it for the next poll. No arguments; works on the current directory.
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
    scan_outbound(run);
    return run.failed ? EXIT_SOMETHING_FAILED : 0;
}
