// MVRead: the full-screen reader of the message areas of the point in the current directory.
// Program entry: loads the configuration on the plain console, then runs the reader on the
// terminal's full screen.
#include "common/msgconfig.h"
#include "platform/render.h"
#include "reader/reader.h"

#include <cstdio>

int main()
{
    MsgConfig cfg;
    if (int rc = msgcfg_load(cfg))
        return rc;
    if (!render_open()) {
        std::fprintf(stderr, "\nMVRead needs a terminal.\n");
        return 1;
    }
    int rc = reader_run(cfg);
    render_close();
    return rc;
}
