// The game's own dialogs: message, question, text prompt, login and file
// names. With a display they show over SDL; without one (offscreen, dummy or
// no display) they answer as a dialog closed by the player. Tests answer
// through the hook.
#pragma once

#include <functional>
#include <string>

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
