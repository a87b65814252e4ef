// Vector sprite data (a SPRT entry's tail or an ".xjs" file): items, paths,
// fills, frames and masks, then the bitmap decoders and mask runs it feeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    VectorSource source;
    std::string error;
    VectorData* v = Vector_Parse(data, size, &source, &error);
    if (v == nullptr) return 0;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    for (const VectorItem& item : v->items) {
        if (item.kind == VECTOR_ITEM_BITMAP) Vector_DecodeBitmap(item, source, &pixels, &w, &h);
        for (const VectorStyleGroup& g : item.groups)
            for (const VectorFill& f : g.fills)
                if (f.kind == VECTOR_FILL_GRADIENT) Vector_GradientPixels(f, &pixels, &w, &h);
    }
    delete v;
    // The whole load: records, sprite fields and masks (no device: no textures).
    CSprite sprite;
    sprite.LoadVectorData(data, size, 1, 1);
    return 0;
}
