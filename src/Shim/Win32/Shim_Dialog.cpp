// Dialogs over SDL: message boxes for messages and questions; the text-entry
// kinds go to the entry dialog of the layer above, which draws in the game
// window. System events are read here so no SDL type reaches that layer.
#include "Shim/Win32/Shim_Dialog.h"

#include <SDL.h>

#include <cstring>
#include <string>

#include "Shim/Win32/Win32Shim.h"

namespace {
DialogHook g_hook;
EntryDialogProvider g_entry = nullptr;
bool g_driven = false;

ShimDialogAnswer Box(const ShimDialogRequest& request, bool question) {
    ShimDialogAnswer answer;
    ShimSystemBox box{request.caption, Shim_MessageBoxText(request.prompt), false, {}};
    if (question) box.buttons = {{SHIM_IDYES, "Yes"}, {SHIM_IDNO, "No"}};
    else box.buttons = {{SHIM_IDOK, "OK"}};
    int pressed = -1;
    if (Shim_ShowSystemBox(box, &pressed)) answer.ok = pressed == SHIM_IDYES;
    // A message box that closes in any way was acknowledged.
    if (!question) answer.ok = true;
    return answer;
}

// By position: the editing keys sit in the same place on every layout.
ShimEntryKey KeyOf(SDL_Scancode key) {
    switch (key) {
        case SDL_SCANCODE_BACKSPACE: return ShimEntryKey::Backspace;
        case SDL_SCANCODE_DELETE: return ShimEntryKey::Delete;
        case SDL_SCANCODE_LEFT: return ShimEntryKey::Left;
        case SDL_SCANCODE_RIGHT: return ShimEntryKey::Right;
        case SDL_SCANCODE_HOME: return ShimEntryKey::Home;
        case SDL_SCANCODE_END: return ShimEntryKey::End;
        case SDL_SCANCODE_TAB: return ShimEntryKey::Tab;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return ShimEntryKey::Enter;
        case SDL_SCANCODE_ESCAPE: return ShimEntryKey::Escape;
        case SDL_SCANCODE_UP: return ShimEntryKey::Up;
        case SDL_SCANCODE_DOWN: return ShimEntryKey::Down;
        default: return ShimEntryKey::Other;
    }
}
}  // namespace

ShimDialogAnswer Shim_ShowDialog(const ShimDialogRequest& request) {
    if (g_hook) return g_hook(request);
    const bool entry = request.kind != ShimDialogKind::Message && request.kind != ShimDialogKind::Question;
    if (entry && g_entry != nullptr && Shim_EntryDialogsShown()) return g_entry(request);
    if (entry || !Shim_HaveDisplay()) {
        // Closed by the player: a message counts as seen, anything else as cancelled.
        ShimDialogAnswer closed;
        closed.ok = request.kind == ShimDialogKind::Message;
        return closed;
    }
    return Box(request, request.kind == ShimDialogKind::Question);
}

void Shim_SetDialogHook(DialogHook hook) { g_hook = std::move(hook); }
bool Shim_DialogHooked() { return g_hook != nullptr; }
void Shim_SetEntryDialogProvider(EntryDialogProvider provider) { g_entry = provider; }
bool Shim_EntryDialogsShown() { return g_driven || Shim_HaveDisplay(); }
void Shim_SetEntryDialogsDriven(bool driven) { g_driven = driven; }

bool Shim_ReadEntryInput(const ShimMessage& message, ShimEntryInput* out) {
    if (message.message != SHIM_WM_SYSTEM) return false;
    SDL_Event e;
    std::memcpy(&e, message.data, sizeof e);
    *out = ShimEntryInput{};
    switch (e.type) {
        case SDL_TEXTINPUT:
            out->key = ShimEntryKey::Text;
            out->text = e.text.text;
            return true;
        case SDL_KEYDOWN:
            out->key = KeyOf(e.key.keysym.scancode);
            return true;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                out->key = ShimEntryKey::Click;
                out->x = e.button.x;
                out->y = e.button.y;
            }
            return true;
        // Releases go on to the game, so a key held when the dialog opened does not stay down.
        case SDL_MOUSEWHEEL:
        case SDL_TEXTEDITING: return true;
        default: return false;
    }
}

void Shim_SetTextInput(bool on) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
}
