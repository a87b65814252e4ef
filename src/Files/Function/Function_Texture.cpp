// The texture section of the graphics family: texture handles and page
// coordinates of sprites, backgrounds and fonts, texture queries, residency hints
// and the sampler and stage settings.
#include "Files/Function/Function_Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

// Unlike in the text and tile sections, self is named here, because the sprite routines may need
// the caller's current frame.
#define ROUTINE(name) void name(VMValue* result, CInstance* self, CInstance*, int32_t argc, VMValue* args)

namespace {

// A texture value goes to game code as a pointer-kind value holding the
// handle number (never an address).
void Result_Texture(VMValue* result, int64_t handle) {
    // The cast through intptr_t brings the number to pointer width first, so no integer of another
    // size is cast straight to a pointer.
    Result_Pointer(result, reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
}

// The frame argument: a negative one takes the calling instance's frame.
int FrameArg(CInstance* self, const VMValue* args, int i) {
    // Example: with -1 and an i_imageindex of 2.7 the frame is 2. Flooring comes before
    // truncation, so -0.5 gives -1 rather than 0. Without a calling instance a negative argument
    // gives frame 0.
    const int frame = Arg_IntFromFloat(args, i);
    if (frame >= 0) return frame;
    return self != nullptr ? Real_TruncToInt32(std::floor(self->i_imageindex)) : 0;
}

// Returns null after reporting, so a caller must set its failure answer beforehand and stop on
// null without a second report. BackgroundArg and FontArg work the same way.
const CSprite* SpriteArg(const VMValue* args) {
    const int index = Arg_Int(args, 0);
    if (Sprite_Exists(index)) return Sprite_Get(index);
    Code_Error_Report("Trying to get texture from non-existing sprite.", 0);
    return nullptr;
}

const CBackground* BackgroundArg(const VMValue* args) {
    const int index = Arg_Int(args, 0);
    if (Background_Exists(index)) return Background_Get(index);
    Code_Error_Report("Trying to get texture from non-existing background.", 0);
    return nullptr;
}

const CFontZQ* FontArg(const VMValue* args) {
    const int index = Arg_Int(args, 0);
    if (Font_Exists(index)) return Font_Get(index);
    Code_Error_Report("trying to get texture from non-existing font", 0);
    return nullptr;
}

// [left, top, right, bottom] of a texture value inside its page: the whole
// texture for an id or none, else the entry's target rectangle over the
// page size, in single precision.
void ResultUVs(VMValue* result, int64_t handle) {
    // No entry means that the handle is a plain texture id or names nothing. An entry whose page
    // has no record takes the same way out, which also keeps the divisions below from running
    // without a page.
    const TPageEntry* entry = GR_TPage_From_Handle(handle);
    const Texture* page = entry != nullptr ? GR_Texture_Get_Record(entry->texture) : nullptr;
    if (page == nullptr) {
        MakeRealArray(result, {0, 0, 1, 1});
        return;
    }
    // Example: on a 1024 by 512 page, an entry at source 256, 128 with target size 128 by 64 gives
    // left 0.25, top 0.25, right 384/1024 = 0.375 and bottom 192/512 = 0.375.
    const float rw = 1.0f / float(Texture_Width(page)), rh = 1.0f / float(Texture_Height(page));
    const float x = float(entry->sourceX), y = float(entry->sourceY);
    // Each product is formed in float and only then widened. Computing in double would give
    // slightly different coordinates.
    MakeRealArray(result, {double(x * rw), double(y * rh), double((x + float(entry->targetWidth)) * rw),
                           double((y + float(entry->targetHeight)) * rh)});
}

ROUTINE(F_SpriteGetTexture) {
    (void)argc;
    Result_Real(result, 0);
    const CSprite* s = SpriteArg(args);
    if (s == nullptr) return;
    // Only bitmap sprites have a texture to hand out here. The two failures can be told apart: a
    // missing sprite leaves 0, a sprite of another kind answers -1.
    if (s->m_kind != SPRITE_KIND_BITMAP) {
        Code_Error_Report(s->m_kind == SPRITE_KIND_VECTOR ? "sprite_get_texture: not supported for vector sprites"
                                                          : "sprite_get_texture: not supported for skeleton based sprites",
                          0);
        Result_Real(result, -1);
        return;
    }
    Result_Texture(result, s->GetTexture(FrameArg(self, args, 1)));
}

ROUTINE(F_BackgroundGetTexture) {
    (void)argc, (void)self;
    Result_Real(result, 0);
    // The 0 written above is replaced only when the background was found.
    if (const CBackground* b = BackgroundArg(args)) Result_Texture(result, b->GetTexture());
}

ROUTINE(F_SpriteGetUVs) {
    (void)argc;
    Result_Real(result, 0);
    const CSprite* s = SpriteArg(args);
    if (s == nullptr) return;
    if (s->m_kind != SPRITE_KIND_BITMAP) {
        Code_Error_Report("sprite_get_uvs: not supported for vector sprites", 0);
        return;
    }
    // The frame is resolved by the same FrameArg as in sprite_get_texture, so equal arguments give
    // a texture and coordinates that belong together.
    ResultUVs(result, s->GetTexture(FrameArg(self, args, 1)));
}

ROUTINE(F_BackgroundGetUVs) {
    (void)argc, (void)self;
    Result_Real(result, 0);
    // Only the background index is read, although two arguments are registered. The same holds for
    // font_get_uvs.
    if (const CBackground* b = BackgroundArg(args)) ResultUVs(result, b->GetTexture());
}

ROUTINE(F_FontGetTexture) {
    (void)argc, (void)self;
    Result_Real(result, 0);
    if (const CFontZQ* f = FontArg(args)) Result_Texture(result, f->GetTexture());
}

ROUTINE(F_FontGetUVs) {
    (void)argc, (void)self;
    Result_Real(result, 0);
    if (const CFontZQ* f = FontArg(args)) ResultUVs(result, f->GetTexture());
}

ROUTINE(F_TextureExists) {
    (void)argc, (void)self;
    // The texture queries read ids through Texture_ArgId and not through FrameArg's float
    // conversion, which would merge large neighbouring ids.
    Result_Bool(result, GR_Texture_Exists(Texture_ArgId(args, 0)));
}
ROUTINE(F_TextureGetWidth) {
    (void)argc, (void)self;
    Result_Real(result, double(GR_Texture_Get_Width(Texture_ArgId(args, 0))));
}
ROUTINE(F_TextureGetHeight) {
    (void)argc, (void)self;
    Result_Real(result, double(GR_Texture_Get_Height(Texture_ArgId(args, 0))));
}
ROUTINE(F_TexturePreload) {
    (void)argc, (void)self;
    GR_Texture_Preload(Texture_ArgId(args, 0));
    Result_Real(result, 0);
}
ROUTINE(F_TextureSetPriority) {
    (void)argc, (void)self;
    const int id = Texture_ArgId(args, 0);
    // The id must stay exact, but the priority may pass through single precision.
    GR_Texture_Set_Priority(id, Arg_IntFromFloat(args, 1));
    Result_Real(result, 0);
}

// True from one half upwards, judged after narrowing: 0.49999999 becomes 0.5f and counts as true,
// while negative values and NaN count as false.
bool FlagArg(const VMValue* args, int i) { return float(Arg_Real(args, i)) >= 0.5f; }

ROUTINE(F_TextureSetInterpolation) {
    (void)argc, (void)self;
    GR_Texture_Set_Interpolation(FlagArg(args, 0));
    Result_Real(result, 0);
}
ROUTINE(F_TextureSetInterpolationExt) {
    (void)argc, (void)self;
    // The plain form takes the flag as argument 0; here a number comes first and the flag moves to
    // argument 1. The repeat pair follows the same pattern.
    GR_Texture_Set_Interpolation_Ext(Arg_IntFromFloat(args, 0), FlagArg(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_TextureSetRepeat) {
    (void)argc, (void)self;
    GR_Texture_Set_Repeat(FlagArg(args, 0));
    Result_Real(result, 0);
}
ROUTINE(F_TextureSetRepeatExt) {
    (void)argc, (void)self;
    GR_Texture_Set_Repeat_Ext(Arg_IntFromFloat(args, 0), FlagArg(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_TextureSetBlending) {
    (void)argc, (void)self;
    GR_Texture_Set_Blending(FlagArg(args, 0));
    Result_Real(result, 0);
}

}  // namespace

// A page-entry handle is never a texture id, so the queries answer as for no texture.
int Texture_ArgId(const VMValue* args, int i) {
    // Clamping prevents wraparound: 2^32 + 5 cast straight to int would usually turn into the
    // valid-looking id 5, but here it becomes INT32_MAX.
    return int(std::clamp<int64_t>(Arg_GetPointerOrInt(args, i), INT32_MIN, INT32_MAX));
}

// Registers the table row by row, so adding a built-in means adding one row.
void InitTextureFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // The counts must cover the highest argument index read, since the routines never test argc. A
    // row may register more than its routine uses, as the background and font uvs rows do.
    static const Entry entries[] = {
        {"sprite_get_texture", F_SpriteGetTexture, 2},
        {"background_get_texture", F_BackgroundGetTexture, 1},
        {"font_get_texture", F_FontGetTexture, 1},
        {"sprite_get_uvs", F_SpriteGetUVs, 2},
        {"background_get_uvs", F_BackgroundGetUVs, 2},
        {"font_get_uvs", F_FontGetUVs, 2},
        {"texture_exists", F_TextureExists, 1},
        {"texture_get_width", F_TextureGetWidth, 1},
        {"texture_get_height", F_TextureGetHeight, 1},
        {"texture_preload", F_TexturePreload, 1},
        {"texture_set_priority", F_TextureSetPriority, 2},
        {"texture_set_interpolation", F_TextureSetInterpolation, 1},
        {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
        {"texture_set_repeat", F_TextureSetRepeat, 1},
        {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
        {"texture_set_blending", F_TextureSetBlending, 1},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
