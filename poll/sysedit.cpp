// The systems file on screen: Add, Edit and Delete, the "[ System Data ]" form and the chooser.
// Poller layer, on the records and the toolkit. Numbers are stable: a system keeps its number, slot
// and directory; a deleted slot is reused with its number by the next add; the file never shrinks.
// The password is edited in a masked field and never shown.
#include "poll/menus.h"
#include "poll/poller.h"

#include "platform/fileio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The list ends at TK_END_OF_KEYS. F3 is offered only here, because only edit_systems walks
// several records and needs a key that stops the walk.
constexpr int FORM_KEYS_EDIT[] = {TK_F2, TK_F3, TK_ESC, TK_END_OF_KEYS};
// Also used by delete_system, whose prompt needs the same two keys.
constexpr int FORM_KEYS_ADD[] = {TK_F2, TK_ESC, TK_END_OF_KEYS};

constexpr WindowDesc SYSTEM_WINDOW_EDIT =
    poll_window(8, 5, 65, 10, "[ System Data ]", "[ F2 : Save ]\xC4\xC4[ F3 : Abort ]\xC4\xC4[ Esc : No Save ]");
constexpr WindowDesc SYSTEM_WINDOW_ADD = poll_window(8, 5, 65, 10, "[ System Data ]", "[ F2 : Save ]\xC4\xC4\xC4[ Esc : No Save ]");
constexpr WindowDesc DELETE_WINDOW = poll_window(2, 4, 36, 5, nullptr, "[ F2 : Del ]\xC4\xC4[ Esc : No Del ]");

// A point number must fit its 16-bit field.
int point_fits(const char* value) { return std::atol(value) <= 32767; }

// The form's value buffers: each template's length + 1.
struct SystemTexts {
    char number[4], name[51], phone[16], password[21], rate[6], point[6];
};

std::string system_path() { return poller().root + "/" + SYSTEMS_FILE; }

} // namespace

void report_no_systems() { poll_message("Systems file not found. Create one with the Add command."); }

// Runs the form on text copies of the record's fields, then copies them back into sys whichever
// key ended it. Only F2 returns true, so a caller must write the record to the file only on true
// and treat sys as scratch otherwise. The key is left in poller().lastKey, by which edit_systems
// tells F3 from Esc.
bool edit_system_form(SystemRecord& sys, SystemFormMode mode)
{
    SystemTexts t{};
    // Shown but never copied back, so the form cannot change a system's number.
    text_put(t.number, std::to_string(sys.systemNumber));
    text_put(t.name, text_get(sys.systemName));
    text_put(t.phone, text_get(sys.phoneNumber));
    text_put(t.password, text_get(sys.password));
    text_put(t.rate, std::to_string(static_cast<int>(sys.baudRate)));
    text_put(t.point, std::to_string(static_cast<int>(sys.pointNumber)));
    // Labels end at column 13, where the inputs begin.
    const FormField fields[] = {
        {.value = t.number, .label = "System: ", .tmpl = "999", .length = -1, .col = 5, .row = 2},
        {.value = t.name, .label = "Name: ", .tmpl = "##################################################", .length = 50, .col = 7, .row = 3},
        {.value = t.phone, .label = "Phone #: ", .tmpl = "###############", .length = 15, .col = 4, .row = 4},
        {.value = t.password, .label = "Password: ", .tmpl = "UUUUUUUUUUUUUUUUUUUU", .length = 20, .col = 3, .row = 5, .masked = true},
        {.value = t.rate, .label = "Baud Rate: ", .tmpl = "99999", .length = 5, .col = 2, .row = 6},
        {.value = t.point, .label = "Point #: ", .tmpl = "99999", .length = 5, .col = 4, .row = 7, .check = point_fits},
        {},
    };
    Window* w = win_open(mode == SystemFormMode::Add ? SYSTEM_WINDOW_ADD : SYSTEM_WINDOW_EDIT);
    int key = form_run(w, nullptr, fields, mode == SystemFormMode::Add ? FORM_KEYS_ADD : FORM_KEYS_EDIT);
    win_close(w);
    poller().lastKey = key;
    sys.baudRate = static_cast<std::int32_t>(std::atol(t.rate));
    // The cast relies on point_fits: 40000 would fit the five-digit field but wrap to -25536 here.
    // An empty field gives 0.
    sys.pointNumber = static_cast<std::int16_t>(std::atol(t.point));
    text_put(sys.systemName, trim_blanks(t.name));
    text_put(sys.phoneNumber, trim_blanks(t.phone));
    text_put(sys.password, trim_blanks(t.password));
    return key == TK_F2;
}

// Returns the number of the picked system, or 0 when the systems file cannot be opened or nothing
// is picked.
int choose_system()
{
    UniqueFd fd(sys_open(system_path()));
    if (!fd.valid()) {
        report_no_systems();
        return 0;
    }
    PickList list{.col = 17, .row = 5, .rows = 15, .cols = 45, .textWidth = 41, .flags = LIST_ARROWS,
                  .border = BORDER_SINGLE, .shadow = SHADOW_RIGHT_BELOW, .title = "[ System Selection ]"};
    SystemRecord r;
    for (int i = 0; sys_read(fd.get(), i, r); ++i) {
        if (sys_is_deleted(r))
            continue;
        char line[64];
        // The widths add up to the list's textWidth: 1 + 1 + 5 + 2 + 30 + 1 + 1 = 41. The number
        // must stay directly after the queued mark, since it is parsed back from this text.
        std::snprintf(line, sizeof line, "%c %5d: %-30.30s %c", sys_is_queued(r) ? 0xFB : ' ', r.systemNumber,
                      text_get(r.systemName).c_str(), ' ');
        (void)list_add(list, line);
    }
    fd.reset();
    ListNode* chosen = list_pick(list);
    // Skips the mark; atoi then passes the blanks and stops at the colon, so a line with "    7: "
    // gives 7. This is done before list_reset because chosen points into the list.
    int number = chosen ? std::atoi(chosen->text.c_str() + 1) : 0;
    list_reset(list);
    return number;
}

void add_system()
{
    UniqueFd fd(sys_open(system_path(), true));
    if (!fd.valid())
        return;
    SystemRecord r;
    int slot = 0;
    // Stops at the first deleted slot, or at the first that cannot be read, which is the end of
    // the file when none is free.
    while (sys_read(fd.get(), slot, r) && !sys_is_deleted(r))
        ++slot;
    // Number and slot are tied: with slots 0 and 1 in use and slot 2 deleted, the new system gets
    // number 3.
    int number = slot + 1;
    if (number > MAX_SYSTEMS) {
        poll_message("Unable to add system, limit is 200.", "[ Systems Limit ]");
        return;
    }
    // r still holds the last record read, perhaps the deleted one, and none of it may reach the
    // new system.
    std::memset(&r, 0, sizeof r);
    r.systemNumber = static_cast<std::uint8_t>(number);
    // The directories are made only once the record is written, so leaving with Esc changes
    // neither the slot nor the disk tree.
    if (edit_system_form(r, SystemFormMode::Add) && sys_write(fd.get(), slot, r))
        sys_make_dirs(poller().root, number);
}

// Shows each live system in slot order: F2 saves and goes on, Esc goes on without saving, F3 ends
// the walk and drops the current form's changes.
void edit_systems()
{
    UniqueFd fd(sys_open(system_path()));
    if (!fd.valid()) {
        report_no_systems();
        return;
    }
    SystemRecord r;
    for (int i = 0; sys_read(fd.get(), i, r); ++i) {
        if (sys_is_deleted(r))
            continue;
        if (edit_system_form(r, SystemFormMode::Edit))
            (void)sys_write(fd.get(), i, r);
        else if (poller().lastKey == TK_F3)
            break;
    }
}

void delete_system()
{
    UniqueFd fd(sys_open(system_path()));
    if (!fd.valid()) {
        report_no_systems();
        return;
    }
    char number[5] = "";
    const FormField fields[] = {
        {.value = number, .label = "Delete which system number? ", .tmpl = "9999", .length = 4, .col = 2, .row = 2},
        {},
    };
    Window* w = win_open(DELETE_WINDOW);
    int key = form_run(w, nullptr, fields, FORM_KEYS_ADD);
    win_close(w);
    if (key == TK_ESC)
        return;
    // An empty field searches for number 0; a negative index means no match, and nothing is
    // written.
    int index = sys_find(fd.get(), std::atoi(number));
    // Overwrites the record in place, so the later systems keep their slots and add_system can
    // find this one again.
    if (index >= 0)
        (void)sys_write(fd.get(), index, sys_deleted_record(std::atoi(number)));
    poll_message("System record marked as deleted. Directories must be manually removed.", "[ System Delete ]");
}
