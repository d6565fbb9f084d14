// Loading and saving MVMsg.Cfg and checking the point's directory layout.
// Common layer: knows the configuration record and the four directories, prints the console texts of
// the start-up failures and returns their exit code; it never exits the program itself.
#include "common/msgconfig.h"

#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/fileio.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr struct {
    const char* path;  // the directory, given without its trailing '/'
    const char* shown; // format printed when it is missing
} REQUIRED_DIRS[] = {
    {.path = "./MAIL", .shown = "\nMAIL%s"},
    {.path = "./SEND", .shown = "\nSEND%s"},
    {.path = "./RCV", .shown = "\nRCV%s"},
    {.path = "./WORK", .shown = "\nWORK%s"},
};

// Opens MVMsg.Cfg; a directory or any other thing that is not a regular file is not a configuration.
int open_config(int flags)
{
    UniqueFd fd(file_open_existing(MSG_CONFIG_FILE, flags));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return fd.release();
}

// Reads up to 512 bytes into a zeroed record; the count read is not examined.
void read_record(int fd, MsgConfig& cfg)
{
    std::memset(&cfg, 0, sizeof cfg);
    (void)file_read_at(fd, 0, &cfg, sizeof cfg);
}

} // namespace

int msgcfg_check_dirs()
{
    for (const auto& d : REQUIRED_DIRS) {
        if (!dir_exists(d.path)) {
            std::printf(d.shown, " subdirectory not found\n");
            std::fflush(stdout);
            return 1;
        }
    }
    return 0;
}

int msgcfg_load(MsgConfig& cfg, const char* open_failed)
{
    UniqueFd fd(open_config(O_RDONLY));
    if (!fd.valid()) {
        std::fputs(open_failed, stdout);
        std::fflush(stdout);
        return 1;
    }
    read_record(fd.get(), cfg);
    fd.reset();
    return msgcfg_check_dirs();
}

int msgcfg_load_or_create(MsgConfig& cfg)
{
    UniqueFd fd(open_config(O_RDONLY));
    if (!fd.valid()) {
        std::fputs("\nUnable to open MVMsg.Cfg, create one? ", stdout);
        int key = con_getche();
        if (key != 'y' && key != 'Y')
            return 1;
        fd.reset(::open(MSG_CONFIG_FILE, O_RDWR | O_CREAT | O_TRUNC, 0644));
        std::memset(&cfg, 0, sizeof cfg);
        if (!fd.valid() || !file_write_at(fd.get(), 0, &cfg, sizeof cfg)) {
            std::fputs("\nUnable to create MVMsg.Cfg", stdout);
            std::fflush(stdout);
            return 1;
        }
    }
    read_record(fd.get(), cfg);
    fd.reset();
    // What cannot be saved is not edited.
    if (!UniqueFd(open_config(O_RDWR)).valid()) {
        std::fputs(CFG_OPEN_FAILED, stdout);
        std::fflush(stdout);
        return 1;
    }
    return msgcfg_check_dirs();
}

int msgcfg_save(const MsgConfig& cfg)
{
    UniqueFd fd(open_config(O_RDWR));
    if (!fd.valid() || !file_replace(fd.get(), path_find_existing(MSG_CONFIG_FILE), &cfg, sizeof cfg)) {
        std::fputs(CFG_OPEN_FAILED, stdout);
        std::fflush(stdout);
        return 1;
    }
    return 0;
}
