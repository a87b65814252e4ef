// The Windows 8 store features (live tiles, app bar, sharing, settings charm,
// search, secondary tiles): registered so games that name them load, and
// answered with a console line, as there is no such feature here.
#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Services.h"

namespace {

// Binds a fixed table of script names to one shared handler, so a script that names any of them
// finds a routine behind it. The handler ignores its arguments and does not write the result slot,
// so a script reading an answer gets whatever the caller had put there. InitWin8Functions is the
// sole entry point and keeps no state of its own.
void Win8_NotSupported(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    // Nothing here limits the notice to once a run: a game that calls one of these in a loop
    // reaches this line on each pass.
    Console_Notice("Windows8 functionality not supported\n");
}

}  // namespace

void InitWin8Functions() {
    struct Entry {
        const char* name;
        int32_t count;
    };
    // The number is the argument count handed over at registration, so win8_secondarytile_pin goes
    // in with 8; the handler itself does not check it.
    static const Entry kEntries[] = {
        {"win8_livetile_tile_notification", 4},
        {"win8_livetile_tile_clear", 0},
        {"win8_livetile_badge_notification", 1},
        {"win8_livetile_badge_clear", 0},
        {"win8_livetile_queue_enable", 1},
        {"win8_appbar_enable", 1},
        {"win8_appbar_add_element", 6},
        {"win8_appbar_remove_element", 1},
        {"win8_share_image", 3},
        {"win8_share_screenshot", 2},
        {"win8_share_file", 3},
        {"win8_share_url", 3},
        {"win8_share_text", 3},
        {"win8_settingscharm_add_entry", 2},
        {"win8_settingscharm_add_html_entry", 3},
        {"win8_settingscharm_add_xaml_entry", 4},
        {"win8_settingscharm_set_xaml_property", 4},
        {"win8_settingscharm_get_xaml_property", 3},
        {"win8_settingscharm_remove_entry", 1},
        {"win8_search_enable", 1},
        {"win8_search_disable", 0},
        {"win8_search_add_suggestions", 1},
        {"win8_device_touchscreen_available", 0},
        {"win8_secondarytile_pin", 8},
        {"win8_secondarytile_delete", 1},
        {"win8_secondarytile_badge_notification", 2},
        {"win8_livetile_notification_begin", 1},
        {"win8_livetile_notification_secondary_begin", 2},
        {"win8_livetile_notification_expiry", 1},
        {"win8_livetile_notification_tag", 1},
        {"win8_livetile_notification_text_add", 1},
        {"win8_livetile_notification_image_add", 1},
        {"win8_livetile_notification_end", 0},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, Win8_NotSupported, e.count);
}
