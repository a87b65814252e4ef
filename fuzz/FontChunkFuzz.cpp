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
#include "ChunkPatch.h"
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
    LoadPatchedPackage(seed, "FONT", data, size);
    static const uint16_t text[] = {'a', 'b', 'c', 0x20AC, 0};
    for (int i = 0; i < Font_Count(); ++i)
        if (CFontZQ* f = Font_Get(i)) f->TextWidth(text);
    FreePatchedPackage();
    return 0;
}
