// The dialog built-ins: blocking dialogs answer at once, asynchronous ones
// queue a request whose answer arrives as event 63.
#include "Files/Function/Function_Dialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Math.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_Dialog.h"

namespace {

// A shown text: '#' breaks the line, "\#" is a plain '#'. Worked on a copy,
// so the caller's value keeps its text.
std::string Converted(const char* text) {
    // A null pointer is taken as empty text, so callers may pass on whatever Arg_Text gives them
    // without a check of their own.
    std::string s = text ? text : "";
    // The conversion edits the buffer in place and can shorten the text: the four characters a\#b
    // become the three characters a#b. The string object does not notice this, so its length is
    // set again from the terminator; without that step the stale tail would stay part of the
    // string.
    String_HashToNewline(s.data());
    s.resize(std::strlen(s.c_str()));
    return s;
}

// The text of show_message: a number as string() writes it, a whole one as
// an integer, else with two decimals. A 32-bit integer cannot hold every
// whole real: 3000000000 would show as -2147483648.
bool MessageText(const VMValue* args, std::string* out) {
    // The return value says whether there is anything to show. A text value with a null pointer
    // gives false and leaves the output alone, and both message routines then return without a
    // dialog; numbers and other kinds give true.
    if (Arg_IsString(args, 0)) {
        if (args[0].str == nullptr) return false;
        *out = Converted(args[0].str);
        return true;
    }
    // Integers keep every digit; any other kind is taken as a real.
    const uint32_t kind = Value_Kind(&args[0]);
    // The number is built in a local value, so the caller's argument is not changed when another
    // kind is turned into a real. An integer is copied whole, which keeps a 64-bit value out of
    // the conversion to double, where digits above 2^53 could be lost.
    VMValue number = {};
    if (kind == VALUE_INT32 || kind == VALUE_INT64) number = args[0];
    else Value_SetReal(&number, Arg_Real(args, 0));
    // Value_ToString hands back a buffer that belongs to this function. It is copied into the
    // output first and then released through MemoryManager, not through delete or free.
    char* text = Value_ToString(&number);
    *out = text;
    MemoryManager::Free(text);
    return true;
}

// Read again at each call, so a dialog carries the title the window has at that moment, including
// one set later through window_set_caption.
const char* Caption() { return GR_Window_Get_Caption(); }

void F_ShowMessage(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The answer is stored before the text is looked at, so a null text still answers 1 although
    // no dialog appears.
    Result_Real(result, 1);
    std::string text;
    if (!MessageText(args, &text)) return;
    // The scope object lives until the routine returns, so it spans the whole time the dialog
    // blocks as well as the input clear after it. The other blocking message and prompt routines
    // declare it at the same point, just before the dialog.
    DebugPollScope served;
    ShowMessage(text.c_str());
    // Comes after the dialog has returned; cleared any earlier, input that arrives while the
    // dialog is open would not be covered.
    IO_Clear();
}

void F_ShowQuestion(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Unlike show_message, there is no early return here: a null text turns into an empty question
    // and the dialog is still shown.
    const std::string text = Converted(Arg_Text(args, 0));
    DebugPollScope served;
    Result_Bool(result, InputQuery_ShowQuestion(Caption(), text.c_str()));
    IO_Clear();
}

void F_GetString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // This empty text is the answer whenever no other is stored: for a default with a null
    // pointer, which returns before any dialog, and for a dialog that reports false.
    Result_String(result, "");
    std::string def;
    if (Arg_IsString(args, 1)) {
        if (args[1].str == nullptr) return;
        def = Converted(args[1].str);
    } else {
        char buffer[64];
        // A numeric default is offered with two decimals, so 3 appears as 3.00 and 2.5 as 2.50.
        // The output is bounded by the buffer, so a very large real is cut to 63 characters.
        std::snprintf(buffer, sizeof buffer, "%.2f", Arg_Real(args, 1));
        def = buffer;
    }
    const std::string prompt = Converted(Arg_Text(args, 0));
    char* answer = nullptr;
    DebugPollScope served;
    // On success the answer buffer passes to the result, which is why it is not freed here.
    // F_GetInteger keeps only a number from the same kind of buffer and so has to free it itself.
    if (InputQuery_GetString(Caption(), prompt.c_str(), def.c_str(), &answer)) Result_TakeString(result, answer);
    IO_Clear();
}

void F_GetInteger(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // A text default has no number to preset: the preset is 0.
    const double preset = Arg_IsString(args, 1) ? 0.0 : double(Real_RoundToInt32(Arg_Real(args, 1)));
    // Stored before the dialog, the preset is also what a cancelled dialog answers. With a default
    // of 2.7 the prompt shows 3 and cancelling gives 3; with the text "12" the prompt shows 12 but
    // cancelling gives 0.
    Result_Real(result, preset);
    std::string def;
    if (Arg_IsString(args, 1)) {
        if (args[1].str == nullptr) return;
        def = Converted(args[1].str);
    } else {
        // Rounded the same way as the preset above, so the number shown and the number answered on
        // cancel agree.
        def = std::to_string(Real_RoundToInt32(Arg_Real(args, 1)));
    }
    const std::string prompt = Converted(Arg_Text(args, 0));
    char* answer = nullptr;
    DebugPollScope served;
    if (InputQuery_GetString(Caption(), prompt.c_str(), def.c_str(), &answer)) {
        // The typed text is parsed first and released afterwards, since the parser reads straight
        // from the buffer.
        Result_Real(result, String_ReadDecimal(answer));
        MemoryManager::Free(answer);
    }
    IO_Clear();
}

void F_ShowError(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The text goes to the error report without the '#' conversion the dialogs use, a null becomes
    // an empty text, and the second argument is reduced to exactly 1 or 0.
    const char* text = Arg_Text(args, 0);
    Code_Error_Report(text ? text : "", Arg_Flag(args, 1) ? 1 : 0);
}

void F_ShowMessageAsync(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 1);
    std::string text;
    // With a null text nothing is queued and the 1 stored above stays. Otherwise that 1 is
    // replaced by the number InputQuery_ShowMessageAsync returns for the request.
    if (!MessageText(args, &text)) return;
    Result_Real(result, InputQuery_ShowMessageAsync(Caption(), text.c_str()));
    IO_Clear();
}

void F_ShowQuestionAsync(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const std::string text = Converted(Arg_Text(args, 0));
    Result_Real(result, InputQuery_ShowQuestionAsync(Caption(), text.c_str()));
    IO_Clear();
}

void F_GetStringAsync(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Zero is the answer when a default with a null pointer ends the routine before a request is
    // made.
    Result_Real(result, 0);
    std::string def;
    if (Arg_IsString(args, 1)) {
        if (args[1].str == nullptr) return;
        def = Converted(args[1].str);
    } else {
        // This routine is registered for both get_string_async and get_integer_async, and a
        // numeric default is rounded to a whole number for both. A default of 2.7 is offered as 3
        // here, where the blocking get_string would offer 2.70.
        def = std::to_string(Real_RoundToInt32(Arg_Real(args, 1)));
    }
    const std::string prompt = Converted(Arg_Text(args, 0));
    Result_Real(result, InputQuery_GetStringAsync(Caption(), prompt.c_str(), def.c_str()));
}

void F_GetLoginAsync(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    // The count is tested first, so neither argument is read unless both exist. Both must be text;
    // anything else answers 0 without a request. The texts are passed on without '#' conversion,
    // so a '#' in a login reaches the dialog unchanged.
    if (argc != 2 || !Arg_IsString(args, 0) || !Arg_IsString(args, 1)) return;
    Result_Real(result, InputQuery_GetLoginAsync(args[0].str ? args[0].str : "", args[1].str ? args[1].str : ""));
}

// The file dialogs: the chosen name joins the pick list of its kind.
void FileDialog(VMValue* result, int32_t argc, VMValue* args, int32_t count, bool save) {
    // The shared body of the four file routines. Arguments are filter and file name, and in the
    // four-argument form also folder and caption. A wrong count or an argument that is not text
    // answers with empty text before any dialog.
    Result_String(result, "");
    if (argc != count) return;
    for (int i = 0; i < count; ++i)
        if (!Arg_IsString(args, i)) return;
    ShimDialogRequest request;
    request.kind = save ? ShimDialogKind::SaveFile : ShimDialogKind::OpenFile;
    // The test of count comes first, so the fourth argument is not touched in the two-argument
    // form; the folder below is guarded in the same way.
    request.caption = count == 4 && args[3].str ? args[3].str : "";
    request.filter = args[0].str ? args[0].str : "";
    std::string name = args[1].str ? args[1].str : "";
    // The suggested name is cut to 259 bytes: one of 300 bytes loses its last 41.
    if (name.size() > 259) name.resize(259);
    request.text = name;
    request.folder = count == 4 && args[2].str ? args[2].str : "";
    const ShimDialogAnswer answer = Shim_ShowDialog(request);
    // Both conditions are needed for a pick to count. A cancelled dialog or an empty name leaves
    // the empty result in place and adds nothing to the pick list.
    if (answer.ok && !answer.text.empty()) {
        LoadSave_AddPickedFile(save, answer.text.c_str());
        Result_String(result, answer.text.c_str());
    }
    IO_Clear();
}
void F_GetOpenFilename(VMValue* r, CInstance*, CInstance*, int32_t argc, VMValue* a) { FileDialog(r, argc, a, 2, false); }
void F_GetSaveFilename(VMValue* r, CInstance*, CInstance*, int32_t argc, VMValue* a) { FileDialog(r, argc, a, 2, true); }
void F_GetOpenFilenameExt(VMValue* r, CInstance*, CInstance*, int32_t argc, VMValue* a) {
    FileDialog(r, argc, a, 4, false);
}
void F_GetSaveFilenameExt(VMValue* r, CInstance*, CInstance*, int32_t argc, VMValue* a) {
    FileDialog(r, argc, a, 4, true);
}

// The stubs: a console line, a fixed result, and for some a cleared input.
struct Stub {
    const char* name;
    int32_t count;
    const char* text;
    // Kind 0 does not write to the result at all, so it keeps whatever the caller put there.
    int result;  // 0 none, 1 real one, 2 real zero, 3 empty text
    bool clears;
};
// The position of a row is its identity: F_Stub<14> prints the show_menu line because that row has
// index 14. A row inserted in the middle shifts the later ones, and their indices in the
// registration table must then be moved too.
const Stub kStubs[] = {
    {"show_info", 0, "show_info(str) not supported\n", 0, true},
    {"load_info", 1, "load_info(str) not supported\n", 2, false},
    {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", 1, true},
    {"message_background", 1, "message_background(back) not impleneted\n", 0, false},
    {"message_button", 1, "message_button(spr) not impleneted\n", 0, false},
    {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", 0, false},
    {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n", 0, false},
    {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n", 0, false},
    {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n", 0, false},
    {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", 0, false},
    {"message_input_color", 1, "message_input_color(col) not impleneted\n", 0, false},
    {"message_position", 2, "message_position(x,y) not impleneted\n", 0, false},
    {"message_size", 2, "message_size(w,h)not impleneted\n", 0, false},
    {"message_caption", 2, "message_caption(show,str) not impleneted\n", 0, false},
    {"show_menu", 2, "show_menu(str,default) not implemented.\n", 2, true},
    {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", 2, true},
    {"get_color", 1, "get_color(def) is not implemented\n", 2, true},
    {"get_directory", 1, "get_directory(dname) not implemented.\n", 3, true},
    {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", 3, true},
};

// The routine signature has no room for a row number, so each index gets its own instance of the
// template. The index must lie within kStubs, 0 to 18.
template <int I>
void F_Stub(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    const Stub& s = kStubs[I];
    DebugConsole->Output("%s", s.text);
    if (s.result == 1) Result_Real(result, 1);
    else if (s.result == 2) Result_Real(result, 0);
    else if (s.result == 3) Result_String(result, "");
    if (s.clears) IO_Clear();
}

}  // namespace

void InitDialogFunctions() {
    // Gives the window its starting caption, which Caption() then returns to the dialogs until
    // another one is set.
    GR_Window_Set_Caption("Larkspire:Vireo", false);
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Each row pairs a script name with its routine and the argument count it is registered with.
    // Names may share a routine, but a stub's index must match its row in kStubs.
    static const Entry kEntries[] = {
        {"show_message", F_ShowMessage, 1},
        {"show_message_async", F_ShowMessageAsync, 1},
        {"show_message_ext", F_Stub<2>, 4},
        {"show_question", F_ShowQuestion, 1},
        {"show_question_async", F_ShowQuestionAsync, 1},
        {"show_error", F_ShowError, 2},
        {"show_info", F_Stub<0>, 0},
        {"load_info", F_Stub<1>, 1},
        {"message_background", F_Stub<3>, 1},
        {"message_button", F_Stub<4>, 1},
        {"message_alpha", F_Stub<5>, 1},
        {"message_text_font", F_Stub<6>, 4},
        {"message_button_font", F_Stub<7>, 4},
        {"message_input_font", F_Stub<8>, 4},
        {"message_mouse_color", F_Stub<9>, 1},
        {"message_input_color", F_Stub<10>, 1},
        {"message_position", F_Stub<11>, 2},
        {"message_size", F_Stub<12>, 2},
        {"message_caption", F_Stub<13>, 2},
        {"show_menu", F_Stub<14>, 2},
        {"show_menu_pos", F_Stub<15>, 4},
        {"get_color", F_Stub<16>, 1},
        {"get_string", F_GetString, 2},
        {"get_integer", F_GetInteger, 2},
        {"get_string_async", F_GetStringAsync, 2},
        {"get_integer_async", F_GetStringAsync, 2},
        {"get_login_async", F_GetLoginAsync, 2},
        {"get_open_filename", F_GetOpenFilename, 2},
        {"get_save_filename", F_GetSaveFilename, 2},
        {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
        {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
        {"get_directory", F_Stub<17>, 1},
        {"get_directory_alt", F_Stub<18>, 2},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
}
