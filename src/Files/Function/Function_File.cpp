// Text and binary file handles of game code and the family's registration.
// Every handle holds its file in memory: reads load it whole at open, writes
// reach the save area in one piece when the handle closes, so a failed or
// interrupted write never leaves a cut-off file in place of the old one.
#include "Files/Function/Function_File.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Http.h"
#include "Files/Function/Win32/Function_FileM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Win32/Support_FileM.h"

void File_EnsureDirectory(const char* path) {
    if (path == nullptr) return;
    char folder[2048];
    size_t n = std::strlen(path);
    if (n >= sizeof folder) return;  // longer paths are refused by the mapper anyway
    std::memcpy(folder, path, n + 1);
    char* cut = std::strrchr(folder, '\\');
    if (cut == nullptr) cut = std::strrchr(folder, '/');
    if (cut == nullptr) return;
    *cut = '\0';
    if (folder[0] == '\0') return;  // the root
    LoadSave_MakeFolders(folder);
}

namespace {

constexpr int kFileSlots = 32;  // 1 to 31 are handles; text slot 0 is the legacy file
// What one handle holds at most: its bytes stay in memory until the close,
// so a seek far past the end followed by one write must not ask for gigabytes.
constexpr size_t kMaxFileBytes = size_t(256) << 20;

const char* const kMaxExceeded = "Cannot open another file (maximum exceeded).";
const char* const kWrongType = "ERROR!!! :: wrong type for filename\n";
const char* const kNotReading = "File is not opened for reading.";
const char* const kNotReadingLegacy = "File not opened for reading.";
const char* const kNotWriting = "File not opened for writing.";

// One open file: its bytes, a position, and where it goes when closed.
struct OpenFile {
    int state = 0;  // text: 0 free, 1 reading, 2 writing; binary: 0 free, 1 used
    int mode = 0;   // binary only: the mode given at open
    std::string path;       // the resolved path, or the text of file_text_open_from_string
    std::string writeName;  // the game's name, written into the save area at close
    std::vector<unsigned char> data;
    size_t pos = 0;
    bool eofHit = false;    // legacy: a read ran into the end
    bool textMode = false;  // line feeds written become CR LF
    bool mustWrite = false;

    void Reset() { *this = OpenFile{}; }
};

OpenFile g_text[kFileSlots];
OpenFile g_binary[kFileSlots];

// The save-area copy when it exists, else the game folder's: whole into out.
// resolved receives the path the bytes came from.
bool ReadGameFile(const char* name, std::vector<unsigned char>* out, std::string* resolved) {
    char path[LOADSAVE_PATH_MAX];
    if (LoadSave_SaveFileExists(name))
        LoadSave_GetSavePath(path, name);
    else if (LoadSave_BundleFileExists(name))
        LoadSave_GetBundlePath(path, name);
    else
        return false;
    int size = 0;
    unsigned char* bytes = LoadSave_ReadFile(path, &size);
    if (bytes == nullptr) return false;
    out->assign(bytes, bytes + size);
    MemoryManager::Free(bytes);
    if (resolved) *resolved = path;
    return true;
}

std::string WritePath(const char* name);

// Writes a handle's bytes into the save area under the game's name.
bool Flush(OpenFile& f) {
    if (!f.mustWrite) return true;
    f.mustWrite = false;
    if (WritePath(f.writeName.c_str()).empty()) return false;
    return LoadSave_WriteSaveFile(f.writeName.c_str(), f.data.empty() ? nullptr : f.data.data(),
                                  static_cast<int>(f.data.size()));
}

void Close(OpenFile& f) {
    if (f.state != 0 && !Flush(f))
        DebugConsole->Output("ERROR!!! :: Failed to write file: %s\n", f.writeName.c_str());
    f.Reset();
}

// Appends at the position; text mode writes each line feed as CR LF.
void Put(OpenFile& f, const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (std::max(f.data.size(), f.pos) >= kMaxFileBytes) {
            Console_Notice("ERROR!!! :: File too large (at most %zu bytes): %s\n", kMaxFileBytes,
                                 f.writeName.c_str());
            return;
        }
        if (f.textMode && bytes[i] == '\n') {
            f.data.push_back('\r');
            f.pos = f.data.size();
        }
        if (f.pos < f.data.size()) {
            f.data[f.pos] = static_cast<unsigned char>(bytes[i]);
        } else {
            f.data.resize(f.pos, 0);
            f.data.push_back(static_cast<unsigned char>(bytes[i]));
        }
        ++f.pos;
        f.mustWrite = true;
    }
}
void Put(OpenFile& f, const std::string& s) { Put(f, s.data(), s.size()); }

// The save-area path a handle writes to, or the path the player picked in a
// save dialog as it stands; empty (after saying why) when the name is refused
// or a link inside the save area would take it elsewhere.
std::string WritePath(const char* name) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    if (path[0] != '\0' && !SaveArea_MayWrite(path)) return {};
    return path;
}

int Peek(const OpenFile& f) { return f.pos < f.data.size() ? f.data[f.pos] : -1; }

// A number at the position as the C library reads one; 0 characters when
// there is none. The text is copied so the conversion stops at the end.
size_t ParseReal(const OpenFile& f, double* value) {
    *value = 0;
    if (f.pos >= f.data.size()) return 0;
    char text[512];
    size_t n = std::min(f.data.size() - f.pos, sizeof text - 1);
    std::memcpy(text, f.data.data() + f.pos, n);
    text[n] = '\0';
    char* end = nullptr;
    double d = std::strtod(text, &end);
    size_t used = static_cast<size_t>(end - text);
    if (used > 0) *value = d;
    return used;
}

// Text slot numbers and binary handles: rounded, valid from 1 to 31.
int SlotArg(const VMValue* args) {
    int h = Arg_Int(args, 0);
    return h >= 1 && h < kFileSlots ? h : -1;
}

int FreeSlot(OpenFile* table) {
    for (int i = 1; i < kFileSlots; ++i)
        if (table[i].state == 0) return i;
    return -1;
}

std::string Text(const VMValue* args, int i) {
    const char* t = Arg_Text(args, i);
    return t ? t : "";
}

// ---- text handles ---------------------------------------------------------

// Takes a cleared slot for one of the opening routines and reads its text
// argument; -1 after the report when no slot is free or the argument is not
// text.
int TakeTextSlot(VMValue* result, VMValue* args, const char** text) {
    Result_Real(result, -1);
    int slot = FreeSlot(g_text);
    if (slot < 0) {
        Code_Error_Report(kMaxExceeded, 0);
        return -1;
    }
    *text = Arg_Text(args, 0);
    if (*text == nullptr) {
        DebugConsole->Output(kWrongType);
        return -1;
    }
    g_text[slot].Reset();
    return slot;
}

void F_FileTextOpenRead(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = nullptr;
    int slot = TakeTextSlot(result, args, &name);
    if (slot < 0) return;
    OpenFile& f = g_text[slot];
    if (!ReadGameFile(name, &f.data, &f.path)) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        f.Reset();
        return;
    }
    if (f.data.size() >= 3 && f.data[0] == 0xEF && f.data[1] == 0xBB && f.data[2] == 0xBF) f.pos = 3;
    f.state = 1;
    Result_Real(result, slot);
}

// A handle is refused at its opening when the save area cannot take the
// file now, rather than losing what was written at its close.
bool CanWrite(const char* name, const std::string& path) {
    if (LoadSave_CanWriteSaveFile(name)) return true;
    DebugConsole->Output("ERROR!!! :: Failed to open file for writing: %s\n", path.c_str());
    return false;
}

// Opens a writing handle on the save-area path of the name, starting from
// the given bytes.
bool OpenForWriting(OpenFile& f, const char* name) {
    std::string path = WritePath(name);
    if (path.empty()) return false;
    File_EnsureDirectory(path.c_str());
    if (!CanWrite(name, path)) return false;
    f.path = path;
    f.writeName = name;
    f.textMode = true;
    f.mustWrite = true;
    f.pos = f.data.size();
    f.state = 2;
    return true;
}

void F_FileTextOpenWrite(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = nullptr;
    int slot = TakeTextSlot(result, args, &name);
    if (slot < 0) return;
    OpenFile& f = g_text[slot];
    if (!OpenForWriting(f, name)) {
        f.Reset();
        return;
    }
    DebugConsole->Output("Output file is %s\n", f.path.c_str());
    Result_Real(result, slot);
}

void F_FileTextOpenAppend(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = nullptr;
    int slot = TakeTextSlot(result, args, &name);
    if (slot < 0) return;
    OpenFile& f = g_text[slot];
    // A file only the game folder has is continued in the save area.
    ReadGameFile(name, &f.data, nullptr);
    if (!OpenForWriting(f, name)) {
        f.Reset();
        return;
    }
    Result_Real(result, slot);
}

void F_FileTextOpenFromString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* text = nullptr;
    int slot = TakeTextSlot(result, args, &text);
    if (slot < 0) return;
    OpenFile& f = g_text[slot];
    f.path = text;
    f.data.assign(text, text + std::strlen(text));
    f.state = 1;
    Result_Real(result, slot);
}

void F_FileTextClose(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    int slot = SlotArg(args);
    if (slot < 0) {
        Code_Error_Report("Trying to close unexisting text file.", 0);
        return;
    }
    Close(g_text[slot]);
}

OpenFile* TextFor(const VMValue* args, int state) {
    int slot = SlotArg(args);
    if (slot >= 0 && g_text[slot].state == state) return &g_text[slot];
    Code_Error_Report(state == 1 ? kNotReading : kNotWriting, 0);
    return nullptr;
}

void F_FileTextReadString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 1);
    if (f == nullptr) return;
    // Stops in front of the line break: readln passes it.
    size_t start = f->pos < f->data.size() ? f->pos : f->data.size();
    size_t end = start;
    while (end < f->data.size() && f->data[end] != '\r' && f->data[end] != '\n') ++end;
    f->pos = end;
    Result_StringN(result, reinterpret_cast<const char*>(f->data.data()) + start, end - start);
}

void F_FileTextReadReal(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 1);
    if (f == nullptr) return;
    while (f->pos < f->data.size() && std::isspace(f->data[f->pos])) ++f->pos;
    double value = 0;
    f->pos += ParseReal(*f, &value);
    Result_Real(result, value);
}

void F_FileTextReadln(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 1);
    if (f == nullptr) return;
    size_t start = f->pos < f->data.size() ? f->pos : f->data.size();
    size_t end = start;
    while (end < f->data.size() && f->data[end] != '\n') ++end;
    if (end < f->data.size()) ++end;
    f->pos = end;
    Result_StringN(result, reinterpret_cast<const char*>(f->data.data()) + start, end - start);
}

void F_FileTextEof(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 1);
    if (f != nullptr) Result_Bool(result, f->pos >= f->data.size());
}

void F_FileTextEoln(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 1);
    if (f == nullptr) return;
    int c = Peek(*f);
    Result_Bool(result, c < 0 || c == '\r' || c == '\n');
}

void F_FileTextWriteString(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 2);
    if (f != nullptr) Put(*f, Text(args, 1));
}

std::string Format(const char* format, double x) {
    char text[512];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

void F_FileTextWriteReal(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 2);
    if (f != nullptr) Put(*f, Format("%g ", Arg_Real(args, 1)));
}

void F_FileTextWriteln(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = TextFor(args, 2);
    if (f != nullptr) Put(*f, "\n");
}

// ---- the legacy single file (text slot 0) ----------------------------------

OpenFile& Legacy() { return g_text[0]; }

// The C library's text mode reads each CR LF pair as one LF.
void JoinLineEnds(std::vector<unsigned char>* data) {
    size_t out = 0;
    for (size_t i = 0; i < data->size(); ++i) {
        if ((*data)[i] == '\r' && i + 1 < data->size() && (*data)[i + 1] == '\n') continue;
        (*data)[out++] = (*data)[i];
    }
    data->resize(out);
}

void F_FileOpenRead(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Close(Legacy());
    const char* name = Arg_Text(args, 0);
    if (name == nullptr) return;
    OpenFile& f = Legacy();
    if (!ReadGameFile(name, &f.data, &f.path)) {
        f.Reset();
        return;
    }
    JoinLineEnds(&f.data);
    f.state = 1;
}

void LegacyOpenWriting(const VMValue* args, bool append) {
    Close(Legacy());
    const char* name = Arg_Text(args, 0);
    if (name == nullptr) return;
    OpenFile& f = Legacy();
    if (append) ReadGameFile(name, &f.data, nullptr);
    if (!OpenForWriting(f, name)) f.Reset();
}

void F_FileOpenWrite(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { LegacyOpenWriting(args, false); }
void F_FileOpenAppend(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { LegacyOpenWriting(args, true); }
void F_FileClose(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) { Close(Legacy()); }

OpenFile* LegacyFor(int state, const char* message) {
    if (Legacy().state == state) return &Legacy();
    Code_Error_Report(message, 0);
    return nullptr;
}

// Reads at most 1023 bytes up to a stop byte; keepStop stores the stop byte.
std::string LegacyRead(OpenFile& f, bool stopAtCR, bool keepStop) {
    std::string out;
    while (out.size() < 1023) {
        int c = Peek(f);
        if (c < 0) {
            f.eofHit = true;
            break;
        }
        ++f.pos;
        bool stop = c == '\n' || (stopAtCR && c == '\r');
        if (stop && !keepStop) break;
        out += static_cast<char>(c);
        if (stop) break;
    }
    return out;
}

void F_FileReadString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    OpenFile* f = LegacyFor(1, kNotReadingLegacy);
    if (f != nullptr) Result_String(result, LegacyRead(*f, true, false).c_str());
}

void F_FileReadln(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    OpenFile* f = LegacyFor(1, kNotReadingLegacy);
    if (f != nullptr) Result_String(result, LegacyRead(*f, false, true).c_str());
}

void F_FileReadReal(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    OpenFile* f = LegacyFor(1, kNotReadingLegacy);
    if (f == nullptr) return;
    while (f->pos < f->data.size() && std::isspace(f->data[f->pos])) ++f->pos;
    double value = 0;
    f->pos += ParseReal(*f, &value);
    // Formatted input looks one byte past the number.
    if (f->pos >= f->data.size()) f->eofHit = true;
    Result_Real(result, value);
}

void F_FileEof(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    OpenFile* f = LegacyFor(1, kNotReading);
    if (f != nullptr) Result_Bool(result, f->eofHit);
}

void F_FileWriteString(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = LegacyFor(2, kNotWriting);
    if (f != nullptr) Put(*f, Text(args, 0));
}
void F_FileWriteReal(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = LegacyFor(2, kNotWriting);
    if (f != nullptr) Put(*f, Format("%10.4f", Arg_Real(args, 0)));
}
void F_FileWriteln(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    OpenFile* f = LegacyFor(2, kNotWriting);
    if (f != nullptr) Put(*f, "\n");
}

// ---- binary handles ---------------------------------------------------------

void F_FileBinOpen(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    int slot = FreeSlot(g_binary);
    if (slot < 0) {
        Code_Error_Report(kMaxExceeded, 0);
        return;
    }
    const char* name = Arg_Text(args, 0);
    int mode = Arg_Int(args, 1);
    OpenFile& f = g_binary[slot];
    f.Reset();
    bool ok = false;
    if (name != nullptr) {
        bool found = ReadGameFile(name, &f.data, &f.path);
        if (mode == 0) {
            ok = found;
        } else {
            // Writes go to the save area, also for a file only the game folder has.
            if (mode == 1) f.data.clear();
            std::string path = WritePath(name);
            ok = !path.empty();
            if (ok) File_EnsureDirectory(path.c_str());
            ok = ok && CanWrite(name, path);
            if (ok) {
                f.path = path;
                f.mustWrite = mode == 1 || !found;
            }
        }
    }
    if (!ok) {
        DebugConsole->Output("Error opening binary file %s\n", name ? name : "");
        f.Reset();
        return;
    }
    f.writeName = name;
    f.mode = mode;
    f.pos = 0;
    f.state = 1;
    Result_Real(result, slot);
}

OpenFile* BinaryFor(const VMValue* args, const char* message) {
    int slot = SlotArg(args);
    if (slot >= 0 && g_binary[slot].state != 0) return &g_binary[slot];
    Code_Error_Report(message, 0);
    return nullptr;
}

void F_FileBinRewrite(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = BinaryFor(args, "Trying to rewrite unopened file.");
    if (f == nullptr) return;
    std::string path = WritePath(f->writeName.c_str());
    if (path.empty()) return;  // already said why
    f->path = path;
    f->data.clear();
    f->pos = 0;
    f->mode = 1;
    f->mustWrite = true;
}

void F_FileBinClose(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = BinaryFor(args, "Trying to close unopened file.");
    if (f != nullptr) Close(*f);
}

void F_FileBinSize(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = BinaryFor(args, "File is not opened.");
    if (f != nullptr) Result_Real(result, static_cast<double>(f->data.size()));
}

void F_FileBinPosition(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = BinaryFor(args, "File is not opened.");
    if (f != nullptr) Result_Real(result, static_cast<double>(f->pos));
}

void F_FileBinSeek(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = BinaryFor(args, "File is not opened.");
    if (f == nullptr) return;
    int to = Arg_Int(args, 1);
    // A position before the start is refused, as a seek there fails.
    if (to >= 0) f->pos = static_cast<size_t>(to);
}

void F_FileBinReadByte(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = BinaryFor(args, "File is not opened.");
    if (f == nullptr) return;
    int c = f->mode == 1 ? -1 : Peek(*f);
    if (c < 0) {
        Code_Error_Report("Error reading byte.", 0);
        Result_Real(result, 0);
        return;
    }
    ++f->pos;
    Result_Real(result, c);
}

void F_FileBinWriteByte(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    OpenFile* f = BinaryFor(args, "File is not opened.");
    if (f == nullptr || f->mode == 0) return;
    char byte = static_cast<char>(Arg_Int(args, 1) & 0xFF);
    Put(*f, &byte, 1);
}

}  // namespace

void InitTextFileFunctions() {
    Code_Function_Register("file_text_open_read", F_FileTextOpenRead, 1);
    Code_Function_Register("file_text_open_write", F_FileTextOpenWrite, 1);
    Code_Function_Register("file_text_open_append", F_FileTextOpenAppend, 1);
    Code_Function_Register("file_text_open_from_string", F_FileTextOpenFromString, 1);
    Code_Function_Register("file_text_close", F_FileTextClose, 1);
    Code_Function_Register("file_text_read_string", F_FileTextReadString, 1);
    Code_Function_Register("file_text_read_real", F_FileTextReadReal, 1);
    Code_Function_Register("file_text_readln", F_FileTextReadln, 1);
    Code_Function_Register("file_text_eof", F_FileTextEof, 1);
    Code_Function_Register("file_text_eoln", F_FileTextEoln, 1);
    Code_Function_Register("file_text_write_string", F_FileTextWriteString, 2);
    Code_Function_Register("file_text_write_real", F_FileTextWriteReal, 2);
    Code_Function_Register("file_text_writeln", F_FileTextWriteln, 1);
    Code_Function_Register("file_open_read", F_FileOpenRead, 1);
    Code_Function_Register("file_open_write", F_FileOpenWrite, 1);
    Code_Function_Register("file_open_append", F_FileOpenAppend, 1);
    Code_Function_Register("file_close", F_FileClose, 0);
    Code_Function_Register("file_read_string", F_FileReadString, 0);
    Code_Function_Register("file_read_real", F_FileReadReal, 0);
    Code_Function_Register("file_readln", F_FileReadln, 0);
    Code_Function_Register("file_eof", F_FileEof, 0);
    Code_Function_Register("file_write_string", F_FileWriteString, 1);
    Code_Function_Register("file_write_real", F_FileWriteReal, 1);
    Code_Function_Register("file_writeln", F_FileWriteln, 0);
}

void InitBinaryFileFunctions() {
    Code_Function_Register("file_bin_open", F_FileBinOpen, 2);
    Code_Function_Register("file_bin_rewrite", F_FileBinRewrite, 1);
    Code_Function_Register("file_bin_close", F_FileBinClose, 1);
    Code_Function_Register("file_bin_size", F_FileBinSize, 1);
    Code_Function_Register("file_bin_position", F_FileBinPosition, 1);
    Code_Function_Register("file_bin_seek", F_FileBinSeek, 2);
    Code_Function_Register("file_bin_read_byte", F_FileBinReadByte, 1);
    Code_Function_Register("file_bin_write_byte", F_FileBinWriteByte, 2);
}

void File_CloseAll() {
    for (OpenFile& f : g_binary) Close(f);
    for (OpenFile& f : g_text) Close(f);
}

void InitFileFunctions() {
    // A process that ends early (a fatal error) still writes what its
    // handles hold, as the C library's files would be flushed at exit.
    static bool s_atExit = false;
    if (!s_atExit) s_atExit = std::atexit(File_CloseAll) == 0;
    // Handles of an earlier run of the process are dropped unwritten, as
    // at registration the tables start empty.
    for (OpenFile& f : g_binary) f.Reset();
    for (OpenFile& f : g_text) f.Reset();
    InitTextFileFunctions();
    InitBinaryFileFunctions();
    InitFileSystemFunctions();
    InitIniFunctions();
    InitHttpFunctions();
}
