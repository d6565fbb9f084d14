// MVConfig's screens on the window toolkit: the menu bar, the forms over the configuration record
// and the area selection with its limits form. Program layer: knows the MsgConfig record and the area
// header, draws only through tui/. A form cannot be cancelled: its values are taken every time, and
// each field's check keeps the cursor in it until the value is one the record may hold.
//
// Numbers are edited as decimal text in buffers of 6 bytes ("99999" templates) and read back with
// blanks counting as nothing; the text fields of Executables, Origin and Name are edited in the
// record itself, the two domains in buffers of their own.
#include "config/mvconfig.h"

#include "common/area.h"
#include "platform/dosdir.h"
#include "platform/fileio.h"
#include "tui/tui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Colours: labels light grey, values white, values being edited black on light grey.
constexpr std::int16_t LABEL_FG = 7, LABEL_BG = 0, VALUE_FG = 15, VALUE_BG = 0, EDIT_FG = 0, EDIT_BG = 7;
constexpr std::uint8_t BANNER_ATTR = 0x70;
constexpr int F2_ONLY[] = {TK_F2, TK_END_OF_KEYS};
constexpr std::size_t NUMBER_LEN = 6; // five digits and the NUL

struct ConfigState {
    MsgConfig cfg;
    char address[8][NUMBER_LEN]; // boss zone, net, node, point, then the own address
    char bossDomain[21];
    char yourDomain[21];
    char limits[2][NUMBER_LEN]; // maximum messages, maximum days
    char beep[2];               // "Y" or "N"
    // The area selection: lines of "%-12s: %5d %5d".
    PickList areas{.col = 25, .row = 5, .rows = 16, .cols = 27, .textWidth = 25, .flags = LIST_ARROWS,
                   .normalFg = 7, .normalBg = 0, .selectedFg = 0, .selectedBg = 7, .border = BORDER_SINGLE,
                   .borderFg = 7, .borderBg = 0, .fill = BLANK_CELL, .shadow = SHADOW_RIGHT_BELOW,
                   .shadowAttr = 8, .title = "\xB4 Area Selection \xC3"};
};
ConfigState st;

// Screens
constexpr char BANNER_TOP[] = "                      MVMsg Configuration Program - v1.02                       ";
constexpr char BANNER_BOTTOM[] = "       Arrows or hot letters choose, Enter opens, F2 saves a form, Esc ends     ";
static_assert(sizeof BANNER_TOP == 81 && sizeof BANNER_BOTTOM == 81);

constexpr WindowDesc banner(std::int16_t row)
{
    return {.col = 0, .row = row, .cols = 80, .rows = 1, .fill = make_cell(' ', BANNER_ATTR)};
}

constexpr WindowDesc MAIN_WINDOW = {.col = 0, .row = 1, .cols = 80, .rows = 23, .fill = make_cell(0xB0, 0x07),
                                    .border = BORDER_SINGLE, .borderFg = 7, .borderBg = 0};

// A form's window: blank, double border in light grey, shadow right and below.
constexpr WindowDesc form_window(std::int16_t col, std::int16_t row, std::int16_t cols, std::int16_t rows,
                                 const char* title)
{
    return {.col = col, .row = row, .cols = cols, .rows = rows, .fill = BLANK_CELL, .border = BORDER_DOUBLE,
            .borderFg = 7, .borderBg = 0, .shadow = SHADOW_RIGHT_BELOW, .shadowAttr = 8, .title = title,
            .bottom = "\xB5 Press F2 to SAVE \xC6"};
}
constexpr WindowDesc ADDRESS_WINDOW = form_window(13, 4, 38, 15, "\xB5 Address Data \xC6");
constexpr WindowDesc EXECUTABLE_WINDOW = form_window(3, 4, 60, 7, "\xB5 Executable Programs \xC6");
constexpr WindowDesc ORIGIN_WINDOW = form_window(8, 4, 62, 5, "\xB5 Your System's Origin Line \xC6");
constexpr WindowDesc NAME_WINDOW = form_window(10, 4, 59, 6, "\xB5 Your Name \xC6");
constexpr WindowDesc LIMITS_WINDOW = form_window(36, 4, 27, 6, "\xB5 Limits Data \xC6");
// The note on the free row of the limits window: a limit of 0 lets MVPack remove every message.
constexpr char LIMITS_NOTE[] = "0 = MVPack removes all";
constexpr int LIMITS_NOTE_COL = 2, LIMITS_NOTE_ROW = 4;

// Checks
// The decimal number of a field's text; blanks count as nothing, so a blank field is 0.
long field_number(const char* text) { return std::strtol(text, nullptr, 10); }

int check_number(const char* value)
{
    long n = field_number(value);
    return n >= 0 && n <= 32767;
}

int check_archiver(const char* value)
{
    if (std::strchr(value, '$') && std::strchr(value, '@'))
        return 1;
    message_box("Archive Command Format", "Example: pkzip -a @ $  ( @=archive name, $=file(s) to add )",
                "Press <Enter>", nullptr);
    return 0;
}

int check_unarchiver(const char* value)
{
    if (std::strchr(value, '$') && std::strchr(value, '@'))
        return 1;
    message_box("Archive Command Format", "Example: pkunzip -o @ $  ( @=archive name, $=path to extract to )",
                "Press <Enter>", nullptr);
    return 0;
}

int check_editor(const char* value)
{
    if (std::strstr(value, "%s"))
        return 1;
    message_box("Editor Command Format", "Example: edit %s  ( %s is the name of the file to edit )", "Press <Enter>",
                nullptr);
    return 0;
}

// Forms
constexpr char NUMBER[] = "99999";
constexpr char TEXT20[] = "####################";
constexpr char TEXT40[] = "########################################";
constexpr char TEXT50[] = "##################################################";
constexpr char UPPER35[] = "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU";

constexpr FormField field(char* value, const char* label, const char* tmpl, std::int16_t col, std::int16_t row,
                          int (*check)(const char*) = nullptr)
{
    return {.value = value, .label = label, .tmpl = tmpl, .length = static_cast<std::int16_t>(std::char_traits<char>::length(tmpl)),
            .col = col, .row = row, .labelFg = LABEL_FG, .labelBg = LABEL_BG, .valueFg = VALUE_FG,
            .valueBg = VALUE_BG, .editFg = EDIT_FG, .editBg = EDIT_BG, .check = check};
}

constexpr FormField ADDRESS_FIELDS[] = {
    field(st.address[0], "BOSS Zone: ", NUMBER, 4, 2, check_number),
    field(st.address[1], "Net: ", NUMBER, 10, 3, check_number),
    field(st.address[2], "Node: ", NUMBER, 9, 4, check_number),
    field(st.address[3], "Point: ", NUMBER, 8, 5, check_number),
    field(st.bossDomain, "Domain: ", TEXT20, 7, 6),
    field(st.address[4], "Your Zone: ", NUMBER, 4, 8, check_number),
    field(st.address[5], "Net: ", NUMBER, 10, 9, check_number),
    field(st.address[6], "Node: ", NUMBER, 9, 10, check_number),
    field(st.address[7], "Point: ", NUMBER, 8, 11, check_number),
    field(st.yourDomain, "Domain: ", TEXT20, 7, 12),
    {},
};
static_assert(sizeof st.bossDomain == sizeof TEXT20 && sizeof st.cfg.archiveCommand == sizeof TEXT40);
static_assert(sizeof st.cfg.editorCommand == sizeof TEXT20 && sizeof st.cfg.originLine == sizeof TEXT50);
static_assert(sizeof st.cfg.yourName == sizeof UPPER35 && sizeof st.address[0] == sizeof NUMBER);

constexpr FormField EXECUTABLE_FIELDS[] = {
    field(st.cfg.archiveCommand, "Archiver: ", TEXT40, 5, 2, check_archiver),
    field(st.cfg.unarchiveCommand, "UnArchiver: ", TEXT40, 3, 3, check_unarchiver),
    field(st.cfg.editorCommand, "Text Editor: ", TEXT20, 2, 4, check_editor),
    {},
};

constexpr FormField ORIGIN_FIELDS[] = {
    field(st.cfg.originLine, "Origin: ", TEXT50, 2, 2),
    {},
};

constexpr FormField NAME_FIELDS[] = {
    field(st.cfg.yourName, "Your Name: ", UPPER35, 11, 2),
    field(st.beep, "Beep your messages: ", "U", 2, 3),
    {},
};

constexpr FormField LIMITS_FIELDS[] = {
    field(st.limits[0], "Maximum Messages: ", NUMBER, 2, 2, check_number),
    field(st.limits[1], "Maximum Days: ", NUMBER, 6, 3, check_number),
    {},
};

// Opens a form's window, runs the form until F2 and closes the window again.
void run_form(const WindowDesc& desc, const FormField* fields, const char* note = nullptr, int note_col = 0,
              int note_row = 0)
{
    Window* w = win_open(desc);
    win_put_text(w, note, note_col, note_row, LABEL_FG, LABEL_BG);
    cursor_show();
    form_run(w, nullptr, fields, F2_ONLY);
    cursor_hide();
    win_close(w);
}

// A number as the text of its field; a negative one of five digits (which MVConfig never stores) is
// cut to the field.
void number_to_text(char (&buf)[NUMBER_LEN], std::int16_t n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d", n);
    text_put(buf, text);
}

std::int16_t text_to_number(const char* buf) { return static_cast<std::int16_t>(field_number(buf)); }

// Runs the limits form on two numbers.
void edit_limits(Int16& max_messages, Int16& max_days)
{
    number_to_text(st.limits[0], max_messages);
    number_to_text(st.limits[1], max_days);
    run_form(LIMITS_WINDOW, LIMITS_FIELDS, LIMITS_NOTE, LIMITS_NOTE_COL, LIMITS_NOTE_ROW);
    max_messages = text_to_number(st.limits[0]);
    max_days = text_to_number(st.limits[1]);
}

void on_addresses(int)
{
    MsgConfig& c = st.cfg;
    Int16* numbers[8] = {&c.bossZone, &c.bossNet, &c.bossNode, &c.bossPoint,
                         &c.yourZone, &c.yourNet, &c.yourNode, &c.yourPoint};
    for (int i = 0; i < 8; ++i)
        number_to_text(st.address[i], *numbers[i]);
    text_put(st.bossDomain, text_get(c.bossDomain));
    text_put(st.yourDomain, text_get(c.yourDomain));
    run_form(ADDRESS_WINDOW, ADDRESS_FIELDS);
    for (int i = 0; i < 8; ++i)
        *numbers[i] = text_to_number(st.address[i]);
    text_put(c.bossDomain, text_get(st.bossDomain));
    text_put(c.yourDomain, text_get(st.yourDomain));
}

void on_executables(int) { run_form(EXECUTABLE_WINDOW, EXECUTABLE_FIELDS); }

void on_origin(int) { run_form(ORIGIN_WINDOW, ORIGIN_FIELDS); }

void on_name(int)
{
    text_put(st.beep, st.cfg.configFlags & CFG_BEEP_MESSAGES ? "Y" : "N");
    run_form(NAME_WINDOW, NAME_FIELDS);
    if (std::strcmp(st.beep, "Y") == 0)
        st.cfg.configFlags |= CFG_BEEP_MESSAGES;
    else
        st.cfg.configFlags &= static_cast<std::uint8_t>(~CFG_BEEP_MESSAGES);
}

void on_default_limits(int) { edit_limits(st.cfg.defaultMaxMessages, st.cfg.defaultMaxDays); }

// Area selection
// "%-12s: %5d %5d": the area file's name, its maxMessages and maxDays.
std::string area_line(const std::string& name, const AreaHeader& h)
{
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, ": %5d %5d", static_cast<int>(h.maxMessages), static_cast<int>(h.maxDays));
    std::string line = name;
    if (line.size() < 12)
        line.resize(12, ' ');
    return line + numbers;
}

// The file name of a line: what stands before its ": " and the two numbers, without trailing blanks
// (the first 12 characters for every name the tosser makes; longer names are kept whole).
std::string line_name(const std::string& line)
{
    std::string name = line.substr(0, line.rfind(": "));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// The current directory as the message box shows it: at most 64 characters.
std::string current_dir()
{
    char buf[4096];
    if (!::getcwd(buf, sizeof buf))
        return std::string();
    return std::string(buf).substr(0, 64);
}

// Reads the header of an area file; a short or unreadable one reads as zero.
AreaHeader read_header(int fd)
{
    AreaHeader h{};
    if (file_read_at(fd, 0, &h, sizeof h) != sizeof h)
        h = AreaHeader{};
    return h;
}

// Edits the limits of the area on the chosen line; the line moves to the end of the list.
void edit_area(ListNode* node)
{
    std::string name = line_name(node->text);
    std::string path = std::string(MAIL_DIR) + name;
    UniqueFd fd(file_open_existing(path, O_RDWR));
    if (!fd.valid()) {
        message_box(nullptr, ("Unable to open " + path + " (?!)").c_str(), "Press <Enter>", nullptr);
        return;
    }
    AreaHeader h{};
    // A header that cannot be read whole is not written back: that would change a file that is no area.
    if (file_read_at(fd.get(), 0, &h, sizeof h) != sizeof h)
        return;
    edit_limits(h.maxMessages, h.maxDays);
    (void)file_write_at(fd.get(), 0, &h, sizeof h); // a failed write is not reported
    fd.reset();
    list_remove(st.areas, node);
    list_add(st.areas, area_line(name, h));
}

void on_area_selection(int)
{
    std::vector<std::string> names = dir_find(MAIL_DIR, "*.Msg");
    if (names.empty()) {
        std::string text = "No *.Msg files found in mail path [" + current_dir() + "/MAIL/]";
        message_box(nullptr, text.c_str(), "Press <Enter>", nullptr);
        return;
    }
    for (const std::string& name : names) {
        UniqueFd fd(file_open_existing(std::string(MAIL_DIR) + name, O_RDONLY));
        AreaHeader h = fd.valid() ? read_header(fd.get()) : AreaHeader{};
        list_add(st.areas, area_line(name, h));
    }
    while (ListNode* chosen = list_pick(st.areas))
        edit_area(chosen);
    list_clear(st.areas);
}

// Menus
constexpr MenuItem LIMITS_ITEMS[] = {
    {.text = "Default Values", .flags = ITEM_FUNCTION, .hotKey = 'D', .hotPos = 0, .col = 1, .row = 1,
     .function = on_default_limits},
    {.text = "Existing Mail Area", .flags = ITEM_FUNCTION, .hotKey = 'E', .hotPos = 0, .col = 1, .row = 2,
     .function = on_area_selection},
    {},
};
constexpr Menu LIMITS_MENU = {.col = 55, .row = 3, .rows = 4, .cols = 22, .itemWidth = 20, .flags = MENU_VERTICAL,
                              .normalFg = 7, .normalBg = 0, .hotFg = 15, .hotBg = 0, .selectedFg = 0,
                              .selectedBg = 7, .border = BORDER_SINGLE, .borderFg = 7, .borderBg = 0,
                              .shadow = SHADOW_RIGHT_BELOW, .shadowAttr = 8, .items = LIMITS_ITEMS};

constexpr MenuItem BAR_ITEMS[] = {
    {.text = "Addresses", .flags = ITEM_FUNCTION, .hotKey = 'A', .hotPos = 0, .col = 7, .row = 0,
     .function = on_addresses},
    {.text = "Executables", .flags = ITEM_FUNCTION, .hotKey = 'E', .hotPos = 0, .col = 21, .row = 0,
     .function = on_executables},
    {.text = "Origin", .flags = ITEM_FUNCTION, .hotKey = 'O', .hotPos = 0, .col = 37, .row = 0, .function = on_origin},
    {.text = "Name", .flags = ITEM_FUNCTION, .hotKey = 'N', .hotPos = 0, .col = 47, .row = 0, .function = on_name},
    {.text = "Limits", .flags = ITEM_SUBMENU, .hotKey = 'L', .hotPos = 0, .col = 55, .row = 0,
     .submenu = &LIMITS_MENU},
    {.text = "Exit", .flags = ITEM_LEAVE, .hotKey = 'X', .hotPos = 1, .col = 65, .row = 0},
    {},
};
constexpr Menu MENU_BAR = {.col = 1, .row = 2, .rows = 1, .cols = 78, .normalFg = 7, .normalBg = 0, .hotFg = 15,
                           .hotBg = 0, .selectedFg = 0, .selectedBg = 7, .items = BAR_ITEMS};

// The seven text fields are stored without leading and trailing blanks.
template <std::size_t N> void trim_field(char (&field)[N])
{
    std::string s = text_get(field);
    std::size_t first = s.find_first_not_of(' ');
    std::size_t last = s.find_last_not_of(' ');
    text_put(field, first == std::string::npos ? std::string() : s.substr(first, last - first + 1));
}

} // namespace

void config_run(MsgConfig& cfg)
{
    st.cfg = cfg;
    cursor_hide();
    Window* top = win_open(banner(0));
    win_put_text(top, BANNER_TOP, 0, 0, BANNER_ATTR, -1);
    Window* bottom = win_open(banner(24));
    win_put_text(bottom, BANNER_BOTTOM, 0, 0, BANNER_ATTR, -1);
    Window* main = win_open(MAIN_WINDOW);

    menu_run(MENU_BAR);

    MsgConfig& c = st.cfg;
    trim_field(c.archiveCommand);
    trim_field(c.unarchiveCommand);
    trim_field(c.bossDomain);
    trim_field(c.yourDomain);
    trim_field(c.yourName);
    trim_field(c.editorCommand);
    trim_field(c.originLine);
    cfg = st.cfg;
    win_close(main);
    win_close(bottom);
    win_close(top);
    screen_clear(' ', 7);
    cursor_show();
}
