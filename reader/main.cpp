// MVRead: the full-screen reader of the message areas of the point in the current directory.
// Program entry: loads the configuration on the plain console, then runs the reader on the
// terminal's full screen.
#include "common/cli.h"
#include "common/msgconfig.h"
#include "platform/render.h"
#include "reader/reader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    cli_standard_options(argc, argv, READER_NAME, READER_VERSION);
    MsgConfig cfg;
    if (int rc = msgcfg_load(cfg))
        return rc;
    if (!render_open()) {
        std::fprintf(stderr, "\nMVRead needs a terminal.\n");
        return 1;
    }
    int rc = 0;
    try {
        rc = reader_run(cfg);
    } catch (...) {
        render_close(); // the terminal goes back to the user in any case
        throw;
    }
    render_close();
    return rc;
}
