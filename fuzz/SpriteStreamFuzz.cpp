// The stream form of a sprite (sprites saved by game code and read back):
// frames, bitmaps and masks from the fuzzer's bytes.
#include <cstddef>
#include <cstdint>

#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CStream stream(0);
    if (size > 0) stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    CSprite sprite;
    sprite.LoadFromStream(&stream);
    return 0;
}
