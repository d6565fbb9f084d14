// The text-mode window toolkit shared by MVConfig and MVPoll: include this one header.
//
// Usage in short (all drawing goes into the screen memory of platform/screen.h; a program opens the
// terminal with render_open() first, tests drive it headless through the key queue of keys.h):
//
//   Windows (window.h): win_open(WindowDesc{.col, .row, .cols, .rows, .fill, .border, .borderFg,
//     .borderBg, .shadow, .shadowAttr, .title, .bottom}) -> Window*; win_put_text(w, text, col, row,
//     fg, bg) with coordinates relative to the window, border included; win_close(w) restores what
//     lay below. cursor_show()/cursor_hide(); screen_clear(ch, attr); beep(kind).
//   Keys (input.h): get_key() -> int (characters, or TK_EXTENDED + scan code: TK_F2, TK_UP, ...);
//     push_key(code) queues a key for the program itself; set_idle_hook(fn, ms) runs fn while no key
//     comes (a clock, a modem); set_mouse_target is set by the objects below while they run.
//   Menus (menu.h): constexpr MenuItem items[] = {{.text = "Addresses", .flags = ITEM_FUNCTION,
//     .hotKey = 'A', .hotPos = 0, .col = 7, .row = 0, .function = on_addresses}, {}};
//     constexpr Menu bar{.col = 1, .row = 2, .rows = 1, .cols = 78, ..., .items = items};
//     menu_run(bar) returns on Esc or an item with ITEM_LEAVE; ITEM_SUBMENU runs .submenu.
//   Pick lists (list.h): PickList list{...}; list_add(list, text); ListNode* n = list_pick(list)
//     (null after Esc); list_clear(list) frees the nodes.
//   Dialogs (dialog.h): constexpr Control controls[] = {{.text = "OK", .kind = CTL_BUTTON,
//     .flags = CF_FOCUS | CF_END, .hotKey = 'O', .hotPos = 0, ...}, {}}; dialog_run(dialog) returns
//     the index of the focused control when a CF_END button ended it (its callback may refuse).
//     message_box(title or null, text, "Press <Enter>", second or null) -> true on the first button
//     (Enter); the second answers Esc; with one button Esc does nothing.
//   Forms (form.h): constexpr FormField fields[] = {{.value = buf, .label = "Net: ", .tmpl = "99999",
//     .length = 5, .col = 10, .row = 3, .check = in_range}, {}}; buffers hold the template's length
//     + 1 bytes; form_run(window, help window or null, fields, exit_keys ended by TK_END_OF_KEYS)
//     returns the exit key; values come back blank-padded to their templates.
//
// Records are the caller's and stay constant (pick lists excepted: their nodes and window change);
// the toolkit owns the windows it opens only while an object runs.
#pragma once

#include "tui/dialog.h"
#include "tui/form.h"
#include "tui/input.h"
#include "tui/list.h"
#include "tui/menu.h"
#include "tui/window.h"
