// Streams, buffers, INI documents and path mapping: the costs that grow
// with the size of a save or a resource.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Files/Base/IniFile.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

// Growth doubles the buffer, so small writes cost amortised constant time.
void BM_StreamWriteIntegers(benchmark::State& state) {
    for (auto _ : state) {
        // Made anew in each iteration, so every pass pays again for growing from empty.
        CStream s(0);
        for (int64_t i = 0; i < state.range(0); ++i) s.WriteInteger(static_cast<int>(i));
        benchmark::DoNotOptimize(s.GetData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Range steps by powers of 8 between its ends: 1024, 4096, 32768, 262144 and 1048576.
BENCHMARK(BM_StreamWriteIntegers)->Range(1 << 10, 1 << 20);

void BM_StreamBlockRoundTrip(benchmark::State& state) {
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
    // The product alone repeats every 256 bytes; the shifted term changes every 128, so later
    // stretches differ. Byte 0 is 0, while byte 256 is 2.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 31) ^ (i >> 7));
    CStream src(0);
    src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    for (auto _ : state) {
        CStream block(0);
        ZCompressStream(&block, &src);
        // Compression has just written into this stream, so it is rewound for decompression to
        // read from the first byte.
        block.SetPosition(0);
        CStream* out = ZDecompressStream(&block);
        benchmark::DoNotOptimize(out);
        // The decompressed stream belongs to the caller; without this, every iteration would leak
        // a full copy of the data.
        CStream_Delete(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StreamBlockRoundTrip)->Range(1 << 12, 1 << 22);

void BM_BufferWriteBytesGrow(benchmark::State& state) {
    for (auto _ : state) {
        // Starts at one byte, so each iteration includes all the growth up to the final size.
        Buffer_Standard b(1, eBuffer_Grow, 1);
        VMValue v = {};
        for (int64_t i = 0; i < state.range(0); ++i) {
            // The mask keeps the value within an unsigned byte: 255 is followed by 0 again.
            v.real = static_cast<double>(i & 0xFF);
            b.Write(eBuffer_U8, &v);
        }
        benchmark::DoNotOptimize(b.m_pData);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BufferWriteBytesGrow)->Range(1 << 10, 1 << 20);

void BM_BufferFillAligned(benchmark::State& state) {
    // Created once outside the loop, so its allocation is not part of the timed fill.
    Buffer_Standard b(static_cast<int>(state.range(0)), eBuffer_Fixed, 4);
    VMValue v = {};
    v.real = 7;
    for (auto _ : state) {
        b.Fill(0, -1, eBuffer_U8, &v, -1, true);
        benchmark::DoNotOptimize(b.m_pData);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BufferFillAligned)->Range(1 << 10, 1 << 20);

void BM_IniParse(benchmark::State& state) {
    std::string text;
    // Fifty sections of 8 to 512 keys each, so from 400 to 25,600 key lines.
    for (int s = 0; s < 50; ++s) {
        text += "[section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < state.range(0); ++k)
            text += "key" + std::to_string(k) + " = value " + std::to_string(k) + " ; note\r\n";
    }
    for (auto _ : state) {
        CIniFile ini;
        ini.OpenFromString(text.c_str());
        // The key is in the last section, so it is found only if the parse got that far.
        benchmark::DoNotOptimize(ini.ReadString("section49", "key0", nullptr));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniParse)->Range(8, 512);

void BM_SavePathMapping(benchmark::State& state) {
    LoadSave_SetGameDirectory("/tmp/game/");
    LoadSave_SetLoadedGameDirectory("/tmp/game/");
    LoadSave_SetSaveDirectory("/tmp/save/");
    char out[LOADSAVE_PATH_MAX];
    for (auto _ : state) {
        // Backslashes and a parent step give the mapping more to handle than a plain name: worked
        // out by hand, the path comes to saves/slot2/game.sav.
        LoadSave_GetSavePath(out, "saves\\slot1\\..\\slot2\\game.sav");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SavePathMapping);

}  // namespace
