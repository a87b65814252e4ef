// The FONT chunk reader on damaged packages: patches applied to a package
// the writer made with a strip font, read by the main pass. The read either
// succeeds or fails cleanly, and every font it kept measures its text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Run/Run_Load.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"

namespace {

std::string Seed() {
    packwriter::Project p;
    packwriter::Font f;
    f.name = "fnt_strip";
    f.faceName = "Strip";
    f.stripWidth = 24;
    f.stripHeight = 8;
    f.stripFrames = 3;
    f.stripCharacters = "abc";
    f.stripPixels = std::vector<uint32_t>(24 * 8, 0xFFFFFFFFu);
    p.fonts = {f, f};
    packwriter::Output out;
    std::string error;
    packwriter::Write(p, {}, &out, &error);
    return out.package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string seed = Seed();
    std::string bytes = seed;
    const size_t font = bytes.find("FONT");
    // Every 5 input bytes: a word position in the chunk and the word to put there.
    for (size_t i = 0; i + 5 <= size; i += 5) {
        const size_t at = font + 8 + size_t(data[i]) * 4 % (bytes.size() - font - 8 - 4);
        std::memcpy(bytes.data() + at, data + i + 1, 4);
    }
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    Package_HeaderPass(block, int(bytes.size()));
    Package_MainPass(Package_Start(), Package_Size());
    static const uint16_t text[] = {'a', 'b', 'c', 0x20AC, 0};
    for (int i = 0; i < Font_Count(); ++i)
        if (CFontZQ* f = Font_Get(i)) f->TextWidth(text);
    Font_Init();
    Package_Free();
    return 0;
}
