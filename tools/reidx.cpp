// MVReIdx: rebuilds the index file of every message area from its area file.
// A console tool on the common layer. It walks each area file and writes a fresh index beside it; it
// never writes to an area file. An area it cannot open for update is named and its index left as it
// was, and so is an index it cannot create.
#include "common/area.h"
#include "common/cli.h"
#include "common/msgconfig.h"
#include "platform/dosdir.h"
#include "platform/fileio.h"
#include "tools/maint.h"

#include <cstdio>
#include <fcntl.h>

namespace {

// Rebuilds one area's index; prints its progress line, or the error when the area cannot be opened
// for update or the index cannot be made (and then returns false, the old index left as it was).
bool reindex_area(const std::string& file_name)
{
    std::string area_path = std::string(MAIL_DIR) + file_name;
    UniqueFd msg(::open(area_path.c_str(), O_RDWR));
    if (!msg.valid()) {
        std::printf("Error: Can't open %s\n", area_path.c_str());
        return false;
    }
    std::string idx_path = area_index_path(area_path);
    std::string existing = path_find_existing(idx_path);
    UniqueFd idx(::open((existing.empty() ? idx_path : existing).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    if (!idx.valid()) {
        msg.reset();
        std::printf("Error: Can't create %s\n", idx_path.c_str());
        return false;
    }
    std::printf("\nReIndexing %12s:", file_name.c_str());
    (void)area_write_index(msg.get(), idx.get(), [&](std::int32_t count) {
        std::printf("\rReIndexing %12s: %5d", file_name.c_str(), count);
    });
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    cli_standard_options(argc, argv, "MVReIdx");
    return maint_run("MVReIdx", CFG_OPEN_FAILED, reindex_area);
}
