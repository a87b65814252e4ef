/*
 * Decodes the package's option chunk into g_Options and keeps its named constants as two parallel
 * arrays of texts. Option_Init has to run before Option_Load, because each field the chunk does
 * not reach keeps the value already in g_Options. Some settings are also passed on to globals and
 * calls of other subsystems, such as error handling, variables and the window colour. The
 * constants stay until the next Option_Init or load replaces them, Option_Free frees them or
 * Option_ForgetConstants drops them.
 */
#include "Files/Option/Option_Main.h"

#include <cstdlib>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_LoadServices.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

GameOptions g_Options;
bool g_UseAudioEngine = false;
int32_t g_GameVersionMajor = 0;
int32_t g_GameVersionMinor = 0;

namespace {

// Both arrays hold g_constantCount entries, and entry i of one belongs to entry i of the other;
// with a count of 0 both are null. A single entry may be null, when the package gives no text for
// it.
int32_t g_constantCount = 0;
char** g_constantNames = nullptr;
char** g_constantValues = nullptr;

// Puts the value together from single bytes, lowest first, so neither the alignment of p nor the
// byte order of the machine matters.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Keeps a copy of text in *slot, reusing the block when it is large enough.
void AssignText(char** slot, const char* text) {
    if (text == nullptr) {
        MemoryManager::Free(*slot);
        *slot = nullptr;
        return;
    }
    const size_t need = std::strlen(text) + 1;
    // The size of the block is compared, not the length of the old text, so a slot that once held
    // a long text takes shorter ones without a new allocation.
    if (*slot == nullptr || size_t(MemoryManager::GetSize(*slot)) < need) {
        MemoryManager::Free(*slot);
        *slot = static_cast<char*>(MEM_ALLOC(need));
    }
    std::memcpy(*slot, text, need);
}

void FreeConstants() {
    for (int32_t i = 0; i < g_constantCount; ++i) {
        MemoryManager::Free(g_constantNames[i]);
        MemoryManager::Free(g_constantValues[i]);
    }
    MemoryManager::Free(g_constantNames);
    MemoryManager::Free(g_constantValues);
    g_constantNames = g_constantValues = nullptr;
    g_constantCount = 0;
}

void ResizeConstants(int32_t count) {
    if (count == 0) {
        FreeConstants();
        return;
    }
    // Texts past the new count are freed first, since the copy below drops their pointers: going
    // from 5 constants to 3 frees entries 3 and 4.
    for (int32_t i = count; i < g_constantCount; ++i) {
        MemoryManager::Free(g_constantNames[i]);
        MemoryManager::Free(g_constantValues[i]);
    }
    auto grow = [&](char** old) {
        auto** fresh = static_cast<char**>(MEM_ALLOC(sizeof(char*) * size_t(count)));
        // New entries must start as null, because AssignText looks at the old pointer to decide
        // whether to reuse or free it.
        for (int32_t i = 0; i < count; ++i) fresh[i] = i < g_constantCount ? old[i] : nullptr;
        MemoryManager::Free(old);
        return fresh;
    };
    g_constantNames = grow(g_constantNames);
    g_constantValues = grow(g_constantValues);
    // Set only after both arrays are moved: grow reads the old count to know how many entries it
    // may copy.
    g_constantCount = count;
}

}  // namespace

void Option_Init() {
    g_Options = GameOptions{};
    // The next package chooses its sound system afresh.
    g_UseAudioEngine = false;
    // This is the flag "-noerrors" clears, so a command line parsed before this call loses that
    // switch.
    g_ErrorDialogs = true;
    AbortOnAllErrors = 0;
    Variable_UninitialisedIsError = false;
    FreeConstants();
}

bool Option_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    (void)package;
    // A short chunk keeps the defaults of the fields it does not reach.
    auto field = [&](uint32_t offset, uint32_t fallback) { return offset + 4 <= size ? U32(data + offset) : fallback; };
    auto flag = [&](uint32_t offset, bool fallback) { return field(offset, fallback ? 1 : 0) != 0; };
    GameOptions& o = g_Options;
    // "-inawindow" wins over the package, so the command line has to be parsed before this runs.
    o.fullScreen = flag(0, o.fullScreen) && !g_InAWindow;
    o.flag4 = flag(4, o.flag4);
    if (size >= 12) g_UseAudioEngine = flag(8, g_UseAudioEngine);
    o.flag12 = flag(12, o.flag12);
    o.showCursor = flag(16, o.showCursor);
    o.value20 = int32_t(field(20, uint32_t(o.value20)));
    o.flag24 = flag(24, o.flag24);
    o.flag28 = flag(28, o.flag28);
    o.windowColour = field(32, o.windowColour);
    // The window is told only when the chunk really holds a colour (bytes 32 to 35); the default
    // is not passed on.
    if (size >= 36) GR_Window_Set_Colour(o.windowColour);
    o.changeDisplayMode = flag(36, o.changeDisplayMode);
    o.colourDepth = int32_t(field(40, uint32_t(o.colourDepth)));
    o.resolution = int32_t(field(44, uint32_t(o.resolution)));
    o.frequency = int32_t(field(48, uint32_t(o.frequency)));
    o.flag52 = flag(52, o.flag52);
    o.value56 = int32_t(field(56, uint32_t(o.value56)));
    o.altEnterToggles = flag(60, o.altEnterToggles);
    // Five flags in a row, at offsets 64, 68, 72, 76 and 80.
    for (int i = 0; i < 5; ++i) o.flags64to80[i] = flag(64 + 4 * uint32_t(i), o.flags64to80[i]);
    o.value84 = int32_t(field(84, uint32_t(o.value84)));
    o.freezeWhenInactive = flag(88, o.freezeWhenInactive);
    o.flag92 = flag(92, o.flag92);
    o.address104 = field(104, o.address104);
    o.flag108 = flag(108, o.flag108);
    if (size >= 116) o.flag112 = flag(112, false) ? 1 : 0;
    o.flag116 = flag(116, o.flag116);
    o.flag124 = flag(124, o.flag124);
    o.abortOnAllErrors = flag(128, o.abortOnAllErrors);
    AbortOnAllErrors = o.abortOnAllErrors ? 1 : 0;
    o.uninitialisedAreErrors = flag(132, o.uninitialisedAreErrors);
    Variable_UninitialisedIsError = o.uninitialisedAreErrors;
    // Packages of an older format keep the default even if their chunk is long enough to have
    // bytes here.
    if (Package_FormatVersion() >= 5) o.flag136 = flag(136, o.flag136);

    const uint32_t count = field(140, 0);
    // The table starts at 144 with 8 bytes for each constant, so a chunk of 160 bytes has room for
    // (160 - 144) / 8 = 2. Dividing the room, rather than multiplying count, cannot overflow, and
    // it keeps count small enough for int32_t. On failure the options above are already applied
    // and the old constants stay.
    if (count > (size < 144 ? 0 : (size - 144) / 8)) {
        DebugConsole->Output("Damaged game package: the constant table does not fit its chunk.\n");
        return false;
    }
    ResizeConstants(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is a name offset followed by a value offset: entry 0 lies at 144 and 148,
        // entry 1 at 152 and 156.
        const uint32_t nameOffset = U32(data + 144 + 8 * i), valueOffset = U32(data + 148 + 8 * i);
        // An offset that names no text inside the package counts as none.
        AssignText(&g_constantNames[i], Package_Text(nameOffset));
        AssignText(&g_constantValues[i], Package_Text(valueOffset));
        const char* name = g_constantNames[i];
        const char* value = g_constantValues[i] ? g_constantValues[i] : "";
        // Only leading digits count, so "2.5" gives 2 and a missing value gives 0. If a name
        // occurs twice, the later entry wins.
        if (name && std::strcmp(name, "VersionMajor") == 0) g_GameVersionMajor = std::atoi(value);
        if (name && std::strcmp(name, "VersionMinor") == 0) g_GameVersionMinor = std::atoi(value);
    }
    return true;
}

void Option_Free() { FreeConstants(); }

// Drops the arrays without freeing them or their texts, so a later Option_Free or Option_Init
// finds nothing to free. Use Option_Free while the blocks are still this module's to release.
void Option_ForgetConstants() {
    g_constantNames = g_constantValues = nullptr;
    g_constantCount = 0;
}

bool Option_AudioEngine() { return g_UseAudioEngine; }
bool Option_ChangeDisplayMode() { return g_Options.changeDisplayMode; }
int Option_ColourDepth() { return g_Options.colourDepth; }
int Option_Resolution() { return g_Options.resolution; }
int Option_Frequency() { return g_Options.frequency; }

int32_t Option_ConstantCount() { return g_constantCount; }
// The array is valid only until the next Option_Init, Option_Load or Option_Free, and callers must
// expect null entries; the same holds for the values.
const char* const* Option_ConstantNames() { return g_constantNames; }
const char* const* Option_ConstantValues() { return g_constantValues; }
