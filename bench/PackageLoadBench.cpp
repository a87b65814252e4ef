// Package loading beside the cost of reading the file: a package of large
// images and one of 2,000 object types, both made by the package writer, and
// start-up to exit of an empty game through the executable. Run headless:
// SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Files/Base/Globals.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Option/CommandLine.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Sound/Sound_Services.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

extern char** environ;

namespace {

// The packages of one run, removed when the run ends: the image package
// alone is about 20 MB.
std::string Folder() {
    // A plain array: it outlives the strings destroyed before the removal runs.
    static char made[] = "/tmp/larkspire-loadbench-XXXXXX";
    static pid_t owner = 0;
    static const bool ready = [] {
        if (mkdtemp(made) == nullptr) return false;
        owner = getpid();
        std::atexit([] {
            if (getpid() != owner) return;  // a forked child ending is not this run ending
            if (DIR* d = opendir(made)) {
                while (const dirent* e = readdir(d))
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        unlink((std::string(made) + "/" + e->d_name).c_str());
                closedir(d);
            }
            rmdir(made);
        });
        return true;
    }();
    return ready ? std::string(made) : std::string("/tmp");
}

// The package as the writer makes it, changed by `change` when given.
std::string WritePackage(const packwriter::Project& project, const char* name,
                         const std::function<void(std::string* package)>& change = {}) {
    packwriter::Output out;
    std::string error;
    const std::string path = Folder() + "/" + name;
    const bool registered = BuiltinFunctionCount != 0;
    const bool written = packwriter::WriteCompiled(project, &out, &error);
    if (written && change) change(&out.package);
    if (!written || !packwriter::WriteFiles(out, path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
        std::abort();
    }
    // The writer's compiler registers the built-ins in this process; a start-up
    // begins without them, and its header pass would register them a second time.
    if (!registered) Code_Function_Free();
    return path;
}

// Sprites of 256x256 frames: smooth shapes with grain, which compress about
// as much as drawn art does. Enough of them for about 20 MB of PNG pages.
const std::string& ImagePackage() {
    static const std::string path = [] {
        packwriter::Project project;
        project.name = "Images";
        uint32_t seed = 12345;
        for (int s = 0; s < 230; ++s) {
            packwriter::Sprite sprite;
            sprite.name = "spr_" + std::to_string(s);
            sprite.masks = packwriter::Masks::None;
            packwriter::Image image{256, 256, std::vector<uint32_t>(256 * 256)};
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const uint32_t grain = seed >> 28;
                    const uint32_t r = uint32_t(x + s * 7) & 0xFF, g = uint32_t(y * 3 + s) & 0xFF;
                    const uint32_t b = uint32_t((x ^ y) + grain * 8) & 0xFF;
                    image.pixels[size_t(y) * 256 + size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
                }
            sprite.frames.push_back(std::move(image));
            project.sprites.push_back(std::move(sprite));
        }
        project.objects.emplace_back().name = "obj_idle";
        project.rooms.emplace_back().name = "rm";
        return WritePackage(project, "images.win");
    }();
    return path;
}

// A written package's texture pages: the offsets of their entries (flags,
// then the image's offset), their images' offsets in order, and the end of
// the chunk, where the last image ends.
struct PageImages {
    std::vector<uint32_t> entries, starts;
    uint32_t end = 0;
};

PageImages FindPageImages(const std::string& package) {
    const auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, package.data() + at, 4);
        return v;
    };
    PageImages pages;
    const size_t chunk = package.find("TXTR");
    pages.end = uint32_t(chunk + 8 + u32(chunk + 4));
    for (uint32_t i = 0, count = u32(chunk + 8); i < count; ++i) {
        pages.entries.push_back(u32(chunk + 12 + 4 * i));
        pages.starts.push_back(u32(pages.entries.back() + 4));
    }
    std::sort(pages.starts.begin(), pages.starts.end());
    return pages;
}

// 40 texture pages that all name one image: a Radiance HDR header of
// 4096 x 4096 over run-length rows that run out after a few hundred rows, at
// the end of the pages' data (over 128 KB, so the header is not refused for
// promising more pixels than bytes could hold). Made from a writer's package
// of 40 pages, the last a noise image whose bytes the HDR image takes over.
const std::string& SharedCutPagePackage() {
    static const std::string path = [] {
        packwriter::Project project;
        project.name = "SharedPage";
        project.texturePageSize = 200;
        uint32_t seed = 99;
        for (int i = 0; i < 40; ++i) {
            packwriter::Image image = packwriter::FilledImage(200, 200, 0xFF000000u | uint32_t(i) * 0x030201u);
            if (i == 39)
                for (uint32_t& px : image.pixels) px = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
            project.backgrounds.push_back({"bg" + std::to_string(i), std::move(image)});
        }
        project.rooms.emplace_back().name = "rm";
        return WritePackage(project, "shared-page.win", [](std::string* package) {
            const PageImages pages = FindPageImages(*package);
            const std::vector<uint32_t>& entries = pages.entries;
            const uint32_t end = pages.end, last = pages.starts.back();
            // The last image runs to the chunk's end: its data ends there.
            if (end - last < 4096 * 4096 / 128) {
                std::fprintf(stderr, "the last page image holds %u bytes, too few\n", end - last);
                std::abort();
            }
            std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4096 +X 4096\n";
            std::string row("\x02\x02\x10\x00", 4);
            for (int channel = 0; channel < 4; ++channel)
                for (int left = 4096; left > 0; left -= 127) row += std::string{char(0x80 + std::min(left, 127)), '\x40'};
            while (hdr.size() < end - last) hdr += row;
            package->replace(last, end - last, hdr.substr(0, end - last));
            for (uint32_t entry : entries) std::memcpy(package->data() + entry + 4, &last, 4);
        });
    }();
    return path;
}

// 40 texture pages, each its own run-length BMP of a few hundred bytes whose
// header says 4096 x 4096: the writer's BMP of one row of 255 pixels of its
// own colour, made 4096 x 4096, then row ends up to its page's last bytes
// and the image's end. Made from a writer's package of 40 pages of one
// colour each, whose PNG images such BMPs take over.
const std::string& RunLengthBombPackage() {
    static const std::string path = [] {
        packwriter::Project project;
        project.name = "RunLengthPages";
        project.texturePageSize = 64;  // one image a page
        for (int i = 0; i < 40; ++i) {
            const uint32_t colour = 0xFF102030u + uint32_t(i);
            project.backgrounds.push_back({"bg" + std::to_string(i), packwriter::FilledImage(64, 64, colour)});
        }
        project.rooms.emplace_back().name = "rm";
        return WritePackage(project, "run-length-pages.win", [](std::string* package) {
            const PageImages pages = FindPageImages(*package);
            for (size_t i = 0; i < pages.starts.size(); ++i) {
                const uint32_t at = pages.starts[i];
                const uint32_t length = (i + 1 < pages.starts.size() ? pages.starts[i + 1] : pages.end) - at;
                std::string bmp = packwriter::EncodeRunLengthBMP(
                    packwriter::Image{255, 1, std::vector<uint32_t>(255, 0xFF000000u | uint32_t(i) * 0x050301u)});
                const std::string size{'\0', '\x10', '\0', '\0'};  // 4096
                bmp.replace(18, 4, size);
                bmp.replace(22, 4, size);
                // Row ends in place of the image's end, up to the page's last bytes.
                bmp.resize(bmp.size() - 2);
                while (bmp.size() + 4 <= length) bmp += std::string("\0\0", 2);
                bmp += std::string("\0\x01", 2);
                if (bmp.size() > length) {
                    std::fprintf(stderr, "page image %zu holds %u bytes, too few\n", i, length);
                    std::abort();
                }
                package->replace(at, bmp.size(), bmp);
            }
        });
    }();
    return path;
}

// 2,000 object types in parent chains of ten, each with a create and a step
// event, every tenth with a collision event with the chain's root.
const std::string& ObjectPackage() {
    static const std::string path = [] {
        packwriter::Project project;
        project.name = "Objects";
        for (int i = 0; i < 2000; ++i) {
            packwriter::Object object;
            object.name = "obj_" + std::to_string(i);
            if (i % 10 != 0) object.parent = "obj_" + std::to_string(i - 1);
            auto add = [&](int type, int number, std::string other, std::string text) {
                packwriter::Code code;
                code.text = std::move(text);
                object.events.push_back({type, number, std::move(other), std::move(code)});
            };
            add(0, 0, "", "hp = " + std::to_string(i) + ";");
            add(3, 0, "", "hp += 1;");
            if (i % 10 == 9) add(4, 0, "obj_" + std::to_string(i - 9), "hp = 0;");
            project.objects.push_back(std::move(object));
        }
        project.rooms.emplace_back().name = "rm";
        return WritePackage(project, "objects.win");
    }();
    return path;
}

// Page faults of the calling thread so far.
double Faults() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return double(use.ru_minflt + use.ru_majflt);
}

// A fresh start-up reads and builds into pages the process has never
// touched; a loop that reuses freed heap pages would not pay for them.
// Handing the free pages back makes the next round take its memory anew.
void ForgetFreePages(benchmark::State& state) {
    state.PauseTiming();
    MemoryManager_TrimHeap();
    state.ResumeTiming();
}

void SetGame(const std::string& path) {
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = static_cast<char*>(MEM_ALLOC(path.size() + 1));
    std::memcpy(g_GameFileName, path.c_str(), path.size() + 1);
}

// What start-up does before the package's resources are read.
void Up(const std::string& path) {
    MemoryManager_TuneHeap();  // as the executable's start does
    Shim_SetMessageBoxHook([](const std::string& text, const std::string&, unsigned) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return SHIM_IDOK;
    });
    Globals_Construct();
    InitRunner();
    SetGame(path);
}

void Down() {
    StopInputAndSound();
    ShutdownRunner();
    Object_FreeEventLists();
    Run_Cleanup();
    Globals_Destroy();
    Shim_SetMessageBoxHook(nullptr);
}

// Reading the package, its header pass, then (after the window and device,
// not timed) its chunks and the game's preparation. The counters split the
// timed part by step (milliseconds per load). Texture pages decode in the
// background after the load; with usePages the time also covers waiting
// for every page's pixels and texture, as a game that draws them all at once.
// With noAudio the run is as with "-noaudio": the audio device, which does
// not depend on the package, is neither opened on its worker nor waited for.
// With slowDevice the device takes 30 ms longer to open, as behind a sound
// server. With freshMemory every load starts on pages the process gives
// back first, as in a fresh start-up.
void LoadBench(benchmark::State& state, const std::string& path, bool usePages = false, bool noAudio = false,
               bool slowDevice = false, bool freshMemory = false) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    double read = 0, header = 0, chunks = 0, prepare = 0, pages = 0, lists = 0, faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Up(path);
        g_NoAudio = noAudio;
        Sound_SetOpeningHook(slowDevice ? +[] { usleep(30000); } : nullptr);
        state.ResumeTiming();
        double f = Faults();
        const auto t0 = Clock::now();
        RunnerLoadGame();
        const auto t1 = Clock::now();
        Package_HeaderPass(Package_Start(), Package_Size());
        const auto t2 = Clock::now();
        faults += Faults() - f;
        state.PauseTiming();
        // Begun here, as the executable does: it opens while the window is made.
        Sound_OpenDeviceInBackground();
        Window_Create(Package_WindowWidth(), Package_WindowHeight());
        if (!Graphics_Startup()) state.SkipWithError("no graphics device");
        IO_Init();
        GR_D3D_Start_Frame();
        VMInit();
        state.ResumeTiming();
        f = Faults();
        const auto t3 = Clock::now();
        if (!LoadGameData()) state.SkipWithError("the package did not load");
        const auto t4 = Clock::now();
        Variable_Global_Init();
        if (!PrepareGame()) state.SkipWithError("the game was not prepared");
        const auto t5 = Clock::now();
        faults += Faults() - f;
        if (usePages)
            for (int i = 0; i < Package_TextureCount(); ++i)
                if (!GR_Texture_Exists(Package_TextureId(i))) state.SkipWithError("a page did not decode");
        pages += ms(t5, Clock::now());
        read += ms(t0, t1);
        header += ms(t1, t2);
        chunks += ms(t3, t4);
        prepare += ms(t4, t5);
        state.PauseTiming();
        // The game's start builds its event lists from the types before the
        // first room: a start-up pays it next, so it is shown, though not timed.
        const auto t6 = Clock::now();
        Object_BuildEventLists();
        lists += ms(t6, Clock::now());
        Down();
        g_NoAudio = false;
        Sound_SetOpeningHook(nullptr);
        state.ResumeTiming();
        if (freshMemory) ForgetFreePages(state);
    }
    struct stat st {};
    stat(path.c_str(), &st);
    state.counters["file_MB"] = double(st.st_size) / 1e6;
    const double n = double(state.iterations());
    state.counters["read_ms"] = read / n;
    state.counters["header_ms"] = header / n;
    state.counters["chunks_ms"] = chunks / n;
    state.counters["prepare_ms"] = prepare / n;
    if (usePages) state.counters["pages_ms"] = pages / n;
    state.counters["lists_ms"] = lists / n;
    state.counters["faults"] = faults / n;
}

// The package file read whole. By default the block is freed and taken again
// from the same heap pages; with freshMemory each read lands in pages new to
// the process, as the one read of a start-up does.
void ReadBench(benchmark::State& state, const std::string& path, bool freshMemory = false) {
    MemoryManager_TuneHeap();
    double faults = 0;
    for (auto _ : state) {
        const double f = Faults();
        int size = 0;
        unsigned char* block = LoadSave_ReadFile(path.c_str(), &size);
        benchmark::DoNotOptimize(block);
        faults += Faults() - f;
        MemoryManager::Free(block);
        if (freshMemory) ForgetFreePages(state);
    }
    state.counters["faults"] = faults / double(state.iterations());
}

// What any program pays to read the file once: plain reads into a fresh
// anonymous mapping that no heap tuning of ours has seen.
void PlainReadBench(benchmark::State& state, const std::string& path) {
    double faults = 0;
    for (auto _ : state) {
        const double f = Faults();
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            state.SkipWithError("cannot open the package");
            break;
        }
        const size_t length = size_t(st.st_size);
        void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            close(fd);
            state.SkipWithError("cannot map memory for the package");
            break;
        }
        size_t got = 0;
        for (ssize_t n; got < length && (n = read(fd, static_cast<char*>(map) + got, length - got)) > 0;)
            got += size_t(n);
        close(fd);
        benchmark::DoNotOptimize(map);
        faults += Faults() - f;
        munmap(map, length);
        if (got != length) state.SkipWithError("short read");
    }
    state.counters["faults"] = faults / double(state.iterations());
}

void BM_ReadImagePackageFile(benchmark::State& state) { ReadBench(state, ImagePackage()); }
void BM_ReadImagePackageFileFreshMemory(benchmark::State& state) { ReadBench(state, ImagePackage(), true); }
void BM_ReadImagePackageFilePlain(benchmark::State& state) { PlainReadBench(state, ImagePackage()); }
void BM_LoadImagePackage(benchmark::State& state) { LoadBench(state, ImagePackage()); }
void BM_LoadImagePackageFreshMemory(benchmark::State& state) {
    LoadBench(state, ImagePackage(), false, false, false, true);
}
void BM_LoadImagePackageAndUseEveryPage(benchmark::State& state) { LoadBench(state, ImagePackage(), true); }
void BM_LoadSharedCutPagePackage(benchmark::State& state) { LoadBench(state, SharedCutPagePackage()); }
void BM_LoadRunLengthBombPackage(benchmark::State& state) { LoadBench(state, RunLengthBombPackage()); }
void BM_ReadObjectPackageFile(benchmark::State& state) { ReadBench(state, ObjectPackage()); }
void BM_ReadObjectPackageFileFreshMemory(benchmark::State& state) { ReadBench(state, ObjectPackage(), true); }
void BM_ReadObjectPackageFilePlain(benchmark::State& state) { PlainReadBench(state, ObjectPackage()); }
void BM_LoadObjectPackage(benchmark::State& state) { LoadBench(state, ObjectPackage()); }
void BM_LoadObjectPackageFreshMemory(benchmark::State& state) {
    LoadBench(state, ObjectPackage(), false, false, false, true);
}
void BM_LoadObjectPackageFreshMemoryNoAudio(benchmark::State& state) {
    LoadBench(state, ObjectPackage(), false, true, false, true);
}
void BM_LoadObjectPackageNoAudio(benchmark::State& state) { LoadBench(state, ObjectPackage(), false, true); }
void BM_LoadObjectPackageSlowDevice(benchmark::State& state) { LoadBench(state, ObjectPackage(), false, false, true); }
BENCHMARK(BM_ReadImagePackageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImagePackageFileFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImagePackageFilePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImagePackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImagePackageFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImagePackageAndUseEveryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSharedCutPagePackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRunLengthBombPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObjectPackageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObjectPackageFileFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObjectPackageFilePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectPackageNoAudio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectPackageFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectPackageFreshMemoryNoAudio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectPackageSlowDevice)->Unit(benchmark::kMillisecond);

// Many scripts, each calling the one before and naming it and an object type
// (a name the compiler finds through the resource look-ups, tried in their
// order before the constants: object types first, scripts ninth). As text,
// the load compiles every script.
const std::string& ScriptsPackage(int count, bool text) {
    static std::map<std::pair<int, bool>, std::string> made;
    std::string& path = made[{count, text}];
    if (!path.empty()) return path;
    packwriter::Project project;
    project.name = "Scripts";
    project.textPackage = text;
    for (int i = 0; i < count; ++i) {
        packwriter::Script script;
        script.name = "scr_" + std::to_string(i);
        const std::string before = "scr_" + std::to_string(i > 0 ? i - 1 : 0);
        script.code.text = i == 0 ? "return obj_main;" : "var s; s = " + before + "; return " + before + "() + s + obj_main;";
        project.scripts.push_back(std::move(script));
    }
    project.objects.emplace_back().name = "obj_main";
    project.rooms.emplace_back().name = "rm";
    path = WritePackage(project, (std::string(text ? "text-" : "") + "scripts-" + std::to_string(count) + ".win").c_str());
    return path;
}

// Many object types as text, each naming the type before it and itself in
// its create event.
const std::string& TextObjectsPackage(int count) {
    static std::map<int, std::string> made;
    std::string& path = made[count];
    if (!path.empty()) return path;
    packwriter::Project project;
    project.name = "TextObjects";
    project.textPackage = true;
    for (int i = 0; i < count; ++i) {
        packwriter::Object object;
        object.name = "obj_" + std::to_string(i);
        packwriter::Code code;
        code.text = "before = obj_" + std::to_string(i > 0 ? i - 1 : 0) + "; me = " + object.name + ";";
        object.events.push_back({0, 0, "", std::move(code)});
        project.objects.push_back(std::move(object));
    }
    project.rooms.emplace_back().name = "rm";
    path = WritePackage(project, ("text-objects-" + std::to_string(count) + ".win").c_str());
    return path;
}

// As many extension functions (of a file with no library) as scripts, each
// script calling one of them: the compiler looks every call's name up among
// the scripts, then the extension functions, then the built-ins.
const std::string& TextExtensionCallsPackage(int count) {
    static std::map<int, std::string> made;
    std::string& path = made[count];
    if (!path.empty()) return path;
    packwriter::Project project;
    project.name = "ExtensionCalls";
    project.textPackage = true;
    packwriter::ExtensionFile file;
    file.fileName = "notes.txt";
    file.kind = 4;
    for (int i = 0; i < count; ++i) {
        packwriter::ExtensionFunction function;
        function.name = "ext_" + std::to_string(i);
        function.externalName = function.name;
        function.id = i + 1;
        file.functions.push_back(std::move(function));
        packwriter::Script script;
        script.name = "scr_" + std::to_string(i);
        script.code.text = "return ext_" + std::to_string(i) + "() + string_length(\"x\");";
        project.scripts.push_back(std::move(script));
    }
    project.extensions.push_back({"Notes", "notes", "", {std::move(file)}});
    project.objects.emplace_back().name = "obj_main";
    project.rooms.emplace_back().name = "rm";
    path = WritePackage(project, ("text-extension-calls-" + std::to_string(count) + ".win").c_str());
    return path;
}

void BM_LoadTextExtensionCalls(benchmark::State& state) {
    LoadBench(state, TextExtensionCallsPackage(int(state.range(0))));
}
BENCHMARK(BM_LoadTextExtensionCalls)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadTextScripts(benchmark::State& state) { LoadBench(state, ScriptsPackage(int(state.range(0)), true)); }
void BM_LoadTextObjects(benchmark::State& state) { LoadBench(state, TextObjectsPackage(int(state.range(0)))); }
BENCHMARK(BM_LoadTextScripts)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadTextObjects)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The end of a game of many scripts: everything a shutdown frees, timed
// alone after an untimed load of the package's code.
void BM_EndManyScripts(benchmark::State& state) {
    const std::string& path = ScriptsPackage(int(state.range(0)), false);
    for (auto _ : state) {
        state.PauseTiming();
        Up(path);
        g_NoAudio = true;
        RunnerLoadGame();
        Package_HeaderPass(Package_Start(), Package_Size());
        Window_Create(Package_WindowWidth(), Package_WindowHeight());
        if (!Graphics_Startup()) state.SkipWithError("no graphics device");
        IO_Init();
        GR_D3D_Start_Frame();
        VMInit();
        if (!LoadGameData()) state.SkipWithError("the package did not load");
        Variable_Global_Init();
        if (!PrepareGame()) state.SkipWithError("the game was not prepared");
        state.ResumeTiming();
        Down();
        state.PauseTiming();
        g_NoAudio = false;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EndManyScripts)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole process: start, load an empty game, end it in its first step,
// shut down. The package stays for side-by-side runs with other tools.
void BM_StartToExitEmptyGame(benchmark::State& state) {
    static const std::string path = [] {
        packwriter::Project project;
        project.name = "Empty";
        packwriter::Room room;
        room.name = "rm";
        room.creation.text = "game_end();";
        project.rooms.push_back(std::move(room));
        return WritePackage(project, "empty.win");
    }();
    const std::string exe = LARKSPIRE_EXECUTABLE;
    for (auto _ : state) {
        std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("-game"),
                                   const_cast<char*>(path.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            state.SkipWithError("the executable did not run");
            break;
        }
    }
    state.SetLabel(path);
}
BENCHMARK(BM_StartToExitEmptyGame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
