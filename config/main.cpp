// MVConfig: edits the configuration record MVMsg.Cfg of the point in the current directory and the
// limits of its message areas.
// Program entry: loads (or offers to create) the record on the plain console, runs the screens on
// the terminal's full screen, and always saves the record at the end.
#include "common/cli.h"
#include "common/msgconfig.h"
#include "config/mvconfig.h"
#include "platform/render.h"

#include <cstdio>

int main(int argc, char** argv)
{
    cli_standard_options(argc, argv, "MVConfig", "v1.02");
    MsgConfig cfg;
    if (int rc = msgcfg_load_or_create(cfg))
        return rc;
    if (!render_open()) {
        std::fprintf(stderr, "\nMVConfig needs a terminal.\n");
        return 1;
    }
    try {
        config_run(cfg);
    } catch (...) {
        render_close(); // the terminal goes back to the user in any case
        throw;
    }
    render_close();
    return msgcfg_save(cfg);
}
