// What starting an MP3 song costs the main thread (the legacy system's
// sound_play of a music file), for songs of 10 s, 5 min and 10 min: the cost
// should not grow with the song. Run headless: ALSOFT_DRIVERS=null.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "Files/Sound/Sound_Main.h"
#include "Shim/WinMM/MciShim.h"
#include "SoundWriter.h"

namespace {

// A song of the given length: ten encoded seconds repeated (frames of a
// constant-rate stream join into one stream), written once per run.
const std::string& SongFile(int seconds) {
    static std::map<int, std::string> files;
    auto it = files.find(seconds);
    if (it != files.end()) return it->second;
    static const std::string piece = packwriter::MakeToneMp3(440.0, 10.0);
    std::string path = "/tmp/larkspire-musicbench-" + std::to_string(getpid()) + "-" + std::to_string(seconds) + ".mp3";
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int done = 0; f && done < seconds; done += 10) std::fwrite(piece.data(), 1, piece.size(), f);
    if (f) std::fclose(f);
    return files[seconds] = path;
}

struct Cleanup {
    ~Cleanup() {
        for (int s : {10, 300, 600})
            unlink(("/tmp/larkspire-musicbench-" + std::to_string(getpid()) + "-" + std::to_string(s) + ".mp3").c_str());
    }
};
const Cleanup cleanup;

void BM_MusicStart(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string& path = SongFile(int(state.range(0)));
    SoundHardware::Init();
    if (!SoundHardware::Initialised()) {
        state.SkipWithError("no audio device");
        return;
    }
    for (auto _ : state) {
        SoundHardware::PlayMP3(path.c_str(), false);
        state.PauseTiming();
        if (SoundHardware::MusicAlias() == 0) state.SkipWithError("the song did not start");
        SoundHardware::StopMusic();
        state.ResumeTiming();
    }
    SoundHardware::Quit();
}
BENCHMARK(BM_MusicStart)->Arg(10)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// Starting a song and then asking its length, as a game that shows a
// song's duration does.
void BM_MusicStartAndLength(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string& path = SongFile(int(state.range(0)));
    SoundHardware::Init();
    if (!SoundHardware::Initialised()) {
        state.SkipWithError("no audio device");
        return;
    }
    for (auto _ : state) {
        SoundHardware::PlayMP3(path.c_str(), false);
        char answer[32] = {};
        const std::string command = "status MediaFile" + std::to_string(SoundHardware::MusicAlias()) + " length";
        mciSendStringA(command.c_str(), answer, sizeof answer, nullptr);
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        if (std::atoi(answer) < state.range(0) * 900) state.SkipWithError("the length is wrong");
        SoundHardware::StopMusic();
        state.ResumeTiming();
    }
    SoundHardware::Quit();
}
BENCHMARK(BM_MusicStartAndLength)->Arg(10)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
