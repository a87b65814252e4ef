// The surface built-ins: create, free, resize and query surfaces, switch the
// drawing target, draw them, read pixels back, save them and copy between them.
#include <cstdlib>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/Support_Colour.h"
#include "Platform/MemoryManager.h"

namespace {

// Connects script calls to the surface layer and to direct reads and copies of the textures behind
// surfaces. Routines that draw, save or read pixels first resolve argument 0 through
// ExistingSurface, which reports a bad id and returns -1; the simple queries and target switches
// pass the id straight on. Pixel work goes from surface id to texture record to a temporary buffer
// that is freed before returning. The short and extended forms of a routine usually share a call,
// with fixed values where the short form has no argument. A table at the end registers them all.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// The blend colour for the stretched, part and tiled draws whose scripts give no colour.
constexpr uint32_t kWhite = 0xFFFFFF;

float ArgF(const VMValue* args, int i) { return float(Arg_Real(args, i)); }
// The value passes through a signed int and keeps its bits when made unsigned, so -1 becomes
// 0xFFFFFFFF.
uint32_t ArgColour(const VMValue* args, int i) { return uint32_t(Arg_Int(args, i)); }

// The surface of an argument, or -1 after the standard report.
int ExistingSurface(const VMValue* args, int i) {
    const int id = Arg_Int(args, i);
    // Zero is a valid id, so callers must test the answer with >= 0 or < 0 and not as true or
    // false.
    if (GR_Surface_Exists(id)) return id;
    Code_Error_Report("Trying to use non-existing surface.", 0);
    return -1;
}

// Two lookups: surface id to texture id, then texture id to its record. Callers check that the
// surface exists before they come here.
Texture* SurfaceTexture(int id) { return GR_Texture_Get_Record(GR_Surface_Get_Texture(id)); }

// Without a current room both sizes are 0, which avoids reading through a null room pointer.
void RoomArea(float* width, float* height) {
    *width = g_Run_Room != nullptr ? float(g_Run_Room->m_width) : 0.0f;
    *height = g_Run_Room != nullptr ? float(g_Run_Room->m_height) : 0.0f;
}

ROUTINE(F_SurfaceCreate) {
    (void)argc;
    // No surface is made: -1, never 0, which names the application surface.
    Result_Real(result, -1);
    // Either dimension at or below zero is refused, and the -1 stored above remains the result.
    if (Arg_Real(args, 0) <= 0 || Arg_Real(args, 1) <= 0) {
        Code_Error_Report("Invalid surface dimensions", 0);
        return;
    }
    Result_Real(result, GR_Surface_Create(Arg_Int(args, 0), Arg_Int(args, 1), -1));
}

ROUTINE(F_SurfaceResize) {
    Result_Real(result, 0);
    // Unlike its neighbours, this routine checks the count and kinds of its arguments itself,
    // before it converts any of them.
    if (argc != 3) {
        Code_Error_Report("Invalid argument count", 0);
        return;
    }
    if (!Arg_IsNumber(args, 0) || !Arg_IsNumber(args, 1) || !Arg_IsNumber(args, 2)) {
        Code_Error_Report("Invalid arguments", 0);
        return;
    }
    const double w = Arg_Real(args, 1), h = Arg_Real(args, 2);
    // The limits are tested on the real values, before truncation, so an enormous number is
    // refused while it can still be compared properly. A side of 8192 is accepted and 8193 is
    // refused.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        Code_Error_Report("Invalid surface dimensions", 0);
        return;
    }
    const int id = Real_TruncToInt32(Arg_Real(args, 0));
    const int width = Real_TruncToInt32(w), height = Real_TruncToInt32(h);
    // Tested ahead of the existence check, so a size for the application surface is taken even if
    // that surface does not exist at the moment. The room code receives the size, and the 1
    // returned says only that it was handed over.
    if (id == GR_ApplicationSurface_GetId()) {
        Room_RequestApplicationSurfaceSize(width, height);
        Result_Real(result, 1);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Code_Error_Report("Surface does not exist", 0);
        return;
    }
    // A failed resize leaves the 0 stored at the top and makes no report here.
    if (GR_Surface_Resize(id, width, height)) Result_Real(result, 1);
}

ROUTINE(F_SurfaceFree) {
    (void)argc;
    Result_Real(result, 0);
    GR_Surface_Free(Arg_Int(args, 0), false);
}

ROUTINE(F_SurfaceExists) {
    (void)argc;
    // Gives a plain yes or no without an error report, so scripts can test an id before they use
    // it.
    Result_Bool(result, GR_Surface_Exists(Arg_Int(args, 0)));
}

ROUTINE(F_SurfaceGetWidth) {
    (void)argc;
    Result_Real(result, GR_Surface_Get_Width(Arg_Int(args, 0)));
}

ROUTINE(F_SurfaceGetHeight) {
    (void)argc;
    Result_Real(result, GR_Surface_Get_Height(Arg_Int(args, 0)));
}

// The texture id as a number, which every texture argument accepts.
ROUTINE(F_SurfaceGetTexture) {
    (void)argc;
    Result_Real(result, GR_Surface_Get_Texture(Arg_Int(args, 0)));
}

ROUTINE(F_SurfaceSetTarget) {
    (void)argc;
    // The short form fixes the first parameter at 0, so it equals surface_set_target_ext with 0
    // and the same surface.
    Result_Bool(result, GR_Surface_Set_Target(0, Arg_Int(args, 0)));
}

ROUTINE(F_SurfaceSetTargetExt) {
    (void)argc;
    // The surface is the second argument here, not the first as in the short form.
    Result_Bool(result, GR_Surface_Set_Target(Arg_Int(args, 0), Arg_Int(args, 1)));
}

ROUTINE(F_SurfaceResetTarget) {
    (void)argc, (void)args;
    Result_Bool(result, GR_Surface_Reset_Target());
}

ROUTINE(F_DrawSurface) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    // A bad id has already been reported, so the draw is just skipped and the script continues
    // with 0.
    if (id >= 0) GR_Surface_Draw(id, ArgF(args, 1), ArgF(args, 2));
}

ROUTINE(F_DrawSurfaceExt) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    if (id >= 0)
        GR_Surface_Draw_Ext(id, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5),
                            ArgColour(args, 6), ArgF(args, 7));
}

ROUTINE(F_DrawSurfaceStretched) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    // The current drawing alpha is used here; the extended form below takes its alpha from the
    // script instead and ignores the current one.
    if (id >= 0)
        GR_Surface_Draw_Stretched(id, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), kWhite,
                                  GR_Get_Alpha());
}

ROUTINE(F_DrawSurfaceStretchedExt) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    if (id >= 0)
        GR_Surface_Draw_Stretched(id, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgColour(args, 5),
                                  ArgF(args, 6));
}

ROUTINE(F_DrawSurfacePart) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    // The two literal 1s stand where the extended form passes arguments 7 and 8, so those values
    // are fixed for the short form.
    if (id >= 0)
        GR_Surface_Draw_Part(id, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5),
                             ArgF(args, 6), 1, 1, kWhite, GR_Get_Alpha());
}

ROUTINE(F_DrawSurfacePartExt) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    if (id >= 0)
        GR_Surface_Draw_Part(id, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5),
                             ArgF(args, 6), ArgF(args, 7), ArgF(args, 8), ArgColour(args, 9), ArgF(args, 10));
}

ROUTINE(F_DrawSurfaceGeneral) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    // Arguments 10 to 13 are four separate colours and 14 is the alpha, which is why this routine
    // is registered with 15 arguments.
    if (id >= 0)
        GR_Surface_Draw_General(id, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5),
                                ArgF(args, 6), ArgF(args, 7), ArgF(args, 8), ArgF(args, 9), ArgColour(args, 10),
                                ArgColour(args, 11), ArgColour(args, 12), ArgColour(args, 13), ArgF(args, 14));
}

ROUTINE(F_DrawSurfaceTiled) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    if (id < 0) return;
    float w, h;
    RoomArea(&w, &h);
    // The room size is passed as the area to tile, starting at 0, 0. The 1, 1 pair is what the
    // extended form lets the script choose.
    GR_Surface_Draw_Tiled(id, ArgF(args, 1), ArgF(args, 2), 1, 1, true, true, 0, 0, w, h, kWhite, GR_Get_Alpha());
}

ROUTINE(F_DrawSurfaceTiledExt) {
    (void)argc;
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    if (id < 0) return;
    float w, h;
    RoomArea(&w, &h);
    GR_Surface_Draw_Tiled(id, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), true, true, 0, 0, w, h,
                          ArgColour(args, 5), ArgF(args, 6));
}

// A rectangle of a surface written as a PNG into the save area.
void SaveRect(VMValue* result, const VMValue* args, bool part) {
    Result_Real(result, 0);
    const int id = ExistingSurface(args, 0);
    if (id < 0) return;
    const char* name = Arg_Text(args, 1);
    // A file name that yields no text and one that is empty are treated alike: one report, and
    // nothing is written.
    if (name == nullptr || *name == '\0') {
        Code_Error_Report("Trying to save surface to empty image file name.", 0);
        return;
    }
    int x = 0, y = 0, w = GR_Surface_Get_Width(id), h = GR_Surface_Get_Height(id);
    // Arguments 2 to 5 may be read only for the part form, which is registered with 6 arguments;
    // the whole-surface form has just 2 and keeps the full size set above.
    if (part) {
        x = Arg_Int(args, 2);
        y = Arg_Int(args, 3);
        w = Arg_Int(args, 4);
        h = Arg_Int(args, 5);
    }
    // An empty or negative rectangle ends quietly with 0, before a buffer is requested for it.
    if (w <= 0 || h <= 0) return;
    uint8_t* pixels = D3D_ReadTexturePixels(SurfaceTexture(id), x, y, w, h);
    if (pixels == nullptr) return;
    // Texture reads deliver blue first, so the two channels are exchanged in place before the
    // buffer goes to the PNG writer.
    SwapRedBlue(pixels, w, h);
    write_png_file(name, pixels, w, h);
    // The buffer belongs to this function once the read succeeds, so it is released here after the
    // file is written.
    MemoryManager::Free(pixels);
}

ROUTINE(F_SurfaceSave) {
    (void)argc;
    SaveRect(result, args, false);
}

ROUTINE(F_SurfaceSavePart) {
    (void)argc;
    SaveRect(result, args, true);
}

// The pixel as alpha * 16777216 + colour value; 0 when it cannot be read.
double SurfacePixel(const VMValue* args) {
    const int id = ExistingSurface(args, 0);
    if (id < 0) return 0;
    // Reads a rectangle of one pixel, giving a four-byte buffer that must be freed below.
    uint8_t* pixel = D3D_ReadTexturePixels(SurfaceTexture(id), Arg_IntFromFloat(args, 1), Arg_IntFromFloat(args, 2),
                                           1, 1);
    if (pixel == nullptr) return 0;
    // Read back as B, G, R, A: the colour value wants R in the low byte.
    const uint32_t value = uint32_t(pixel[2]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[0]) << 16 |
                           uint32_t(pixel[3]) << 24;
    MemoryManager::Free(pixel);
    // With bytes 0x10, 0x20, 0x30, 0xFF the value is 0xFF102030, or 4279246896. A double holds any
    // 32-bit unsigned number exactly, so no bits are lost on the way to the script.
    return double(value);
}

ROUTINE(F_SurfaceGetPixelExt) {
    (void)argc;
    Result_Real(result, SurfacePixel(args));
}

ROUTINE(F_SurfaceGetPixel) {
    (void)argc;
    // Drops the alpha byte and keeps the colour: 0xFF102030 becomes 0x102030, or 1056816. A failed
    // read stays 0.
    Result_Real(result, double(uint32_t(SurfacePixel(args)) & 0xFFFFFFu));
}

void CopyRect(VMValue* result, const VMValue* args, bool part) {
    Result_Real(result, 0);
    // The destination comes first with its position in arguments 1 and 2, and the source follows
    // at 3. Both ids are checked together, so a call with two bad ids gives one report.
    const int dest = Arg_Int(args, 0), source = Arg_Int(args, 3);
    if (!GR_Surface_Exists(dest) || !GR_Surface_Exists(source)) {
        Code_Error_Report("Trying to use non-existing surface.", 0);
        return;
    }
    int sx = 0, sy = 0, w = GR_Surface_Get_Width(source), h = GR_Surface_Get_Height(source);
    // Only the part form, registered with 8 arguments, has entries 4 to 7; otherwise the whole
    // source is copied from its top left corner.
    if (part) {
        sx = Arg_Int(args, 4);
        sy = Arg_Int(args, 5);
        w = Arg_Int(args, 6);
        h = Arg_Int(args, 7);
    }
    D3D_CopyTextureRect(SurfaceTexture(dest), Arg_Int(args, 1), Arg_Int(args, 2), SurfaceTexture(source), sx, sy, w,
                        h);
}

ROUTINE(F_SurfaceCopy) {
    (void)argc;
    CopyRect(result, args, false);
}

ROUTINE(F_SurfaceCopyPart) {
    (void)argc;
    CopyRect(result, args, true);
}

}  // namespace

// Registers the routines from one table of name, routine and argument count. Nearly all of them
// index args without looking at argc, so a count must stay above the highest index read:
// F_DrawSurfacePartExt reads up to 10 and is listed with 11.
void InitSurfaceFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int count;
    };
    static const Entry entries[] = {
        {"surface_create", F_SurfaceCreate, 2},
        {"surface_resize", F_SurfaceResize, 3},
        {"surface_free", F_SurfaceFree, 1},
        {"surface_exists", F_SurfaceExists, 1},
        {"surface_get_width", F_SurfaceGetWidth, 1},
        {"surface_get_height", F_SurfaceGetHeight, 1},
        {"surface_get_texture", F_SurfaceGetTexture, 1},
        {"surface_set_target", F_SurfaceSetTarget, 1},
        {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
        {"surface_reset_target", F_SurfaceResetTarget, 0},
        {"draw_surface", F_DrawSurface, 3},
        {"draw_surface_ext", F_DrawSurfaceExt, 8},
        {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
        {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
        {"draw_surface_part", F_DrawSurfacePart, 7},
        {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
        {"draw_surface_general", F_DrawSurfaceGeneral, 15},
        {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
        {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
        {"surface_save", F_SurfaceSave, 2},
        {"surface_save_part", F_SurfaceSavePart, 6},
        {"surface_getpixel", F_SurfaceGetPixel, 3},
        {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
        {"surface_copy", F_SurfaceCopy, 4},
        {"surface_copy_part", F_SurfaceCopyPart, 8},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
