// The INI built-ins over one open document, and the registry emulation: a
// list of named texts kept in memory for the life of the process.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Files/Base/IniFile.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_File.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// The one open document, shared by the ini_* handlers and owned here. Null means none is open, so
// a handler tests for that before it touches the document. Both openers run CloseIni before they
// assign a new one, so two documents are never held at once.
CIniFile* g_ini = nullptr;

const char* const kNoIniRead = "Trying to read from undefined INI file";
const char* const kNoIniChange = "Trying to change undefined INI file";

// Writes the document when it changed and has a name; its text, or null.
char* CloseIni() {
    if (g_ini == nullptr) return nullptr;
    // Flush has to come before the delete, since the document is gone afterwards. The text
    // returned belongs to the caller: the openers pass it to MemoryManager::Free, and F_IniClose
    // hands it to Result_TakeString.
    char* text = g_ini->Flush();
    delete g_ini;
    g_ini = nullptr;
    return text;
}

// Turns a null argument text into an empty one, because building a std::string from null is
// undefined. The result is a copy, and where a caller takes c_str() of it inside a call, that
// pointer lasts only until the statement ends.
std::string Text(const VMValue* args, int i) {
    const char* t = Arg_Text(args, i);
    return t ? t : "";
}

void F_IniOpen(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Tested before CloseIni runs, so a bad argument leaves the document that is already open
    // untouched.
    if (argc != 1 || !Arg_IsString(args, 0)) {
        Code_Error_Report("invalid parameter", 1);
        return;
    }
    // Flushes and drops the previous document before the new one is constructed, so opening a
    // second file without ini_close still flushes the first, and opening the same name again comes
    // after its changes were flushed.
    MemoryManager::Free(CloseIni());
    // The document goes back to the save area at its close: a name that
    // cannot be saved there is said now, before any change to it is lost.
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, Arg_Text(args, 0));
    g_ini = new CIniFile(Arg_Text(args, 0), true);
    if (path[0] == '\0') g_ini->KeepUnwritten();
}

void F_IniOpenFromString(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    MemoryManager::Free(CloseIni());
    // Built without a name, so closing it yields its text through ini_close but writes no file.
    g_ini = new CIniFile();
    g_ini->OpenFromString(Text(args, 0).c_str());
}

void F_IniClose(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    char* text = CloseIni();
    // Takes over the flushed text instead of copying it. With no open document, or no text from
    // it, the script gets an empty string.
    if (text != nullptr)
        Result_TakeString(result, text);
    else
        Result_String(result, "");
}

void F_IniReadString(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniRead, 0);
        return;
    }
    // Set before the type check, so a call with wrong arguments still returns a string. The
    // missing-document return above leaves the result as it came in.
    Result_String(result, "");
    if (argc != 3 || !Arg_IsString(args, 0) || !Arg_IsString(args, 1) ||
        !(Arg_IsString(args, 2) || Arg_IsNumber(args, 2))) {
        Code_Error_Report("ini_read_string wrong type of arguments", 0);
        return;
    }
    // A key that is found wins over the default, even when its value is empty.
    if (IniKey* key = g_ini->FindKey(Arg_Text(args, 0), Arg_Text(args, 1))) {
        Result_String(result, key->value);
    } else if (Arg_IsString(args, 2)) {
        Result_String(result, Arg_Text(args, 2));
    } else {
        // A numeric default is returned as whole-number text, so 5 comes back as the string "5".
        // The longest 32-bit value, -2147483648, takes 11 characters and fits easily.
        char text[32];
        std::snprintf(text, sizeof text, "%d", Real_TruncToInt32(Arg_Real(args, 2)));
        Result_String(result, text);
    }
}

void F_IniReadReal(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (argc != 3 || !Arg_IsString(args, 0) || !Arg_IsString(args, 1) || !Arg_IsNumber(args, 2)) {
        Code_Error_Report("ini_read_real wrong type of arguments", 0);
        Result_Real(result, 0);
        return;
    }
    // The default goes in before the document is tested, so a read with nothing open reports the
    // error and still returns the default. Wrong argument types return 0 instead.
    Result_Real(result, Arg_Real(args, 2));
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniRead, 0);
        return;
    }
    // Only an absent key leaves the default standing. A key that exists is parsed by strtod from
    // its start: "12px" reads as 12, while "abc" or a null value reads as 0.
    if (IniKey* key = g_ini->FindKey(Arg_Text(args, 0), Arg_Text(args, 1)))
        Result_Real(result, key->value ? std::strtod(key->value, nullptr) : 0);
}

void F_IniWriteString(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniRead, 0);
        return;
    }
    if (argc != 3 || !Arg_IsString(args, 0) || !Arg_IsString(args, 1) || !Arg_IsString(args, 2)) {
        Code_Error_Report("Wrong argument types for ini_write_string", 0);
        return;
    }
    g_ini->WriteString(Arg_Text(args, 0), Arg_Text(args, 1), Arg_Text(args, 2));
}

void F_IniWriteReal(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniRead, 0);
        return;
    }
    if (argc != 3 || !Arg_IsString(args, 0) || !Arg_IsString(args, 1) || !Arg_IsNumber(args, 2)) {
        Code_Error_Report("Wrong argument types for ini_write_real", 0);
        return;
    }
    // Fixed notation with six decimals: 0.1234567 is stored as "0.123457", and 0.0000001 as
    // "0.000000". The largest double needs about 317 characters in this form, so the buffer holds
    // any finite value.
    char text[512];
    std::snprintf(text, sizeof text, "%f", Arg_Real(args, 2));
    g_ini->WriteString(Arg_Text(args, 0), Arg_Text(args, 1), text);
}

void F_IniKeyExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Answers false in advance, for the return taken when no document is open.
    Result_Real(result, 0);
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniRead, 0);
        return;
    }
    Result_Bool(result, g_ini->FindKey(Text(args, 0).c_str(), Text(args, 1).c_str()) != nullptr);
}

void F_IniSectionExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniRead, 0);
        return;
    }
    Result_Bool(result, g_ini->FindSection(Text(args, 0).c_str()) != nullptr);
}

void F_IniKeyDelete(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniChange, 0);
        return;
    }
    g_ini->DeleteKey(Text(args, 0).c_str(), Text(args, 1).c_str());
}

void F_IniSectionDelete(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    if (g_ini == nullptr) {
        Code_Error_Report(kNoIniChange, 0);
        return;
    }
    g_ini->DeleteSection(Text(args, 0).c_str());
}

// ---- registry emulation ----

std::vector<std::pair<std::string, std::string>> g_registry;  // creation order

// Linear search that ignores case, so "Score" and "score" name the same entry. The pointer leads
// into the vector and is good only until an entry is added or the list is cleared; callers use it
// at once and don't keep it.
std::string* RegistryFind(const std::string& name) {
    for (auto& node : g_registry)
        if (strcasecmp(node.first.c_str(), name.c_str()) == 0) return &node.second;
    return nullptr;
}

// Overwrites in place when the name exists, which keeps the entry's position and the spelling it
// was first written with.
void RegistryWrite(const std::string& name, const std::string& value) {
    if (std::string* v = RegistryFind(name))
        *v = value;
    else
        g_registry.emplace_back(name, value);
}

void F_RegistryWriteString(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    RegistryWrite(Text(args, 0), Text(args, 1));
}

// Numbers are kept as text with six decimals, so registry_read_real gets back 0.333333 after 1/3
// was written, and registry_read_string sees that same text.
void F_RegistryWriteReal(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    char text[1024];
    std::snprintf(text, sizeof text, "%f", Arg_Real(args, 1));
    RegistryWrite(Text(args, 0), text);
}

void F_RegistryReadString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    std::string* v = RegistryFind(Text(args, 0));
    Result_String(result, v ? v->c_str() : "");
}

// Works on entries written as strings too: strtod takes the leading number, and a missing name or
// text without a number gives 0.
void F_RegistryReadReal(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    std::string* v = RegistryFind(Text(args, 0));
    Result_Real(result, v ? std::strtod(v->c_str(), nullptr) : 0);
}

void F_RegistryExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, RegistryFind(Text(args, 0)) != nullptr);
}

// The forms with a key, and the root, have no registry behind them here.
void F_RegistryNothing(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Result_Real(result, 0); }
// The string form gets its own handler so that a script asking for text receives an empty string
// and not the number 0.
void F_RegistryEmptyText(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Result_String(result, ""); }

}  // namespace

// Drops the document without the Flush call that CloseIni makes. Deleting null does nothing, so
// this can run when no document is open.
void Ini_Reset() {
    delete g_ini;
    g_ini = nullptr;
}

void RegistryList_Clear() { g_registry.clear(); }

// The last number in each call is the argument count. The _ext forms take a key as one more
// argument than their plain versions, and share the handlers that ignore their arguments.
void InitIniFunctions() {
    Code_Function_Register("ini_open", F_IniOpen, 1);
    Code_Function_Register("ini_open_from_string", F_IniOpenFromString, 1);
    Code_Function_Register("ini_close", F_IniClose, 0);
    Code_Function_Register("ini_read_string", F_IniReadString, 3);
    Code_Function_Register("ini_read_real", F_IniReadReal, 3);
    Code_Function_Register("ini_write_string", F_IniWriteString, 3);
    Code_Function_Register("ini_write_real", F_IniWriteReal, 3);
    Code_Function_Register("ini_key_exists", F_IniKeyExists, 2);
    Code_Function_Register("ini_section_exists", F_IniSectionExists, 1);
    Code_Function_Register("ini_key_delete", F_IniKeyDelete, 2);
    Code_Function_Register("ini_section_delete", F_IniSectionDelete, 1);
    Code_Function_Register("registry_write_string", F_RegistryWriteString, 2);
    Code_Function_Register("registry_write_real", F_RegistryWriteReal, 2);
    Code_Function_Register("registry_read_string", F_RegistryReadString, 1);
    Code_Function_Register("registry_read_real", F_RegistryReadReal, 1);
    Code_Function_Register("registry_exists", F_RegistryExists, 1);
    Code_Function_Register("registry_write_string_ext", F_RegistryNothing, 3);
    Code_Function_Register("registry_write_real_ext", F_RegistryNothing, 3);
    Code_Function_Register("registry_read_string_ext", F_RegistryEmptyText, 2);
    Code_Function_Register("registry_read_real_ext", F_RegistryNothing, 2);
    Code_Function_Register("registry_exists_ext", F_RegistryNothing, 2);
    Code_Function_Register("registry_set_root", F_RegistryNothing, 1);
}
