// The shared frame of the maintenance tools: configuration, banner, one call per message area.
// Tool layer: console output and the area listing only; what is done to an area is the caller's.
#include "tools/maint.h"

#include "common/banner.h"
#include "common/msgconfig.h"
#include "platform/console.h"
#include "platform/dosdir.h"

#include <cstdio>

int maint_run(const char* program, const char* open_failed,
              const std::function<bool(const std::string& file_name)>& per_area)
{
    MsgConfig cfg;
    if (int rc = msgcfg_load(cfg, open_failed))
        return rc;
    con_cursor_hide();
    print_banner(program);
    bool failed = false;
    for (const std::string& name : dir_find(MAIL_DIR, "*.Msg"))
        failed = !per_area(name) || failed;
    std::printf("\n");
    std::fflush(stdout);
    con_cursor_show();
    return failed ? EXIT_SOMETHING_FAILED : 0;
}
