#include "Files/Run/Run_Load.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Lex.h"
#include "Files/Code/Code_Variable.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Code/Code_Class.h"
#include "Files/Graphics/Graphics_PageDecode.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_LoadCode.h"
#include "Files/Run/Run_LoadServices.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Larkspire.h"
#include "Platform/GiveBack.h"
#include "Platform/MemoryManager.h"
#include "Platform/UninitialisedAllocator.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

namespace {

constexpr int kNewestFormatVersion = 13;
constexpr int kDefaultWindowWidth = 640, kDefaultWindowHeight = 480;

// Little-endian words; on a little-endian host one move each.
uint32_t LoadU32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
        return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A view of bytes that knows its length: every read checks it.
struct ByteSpan {
    const uint8_t* data = nullptr;
    uint32_t size = 0;

    bool Has(uint32_t offset, uint32_t length) const { return offset <= size && length <= size - offset; }
    uint32_t U32(uint32_t offset, bool* ok) const {
        if (!Has(offset, 4)) {
            *ok = false;
            return 0;
        }
        return LoadU32(data + offset);
    }
    // The text at offset, ending with a NUL inside the span; null otherwise.
    const char* Text(uint32_t offset) const {
        if (offset == 0 || offset >= size) return nullptr;
        const void* nul = std::memchr(data + offset, 0, size - offset);
        return nul ? reinterpret_cast<const char*>(data + offset) : nullptr;
    }
};

struct Chunk {
    char tag[5];
    uint32_t offset;  // of the data, from the package start
    uint32_t size;
};

struct CodeEntry {
    const char* name;
    uint32_t start;  // of the bytecode, from the package start
    uint32_t length;
};

struct PackageState {
    uint8_t* block = nullptr;
    int size = 0;
    ByteSpan span;
    std::string gameName, configName, displayName;
    bool hasDisplayName = false;
    uint32_t optionFlags = 0;
    int windowWidth = 0, windowHeight = 0;
    int debugByte = 1;
    int version = 0;
    int generation = 800;
    int32_t gameId = 0, lastInstanceId = 0, lastTileId = 0;
    uint64_t usageFlags = ~uint64_t(0);
    int32_t steamAppId = 0;
    bool hasBytecode = false;
    // Sized once; every entry is written before anything reads it.
    std::vector<CodeEntry, UninitialisedAllocator<CodeEntry>> codes;
    std::vector<std::pair<uint32_t, uint32_t>> codeRanges;  // sorted [start, end)
    uint64_t codeBytes = 0;  // of every code entry together
    uint32_t textEnd = 0;    // just past the package's last NUL; 0 when it has none
    std::vector<const char*, UninitialisedAllocator<const char*>> strings;
    std::vector<uint32_t> texturePages;
    std::vector<int32_t> textureIds;
    // The page images of this block went back to the system as their
    // textures were made: they read as zeros now.
    bool imagesGiven = false;
    std::string failure;  // why the main pass failed, for the user
};
PackageState g_pkg;

struct DebugState {
    uint8_t* block = nullptr;
    ByteSpan span;
    uint32_t dbgi = 0, dbgiCount = 0;  // offset just after the count
    uint32_t scpt = 0, scptCount = 0;
    uint32_t inst = 0, instCount = 0;
};
DebugState g_debug;

// Refuses a package that cannot be walked safely: the size word must match
// the file, and every chunk must end inside it. A damaged package stops the
// run with a clear message instead of running with empty tables.
[[noreturn]] void FailLoad(const char* title, const std::string& cause) {
    Runner_ReportFailure(title, cause.c_str(), kExitLoadFailed);
    TempDirectory_Delete();  // the exit skips shutdown
    Shim_ExitProcess(kExitLoadFailed);
    std::abort();  // only reached when a test's exit hook returns
}

[[noreturn]] void FailDamaged(const char* what) {
    DebugConsole->Output("Damaged game package: %s\n", what);
    FailLoad("The game package is damaged and cannot be run.", std::string("damaged package: ") + what);
}

// Why a package file could not be read, in the words a user expects.
std::string ReadFailureCause(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "this is a folder, not a game package";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::strerror(errno);
    std::fclose(f);
    return "the file could not be read";
}

// Lists the chunks, or returns false when the container is damaged.
bool WalkChunks(const ByteSpan& span, std::vector<Chunk>* chunks, std::string* error) {
    chunks->clear();
    bool ok = true;
    if (span.size < 8) {
        *error = "The file is too short to be a package.";
        return false;
    }
    if (span.U32(4, &ok) != span.size - 8) {
        *error = "Its size word does not match the file size.";
        return false;
    }
    uint32_t at = 8;
    while (at < span.size) {
        if (!span.Has(at, 8)) {
            *error = "A chunk header runs past the end of the file.";
            return false;
        }
        Chunk c{};
        std::memcpy(c.tag, span.data + at, 4);
        c.size = span.U32(at + 4, &ok);
        c.offset = at + 8;
        if (!span.Has(c.offset, c.size)) {
            *error = std::string("Chunk ") + c.tag + " runs past the end of the file.";
            return false;
        }
        chunks->push_back(c);
        at = c.offset + c.size;
    }
    return true;
}

bool TagIs(const Chunk& c, const char* tag) { return std::memcmp(c.tag, tag, 4) == 0; }

// The last code entry starting at or before offset; -1 when none does.
ptrdiff_t FindCodeRange(uint32_t offset) {
    const auto& ranges = g_pkg.codeRanges;
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(offset, UINT32_MAX));
    if (it == ranges.begin()) return -1;
    return it - ranges.begin() - 1;
}

void ReadHeader(const Chunk& c) {
    DebugConsole->Output("Get Header Information\n");
    ByteSpan gen{g_pkg.span.data + c.offset, c.size};
    bool ok = true;
    if (c.size < 44) FailDamaged("The general information chunk is too short.");
    g_pkg.debugByte = gen.data[0];
    g_pkg.version = gen.data[1];
    const int v = g_pkg.version;
    if (v > kNewestFormatVersion)
        FailLoad("Unable to load game!!", "package format version " + std::to_string(v) +
                                              " is newer than this runtime reads (up to " +
                                              std::to_string(kNewestFormatVersion) + ")");
    const char* config = g_pkg.span.Text(gen.U32(8, &ok));
    g_pkg.configName = config ? config : "";
    g_pkg.gameId = int32_t(gen.U32(20, &ok));
    const char* name = g_pkg.span.Text(gen.U32(40, &ok));
    g_pkg.gameName = name ? name : "";
    if (v >= 8) {
        g_pkg.windowWidth = int(gen.U32(60, &ok));
        g_pkg.windowHeight = int(gen.U32(64, &ok));
        g_pkg.optionFlags = gen.U32(68, &ok);
    } else {
        // This header has no window size: the window and the device start at
        // the drawing size's start value, and the room start sizes the game
        // screen to the room.
        g_pkg.windowWidth = kDefaultWindowWidth;
        g_pkg.windowHeight = kDefaultWindowHeight;
    }
    // The application surface starts at the window's size.
    g_Run_AppSurface.width = g_pkg.windowWidth;
    g_Run_AppSurface.height = g_pkg.windowHeight;
    if (g_pkg.optionFlags & 0x1000) g_SteamWanted = true;
    g_pkg.hasDisplayName = false;
    if (v >= 10) {
        const char* display = g_pkg.span.Text(gen.U32(100, &ok));
        g_pkg.hasDisplayName = display != nullptr;
        g_pkg.displayName = display ? display : "";
    } else {
        g_pkg.displayName = "Larkspire:Vireo";
        g_pkg.hasDisplayName = true;
    }
    if (v >= 11) (void)gen.U32(108, &ok);
    g_pkg.usageFlags = ~uint64_t(0);
    if (v >= 12) g_pkg.usageFlags = uint64_t(gen.U32(112, &ok)) | uint64_t(gen.U32(116, &ok)) << 32;
    if (v >= 13) g_pkg.steamAppId = int32_t(gen.U32(120, &ok));
    if (!ok) FailDamaged("The general information chunk is too short for its format version.");
}

// Where a text starting at offset ends inside the package: it does exactly
// when a NUL lies at or after it, so one look at the last NUL answers for
// every name.
const char* PackageName(uint32_t offset) {
    return offset != 0 && offset < g_pkg.textEnd ? reinterpret_cast<const char*>(g_pkg.span.data + offset) : nullptr;
}

void SetSpan(unsigned char* start, int size) {
    g_pkg.span = ByteSpan{start, uint32_t(start && size > 0 ? size : 0)};
    const void* lastNul = g_pkg.span.size ? memrchr(g_pkg.span.data, 0, g_pkg.span.size) : nullptr;
    g_pkg.textEnd = lastNul ? uint32_t(static_cast<const uint8_t*>(lastNul) - g_pkg.span.data) + 1 : 0;
}

void ReadCodeTable(const Chunk& c) {
    DebugConsole->Output("Code_Load()\n");
    g_pkg.hasBytecode = true;
    g_pkg.codes.clear();
    g_pkg.codeRanges.clear();
    g_pkg.codeBytes = 0;
    bool ok = true;
    ByteSpan chunk{g_pkg.span.data + c.offset, c.size};
    uint32_t count = chunk.U32(0, &ok);
    if (!ok || count > (c.size - 4) / 4) FailDamaged("The code table's count does not fit its chunk.");
    // The count is bounded by the chunk: the tables are sized once and filled in place.
    g_pkg.codes.resize(count);
    g_pkg.codeRanges.resize(count);
    CodeEntry* codes = g_pkg.codes.data();
    std::pair<uint32_t, uint32_t>* ranges = g_pkg.codeRanges.data();
    size_t ranged = 0;
    uint64_t bytes = 0;
    const ByteSpan span = g_pkg.span;
    // A refused table keeps only the entries read before the damage.
    const auto refuse = [](uint32_t read) {
        g_pkg.codes.resize(read);
        FailDamaged("A code entry lies outside the package.");
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(chunk.data + 4 + 4 * size_t(i));
        if (entry > UINT32_MAX - 8 || !span.Has(entry, 8)) refuse(i);
        const uint32_t nameOffset = LoadU32(span.data + entry), length = LoadU32(span.data + entry + 4);
        const char* name = PackageName(nameOffset);
        if (!span.Has(entry + 8, length) || name == nullptr) refuse(i);
        codes[i] = {name, entry + 8, length};
        bytes += length;
        if (length) ranges[ranged++] = {entry + 8, entry + 8 + length};
    }
    g_pkg.codeRanges.resize(ranged);
    g_pkg.codeBytes = bytes;
    // The writer lays code out in table order: sorted already, as a rule.
    if (!std::is_sorted(g_pkg.codeRanges.begin(), g_pkg.codeRanges.end()))
        std::sort(g_pkg.codeRanges.begin(), g_pkg.codeRanges.end());
}

void ReadStringTable(const Chunk& c) {
    DebugConsole->Output("ID_STRG\n");
    g_pkg.strings.clear();
    bool ok = true;
    ByteSpan chunk{g_pkg.span.data + c.offset, c.size};
    uint32_t count = chunk.U32(0, &ok);
    if (!ok || count > (c.size - 4) / 4) FailDamaged("The string table's count does not fit its chunk.");
    g_pkg.strings.resize(count);
    const char** strings = g_pkg.strings.data();
    const ByteSpan span = g_pkg.span;
    const auto refuse = [](uint32_t read) {
        g_pkg.strings.resize(read);
        FailDamaged("A string of the string table lies outside the package.");
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = LoadU32(chunk.data + 4 + 4 * size_t(i));
        // The text must be length bytes followed by its terminator, all inside the package.
        if (!span.Has(at, 4)) refuse(i);
        const uint32_t length = LoadU32(span.data + at);
        if (length >= span.size - (at + 4) || span.data[at + 4 + length] != 0) refuse(i);
        strings[i] = reinterpret_cast<const char*>(span.data + at + 4);
    }
}

// Walks one fix-up chain, writing the id at each reference. The references
// of all chains together cannot outnumber the instructions with an operand,
// which bounds the walk even for a chain that loops.
template <bool kVariable>
bool WalkChain(uint32_t first, uint32_t count, uint64_t* budget, int32_t id) {
    if (count > *budget) return false;
    *budget -= count;
    if (count == 0) return true;
    // A chain's next reference mostly lies in the entry of the last one or
    // the one after it: the entries are searched only when it lies in
    // neither. An entry is taken only where the search would take it: the
    // last one starting at or before the reference.
    const std::pair<uint32_t, uint32_t>* ranges = g_pkg.codeRanges.data();
    const size_t n = g_pkg.codeRanges.size();
    size_t at = 0;
    uint32_t start = 0, end = 0, nextStart = 0, afterNext = 0;  // of the entry at `at` and the two after it
    const auto take = [&](size_t i) {
        at = i;
        start = ranges[i].first;
        end = ranges[i].second;
        nextStart = i + 1 < n ? ranges[i + 1].first : UINT32_MAX;
        afterNext = i + 2 < n ? ranges[i + 2].first : UINT32_MAX;
    };
    uint32_t ref = first;
    const ptrdiff_t found = FindCodeRange(ref);
    if (found < 0) return false;
    take(size_t(found));
    uint8_t* const block = g_pkg.block;
    for (;;) {
        if (ref < start || ref >= nextStart) {
            if (ref >= nextStart && ref < afterNext) {
                take(at + 1);
            } else {
                const ptrdiff_t other = FindCodeRange(ref);
                if (other < 0) return false;
                take(size_t(other));
            }
        }
        // Inside the entry with room for the instruction and its operand.
        if ((ref & 3) != 0 || ref > end || end - ref < 8) return false;
        uint8_t* operand = block + ref + 4;
        const uint32_t word = LoadU32(operand);
        int64_t distance;
        if constexpr (kVariable) {
            // The low 29 bits hold a signed distance; the top 3 belong to the instruction.
            distance = int32_t(word << 3) >> 3;
            StoreU32(operand, (word & ~0x1FFFFFFFu) | (uint32_t(id) & 0x1FFFFFFFu));
        } else {
            distance = int32_t(word);
            StoreU32(operand, uint32_t(id));
        }
        if (--count == 0) return true;
        const int64_t next = int64_t(ref) + distance;
        if (next < 0 || next > UINT32_MAX) return false;
        ref = uint32_t(next);
    }
}

[[noreturn]] void FailFixUp(const char* format, const char* name) {
    char message[1024];
    std::snprintf(message, sizeof message, format, name);
    // No game code runs yet: the message stands alone, naming no event.
    Code_Error_Show(message, 1);
    // The report names the routine; the line names the package too.
    std::string cause = message;
    for (char& ch : cause)
        if (ch == '\n') ch = ' ';
    Runner_SayFailure(cause.c_str(), kExitLoadFailed);
    TempDirectory_Delete();
    Shim_ExitProcess(kExitLoadFailed);
    std::abort();
}

// Both fix-up tables are 12-byte entries {name offset, reference count, first
// reference}; each name resolves to an id that is written along its chain.
void ResolveFixUpTable(const Chunk& c, bool variables) {
    const char* kind = variables ? "variable" : "function";
    if (c.size % 12 != 0) FailDamaged(variables ? "The variable table is not made of whole entries."
                                                : "The function table is not made of whole entries.");
    ByteSpan chunk{g_pkg.span.data + c.offset, c.size};
    uint64_t budget = g_pkg.codeBytes / 8;
    bool ok = true;
    for (uint32_t at = 0; at < c.size; at += 12) {
        const char* name = PackageName(chunk.U32(at, &ok));
        uint32_t count = chunk.U32(at + 4, &ok);
        uint32_t first = chunk.U32(at + 8, &ok);
        if (name == nullptr)
            FailDamaged(variables ? "A variable name lies outside the package." : "A function name lies outside the package.");
        int32_t id = -1;
        bool found = variables ? (id = Code_Variable_Find(name)) >= 0 : Code_Function_Find(name, &id);
        if (!found) {
            char format[64];
            std::snprintf(format, sizeof format, "Error on load\nUnable to find %s %%s\n", kind);
            FailFixUp(format, name);
        }
        if (!(variables ? WalkChain<true>(first, count, &budget, id) : WalkChain<false>(first, count, &budget, id)))
            FailDamaged(variables ? "A variable reference lies outside the code."
                                  : "A function reference lies outside the code.");
    }
}

void VARI_Load(const Chunk& c) { ResolveFixUpTable(c, true); }

bool FUNC_Load(const Chunk& c) {
    ResolveFixUpTable(c, false);
    return true;
}

// The room order's place in "GEN8" by format version.
uint32_t RoomOrderOffset(int version) {
    if (version < 8) return 36;
    switch (version) {
        case 10: return 104;
        case 11: return 112;
        case 12: return 120;
        case 13: return 124;
        default: return 100;
    }
}

bool GEN8_Load(const Chunk& c) {
    ByteSpan gen{g_pkg.span.data + c.offset, c.size};
    bool ok = true;
    g_pkg.version = gen.size > 1 ? gen.data[1] : 0;
    g_pkg.gameId = int32_t(gen.U32(20, &ok));
    Room_SetLastInstanceId(int32_t(gen.U32(12, &ok)));
    Room_SetLastTileId(int32_t(gen.U32(16, &ok)));
    g_pkg.lastInstanceId = int32_t(gen.U32(12, &ok));
    g_pkg.lastTileId = int32_t(gen.U32(16, &ok));
    if (g_pkg.version >= 8) {
        g_pkg.windowWidth = int(gen.U32(60, &ok));
        g_pkg.windowHeight = int(gen.U32(64, &ok));
        g_pkg.optionFlags = gen.U32(68, &ok);
    }
    uint32_t at = RoomOrderOffset(g_pkg.version);
    uint32_t count = gen.U32(at, &ok);
    if (!ok || count > (gen.size - at - 4) / 4) {
        DebugConsole->Output("Damaged game package: the room order does not fit its chunk.\n");
        return false;
    }
    return Room_LoadOrder(gen.data, g_pkg.version);
}

bool TPAG_Load(const Chunk& c) {
    ByteSpan chunk{g_pkg.span.data + c.offset, c.size};
    bool ok = true;
    uint32_t count = chunk.U32(0, &ok);
    if (!ok || count > (c.size - 4) / 4) return false;
    g_pkg.texturePages.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = chunk.U32(4 + 4 * i, &ok);
        // The texture index is a 16-bit word at byte 20 of the entry.
        if (entry > UINT32_MAX - 22 || !g_pkg.span.Has(entry, 22)) return false;
        g_pkg.texturePages.push_back(entry);
    }
    return true;
}

bool TXTR_Load(const Chunk& c) {
    if (g_pkg.imagesGiven) {
        g_pkg.failure = "its texture pages were read once already, and their images let go";
        return false;
    }
    ByteSpan chunk{g_pkg.span.data + c.offset, c.size};
    bool ok = true;
    uint32_t count = chunk.U32(0, &ok);
    if (!ok || count > (c.size - 4) / 4) return false;
    // Each page would be refused on its own, with a report each, past the last id.
    if (count > uint32_t(TEXTURE_ID_LIMIT)) {
        g_pkg.failure = "it has " + std::to_string(count) + " texture pages, more than the " +
                        std::to_string(TEXTURE_ID_LIMIT) + " textures a game can hold";
        return false;
    }
    std::vector<uint32_t> flags(count), images(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = chunk.U32(4 + 4 * i, &ok);
        flags[i] = g_pkg.span.U32(entry, &ok);
        images[i] = g_pkg.span.U32(entry + 4, &ok);
        // Offset 0: a page without an image, which gets no texture.
        if (!ok || (images[i] != 0 && (images[i] < c.offset || images[i] >= c.offset + c.size))) return false;
    }
    // Each image runs up to the next image or the chunk's end, so a decoder
    // never reads another image's bytes or past the chunk.
    std::vector<uint32_t> starts = images;
    std::sort(starts.begin(), starts.end());
    g_pkg.textureIds.assign(count, -1);
    // Pages whose entries name the same image share its texture, or its
    // refusal: each image is decoded once, however many pages name it, so a
    // package that names one large image from many pages pays for it once.
    std::unordered_map<uint32_t, uint32_t> firstWith;  // image offset -> its first page
    std::vector<std::string> refusals(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (images[i] == 0) continue;
        const auto [first, fresh] = firstWith.try_emplace(images[i], i);
        if (!fresh) {
            const int id = g_pkg.textureIds[first->second];
            g_pkg.textureIds[i] = id;
            if (id >= 0) GR_Page_Share(id, int(i));
            else if (D3D_HasDevice()) GR_Page_SayRefused(int(i), refusals[first->second]);
            continue;
        }
        auto next = std::upper_bound(starts.begin(), starts.end(), images[i]);
        const uint32_t length = (next == starts.end() ? c.offset + c.size : *next) - images[i];
        const uint8_t* image = g_pkg.block + images[i];
        // Once a page's texture holds its pixels its image is read no more:
        // its bytes go back to the system rather than stay beside the
        // texture for the game's life. Without a device nothing is decoded.
        const bool giveBack = D3D_HasDevice();
        g_pkg.imagesGiven = g_pkg.imagesGiven || giveBack;
        // A PNG page gets its texture id now and its pixels on a worker
        // thread; anything else (or a header that cannot be read) the
        // ordinary way, which says why it fails.
        int id = GR_Page_Create_From_PNG(image, int(length), int(i), giveBack);
        if (id < 0) {
            id = GR_Texture_Create_From_TXTR(image, int(length), 0, int(flags[i] & 1), &refusals[i]);
            if (giveBack) MemoryManager::GiveBack(image, length);
        }
        // The page's number and the decoder's reason say which page and why.
        // With no device no page gets a texture, and none is singled out.
        if (id < 0 && D3D_HasDevice()) GR_Page_SayRefused(int(i), refusals[i]);
        g_pkg.textureIds[i] = id;
    }
    // The entries as read take the whole id: the file's 16-bit field holds
    // the page's index only.
    for (uint32_t entry : g_pkg.texturePages) {
        TPageEntry* e = GR_TPage_From_Package(g_pkg.block + entry);
        const int32_t index = e->texture;
        if (index >= 0 && uint32_t(index) < count) e->texture = g_pkg.textureIds[size_t(index)];
        else DebugConsole->Output("what!!!!\n");
    }
    return true;
}

bool CallReader(ChunkReader reader, const Chunk& c) {
    return reader(g_pkg.block + c.offset, c.size, g_pkg.block);
}

// The main pass's reader for one non-empty chunk.
bool ReadMainChunk(const Chunk& c) {
    const bool audio = Option_AudioEngine();
    if (TagIs(c, "GEN8")) return GEN8_Load(c);
    if (TagIs(c, "GEN7") || TagIs(c, "GENL")) {
        bool result = GEN8_Load(c);
        g_pkg.generation = 700;
        return result;
    }
    if (TagIs(c, "CODE") || TagIs(c, "STRG") || TagIs(c, "VARI") || TagIs(c, "DAFL") || TagIs(c, "HELP")) return true;
    if (TagIs(c, "FUNC")) return FUNC_Load(c);
    if (TagIs(c, "OPTN")) return Option_Load(g_pkg.block + c.offset, c.size, g_pkg.block);
    if (TagIs(c, "EXTN")) return CallReader(EXTN_Load, c);
    if (TagIs(c, "SOND")) return CallReader(audio ? Audio_Load : Sound_Init, c);
    if (TagIs(c, "AUDO")) return CallReader(audio ? Audio_WAVs : Wave_Init, c);
    if (TagIs(c, "SPRT")) return CallReader(Sprite_Load, c);
    if (TagIs(c, "BGND")) return CallReader(Background_Load, c);
    if (TagIs(c, "PATH")) return CallReader(Path_LoadChunk, c);
    if (TagIs(c, "SCPT")) return Script_Load(g_pkg.block + c.offset, c.size, g_pkg.block);
    if (TagIs(c, "SHDR")) return CallReader(Shader_Load, c);
    if (TagIs(c, "FONT")) return CallReader(Font_Load, c);
    if (TagIs(c, "TMLN")) return CallReader(TimeLine_Load, c);
    if (TagIs(c, "OBJT")) return CallReader(Object_Load, c);
    if (TagIs(c, "ROOM")) return CallReader(Room_LoadChunk, c);
    if (TagIs(c, "TPAG")) return TPAG_Load(c);
    if (TagIs(c, "TXTR")) return TXTR_Load(c);
    DebugConsole->Output("unknown Chunk %s:%d\n", c.tag, int32_t(LoadU32(reinterpret_cast<const uint8_t*>(c.tag))));
    if (g_pkg.failure.empty())
        g_pkg.failure = "unknown chunk \"" + std::string(c.tag) + "\" at offset " + std::to_string(c.offset - 8) +
                        " (a newer package format than this runtime reads?)";
    return false;
}

void FreeDebugFile() {
    MemoryManager::Free(g_debug.block);
    g_debug = DebugState{};
}

}  // namespace

void RunnerLoadGame() {
    const char* given = g_GameFileName ? g_GameFileName : "";
    DebugConsole->Output("RunnerLoadGame: %s\n", given);
    GetGameDirectory();
    const char* slash = std::strrchr(given, '/');
    if (slash == nullptr) slash = std::strrchr(given, '\\');
    LoadSave_SetLoadedGameDirectory(slash ? std::string(given, slash + 1).c_str() : "./");
    Variable_BuiltIn_InitGameFolder(given);
    const std::string path = given;
    DebugConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    Options_Load(path.c_str());

    FreeDebugFile();
    std::string debugPath = path;
    const size_t dot = debugPath.rfind('.');
    const size_t lastSlash = debugPath.find_last_of("/\\");
    if (dot != std::string::npos && (lastSlash == std::string::npos || dot > lastSlash)) debugPath.erase(dot);
    debugPath += ".xjdebug";
    int debugSize = 0;
    if (unsigned char* debugBlock = LoadSave_ReadFile(debugPath.c_str(), &debugSize))
        DebugFile_Load(debugBlock, debugSize);

    DebugConsole->Output("Reading File %s\n", path.c_str());
    GR_Page_StopAll();  // pages of the old block decode from its bytes
    MemoryManager::Free(g_pkg.block);
    g_pkg.imagesGiven = false;
    g_pkg.block = LoadSave_ReadFile(path.c_str(), &g_pkg.size);
    if (g_pkg.block == nullptr) {
        g_pkg.size = 0;
        DebugConsole->Output("FAILED to load File %s\n", path.c_str());
        FailLoad("Unable to find game!!", ReadFailureCause(path));
    }
    g_pkg.span = ByteSpan{g_pkg.block, uint32_t(g_pkg.size)};
    DebugConsole->Output("Loaded File %s(%d)\n", path.c_str(), g_pkg.size);
    if (g_pkg.size >= 4 && (std::memcmp(g_pkg.block, "FORM", 4) == 0 || std::memcmp(g_pkg.block, "MROF", 4) == 0))
        DebugConsole->Output("IFF wad found\n");
    else  // a text file or an image would only fail later, less clearly
        FailLoad("Unable to find game!!", "not a game package (it does not start with \"FORM\")");
}

void DebugFile_Load(unsigned char* block, int size) {
    FreeDebugFile();
    g_debug.block = block;
    g_debug.span = ByteSpan{block, uint32_t(size < 0 ? 0 : size)};
    std::vector<Chunk> chunks;
    std::string error;
    if (!WalkChunks(g_debug.span, &chunks, &error)) {
        DebugConsole->Output("Debug file ignored: %s\n", error.c_str());
        return;
    }
    for (const Chunk& c : chunks) {
        DebugConsole->Output("Process Chunk: %s   %d\n", c.tag, int(c.size));
        if (c.size < 4) continue;
        bool ok = true;
        uint32_t count = g_debug.span.U32(c.offset, &ok);
        if (count > (c.size - 4) / 4) continue;  // a table that does not fit is left out
        if (TagIs(c, "DBGI")) g_debug.dbgi = c.offset + 4, g_debug.dbgiCount = count;
        else if (TagIs(c, "SCPT")) g_debug.scpt = c.offset + 4, g_debug.scptCount = count;
        else if (TagIs(c, "INST")) g_debug.inst = c.offset + 4, g_debug.instCount = count;
    }
}

void Package_HeaderPass(unsigned char* start, int size) {
    if (start != g_pkg.block) {
        GR_Page_StopAll();
        g_pkg.imagesGiven = false;
    }
    g_pkg.block = start;
    g_pkg.size = size;
    SetSpan(start, size);
    g_pkg.codes.clear();
    g_pkg.codeRanges.clear();
    g_pkg.codeBytes = 0;
    g_pkg.strings.clear();
    g_pkg.hasBytecode = false;
    std::vector<Chunk> chunks;
    std::string error;
    if (!WalkChunks(g_pkg.span, &chunks, &error)) FailDamaged(error.c_str());
    for (const Chunk& c : chunks) {
        if (c.size == 0) continue;
        if (TagIs(c, "GEN8") || TagIs(c, "GEN7") || TagIs(c, "GENL")) {
            ReadHeader(c);
            g_pkg.generation = 800;
            GetSaveDirectory();
            DebugConsole->Output("InitZQKFunctions\n");
            RegisterBuiltinFamilies();
        } else if (TagIs(c, "CODE")) {
            ReadCodeTable(c);
        } else if (TagIs(c, "STRG")) {
            ReadStringTable(c);
        } else if (TagIs(c, "VARI")) {
            DebugConsole->Output("VARI_Load()\n");
            VARI_Load(c);
        }
    }
    Package_InstallCode();
    Run_InstallCodeServices();
}

bool LoadGameData() {
    DebugConsole->Output("LoadGameData()\n");
    return Package_MainPass(g_pkg.block, g_pkg.size);
}

bool Package_MainPass(unsigned char* start, int size) {
    DebugConsole->Output("initialise everything!\n");
    g_pkg.failure.clear();
    Sound_Clear();
    Sprite_Clear();
    Background_Clear();
    Path_Init();
    Script_Clear();
    Font_Init();
    TimeLine_Clear();
    Object_InitTable();
    Room_InitGlobals();
    // The events of the tables just emptied are gone; so is their code.
    EventCode_FreeAll();
    Option_Init();
    // The sprites, backgrounds and fonts that named the page entries are gone.
    GR_TPage_Release_Package();
    if (start != g_pkg.block) g_pkg.imagesGiven = false;
    g_pkg.block = start;
    g_pkg.size = size;
    SetSpan(start, size);
    std::vector<Chunk> chunks;
    std::string error;
    if (!WalkChunks(g_pkg.span, &chunks, &error)) {
        DebugConsole->Output("Damaged game package: %s\n", error.c_str());
        g_pkg.failure = "damaged package: " + error;
        return false;
    }
    bool result = true;
    for (const Chunk& c : chunks) {
        DebugConsole->Output("Process Chunk: %s   %d\n", c.tag, int(c.size));
        if (c.size == 0) continue;
        if (!ReadMainChunk(c)) {
            if (result) DebugConsole->Output("Chunk %s could not be read\n", c.tag);
            if (g_pkg.failure.empty())
                g_pkg.failure = "chunk \"" + std::string(c.tag) + "\" at offset " + std::to_string(c.offset - 8) +
                                " could not be read";
            result = false;
        }
    }
    return result;
}

bool Graphics_Startup() {
    if (Option_ChangeDisplayMode()) {
        static const int kSizes[6][2] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
        static const int kFrequencies[5] = {60, 70, 85, 100, 120};
        const int depthCode = Option_ColourDepth(), sizeCode = Option_Resolution(), frequencyCode = Option_Frequency();
        const int depth = depthCode == 1 ? 16 : depthCode == 2 ? 32 : -1;
        const int width = sizeCode >= 1 && sizeCode <= 6 ? kSizes[sizeCode - 1][0] : -1;
        const int height = sizeCode >= 1 && sizeCode <= 6 ? kSizes[sizeCode - 1][1] : -1;
        const int frequency = frequencyCode >= 1 && frequencyCode <= 5 ? kFrequencies[frequencyCode - 1] : -1;
        Display_SetAll(width, height, frequency, depth);
    }
    // The device layer reads its command-line switches when it makes the device.
    D3D_SetCommandLineOptions(g_SoftwareVertexProcessing, g_ClearByDrawing, g_SmallVertexBuffers, g_VanillaGraphics);
    DebugConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(Window_GetHandle(), g_pkg.windowWidth, g_pkg.windowHeight, g_pkg.optionFlags)) return false;
    DebugConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    DebugConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    DebugConsole->Output("Font_InitTextures()\n");
    Font_InitTextures();
    D3D_PostInit();
    return true;
}

// Each step is logged before it runs; the first that fails shows its message.
bool PrepareGame() {
    auto step = [](const char* log, bool (*run)(), const char* failure) {
        DebugConsole->Output("%s", log);
        if (run()) return true;
        // A compile error says more than the step's own message.
        std::string cause = CodeErrorText ? CodeErrorText : failure;
        for (char& ch : cause)
            if (ch == '\n') ch = ' ';
        // A routine the package names that does not exist fails the load, as
        // it does in the bytecode's fix-ups.
        const bool unknownRoutine = cause.find(kCodeUnknownRoutine) != std::string::npos;
        Runner_SayFailure(cause.c_str(), unknownRoutine ? kExitLoadFailed : kExitPrepareFailed);
        ShowMessage(failure);
        return false;
    };
    auto constants = [] {
        return Code_Constant_Prepare(Option_ConstantCount(), Option_ConstantNames(), Option_ConstantValues());
    };
    if (!step("Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages.") ||
        !step("Code_Constant_Prepare() \n", constants, "Failed to define the constants.") ||
        !step("Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts.") ||
        !step("TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines.") ||
        !step("Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects.") ||
        !step("Room_Prepare() \n", Room_Prepare, "Failed to compile the actions in the objects.") ||
        !step("Sound_Prepare() \n", Sound_PrepareGame, "Failed to prepare the sounds."))
        return false;
    DebugConsole->Output("InitGraphics() \n");
    DebugConsole->Output("Finished PrepareGame() \n");
    return true;
}

void Package_Free() {
    Path_Init();
    TimeLine_Clear();
    Code_ListFree();  // made after the events' codes: freed first, each at the code list's head
    EventCode_FreeAll();
    Package_UninstallCode();
    Option_Free();  // the constants are copies of the package's texts
    GR_Page_StopAll();  // before the image bytes they read go
    MemoryManager::Free(g_pkg.block);
    GR_TPage_Release_Package();  // the entries read from its bytes
    g_pkg = PackageState{};
    FreeDebugFile();
}

unsigned char* Package_Start() { return g_pkg.block; }
int Package_Size() { return g_pkg.size; }
const char* Package_GameName() { return g_pkg.gameName.c_str(); }
const char* Package_ConfigName() { return g_pkg.configName.c_str(); }
const char* Package_DisplayName() { return g_pkg.hasDisplayName ? g_pkg.displayName.c_str() : nullptr; }
uint32_t Package_OptionFlags() { return g_pkg.optionFlags; }
int Package_WindowWidth() { return g_pkg.windowWidth; }
int Package_WindowHeight() { return g_pkg.windowHeight; }
int Package_DebugByte() { return g_pkg.debugByte; }
int Package_FormatVersion() { return g_pkg.version; }
const char* Package_LoadFailure() { return g_pkg.failure.empty() ? "the game could not be loaded" : g_pkg.failure.c_str(); }
int Package_Generation() { return g_pkg.generation; }
int32_t Package_GameId() { return g_pkg.gameId; }
int32_t Package_LastInstanceId() { return g_pkg.lastInstanceId; }
int32_t Package_LastTileId() { return g_pkg.lastTileId; }
uint64_t Package_UsageFlags() { return g_pkg.usageFlags; }
int32_t Package_SteamAppId() { return g_pkg.steamAppId; }
bool Package_HasBytecode() { return g_pkg.hasBytecode; }
int Package_ReportedSize() { return g_pkg.size + 128; }

bool Package_Contains(uint32_t offset, uint32_t length) { return g_pkg.span.Has(offset, length); }
const char* Package_Text(uint32_t offset) { return g_pkg.span.Text(offset); }
bool Package_ReadU32(uint32_t offset, uint32_t* value) {
    bool ok = true;
    *value = g_pkg.span.U32(offset, &ok);
    return ok;
}

int32_t Package_CodeCount() { return int32_t(g_pkg.codes.size()); }
bool Package_CodeEntry(int32_t index, const char** name, const uint8_t** bytes, int32_t* length) {
    if (index < 0 || size_t(index) >= g_pkg.codes.size()) return false;
    const CodeEntry& e = g_pkg.codes[size_t(index)];
    *name = e.name;
    *bytes = g_pkg.block + e.start;
    *length = int32_t(e.length);
    return true;
}
int32_t Package_StringCount() { return int32_t(g_pkg.strings.size()); }
const char* const* Package_StringTable(int32_t* count) {
    *count = int32_t(g_pkg.strings.size());
    return g_pkg.strings.empty() ? nullptr : g_pkg.strings.data();
}
const char* Package_String(int32_t index) {
    return index >= 0 && size_t(index) < g_pkg.strings.size() ? g_pkg.strings[size_t(index)] : nullptr;
}

bool DebugFile_CodeInfo(int32_t index, const uint8_t** pairs, int32_t* length, const char** source) {
    *pairs = nullptr;
    *length = 0;
    *source = nullptr;
    if (g_debug.block == nullptr || index < 0) return false;
    bool ok = true;
    if (uint32_t(index) < g_debug.dbgiCount) {
        uint32_t at = g_debug.span.U32(g_debug.dbgi + 4 * uint32_t(index), &ok);
        uint32_t words = g_debug.span.U32(at, &ok);
        if (ok && words <= (g_debug.span.size - at - 4) / 4) {
            *pairs = g_debug.block + at + 4;
            *length = int32_t(words * 4);
        }
    }
    if (uint32_t(index) < g_debug.scptCount) {
        ok = true;
        uint32_t record = g_debug.span.U32(g_debug.scpt + 4 * uint32_t(index), &ok);
        uint32_t text = g_debug.span.U32(record, &ok);
        if (ok) *source = g_debug.span.Text(text);
    }
    return *pairs != nullptr || *source != nullptr;
}

const uint8_t* DebugFile_Instances(int32_t* count) {
    *count = int32_t(g_debug.instCount);
    return g_debug.inst ? g_debug.block + g_debug.inst : nullptr;
}

const char* DebugFile_InstanceName(int32_t index) {
    if (g_debug.block == nullptr || g_debug.inst == 0 || index < 0 || uint32_t(index) >= g_debug.instCount) return nullptr;
    bool ok = true;
    uint32_t text = g_debug.span.U32(g_debug.inst + 4 * uint32_t(index), &ok);
    return ok && text != 0 ? g_debug.span.Text(text) : nullptr;
}

int32_t Package_TexturePageCount() { return int32_t(g_pkg.texturePages.size()); }
TPageEntry* Package_TexturePageEntry(int32_t index) {
    return index >= 0 && size_t(index) < g_pkg.texturePages.size()
               ? GR_TPage_From_Package(g_pkg.block + g_pkg.texturePages[size_t(index)])
               : nullptr;
}
int32_t Package_TextureCount() { return int32_t(g_pkg.textureIds.size()); }
int32_t Package_TextureId(int32_t index) {
    return index >= 0 && size_t(index) < g_pkg.textureIds.size() ? g_pkg.textureIds[size_t(index)] : -1;
}
