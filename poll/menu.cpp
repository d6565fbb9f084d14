// The main menu bar and the "[ Configuration Data ]" form.
// Poller layer, on the toolkit: the bar lies on the first line inside the background window, each
// item runs its handler and the bar takes the next choice.
#include "poll/menus.h"
#include "poll/poller.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr WindowDesc CONFIG_WINDOW =
    poll_window(11, 5, 62, 13, "[ Configuration Data ]", "[ F2 : Save on Exit ]\xC4\xC4\xC4[ Esc : No Save on Exit ]");
constexpr int CONFIG_KEYS[] = {TK_F2, TK_ESC, TK_END_OF_KEYS};
constexpr int PORT_NUMBER_MAX = 4;

void on_poll(int) { poll_queue(); }
void on_initialize(int) { prepare_poll(); }
void on_edit(int) { edit_systems(); }
void on_add(int) { add_system(); }
void on_delete(int) { delete_system(); }
void on_configure(int) { config_form(); }

constexpr MenuItem MAIN_ITEMS[] = {
    {.text = "Poll", .flags = ITEM_FUNCTION, .hotKey = 'P', .hotPos = 0, .col = 1, .function = on_poll},
    {.text = "Initialize", .flags = ITEM_FUNCTION, .hotKey = 'I', .hotPos = 0, .col = 7, .function = on_initialize},
    {.text = "Edit Systems", .flags = ITEM_FUNCTION, .hotKey = 'E', .hotPos = 0, .col = 19, .function = on_edit},
    {.text = "Add System", .flags = ITEM_FUNCTION, .hotKey = 'A', .hotPos = 0, .col = 33, .function = on_add},
    {.text = "Delete System", .flags = ITEM_FUNCTION, .hotKey = 'D', .hotPos = 0, .col = 45, .function = on_delete},
    {.text = "Configure", .flags = ITEM_FUNCTION, .hotKey = 'C', .hotPos = 0, .col = 60, .function = on_configure},
    {.text = "Exit", .flags = ITEM_LEAVE, .hotKey = 'X', .hotPos = 1, .col = 71},
    {},
};
constexpr Menu MAIN_MENU = {.col = 1, .row = 2, .rows = 1, .cols = 78, .items = MAIN_ITEMS};

// Leaving the port number: 1-4 name a port, 0 none; 5-9 would keep MVPoll from starting.
int port_valid(const char* value)
{
    if (std::atoi(value) <= PORT_NUMBER_MAX)
        return 1;
    poll_message("Port Number must be 1 to 4 (0 for no port).");
    return 0;
}

// The form's value buffers: each template's length + 1.
struct ConfigTexts {
    char port[2], locked[6], max[6], timeout[4], preDial[11], postDial[11], init[41], delay[4], name[36];
};

} // namespace

void config_form()
{
    Poller& p = poller();
    PollConfig& c = p.cfg;
    ConfigTexts t{};
    text_put(t.port, std::to_string(c.portNumber));
    text_put(t.locked, std::to_string(static_cast<long>(c.lockedRate)));
    text_put(t.max, std::to_string(static_cast<long>(c.maxRate)));
    text_put(t.timeout, std::to_string(c.modemTimeout));
    text_put(t.preDial, text_get(c.preDial));
    text_put(t.postDial, text_get(c.postDial));
    text_put(t.init, text_get(c.modemInit));
    text_put(t.delay, std::to_string(c.callTryDelay));
    text_put(t.name, text_get(c.userName));
    // Labels end at column 20, where the inputs begin.
    const FormField fields[] = {
        {.value = t.port, .label = "Port Number: ", .tmpl = "9", .length = 1, .col = 7, .row = 2, .check = port_valid},
        {.value = t.locked, .label = "Locked Baud Rate: ", .tmpl = "99999", .length = 5, .col = 2, .row = 3},
        {.value = t.max, .label = "Max Baud Rate: ", .tmpl = "99999", .length = 5, .col = 5, .row = 4},
        {.value = t.timeout, .label = "Modem TimeOut: ", .tmpl = "999", .length = 3, .col = 5, .row = 5},
        {.value = t.preDial, .label = "Modem PreDial: ", .tmpl = "UUUUUUUUUU", .length = 10, .col = 5, .row = 6},
        {.value = t.postDial, .label = "Modem PostDial: ", .tmpl = "UUUUUUUUUU", .length = 10, .col = 4, .row = 7},
        {.value = t.init, .label = "Modem Initialize: ", .tmpl = "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU", .length = 40, .col = 2, .row = 8},
        {.value = t.delay, .label = "Call Try Delay: ", .tmpl = "999", .length = 3, .col = 4, .row = 9},
        {.value = t.name, .label = "Your Name: ", .tmpl = "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU", .length = 35, .col = 9, .row = 10},
        {},
    };
    Window* w = win_open(CONFIG_WINDOW);
    int key = form_run(w, nullptr, fields, CONFIG_KEYS);
    win_close(w);
    p.saveAtExit = key == TK_F2;
    c.portNumber = static_cast<std::int16_t>(std::atoi(t.port));
    c.lockedRate = static_cast<std::int32_t>(std::atol(t.locked));
    c.maxRate = static_cast<std::int32_t>(std::atol(t.max));
    c.modemTimeout = static_cast<std::int16_t>(std::atoi(t.timeout));
    text_put(c.preDial, t.preDial);
    text_put(c.postDial, t.postDial);
    text_put(c.modemInit, t.init);
    c.callTryDelay = static_cast<std::int16_t>(std::atoi(t.delay));
    text_put(c.userName, t.name);
    // The form gives its texts back blank-padded; the dial, the ID file and the saved record take
    // them without the padding.
    poll_config_trim(c);
}

void main_menu() { menu_run(MAIN_MENU); }
