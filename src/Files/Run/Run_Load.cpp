#include "Files/Run/Run_Load.h"

#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Option/CommandLine.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Larkspire.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

namespace {

unsigned char* g_package = nullptr;
int g_packageSize = 0;
std::string g_gameName;
uint32_t g_optionFlags = 0;
int g_windowWidth = 0;
int g_windowHeight = 0;
int g_debugByte = 1;

uint32_t ReadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A string offset from the package start, read only inside the package.
std::string ReadText(const unsigned char* start, int size, uint32_t offset) {
    if (offset == 0 || offset >= static_cast<uint32_t>(size)) return {};
    const auto* text = reinterpret_cast<const char*>(start + offset);
    size_t length = strnlen(text, static_cast<size_t>(size) - offset);
    if (offset + length >= static_cast<uint32_t>(size)) return {};
    return std::string(text, length);
}

void ReadGeneral(const unsigned char* start, int size, const unsigned char* data, uint32_t length) {
    DebugConsole->Output("Get Header Information\n");
    if (length < 72) return;
    g_debugByte = data[0];
    const int version = data[1];
    g_gameName = ReadText(start, size, ReadU32(data + 40));
    if (version >= 8) {
        g_windowWidth = static_cast<int>(ReadU32(data + 60));
        g_windowHeight = static_cast<int>(ReadU32(data + 64));
        g_optionFlags = ReadU32(data + 68);
    }
    if (g_optionFlags & 0x1000) g_SteamWanted = true;
}

}  // namespace

void RunnerLoadGame() {
    const char* name = g_GameFileName ? g_GameFileName : "";
    DebugConsole->Output("RunnerLoadGame: %s\n", name);
    GetGameDirectory();
    const char* slash = std::strrchr(name, '/');
    LoadSave_SetLoadedGameDirectory(slash ? std::string(name, slash + 1).c_str() : "./");
    DebugConsole->Output("RunnerLoadGame() - %s\n", name);
    Options_Load(name);
    DebugConsole->Output("Reading File %s\n", name);
    MemoryManager::Free(g_package);
    g_package = LoadSave_ReadFile(name, &g_packageSize);
    if (g_package == nullptr) {
        DebugConsole->Output("FAILED to load File %s\n", name);
        ShowMessage("Unable to find game!!");
        TempDirectory_Delete();  // the exit skips shutdown; leave no empty folder behind
        Shim_ExitProcess(1);
    }
    DebugConsole->Output("Loaded File %s(%d)\n", name, g_packageSize);
    if (g_packageSize >= 4 && (std::memcmp(g_package, "FORM", 4) == 0 || std::memcmp(g_package, "MROF", 4) == 0))
        DebugConsole->Output("IFF wad found\n");
}

void Package_HeaderPass(const unsigned char* start, int size) {
    if (start == nullptr || size < 8 || ReadU32(start + 4) != static_cast<uint32_t>(size) - 8) return;
    uint32_t at = 8;
    while (at + 8 <= static_cast<uint32_t>(size)) {
        const unsigned char* tag = start + at;
        const uint32_t length = ReadU32(start + at + 4);
        if (length > static_cast<uint32_t>(size) - at - 8) break;
        const unsigned char* data = start + at + 8;
        if (length != 0 && (std::memcmp(tag, "GEN8", 4) == 0 || std::memcmp(tag, "GEN7", 4) == 0 ||
                            std::memcmp(tag, "GENL", 4) == 0)) {
            ReadGeneral(start, size, data, length);
            GetSaveDirectory();
            DebugConsole->Output("InitZQKFunctions\n");
            RegisterBuiltinFamilies();
        }
        at += 8 + length;
    }
}

// Without a device layer there is nothing to create between the passes.
bool Graphics_Startup() { return true; }

// No chunk reader exists yet, so the main pass has nothing to read.
bool LoadGameData() {
    DebugConsole->Output("LoadGameData()\n");
    return true;
}

bool PrepareGame() { return true; }

void Package_Free() {
    MemoryManager::Free(g_package);
    g_package = nullptr;
    g_packageSize = 0;
    g_gameName.clear();
    g_optionFlags = 0;
    g_windowWidth = g_windowHeight = 0;
    g_debugByte = 1;
}

const unsigned char* Package_Start() { return g_package; }
int Package_Size() { return g_packageSize; }
const char* Package_GameName() { return g_gameName.c_str(); }
uint32_t Package_OptionFlags() { return g_optionFlags; }
int Package_WindowWidth() { return g_windowWidth; }
int Package_WindowHeight() { return g_windowHeight; }
int Package_DebugByte() { return g_debugByte; }

void Script_Shutdown() {}
void Score_Init() {}
void Score_LoadOnStart() {}
void Score_SaveOnExit() {}
