// File and folder operations, the file search, file name texts, starting
// programs and the process's command line and environment. Reads look in the
// save area first and the game's folder second; every change stays in the
// save area, save for the very path the player picked in a save dialog.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Win32/Function_FileM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

namespace {

struct FindList {
    bool open = false;
    size_t position = 0;
    std::vector<std::string> names;
    // The names already listed, so a search of many names costs no more per
    // name than a few: each is looked up here, not in the list.
    std::unordered_set<std::string> listed;
} g_find;

std::string SavePath(const char* name) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    return path;
}

// For a search or a folder test: a name that cannot be saved finds nothing
// in the save area, and says nothing of a save.
std::string SaveLookPath(const char* name) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSaveLookPath(path, name);
    return path;
}

std::string BundlePath(const char* name) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetBundlePath(path, name);
    return path;
}

std::string BundleMaskPath(const char* mask) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetBundleMaskPath(path, mask);
    return path;
}

// The save-area path of a name for a change, or the path the player picked
// in a save dialog as it stands: empty when the name is refused or a folder
// link inside the save area would take the change elsewhere.
std::string ChangePath(const char* name) {
    std::string path = SavePath(name);
    if (!path.empty() && !SaveArea_MayWrite(path.c_str())) return {};
    return path;
}

void F_FileExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_Text(args, 0);
    Result_Bool(result, name && (LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name)));
}

void F_FileDelete(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_Text(args, 0);
    Result_Bool(result, false);
    if (name == nullptr || !LoadSave_SaveFileExists(name)) return;
    std::string path = ChangePath(name);
    Result_Bool(result, !path.empty() && unlink(path.c_str()) == 0);
}

void F_FileRename(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* from = Arg_Text(args, 0);
    const char* to = Arg_Text(args, 1);
    Result_Bool(result, false);
    if (from == nullptr || to == nullptr || !LoadSave_SaveFileExists(from)) return;
    std::string a = ChangePath(from);
    std::string b = ChangePath(to);
    if (a.empty() || b.empty()) return;
    // An existing target is kept: the rename fails instead.
    Result_Bool(result, File_MoveNoReplace(a.c_str(), b.c_str()));
}

void F_FileCopy(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    const char* source = Arg_Text(args, 0);
    const char* target = Arg_Text(args, 1);
    int length = 0;
    unsigned char* bytes = nullptr;
    if (source != nullptr) {
        bytes = LoadSave_SaveFileExists(source) ? LoadSave_ReadSaveFile(source, &length)
                                                 : LoadSave_ReadBundleFile(source, &length);
    }
    if (bytes == nullptr) {
        DebugConsole->Output("Unable to open source file %s\n", source ? source : "");
        return;
    }
    std::string path = target ? ChangePath(target) : std::string();
    if (path.empty() || !LoadSave_WriteSaveFile(target, bytes, length)) {
        DebugConsole->Output("Unable to open destination file %s\n", target ? target : "");
    } else {
        Result_Real(result, 0);
    }
    MemoryManager::Free(bytes);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return LoadSave_StatPath(path.c_str(), &st) && S_ISDIR(st.st_mode);
}

void F_DirectoryExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_Text(args, 0);
    Result_Bool(result, name && (IsFolder(SaveLookPath(name)) || IsFolder(BundlePath(name))));
}

void F_DirectoryCreate(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_Text(args, 0);
    if (name == nullptr) return;
    std::string path = ChangePath(name);
    if (!path.empty()) LoadSave_MakeFolders(path.c_str());
}

void FindAdd(const std::string& mask, int requested) {
    if (mask.empty()) return;
    for (const FoundEntry& e : File_FindEntries(mask.c_str())) {
        if (e.name == "." || e.name == ".." || !FileFind_AttributesMatch(e.attributes, requested)) continue;
        // The first copy of a name stays, byte for byte: the save area's.
        if (g_find.listed.insert(e.name).second) g_find.names.push_back(e.name);
    }
}

void F_FileFindFirst(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    FileFind_Close();
    Result_String(result, "");
    const char* mask = Arg_Text(args, 0);
    if (mask == nullptr) return;
    int requested = Real_TruncToInt32(Arg_Real(args, 1));
    FindAdd(SaveLookPath(mask), requested);
    FindAdd(BundleMaskPath(mask), requested);
    if (g_find.names.empty()) return;
    g_find.open = true;
    Result_String(result, g_find.names[0].c_str());
}

void F_FileFindNext(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_String(result, "");
    if (!g_find.open) return;
    if (g_find.position < g_find.names.size()) ++g_find.position;
    if (g_find.position < g_find.names.size()) Result_String(result, g_find.names[g_find.position].c_str());
}

void F_FileFindClose(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) { FileFind_Close(); }

// With one name: its attribute bits. With the requested bits as well: 1
// when the file has any of them.
void F_FileAttributes(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    const char* name = argc >= 1 ? Arg_Text(args, 0) : nullptr;
    if (name == nullptr || argc > 2) return;
    int bits = 0;
    if (LoadSave_SaveFileExists(name))
        bits = File_GetAttributes(SavePath(name).c_str());
    else if (LoadSave_BundleFileExists(name))
        bits = File_GetAttributes(BundlePath(name).c_str());
    bits &= 0x37;
    if (argc == 1)
        Result_Real(result, bits);
    else
        Result_Bool(result, (bits & Real_TruncToInt32(Arg_Real(args, 1))) != 0);
}

// File names: "\" is the separator looked for first, "/" when there is none.
const char* LastSeparator(const char* path) {
    const char* sep = std::strrchr(path, '\\');
    return sep ? sep : std::strrchr(path, '/');
}

void F_FilenameName(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    std::string path = Arg_Text(args, 0) ? Arg_Text(args, 0) : "";
    const char* sep = LastSeparator(path.c_str());
    Result_String(result, sep ? sep + 1 : path.c_str());
}

std::string FolderPart(const std::string& path) {
    const char* sep = LastSeparator(path.c_str());
    if (sep == nullptr || sep == path.c_str()) return {};
    return path.substr(0, static_cast<size_t>(sep - path.c_str()));
}

void F_FilenamePath(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_String(result, FolderPart(Arg_Text(args, 0) ? Arg_Text(args, 0) : "").c_str());
}

void F_FilenameDir(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    std::string dir = FolderPart(Arg_Text(args, 0) ? Arg_Text(args, 0) : "");
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    Result_String(result, dir.c_str());
}

void F_FilenameDrive(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_TakeString(result, ExtractFileDrive(Arg_Text(args, 0) ? Arg_Text(args, 0) : ""));
}

void F_FilenameExt(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_TakeString(result, ExtractFileExt(Arg_Text(args, 0) ? Arg_Text(args, 0) : ""));
}

void F_FilenameChangeExt(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    std::string path = Arg_Text(args, 0) ? Arg_Text(args, 0) : "";
    std::string ext = Arg_Text(args, 1) ? Arg_Text(args, 1) : "";
    if (path.empty() || ext.empty()) {
        Result_String(result, "");
        return;
    }
    size_t dot = path.rfind('.');
    Result_String(result, (dot == std::string::npos ? path + "." + ext : path.substr(0, dot) + ext).c_str());
}

std::string WorkingFolder() {
    char* cwd = GetCurrentDir();
    std::string out = cwd ? cwd : "";
    MemoryManager::Free(cwd);
    return out;
}

// Programs start from an argument list, never through a shell.
void F_ExecuteProgram(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* program = Arg_Text(args, 0);
    if (Shell_ExecuteProgram(program, Arg_Text(args, 1), WorkingFolder().c_str(), Arg_Flag(args, 2))) {
        Result_Real(result, 0);
        return;
    }
    DebugConsole->Output("Cannot execute %s\n", program ? program : "");
    Result_Real(result, -1);
}

void F_ExecuteShell(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* file = Arg_Text(args, 0);
    if (Shell_Execute(file, Arg_Text(args, 1), WorkingFolder().c_str())) {
        Result_Real(result, 0);
        return;
    }
    DebugConsole->Output("Cannot execute %s\n", file ? file : "");
    Result_Real(result, -1);
}

// The process's own arguments, as it was started, whatever package runs now.
const std::vector<std::string>& CommandWords() { return Larkspire_ProcessArguments(); }

void F_ParameterCount(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, static_cast<double>(CommandWords().size()));
}

void F_ParameterString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const std::vector<std::string>& words = CommandWords();
    int n = Arg_Int(args, 0);
    std::string word = n >= 0 && static_cast<size_t>(n) < words.size() ? words[static_cast<size_t>(n)] : "";
    if (word.size() > 1023) word.resize(1023);
    Result_String(result, word.c_str());
}

void F_EnvironmentGetVariable(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_Text(args, 0);
    const char* value = name ? std::getenv(name) : nullptr;
    Result_String(result, value ? value : "");
}

}  // namespace

void FileFind_Close() { g_find = FindList{}; }

void InitFileSystemFunctions() {
    Code_Function_Register("file_exists", F_FileExists, 1);
    Code_Function_Register("file_delete", F_FileDelete, 1);
    Code_Function_Register("file_rename", F_FileRename, 2);
    Code_Function_Register("file_copy", F_FileCopy, 2);
    Code_Function_Register("directory_exists", F_DirectoryExists, 1);
    Code_Function_Register("directory_create", F_DirectoryCreate, 1);
    Code_Function_Register("file_find_first", F_FileFindFirst, 2);
    Code_Function_Register("file_find_next", F_FileFindNext, 0);
    Code_Function_Register("file_find_close", F_FileFindClose, 0);
    Code_Function_Register("file_attributes", F_FileAttributes, 2);
    Code_Function_Register("filename_name", F_FilenameName, 1);
    Code_Function_Register("filename_path", F_FilenamePath, 1);
    Code_Function_Register("filename_dir", F_FilenameDir, 1);
    Code_Function_Register("filename_drive", F_FilenameDrive, 1);
    Code_Function_Register("filename_ext", F_FilenameExt, 1);
    Code_Function_Register("filename_change_ext", F_FilenameChangeExt, 2);
    Code_Function_Register("execute_program", F_ExecuteProgram, 3);
    Code_Function_Register("execute_shell", F_ExecuteShell, 2);
    Code_Function_Register("parameter_count", F_ParameterCount, 0);
    Code_Function_Register("parameter_string", F_ParameterString, 1);
    Code_Function_Register("environment_get_variable", F_EnvironmentGetVariable, 1);
}
