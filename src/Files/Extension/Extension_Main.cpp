// Extension packages: read from the package, prepared once before the game
// starts, then called by id from both interpreters.
#include "Files/Extension/Extension_Main.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/VM.h"
#include "Files/Extension/Extension_Class.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_DLL.h"
#include "Platform/MemoryManager.h"

namespace {

// Turns the offset-linked extension table of a game package into records, then into a table
// indexed by function id that calls use. Loading fills g_packages and drops what was there before;
// Extension_Prepare then walks those records, binds library functions, compiles script text and
// fills g_ids. Names and argument counts are answered from two maps built lazily out of
// g_packages, while calls go straight to g_ids. So the order is load or add packages, prepare, run
// the initialisation functions, call by id, run the finalisation functions, clear. Slots of
// g_packages may be null.
std::vector<CExtensionPackage*> g_packages;
int g_largestId = 0;

// Per-id tables, largest id + 1 entries each.
struct IdEntry {
    // A fresh entry counts as a library function bound to nothing (index -1). Ids that no function
    // uses, and functions of a file kind Extension_Prepare does not handle, stay that way.
    int kind = EXTENSION_FUNCTION_DLL;
    int dllIndex = -1;
    CCode* code = nullptr;
    // Has to live as long as code does, at the same address: the code object is built on this
    // string's own characters.
    std::string source;  // the compiled code's text, which the code object does not own
    // Borrowed from the package records, which must outlive the entry's use.
    CExtensionFunction* function = nullptr;
};
std::vector<IdEntry> g_ids;

// The entries hold code as a plain pointer, so clearing the vector alone would leak the compiled
// objects.
void ClearIds() {
    for (IdEntry& e : g_ids) delete e.code;
    g_ids.clear();
    g_largestId = 0;
}

// The first kept function of each name (by its id) and of each id, over the
// packages in order: the compiler asks for every call it meets, and a scan of
// every function made that cost grow with their number. Made by the first
// look-up after the packages change.
std::unordered_map<std::string, int> g_idByName;
// Points into the package records, so PackagesChanged has to follow whenever the set of packages
// changes.
std::unordered_map<int, CExtensionFunction*> g_functionById;
bool g_lookupsMade = false;

void PackagesChanged() {
    g_idByName.clear();
    g_functionById.clear();
    g_lookupsMade = false;
}

// Deleting a package deletes its files and, through them, their functions and constants. Null
// slots are harmless to delete. The maps are emptied afterwards because they would still point at
// the deleted functions.
void ClearPackages() {
    for (CExtensionPackage* p : g_packages) delete p;
    g_packages.clear();
    PackagesChanged();
}

// Makes loading all or nothing: the packages read so far are thrown away too. The constant false
// lets a loader report and fail in one return statement.
bool Damaged(const char* what) {
    DebugConsole->Output("Damaged game package: %s\n", what);
    ClearPackages();
    return false;
}

// A text given by its offset: 0 leaves it empty; an offset that leads to no
// whole text is damage.
bool ReadText(const ChunkSpan& pkg, uint32_t at, std::string* out) {
    // An offset of 0 leaves *out untouched, so the text comes out empty only if the caller passed
    // an empty string.
    uint32_t offset;
    if (!pkg.U32(at, &offset)) return false;
    if (offset == 0) return true;
    const char* text = pkg.Text(offset);
    if (text == nullptr) return false;
    *out = text;
    return true;
}

// A record's list of offsets: the count word at `at`, then the offsets.
bool ReadList(const ChunkSpan& pkg, uint32_t at, std::vector<uint32_t>* out) {
    uint32_t count;
    if (!pkg.U32(at, &count)) return false;
    // The count word was just read, so at + 4 does not exceed pkg.size and the subtraction cannot
    // wrap. With size 100 and at 80, 16 bytes remain and at most 4 offsets are accepted. Checking
    // before the resize keeps a damaged count from asking for a huge allocation.
    if (count > (pkg.size - at - 4) / 4) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) pkg.U32(at + 4 + 4 * i, &(*out)[i]);
    return true;
}

// Layout in words from `at`: name, id, calling convention, result type, external name, argument
// count, then one kind word per argument.
bool ReadFunction(const ChunkSpan& pkg, uint32_t at, CExtensionFunction* f) {
    int32_t id, convention, result, argc;
    if (!ReadText(pkg, at, &f->m_Name) || !pkg.S32(at + 4, &id) || !pkg.S32(at + 8, &convention) ||
        !pkg.S32(at + 12, &result) || !ReadText(pkg, at + 16, &f->m_ExternalName) || !pkg.S32(at + 20, &argc))
        return false;
    // g_ids gets one entry per id up to the largest, so this cap bounds its size. Negative ids
    // pass here and get no entry later.
    if (id > EXTENSION_MAX_ID) return false;
    f->m_Id = id;
    f->m_CallConvention = convention;
    f->m_ReturnType = result;
    f->m_ArgCount = argc < 0 ? -1 : argc;  // any negative count means any number, never "not found"
    if (argc > 0 && !pkg.HasItems(at + 24, uint32_t(argc), 4)) return false;
    // A negative argc runs no rounds. Kinds past the stored positions are read but dropped by
    // SetArgKind; GetArgKind reports those positions as real.
    for (int32_t i = 0; i < argc; ++i) {
        int32_t kind = 0;
        pkg.S32(at + 24 + 4 * uint32_t(i), &kind);
        f->SetArgKind(i, kind);
    }
    return true;
}

// The finalisation name comes before the initialisation name in the record; swapping these two
// reads would run them at the wrong ends of the game.
bool ReadFile(const ChunkSpan& pkg, uint32_t at, CExtensionFile* file) {
    int32_t kind;
    std::vector<uint32_t> functions;
    if (!ReadText(pkg, at, &file->m_FileName) || !ReadText(pkg, at + 4, &file->m_FinalFunction) ||
        !ReadText(pkg, at + 8, &file->m_InitFunction) || !pkg.S32(at + 12, &kind) || !ReadList(pkg, at + 16, &functions))
        return false;
    file->m_Kind = kind;
    file->m_Functions.reserve(functions.size());
    for (uint32_t offset : functions) {
        auto* f = new CExtensionFunction();
        // The file owns the function before it is read, so a failed read leaks nothing: Damaged
        // deletes the package with all below it. An offset of 0 keeps a default function with id
        // -1 in the list.
        file->m_Functions.push_back(f);
        if (offset != 0 && !ReadFunction(pkg, offset, f)) return false;
    }
    return true;
}

bool ReadPackage(const ChunkSpan& pkg, uint32_t at, CExtensionPackage* package) {
    // Read into a local because the package starts with a made-up "temp" folder. A zero offset
    // must give an empty folder, and ReadText would have left the made-up one in place.
    std::string folder;
    std::vector<uint32_t> files;
    if (!ReadText(pkg, at, &folder) || !ReadText(pkg, at + 4, &package->m_Name) ||
        !ReadText(pkg, at + 8, &package->m_Third) || !ReadList(pkg, at + 12, &files))
        return false;
    package->m_Folder = folder;
    package->m_Files.reserve(files.size());
    for (uint32_t offset : files) {
        auto* file = new CExtensionFile();
        package->m_Files.push_back(file);
        if (offset != 0 && !ReadFile(pkg, offset, file)) return false;
    }
    return true;
}

// A package the lookups see: the maker's own is never found, even while the
// package's function names are bound as it loads, before preparing drops it.
bool Kept(const CExtensionPackage* p) { return p != nullptr && !Extension_IsDroppedFolder(p->m_Folder.c_str()); }

// The pointer is good until g_ids is next cleared or assigned. Negative ids and ids past the
// largest give null.
IdEntry* Entry(int id) { return id >= 0 && id < int(g_ids.size()) ? &g_ids[size_t(id)] : nullptr; }

void MakeLookups() {
    if (g_lookupsMade) return;
    for (CExtensionPackage* p : g_packages) {
        if (!Kept(p)) continue;
        for (CExtensionFile* file : p->m_Files)
            for (CExtensionFunction* f : file->m_Functions) {
                // try_emplace keeps the entry already there, so the first function wins. If "foo"
                // appears with id 3 and later with id 7, the name leads to 3.
                g_functionById.try_emplace(f->m_Id, f);
                // Functions without an id cannot be called, so their names are not offered to the
                // compiler.
                if (f->m_Id >= 0) g_idByName.try_emplace(f->m_Name, f->m_Id);
            }
    }
    g_lookupsMade = true;
}

// The first function with that id over the packages in order.
CExtensionFunction* FirstWithId(int id) {
    MakeLookups();
    const auto at = g_functionById.find(id);
    return at != g_functionById.end() ? at->second : nullptr;
}

void LogOtherCall(int id, int argc) { DebugConsole->Output("Calling ext func   %d with %d arguments\n", id, argc); }

// Translates the record into what DLL_Define takes: string arguments become 1 and others 0,
// convention 12 becomes 0 and any other 1. A failed binding is logged and does not stop preparing.
void PrepareDLLFunction(const CExtensionFile* file, const CExtensionFunction* f, IdEntry* e) {
    int kinds[DLL_MAX_ARGUMENTS + 1];
    for (int i = 0; i <= DLL_MAX_ARGUMENTS; ++i) kinds[i] = f->GetArgKind(i) == EXTENSION_KIND_STRING ? 1 : 0;
    const int convention = f->m_CallConvention == EXTENSION_CALL_CDECL ? 0 : 1;
    e->dllIndex = DLL_Define(file->m_FileName.c_str(), f->m_ExternalName.c_str(), convention, f->m_ArgCount, kinds,
                             f->m_ReturnType == EXTENSION_KIND_STRING);
    e->kind = EXTENSION_FUNCTION_DLL;
    // Its calls do nothing; the player learns why once.
    if (e->dllIndex < 0)
        DebugConsole->Output("Extension function %s: \"%s\" was not found in \"%s\"; its calls return 0\n",
                             f->m_Name.c_str(), f->m_ExternalName.c_str(), file->m_FileName.c_str());
}

// Moves the script text from the record into the entry and compiles it there. An empty body
// succeeds without changing the entry's kind. False means a compile error that has already been
// shown.
bool PrepareScriptFunction(const CExtensionPackage* p, CExtensionFunction* f, IdEntry* e) {
    // An earlier function with the same id may have left code here. It goes before source is
    // overwritten, since it was built on that text.
    delete e->code;
    e->code = nullptr;
    if (f->m_Code.empty()) return true;
    e->source = f->m_Code;
    f->m_Code.clear();
    e->code = new CCode(e->source.c_str(), false);
    const std::string name = "Extension." + p->m_Name + "." + f->m_Name;
    if (!e->code->Compile(name.c_str())) {
        const std::string text = "COMPILATION ERROR in extension package " + p->m_Name + "\n" +
                                 (CodeErrorText != nullptr ? CodeErrorText : "");
        Code_Error_Show(text.c_str(), 1);
        return false;
    }
    e->kind = EXTENSION_FUNCTION_SCRIPT;
    return true;
}

// Runs one initialisation or finalisation function of a package's file.
bool RunFileFunction(CExtensionPackage* p, const std::string& name, const char* missingFormat) {
    // Stands in as both self and other, since no game instance makes this call.
    CInstance temporary(0.0f, 0.0f, 0, 0, false);
    VMValue result{};
    // A game script of this name takes precedence over the package's own function.
    const int script = Script_Find(name.c_str());
    if (script >= 0) {
        const bool ok = Script_Perform(script, &temporary, &temporary, 0, &result, nullptr);
        Value_Free(&result);
        if (!ok) Code_Error_Show(CodeErrorText != nullptr ? CodeErrorText : "", 1);
        return ok;
    }
    // Searches this package alone, across all its files. The name map would give the first match
    // over all packages, which could be another package's function of the same name.
    const CExtensionFunction* found = nullptr;
    for (CExtensionFile* file : p->m_Files) {
        for (CExtensionFunction* f : file->m_Functions) {
            if (f->m_Name == name) {
                found = f;
                break;
            }
        }
        if (found != nullptr) break;
    }
    if (found == nullptr) {
        char message[512];
        // missingFormat must hold exactly one %s. A long name is cut to fit the buffer.
        std::snprintf(message, sizeof message, missingFormat, name.c_str());
        Code_Error_Show(message, 1);
        return false;
    }
    // A script function of the package runs as a call from code would run it.
    if (Extension_GetKind(found->m_Id) == EXTENSION_FUNCTION_SCRIPT) {
        const bool ok = Extension_Call(found->m_Id, &temporary, &temporary, 0, nullptr, &result);
        Value_Free(&result);
        if (!ok) Code_Error_Show(CodeErrorText != nullptr ? CodeErrorText : "", 1);
        return ok;
    }
    // The returned flag is ignored, so an external function that could not be called does not stop
    // the run; a missing name or a failing script does.
    Extension_CallExternal(found->m_Id, 0, nullptr, &result);
    Value_Free(&result);
    return true;
}

// Goes through packages and files in load order for both passes and stops at the first failure,
// leaving later functions unrun.
bool RunFileFunctions(bool initialisation) {
    for (CExtensionPackage* p : g_packages) {
        if (p == nullptr) continue;
        for (CExtensionFile* file : p->m_Files) {
            const std::string& name = initialisation ? file->m_InitFunction : file->m_FinalFunction;
            if (name.empty()) continue;
            if (!RunFileFunction(p, name,
                                 initialisation ? "Could not locate initialization function %s"
                                                : "Could not locate finalization function %s"))
                return false;
        }
    }
    return true;
}

}  // namespace

// The comparison is exact, including case; a null folder is not dropped.
bool Extension_IsDroppedFolder(const char* folder) { return folder != nullptr && std::strcmp(folder, "UloxGames") == 0; }

// The table is a count word followed by that many package offsets, which are measured from the
// start of the whole package, not of the chunk. Old packages and ids go first, so a failed load
// leaves both empty.
bool EXTN_LoadSpan(const ChunkSpan& pkg, uint32_t offset, uint32_t size) {
    ClearPackages();
    ClearIds();
    if (size < 4 || !pkg.Has(offset, size)) return Damaged("the extension table does not fit its chunk.");
    uint32_t count;
    pkg.U32(offset, &count);
    // The count word takes 4 of the chunk's bytes: a size of 20 leaves room for at most 4 offsets.
    if (count > (size - 4) / 4) return Damaged("the extension table does not fit its chunk.");
    // Slots start null and a zero offset leaves its slot null, so a package's index matches its
    // place in the table.
    g_packages.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        pkg.U32(offset + 4 + 4 * i, &at);
        if (at == 0) continue;
        g_packages[i] = new CExtensionPackage();
        const bool read = ReadPackage(pkg, at, g_packages[i]);
        PackagesChanged();
        if (!read) return Damaged("an extension package lies outside the package.");
    }
    return true;
}

bool EXTN_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    // The order test comes before the subtraction, and the distance is compared in 64 bits, so the
    // narrowing below loses nothing.
    if (data < package || uint64_t(data - package) > pkg.size) return Damaged("the extension chunk lies outside the package.");
    return EXTN_LoadSpan(pkg, uint32_t(data - package), size);
}

// Works in passes: drop the maker's package and define constants, find the largest id, size the
// table, then fill it. Constants of all packages thus exist before any extension script compiles.
// Script text is moved out of the records, so this runs once per load. False means a script did
// not compile, and the functions after it stay unprepared.
bool Extension_Prepare() {
    ClearIds();
    PackagesChanged();
    // A reference to the slot, so a dropped package leaves null behind and the other indices do
    // not shift.
    for (CExtensionPackage*& p : g_packages) {
        if (p == nullptr) continue;
        if (Extension_IsDroppedFolder(p->m_Folder.c_str())) {
            delete p;
            p = nullptr;
            continue;
        }
        for (CExtensionFile* file : p->m_Files)
            for (CExtensionConstant* c : file->m_Constants)
                if (!Code_Constant_Define(c->m_Name.c_str(), c->m_Value.c_str()))
                    DebugConsole->Output("Extension package %s: constant \"%s\" is not valid\n", p->m_Name.c_str(),
                                         c->m_Name.c_str());
    }
    for (CExtensionPackage* p : g_packages) {
        if (p == nullptr) continue;
        for (CExtensionFile* file : p->m_Files)
            for (CExtensionFunction* f : file->m_Functions)
                if (f->m_Id > g_largestId) g_largestId = f->m_Id;
    }
    // Sized in full before any entry is filled, because growing the vector later would move the
    // source strings that compiled code relies on. Ids 3 and 7 give 8 entries; with no functions
    // there is still one, for id 0.
    g_ids.assign(size_t(g_largestId) + 1, IdEntry{});
    for (CExtensionPackage* p : g_packages) {
        if (p == nullptr) continue;
        for (CExtensionFile* file : p->m_Files) {
            for (CExtensionFunction* f : file->m_Functions) {
                f->m_pPackage = p;
                IdEntry* e = Entry(f->m_Id);
                if (e == nullptr) continue;  // a function the chunk left unset
                // When two functions share an id, the later one takes over the entry, whereas
                // FirstWithId returns the earlier.
                e->function = f;
                switch (file->m_Kind) {
                    case EXTENSION_FILE_DLL:
                        PrepareDLLFunction(file, f, e);
                        break;
                    case EXTENSION_FILE_SCRIPT:
                        if (!PrepareScriptFunction(p, f, e)) return false;
                        break;
                    case EXTENSION_FILE_OTHER:
                        // Clears code left by an earlier script function with the same id.
                        delete e->code;
                        e->code = nullptr;
                        f->m_Code.clear();
                        e->kind = EXTENSION_FUNCTION_OTHER;
                        break;
                    default:
                        break;
                }
            }
        }
    }
    return true;
}

int Extension_FindFunction(const char* name) {
    if (name == nullptr) return -1;
    MakeLookups();
    const auto at = g_idByName.find(name);
    return at != g_idByName.end() ? at->second : -1;
}

// -100 means no such function; -1 is already taken by functions that accept any number of
// arguments.
int Extension_GetArgCount(int id) {
    const CExtensionFunction* f = FirstWithId(id);
    return f != nullptr ? f->m_ArgCount : -100;
}

// Prefers the first function with this id that has a name, which the id map cannot tell. Null
// means the id is unknown, and an empty text that its functions are all unnamed. The result is a
// fresh MEM_ALLOC block for the caller to release.
char* Extension_GetFunctionName(int id) {
    const CExtensionFunction* named = nullptr;
    bool any = false;
    for (CExtensionPackage* p : g_packages) {
        if (!Kept(p)) continue;
        for (CExtensionFile* file : p->m_Files)
            for (CExtensionFunction* f : file->m_Functions)
                if (f->m_Id == id) {
                    any = true;
                    if (named == nullptr && !f->m_Name.empty()) named = f;
                }
    }
    if (!any) return nullptr;
    // One branch is a temporary, so the conditional yields a new string, and binding it to the
    // reference keeps it alive to the end of the function.
    const std::string& name = named != nullptr ? named->m_Name : std::string();
    char* copy = static_cast<char*>(MEM_ALLOC(name.size() + 1));
    std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

// An unknown id also answers as a library function; Extension_CallExternal then returns false for
// it.
int Extension_GetKind(int id) {
    const IdEntry* e = Entry(id);
    return e != nullptr ? e->kind : EXTENSION_FUNCTION_DLL;
}

// Borrowed: the entry keeps ownership, and the pointer dies when the ids are cleared.
CCode* Extension_GetCode(int id) {
    const IdEntry* e = Entry(id);
    return e != nullptr ? e->code : nullptr;
}

// True means the call was dealt with here, not that the function was found in its library. False
// means an unknown id or script code.
bool Extension_CallExternal(int32_t id, int32_t argc, VMValue* args, VMValue* result) {
    const IdEntry* e = Entry(id);
    if (e == nullptr) return false;
    switch (e->kind) {
        case EXTENSION_FUNCTION_DLL:
            DLL_Call(e->dllIndex, argc, args, result);
            return true;
        case EXTENSION_FUNCTION_OTHER:
            // Nothing here can run it: the result is the caller's preset real 0.
            LogOtherCall(id, argc);
            if (result != nullptr) Value_SetReal(result, 0.0);
            return true;
        default:
            return false;  // script code: the caller runs it
    }
}

// Script code reads its arguments from the global ScriptArguments, so they are swapped for this
// call's and put back afterwards, on failure too. That lets a script call an extension function,
// or one extension function another, without losing its own arguments.
bool Extension_Call(int32_t id, CInstance* self, CInstance* other, int32_t argc, VMValue* args, VMValue* result) {
    IdEntry* e = Entry(id);
    if (e == nullptr) return false;
    if (e->kind == EXTENSION_FUNCTION_DLL) {
        DLL_Call(e->dllIndex, argc, args, result);
        return true;
    }
    if (e->kind == EXTENSION_FUNCTION_OTHER) {
        LogOtherCall(id, argc);
        if (result != nullptr) Value_SetReal(result, 0.0);
        return true;
    }
    if (e->code == nullptr) return false;
    // A null array counts as no arguments, whatever argc says, so the copy loop never reads
    // through it.
    if (argc < 0 || args == nullptr) argc = 0;
    if (argc > VM_SCRIPT_ARGUMENT_SLOTS) argc = VM_SCRIPT_ARGUMENT_SLOTS;
    VMValue saved[VM_SCRIPT_ARGUMENT_SLOTS] = {};
    for (int i = 0; i < VM_SCRIPT_ARGUMENT_SLOTS; ++i) Value_Copy(&saved[i], &ScriptArguments[i]);
    // Slots past argc are set to real 0, so the callee does not see the caller's leftover values
    // there.
    for (int i = 0; i < VM_SCRIPT_ARGUMENT_SLOTS; ++i) {
        Value_Free(&ScriptArguments[i]);
        if (i < argc) Value_Copy(&ScriptArguments[i], &args[i]);
        else Value_SetReal(&ScriptArguments[i], 0.0);
    }
    const int32_t savedCount = ScriptArgumentCount;
    ScriptArgumentCount = argc;
    const bool ok = Code_ExecuteForValue(self, other, e->code, result);
    // Adds the function's name in front of the error; showing it is left to the caller.
    if (!ok) {
        const std::string name = e->function != nullptr ? e->function->m_Name : std::string();
        Code_Error_Prefix(("In extension function " + name + ": \n").c_str());
    }
    ScriptArgumentCount = savedCount;
    for (int i = 0; i < VM_SCRIPT_ARGUMENT_SLOTS; ++i) {
        Value_Free(&ScriptArguments[i]);
        // A plain assignment hands the saved values back, ownership included, so saved must not be
        // freed afterwards.
        ScriptArguments[i] = saved[i];
    }
    return ok;
}

bool Extension_RunInit() { return RunFileFunctions(true); }
bool Extension_RunFinal() { return RunFileFunctions(false); }

// Counts null slots too, so Extension_GetPackage can return null for an index in range.
int Extension_PackageCount() { return int(g_packages.size()); }
CExtensionPackage* Extension_GetPackage(int index) {
    return index >= 0 && index < int(g_packages.size()) ? g_packages[size_t(index)] : nullptr;
}
// Takes ownership: the package is deleted with the others. Its functions can be looked up at once
// but get their id entries when Extension_Prepare runs.
void Extension_AddPackage(CExtensionPackage* package) {
    g_packages.push_back(package);
    PackagesChanged();
}
// Stays 0 until Extension_Prepare has run, and also when no id is above 0.
int Extension_LargestId() { return g_largestId; }

void Extension_Clear() {
    ClearIds();
    ClearPackages();
}
