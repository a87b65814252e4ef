// The dialogs drawn in the game window: a prompt, an edit box with caret and
// OK/Cancel, a login's user name and masked password, or (modeless only) a
// message with OK or a question with Yes and No.
// Modeless ones are drawn over every frame; a modal one runs its own loop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Shim/Win32/Shim_Dialog.h"

struct ShimMessage;
class CFontZQ;

// Puts the frame drawing and the modal entry dialog in place (start-up) and
// takes them out again, closing any open dialog unanswered.
void InputQueryM_Install();
void InputQueryM_Remove();

// True when an entry dialog can be seen: a graphics device, and a display or
// a test driving the dialogs.
bool InputQueryM_Available();

// Opens a modeless dialog over the game; done runs once, when it closes.
// False (and done not run) when no dialog can be shown.
using EntryDone = std::function<void(const ShimDialogAnswer& answer)>;
bool InputQueryM_Open(const ShimDialogRequest& request, EntryDone done);
// Runs a dialog until it closes, repainting the game window meanwhile; game
// code waits. A stop signal or a closed window cancels it.
ShimDialogAnswer InputQueryM_RunModal(const ShimDialogRequest& request);

// What an entry field `inner` pixels wide shows of its text with the caret
// (a byte offset) in view: the bytes from start to end, and the caret
// caretX pixels right of the first of them.
struct EntryFieldView {
    size_t start = 0, end = 0;
    int caretX = 0;
};
EntryFieldView InputQueryM_FieldView(CFontZQ* font, const std::string& text, size_t caret, int inner);

// Takes the keyboard, text and click events while a dialog is open.
bool InputQueryM_FilterMessage(const ShimMessage& message);
// Draws the open dialogs, oldest below, over the finished frame.
void InputQueryM_Draw();
int InputQueryM_OpenCount();
// The box of the dialog on top in back-buffer pixels (left, top, right,
// bottom), and the centres of its OK and Cancel buttons; false when none.
bool InputQueryM_TopLayout(int box[4], int ok[2], int cancel[2]);
// The folder list of the file dialog on top (and its folder); empty when none.
std::vector<std::string> InputQueryM_TopFiles(std::string* folder);
// The text the dialog on top shows above its field (a file dialog's folder,
// its note or its question) and, for a file dialog, the type row's text.
std::string InputQueryM_TopText();
