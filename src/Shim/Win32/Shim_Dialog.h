// The game's own dialogs: message, question, text prompt, login and file
// names. Messages and questions show in SDL message boxes; the text-entry
// kinds go to the entry dialog drawn in the game window. Without a display
// they answer as a dialog closed by the player, unless a test drives them.
#pragma once

#include <functional>
#include <string>

struct ShimMessage;

enum class ShimDialogKind { Message, Question, Input, Login, OpenFile, SaveFile };

struct ShimDialogRequest {
    ShimDialogKind kind = ShimDialogKind::Message;
    std::string caption;
    std::string prompt;    // message, question or prompt text
    std::string text;      // default text (input), user name (login), initial name (files)
    std::string password;  // login only
    std::string filter;    // files only: description|pattern|...
    std::string folder;    // files only
};

struct ShimDialogAnswer {
    bool ok = false;       // OK or Yes; false for Cancel, No and a closed window
    std::string text;      // the entered text, user name or chosen file name
    std::string password;  // login only
};

ShimDialogAnswer Shim_ShowDialog(const ShimDialogRequest& request);

using DialogHook = std::function<ShimDialogAnswer(const ShimDialogRequest& request)>;
void Shim_SetDialogHook(DialogHook hook);
bool Shim_DialogHooked();

// The modal entry dialog in the game window (installed by the layer above);
// text-entry kinds answer as closed while none is installed.
using EntryDialogProvider = ShimDialogAnswer (*)(const ShimDialogRequest& request);
void Shim_SetEntryDialogProvider(EntryDialogProvider provider);

// Entry dialogs open when a display exists, or headless when a test drives
// them with pushed system events.
bool Shim_EntryDialogsShown();
void Shim_SetEntryDialogsDriven(bool driven);

// What a system event means to an entry dialog.
enum class ShimEntryKey { Text, Backspace, Delete, Left, Right, Home, End, Tab, Enter, Escape, Click, Up, Down, Other };
struct ShimEntryInput {
    ShimEntryKey key = ShimEntryKey::Other;
    std::string text;  // Text: UTF-8
    int x = 0, y = 0;  // Click: window pixels
};
// True for the keyboard, text and mouse-button events a dialog takes from
// the game; window events and the rest stay with the game window.
bool Shim_ReadEntryInput(const ShimMessage& message, ShimEntryInput* out);
// Text events on or off (an input method may show while on).
void Shim_SetTextInput(bool on);
