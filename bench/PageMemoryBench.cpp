// Memory texture pages take: one and ten 4096 x 4096 pages (64 MB of pixels
// each) in each format the page loader reads (run-length BMP, plain BMP and
// TGA decoded at once, PNG on the decoder threads), and 20 and 200 pages of
// 256 x 256, read from the package's file and made into textures, counted
// from before the file is read. And
// what reading pages back costs: the boxes of 2,000 sprites on one page, and
// a 4096 x 4096 background duplicated. Run headless:
// SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "Files/Background/Background_Main.h"
#include "Files/Base/Globals.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_PageDecode.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Files/Option/CommandLine.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

namespace {

std::string Folder() {
    static char made[] = "/tmp/larkspire-pagemem-XXXXXX";
    static pid_t owner = 0;
    static const bool ready = [] {
        if (mkdtemp(made) == nullptr) return false;
        owner = getpid();
        std::atexit([] {
            if (getpid() != owner) return;
            for (const char* kind : {"rle", "bmp", "tga", "png", "none"})
                for (const char* count : {"0", "1", "10", "20", "200"})
                    for (const char* side : {"", "-256"})
                        unlink((std::string(made) + "/" + kind + count + side + ".win").c_str());
            unlink((std::string(made) + "/entries.win").c_str());
            rmdir(made);
        });
        return true;
    }();
    return ready ? std::string(made) : std::string("/tmp");
}

std::string Write(const packwriter::Project& project, const char* name) {
    packwriter::Output out;
    std::string error;
    const std::string path = Folder() + "/" + name;
    const bool registered = BuiltinFunctionCount != 0;
    if (!packwriter::WriteCompiled(project, &out, &error) || !packwriter::WriteFiles(out, path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
        std::abort();
    }
    // A start-up registers the built-ins itself.
    if (!registered) Code_Function_Free();
    return path;
}

// Backgrounds of side x side, each filling a page of its own: bands of 200
// colours that change every 16 pixels across and down (a run-length BMP
// holds 256 colours), shifted by the page's number so no two are alike.
const std::string& PagePackage(packwriter::PageFormat format, int pages, int side = 4096) {
    static const char* const kinds[] = {"png", "bmp", "tga", "tgarle", "rle"};
    static std::map<std::string, std::string> paths;
    const std::string name = std::string(pages == 0 ? "none" : kinds[int(format)]) + std::to_string(pages) +
                             (side == 4096 ? "" : "-" + std::to_string(side)) + ".win";
    std::string& path = paths[name];
    if (!path.empty()) return path;
    packwriter::Project project;
    project.name = "Page";
    project.texturePageSize = side;
    project.pageFormat = format;
    const size_t s = size_t(side);
    for (int p = 0; p < pages; ++p) {
        packwriter::Image image{side, side, std::vector<uint32_t>(s * s)};
        for (size_t y = 0; y < s; ++y)
            for (size_t x = 0; x < s; ++x)
                image.pixels[y * s + x] = 0xFF000000u | uint32_t((x / 16 + y / 16 + size_t(p)) % 200) * 0x010305u;
        project.backgrounds.push_back({"bg_page" + std::to_string(p), std::move(image)});
    }
    project.rooms.emplace_back().name = "rm";
    path = Write(project, name.c_str());
    return path;
}

// 2,000 sprites of 16 x 16 on one page, each a solid square of its own size
// and place (the page holds the square); their boxes are whole-frame until
// set to automatic.
const std::string& EntriesPackage() {
    static const std::string path = [] {
        packwriter::Project project;
        project.name = "Entries";
        for (int s = 0; s < 2000; ++s) {
            packwriter::Sprite sprite;
            sprite.name = "spr_" + std::to_string(s);
            sprite.bboxMode = 1;
            sprite.masks = packwriter::Masks::None;
            packwriter::Image image{16, 16, std::vector<uint32_t>(256, 0)};
            const int side = 2 + s % 12, at = s % (16 - side);
            for (int y = at; y < at + side; ++y)
                for (int x = at; x < at + side; ++x) image.pixels[size_t(y) * 16 + size_t(x)] = 0xFF204060u;
            sprite.frames.push_back(std::move(image));
            project.sprites.push_back(std::move(sprite));
        }
        project.rooms.emplace_back().name = "rm";
        return Write(project, "entries.win");
    }();
    return path;
}

// A line of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
double StatusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atof(line.c_str() + n) * 1024.0;
    return 0;
}

// The peak resident size starts again from the present one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Bytes the allocator has handed out and not had back.
double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

void SetGame(const std::string& path) {
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = static_cast<char*>(MEM_ALLOC(path.size() + 1));
    std::memcpy(g_GameFileName, path.c_str(), path.size() + 1);
}

// Start-up before the package is read.
void Begin(const std::string& path) {
    MemoryManager_TuneHeap();
    Shim_SetMessageBoxHook([](const std::string& text, const std::string&, unsigned) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return SHIM_IDOK;
    });
    Globals_Construct();
    InitRunner();
    SetGame(path);
    g_NoAudio = true;
}

// The rest of start-up up to the package's chunks: the package read, the
// window and the device made.
bool ReadAndOpen() {
    RunnerLoadGame();
    Package_HeaderPass(Package_Start(), Package_Size());
    Window_Create(Package_WindowWidth(), Package_WindowHeight());
    if (!Graphics_Startup()) return false;
    IO_Init();
    GR_D3D_Start_Frame();
    VMInit();
    return true;
}

bool Up(const std::string& path) {
    Begin(path);
    return ReadAndOpen();
}

void Down() {
    StopInputAndSound();
    ShutdownRunner();
    Object_FreeEventLists();
    Run_Cleanup();
    Globals_Destroy();
    Shim_SetMessageBoxHook(nullptr);
    g_NoAudio = false;
}

constexpr double kMB = 1e6;

// The package read from its file, its chunks read and its pages' textures
// made (PNG pages wait for their decoders): the peak and what stays, above
// the process before the file was read, as the game keeps it (kept) and
// with the heap trimmed (held). A run of a package without pages
// comes first, so the graphics driver's own start is in no page's count and
// the empty package's figures are what a game without pages costs.
void PageMemory(benchmark::State& state, packwriter::PageFormat format, int side = 4096) {
    const int pages = int(state.range(0));
    static bool warm = false;
    if (!warm) {
        warm = true;
        if (Up(PagePackage(format, 0))) LoadGameData();
        Down();
        MemoryManager_TrimHeap();
    }
    const std::string& path = PagePackage(format, pages, side);
    double peak = 0, kept = 0, held = 0, heap = 0, ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Begin(path);
        MemoryManager_TrimHeap();
        const double rss0 = StatusBytes("VmRSS:"), heap0 = HeapBytes();
        ResetPeak();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!ReadAndOpen()) {
            state.SkipWithError("no graphics device");
            break;
        }
        if (!LoadGameData()) state.SkipWithError("the package did not load");
        for (int i = 0; i < Package_TextureCount(); ++i) {
            GR_Page_Finish(Package_TextureId(i));
            if (!GR_Texture_Exists(Package_TextureId(i))) state.SkipWithError("a page did not decode");
        }
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        if (Package_TextureCount() != pages) state.SkipWithError("not the pages asked for");
        peak += StatusBytes("VmHWM:") - rss0;
        kept += StatusBytes("VmRSS:") - rss0;
        MemoryManager_TrimHeap();
        held += StatusBytes("VmRSS:") - rss0;
        heap += HeapBytes() - heap0;
        Down();
        MemoryManager_TrimHeap();
        state.ResumeTiming();
    }
    struct stat st {};
    stat(path.c_str(), &st);
    const double n = double(state.iterations());
    state.counters["file_MB"] = double(st.st_size) / kMB;
    state.counters["load_ms"] = ms / n;
    state.counters["peak_MB"] = peak / n / kMB;
    state.counters["kept_MB"] = kept / n / kMB;
    state.counters["held_MB"] = held / n / kMB;
    state.counters["heap_MB"] = heap / n / kMB;
}

void BM_PageMemoryRunLengthBMP(benchmark::State& state) { PageMemory(state, packwriter::PageFormat::BMPRunLength); }
void BM_PageMemoryBMP(benchmark::State& state) { PageMemory(state, packwriter::PageFormat::BMP); }
void BM_PageMemoryTGA(benchmark::State& state) { PageMemory(state, packwriter::PageFormat::TGA); }
void BM_PageMemoryPNG(benchmark::State& state) { PageMemory(state, packwriter::PageFormat::PNG); }

BENCHMARK(BM_PageMemoryPNG)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(10)->Iterations(2);
BENCHMARK(BM_PageMemoryBMP)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Iterations(2);
BENCHMARK(BM_PageMemoryTGA)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Iterations(2);
BENCHMARK(BM_PageMemoryRunLengthBMP)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Iterations(2);

// Pages of 256 x 256 (256 KB of pixels each), 20 and 200 of them: blocks this
// small come from the allocator's arenas, the decoder threads' own for PNG.
void BM_SmallPageMemoryBMP(benchmark::State& state) { PageMemory(state, packwriter::PageFormat::BMP, 256); }
void BM_SmallPageMemoryTGA(benchmark::State& state) { PageMemory(state, packwriter::PageFormat::TGA, 256); }
void BM_SmallPageMemoryPNG(benchmark::State& state) { PageMemory(state, packwriter::PageFormat::PNG, 256); }

BENCHMARK(BM_SmallPageMemoryPNG)->Unit(benchmark::kMillisecond)->Arg(20)->Arg(200)->Iterations(2);
BENCHMARK(BM_SmallPageMemoryBMP)->Unit(benchmark::kMillisecond)->Arg(20)->Arg(200)->Iterations(2);
BENCHMARK(BM_SmallPageMemoryTGA)->Unit(benchmark::kMillisecond)->Arg(20)->Arg(200)->Iterations(2);

// Reading pages back: the automatic boxes of 2,000 sprites on one page, each
// read from its part of the page (sprite_set_bbox_mode to automatic); and a
// 4096 x 4096 background duplicated, which reads its whole page.
void BM_PageReadBoxes(benchmark::State& state) {
    const std::string& path = EntriesPackage();
    double checked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!Up(path) || !LoadGameData()) {
            state.SkipWithError("the package did not load");
            break;
        }
        state.ResumeTiming();
        for (int s = 0; s < Sprite_Count(); ++s) Sprite_Get(s)->SetBoundingBoxMode(0);
        state.PauseTiming();
        // Sprite 14 (a side of 4 at 2) has its box where its square is.
        const CSprite* probe = Sprite_Get(14);
        checked += probe->m_bbox[0] == 2 && probe->m_bbox[1] == 2 && probe->m_bbox[2] == 5 ? 1 : 0;
        Down();
        state.ResumeTiming();
    }
    if (checked != double(state.iterations())) state.SkipWithError("a box was read wrong");
    state.counters["boxes"] = benchmark::Counter(2000 * double(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PageReadBoxes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageDuplicateBackground(benchmark::State& state) {
    const std::string& path = PagePackage(packwriter::PageFormat::BMPRunLength, 1);
    for (auto _ : state) {
        state.PauseTiming();
        if (!Up(path) || !LoadGameData()) {
            state.SkipWithError("the package did not load");
            break;
        }
        state.ResumeTiming();
        const int copy = Background_Duplicate(0);
        state.PauseTiming();
        if (copy < 0 || !Background_Exists(copy)) state.SkipWithError("no copy");
        Down();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageDuplicateBackground)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
