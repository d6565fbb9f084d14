// "Initialize": readies one system for the next poll through the Session Control dialog and its
// forms, and writes the ID file and the upload list into the system's directory.
// Poller layer, on the records, the ID file writer and the toolkit. The answers are gathered first
// and the files written at the end, so the ID file holds its lines in their fixed order.
#include "poll/idfile.h"
#include "poll/menus.h"
#include "poll/poller.h"

#include "common/runlog.h"
#include "platform/dosdir.h"
#include "platform/fileio.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Collects the user's choices for one system into a SessionRequest, turns it into the lines of the
// ID file and the upload list, and sets the queue bit in that system's record. The dialog stores
// its ticks in the shared g_flags; prepare_poll copies them into the request and runs the matching
// ask_ functions, which append what was typed. queue_mail_poll reaches the same end without any
// form, with only the mail flag set by hand. Both write the ID file before they queue the record,
// because a poll refuses a queued system that has no ID file.
constexpr int MORE_KEYS[] = {TK_F2, TK_ESC, TK_END_OF_KEYS};
constexpr char MORE_BOTTOM[] = "[ F2 : More ]\xC4\xC4[ Esc : No More ]";
constexpr std::size_t FULL_PATH_MAX = 64;

// One tick per SessionFlag. It has to be static, since the controls below hold the addresses of
// its elements.
std::array<std::int16_t, SF_COUNT> g_flags;

// hot_pos counts from 0 within the text: in "Mail Area Request(s)" position 5 is the A, the hot
// key of that line.
constexpr Control check(const char* text, int hot, std::int16_t hot_pos, std::int16_t row, SessionFlag flag)
{
    return {.text = text, .kind = CTL_CHECK, .flags = CF_FOCUS, .hotKey = hot, .hotPos = hot_pos, .col = 2,
            .row = row, .variable = &g_flags[flag]};
}

const Control SESSION_CONTROLS[] = {
    check("Files List", 'F', 0, 2, SF_FILES_LIST),
    check("New Files List", 'N', 0, 3, SF_NEW_FILES_LIST),
    check("Mail Areas List", 'M', 0, 4, SF_MAIL_AREAS_LIST),
    check("Points List", 'P', 0, 5, SF_POINTS_LIST),
    check("Mail Area Request(s)", 'A', 5, 6, SF_AREA_REQUESTS),
    check("File Request(s)", 'R', 5, 7, SF_FILE_REQUESTS),
    check("File UpLoad(s)", 'U', 5, 8, SF_UPLOADS),
    check("Note for SysOp", 'T', 2, 9, SF_NOTE),
    check("Mail Poll Only", 'O', 10, 10, SF_MAIL_ONLY),
    {.text = "[X] Save and eXit", .kind = CTL_BUTTON, .flags = CF_FOCUS | CF_END, .hotKey = 'X', .hotPos = 14,
     .col = 2, .row = 12},
    {},
};
const Dialog SESSION_DIALOG = {.col = 25, .row = 5, .rows = 15, .cols = 28, .border = BORDER_SINGLE,
                               .shadow = SHADOW_RIGHT_BELOW, .title = "[ Session Control ]",
                               .controls = SESSION_CONTROLS};

constexpr WindowDesc NOTE_WINDOW = poll_window(2, 5, 75, 9, "[ SysOp Note ]", "[ F2 : Save ]\xC4\xC4[ Esc : No Save ]");
constexpr WindowDesc AREA_WINDOW = poll_window(19, 5, 42, 6, "[ Mail Area Request ]", MORE_BOTTOM);
constexpr WindowDesc FREQ_WINDOW = poll_window(19, 5, 38, 5, "[ File Request ]", MORE_BOTTOM);
constexpr WindowDesc UPLOAD_WINDOW = poll_window(2, 5, 75, 11, "[ File UpLoad ]", MORE_BOTTOM);

// One template character for each typed position. The assert counts the terminator too, so T64
// stays in step with the length of 64 and the 65-byte buffers used with it.
constexpr char T64[] = "################################################################";
static_assert(sizeof T64 == 65);

// The window lives only as long as the form. The key returned is what tells the callers whether to
// save or to ask again.
int run_form(const WindowDesc& desc, const FormField* fields)
{
    Window* w = win_open(desc);
    int key = form_run(w, nullptr, fields, MORE_KEYS);
    win_close(w);
    return key;
}

// The full path of an upload as the current directory gives it ("." and ".." resolved, links
// kept); "" when it is longer than 64 characters.
std::string full_path(const std::string& path)
{
    // lexically_normal works on the text alone, so the file need not exist and links stay
    // unresolved. An error from absolute gives the same empty result as a path that is too long.
    std::error_code ec;
    std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    return ec || full.size() > FULL_PATH_MAX ? "" : full;
}

// Leaving the upload path: empty passes; otherwise the file must open for reading, and a directory
// is refused.
int upload_exists(const char* value)
{
    std::string path = trim_blanks(value);
    if (path.empty())
        return 1;
    std::string full = full_path(path);
    if (full.empty()) {
        poll_message((path + " not found.").c_str());
        return 0;
    }
    // Tested before the open, because opening a directory with O_RDONLY succeeds and would let it
    // pass.
    if (std::filesystem::is_directory(full)) {
        poll_message((full + " is a directory.").c_str());
        return 0;
    }
    // Opening the file proves that it can be read, not just that it exists; the descriptor is not
    // needed further.
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    else
        poll_message((full + " not found.").c_str());
    return fd >= 0;
}

void ask_note(SessionRequest& req)
{
    char lines[5][65] = {};
    // Five lines and one zeroed field that ends the list.
    FormField fields[6] = {};
    const char* labels[] = {"Note1: ", "Note2: ", "Note3: ", "Note4: ", "Note5: "};
    for (int i = 0; i < 5; ++i)
        fields[i] = {.value = lines[i], .label = labels[i], .tmpl = T64, .length = 64, .col = 2,
                     .row = static_cast<std::int16_t>(2 + i)};
    // The first line decides: with Note1 blank the whole note is dropped, even when later lines
    // are filled.
    if (run_form(NOTE_WINDOW, fields) == TK_ESC || trim_blanks(lines[0]).empty())
        return;
    // Blank lines are left out and the rest close up, so Note1 and Note3 alone become two
    // consecutive notes.
    for (const auto& l : lines)
        if (!trim_blanks(l).empty())
            req.notes.push_back(trim_blanks(l));
}

void ask_areas(SessionRequest& req)
{
    // The key is tested only after the entry is handled, so whatever the buffers hold when the
    // form ends is taken, also when Esc ended it. The buffers are declared inside the loop so that
    // each form starts blank.
    for (int key = 0; key != TK_ESC;) {
        char op[2] = "", area[21] = "";
        const FormField fields[] = {
            {.value = op, .label = "Add/Remove (A/R): ", .tmpl = "U", .length = 1, .col = 2, .row = 2},
            {.value = area, .label = "Mail Area Name: ", .tmpl = "UUUUUUUUUUUUUUUUUUUU", .length = 20, .col = 4, .row = 3},
            {},
        };
        key = run_form(AREA_WINDOW, fields);
        std::string name = trim_blanks(area);
        // A becomes '+' and R becomes '-'. An entry with another letter or without a name is
        // dropped silently.
        if ((op[0] == 'A' || op[0] == 'R') && !name.empty())
            req.areas.push_back({.op = op[0] == 'A' ? '+' : '-', .area = name});
    }
}

void ask_files(SessionRequest& req)
{
    for (int key = 0; key != TK_ESC;) {
        char name[13] = "";
        const FormField fields[] = {
            {.value = name, .label = "Request File Name: ", .tmpl = "UUUUUUUUUUUU", .length = 12, .col = 4, .row = 2},
            {},
        };
        key = run_form(FREQ_WINDOW, fields);
        // Names are kept in the order typed, and a name typed twice is stored twice.
        if (!trim_blanks(name).empty())
            req.files.push_back(trim_blanks(name));
    }
}

void ask_uploads(SessionRequest& req)
{
    for (int key = 0; key != TK_ESC;) {
        char path[31] = "", descs[5][65] = {};
        // The path takes the first field and the descriptions the next five; the seventh stays
        // zero and ends the list. Only the path has a check on leaving it.
        FormField fields[7] = {
            {.value = path, .label = "UpLoad File Path/Name: ", .tmpl = "##############################", .length = 30,
             .col = 2, .row = 2, .check = upload_exists},
        };
        const char* labels[] = {"Desc1: ", "Desc2: ", "Desc3: ", "Desc4: ", "Desc5: "};
        for (int i = 0; i < 5; ++i)
            fields[i + 1] = {.value = descs[i], .label = labels[i], .tmpl = T64, .length = 64, .col = 2,
                             .row = static_cast<std::int16_t>(4 + i)};
        key = run_form(UPLOAD_WINDOW, fields);
        std::string p = trim_blanks(path), first = trim_blanks(descs[0]);
        // Resolved again, as the check reports only pass or fail. The full path is stored because
        // the upload list is read later with the system's own directory current, where a relative
        // path would point elsewhere.
        std::string full = p.empty() ? "" : full_path(p);
        // An upload needs both a path and a first description. The continue still goes through the
        // loop's test, so Esc ends the loop here too.
        if (full.empty() || first.empty())
            continue;
        Upload u{.path = full, .descs = {first}};
        for (int i = 1; i < 5; ++i)
            if (!trim_blanks(descs[i]).empty())
                u.descs.push_back(trim_blanks(descs[i]));
        req.uploads.push_back(u);
    }
}

} // namespace

// The window grows with the question: 53 characters give column (72 - 53) / 2 = 9 and a width of
// 59. One key answers, and every key but y or Y, Esc included, means no.
bool ask_yes_no(const std::string& question)
{
    int len = static_cast<int>(question.size());
    Window* w = win_open(poll_window(static_cast<std::int16_t>((72 - len) / 2), 7, static_cast<std::int16_t>(len + 6), 3, nullptr));
    win_put_text(w, question.c_str(), 2, 1, 7, 0);
    win_set_cursor(w, 2 + len + 1, 1);
    cursor_show();
    int key = get_key();
    cursor_hide();
    win_close(w);
    return key == 'y' || key == 'Y';
}

// In this order: choose the system; a queued one may leave the queue; an existing ID file may be
// kept; else the Session Control dialog, the note, area requests, file requests and uploads; then
// the system is queued.
void prepare_poll()
{
    int number = choose_system();
    if (number == 0)
        return;
    Poller& p = poller();
    UniqueFd fd(sys_open(p.root + "/" + SYSTEMS_FILE));
    if (!fd.valid()) {
        report_no_systems();
        return;
    }
    // The index stays valid for the writes below because the same descriptor is kept open
    // throughout.
    int index = sys_find(fd.get(), number);
    SystemRecord sys;
    if (index < 0 || !sys_read(fd.get(), index, sys))
        return;
    std::string dir = sys_dir(p.root, number);
    if (!dir_exists(dir)) {
        poll_message(("Subdirectory " + dir + " not found").c_str());
        return;
    }
    std::string id_path = dir + "/" + ID_FILE, list_path = dir + "/" + UPLOAD_LIST;

    // Yes undoes an earlier preparation: queue bit, try count, last result and both files go. No
    // falls through, and the system can be prepared afresh.
    if (sys_is_queued(sys) && ask_yes_no("System already queued for polling. Remove from queue?")) {
        sys_set_queued(sys, false);
        sys.tryNumber = 0;
        text_put(sys.lastResult, "");
        (void)sys_write(fd.get(), index, sys);
        (void)::unlink(id_path.c_str());
        (void)::unlink(list_path.c_str());
        return;
    }
    // Yes leaves both files as they are and goes straight to queueing; a missing upload list only
    // brings a message. Any other answer builds new files.
    if (file_exists(id_path) && ask_yes_no("Use current " + id_path + " (Y) or make new one (N)?")) {
        if (!file_exists(list_path))
            poll_message("UpLoads.Lst not found. If uploading then Marvolin.ID may not be valid.");
    } else {
        // Without this the ticks of an earlier run would still be set. The dialog's result is
        // ignored, so the ticks count however it was left.
        g_flags.fill(0);
        (void)dialog_run(SESSION_DIALOG);
        SessionRequest req;
        req.flags = g_flags;
        // Mail only suppresses the area, file and upload forms even when they are ticked, but not
        // the note. The ticks themselves stay in req.flags as they were made.
        bool mail_only = g_flags[SF_MAIL_ONLY] != 0;
        if (g_flags[SF_NOTE])
            ask_note(req);
        if (g_flags[SF_AREA_REQUESTS] && !mail_only)
            ask_areas(req);
        if (g_flags[SF_FILE_REQUESTS] && !mail_only)
            ask_files(req);
        // A ticked upload writes the list even if no upload was entered. Otherwise the old list is
        // deleted, or the next poll would send the files of an earlier request.
        if (g_flags[SF_UPLOADS] && !mail_only) {
            ask_uploads(req);
            std::vector<std::string> paths;
            for (const Upload& u : req.uploads)
                paths.push_back(u.path);
            (void)write_text_lines(list_path, paths);
        } else {
            (void)::unlink(list_path.c_str());
        }
        (void)write_text_lines(id_path, idfile_lines(text_get(p.cfg.userName), sys.pointNumber, text_get(sys.password), req),
                               true);
        (void)::chdir(p.root.c_str());
    }
    // Reached both with new files and with kept ones.
    sys_set_queued(sys, true);
    (void)sys_write(fd.get(), index, sys);
}

// Returns 0 once the system is queued and POLL_EXIT_NO_FILE on each failure, with a message in
// every case. Unlike prepare_poll it asks nothing and stops when the ID file or the record can't
// be written.
int queue_mail_poll(int number)
{
    Poller& p = poller();
    UniqueFd fd(sys_open(p.root + "/" + SYSTEMS_FILE));
    if (!fd.valid()) {
        report_no_systems();
        return POLL_EXIT_NO_FILE;
    }
    int index = sys_find(fd.get(), number);
    SystemRecord sys;
    // The deleted test is needed because a deleted record keeps its number, so sys_find can return
    // it.
    if (index < 0 || !sys_read(fd.get(), index, sys) || sys_is_deleted(sys)) {
        poll_message(("System " + std::to_string(number) + " not found in " + SYSTEMS_FILE).c_str());
        return POLL_EXIT_NO_FILE;
    }
    std::string dir = sys_dir(p.root, number);
    if (!dir_exists(dir)) {
        poll_message(("Subdirectory " + dir + " not found").c_str());
        return POLL_EXIT_NO_FILE;
    }
    SessionRequest req;
    req.flags[SF_MAIL_ONLY] = 1;
    std::string id_path = dir + "/" + ID_FILE;
    // On failure the function returns before the queue bit is touched, so the record stays as it
    // was.
    if (!write_text_lines(id_path, idfile_lines(text_get(p.cfg.userName), sys.pointNumber, text_get(sys.password), req),
                          true)) {
        poll_message(("Can't write " + id_path).c_str());
        return POLL_EXIT_NO_FILE;
    }
    (void)::unlink((dir + "/" + UPLOAD_LIST).c_str());
    sys_set_queued(sys, true);
    if (!sys_write(fd.get(), index, sys)) {
        poll_message((std::string("Can't write ") + SYSTEMS_FILE).c_str());
        return POLL_EXIT_NO_FILE;
    }
    runlog_printf("Queued system %d, %s, for a mail poll", number, text_get(sys.systemName).c_str());
    std::printf("System %d queued for a mail poll.\n", number);
    return 0;
}
