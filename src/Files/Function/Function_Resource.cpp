// The resource built-ins: query, create, change and delete sprites,
// backgrounds, scripts, paths, time lines, objects and rooms, and find any
// resource by name. Registration follows the family's fixed group order.
#include "Files/Function/Function_Resource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support_Colour.h"
#include "Files/timeline/Timeline_Main.h"
#include "Platform/MemoryManager.h"

namespace {

// Gives a built-in the one signature Code_Function_Register takes. A routine answers by writing
// result, so a body sets its default answer first and can then return from any point. self and
// other are marked as possibly unused because F_ScriptExecute alone passes them on.
#define ROUTINE(name) \
    void name(VMValue* result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, int32_t argc, VMValue* args)

// Arguments as a routine reads them. Compiled code may carry fewer arguments
// than registered: a place past the count reads as 0 or the empty text.
struct Args {
    // The number of values the call really carried. The optional forms are told apart by it, so it
    // can differ from the count in the registration tables.
    int32_t argc;
    // Borrowed from the caller for the length of the call. Text returned by Text() points into
    // these values, so it must not be kept after the routine ends.
    const VMValue* v;
    bool Has(int i) const { return i < argc; }
    // The other readers follow this pattern: the index is checked before the value is touched, so
    // a routine may ask for a place the call did not fill.
    double Real(int i) const { return Has(i) ? Arg_Real(v, i) : 0.0; }
    float Float(int i) const { return float(Real(i)); }
    int32_t Int(int i) const { return Has(i) ? Arg_Int(v, i) : 0; }
    // Converts through Arg_IntTrunc where Int uses Arg_Int. The two are separate conversions, so a
    // routine should keep the one it uses: swapping them could change which index or depth a
    // fractional argument selects.
    int32_t Trunc(int i) const { return Has(i) ? Arg_IntTrunc(v, i) : 0; }
    // Flag and FlagAbove are two separate tests for a true value, and routines mix them argument
    // by argument. A missing flag reads as false in both, so an optional flag that should default
    // to true needs its own argc test, as in F_BackgroundCreateColour.
    bool Flag(int i) const { return Has(i) && Arg_Flag(v, i); }
    bool FlagAbove(int i) const { return Has(i) && Arg_FlagAbove(v, i); }
    bool IsString(int i) const { return Has(i) && Arg_IsString(v, i); }
    bool IsNumber(int i) const { return Has(i) && Arg_IsNumber(v, i); }
    // A number in a text's place reads as the empty text.
    const char* Text(int i) const {
        // Both a missing argument and a null string end up as null here and leave as the empty
        // text. Callers can therefore look at the first character without a null check, as
        // SaveTarget and F_BackgroundSave do.
        const char* t = Has(i) ? Arg_Text(v, i) : nullptr;
        return t != nullptr ? t : "";
    }
};

// Relies on the parameter names that ROUTINE sets up, and gives the body a reader named a. The
// query and edit macros below count on that name in the expressions pasted into them.
#define ARGS const Args a{argc, args}

// Returns void on purpose of use: a routine can write "return Report(...)" to report and leave in
// one statement, and helpers with a result can write "return Report(...), false". The answer set
// before the report stays in place.
void Report(const char* message) { Code_Error_Report(message, 0); }

// --- asset lookup ------------------------------------------------------------------------

// The kind code of each finder of the constant table, in its order.
constexpr int kAssetKinds[CONSTANT_RESOURCE_KINDS] = {0, 1, 2, 2, 4, 5, 7, 8, 6, 3};

// Looks a name up through the constant resolver. Anything but exactly one non-empty string answers
// -1 before the lookup starts.
ROUTINE(F_AssetGetIndex) {
    Result_Real(result, -1);
    if (argc != 1 || !Arg_IsString(args, 0) || args[0].str == nullptr || args[0].str[0] == '\0') return;
    VMValue found{};
    if (Code_Constant_Resolve(args[0].str, &found)) {
        // The found value moves into result by plain assignment, so whatever result held must be
        // released first. Afterwards result owns the contents, and found must not be freed as
        // well, which is why this branch returns before the Value_Free below.
        Value_Free(result);
        *result = found;
        return;
    }
    // On a failed lookup nothing was handed over, so the temporary is released here.
    Value_Free(&found);
}

// Asks the finders in table order and answers the kind code of the first one that knows the name.
// If two kinds of resource share a name, the earlier finder decides.
ROUTINE(F_AssetGetType) {
    Result_Real(result, -1);
    if (argc != 1 || !Arg_IsString(args, 0) || args[0].str == nullptr || args[0].str[0] == '\0') return;
    for (int k = 0; k < CONSTANT_RESOURCE_KINDS; ++k) {
        ResourceFindFn find = ConstantResourceFinders[k];
        // A finder slot may be null and is then skipped. Index 0 is a real resource, so the test
        // is for 0 and up.
        if (find != nullptr && find(args[0].str) >= 0) {
            // The position in the finder table is not the answer: kAssetKinds translates it. A
            // name found by finder 8 answers 6, one found by finder 9 answers 3, and finders 2 and
            // 3 both answer 2. A change to the finder order needs the same change there.
            Result_Real(result, kAssetKinds[k]);
            return;
        }
    }
}

// --- sprites -----------------------------------------------------------------------------

CSprite* SpriteArg(const Args& a, int i) { return Sprite_Get(a.Int(i)); }

ROUTINE(F_SpriteGetName) {
    ARGS;
    Result_String(result, Sprite_GetName(a.Int(0)));
}
ROUTINE(F_SpriteExists) {
    ARGS;
    Result_Bool(result, Sprite_Exists(a.Int(0)));
}

// The queries: -1 for a missing sprite.
#define SPRITE_QUERY(name, expr)                        \
    ROUTINE(name) {                                     \
        ARGS;                                           \
        const CSprite* s = SpriteArg(a, 0);             \
        Result_Real(result, s != nullptr ? (expr) : -1); \
    }
// The expression is pasted into the routine and evaluated after the null check, so it may use s
// freely. The box is held as left, top, right, bottom, which is why right reads place 2 and top
// reads place 1. An origin of -1 looks the same as a missing sprite; sprite_exists tells them
// apart.
SPRITE_QUERY(F_SpriteGetNumber, s->m_numFrames)
SPRITE_QUERY(F_SpriteGetWidth, s->m_width)
SPRITE_QUERY(F_SpriteGetHeight, s->m_height)
SPRITE_QUERY(F_SpriteGetTransparent, s->m_transparent ? 1 : 0)
SPRITE_QUERY(F_SpriteGetSmooth, s->m_smooth ? 1 : 0)
SPRITE_QUERY(F_SpriteGetPreload, s->m_preload ? 1 : 0)
SPRITE_QUERY(F_SpriteGetXOffset, s->m_xOrigin)
SPRITE_QUERY(F_SpriteGetYOffset, s->m_yOrigin)
SPRITE_QUERY(F_SpriteGetBBoxMode, s->m_bboxMode)
SPRITE_QUERY(F_SpriteGetBBoxLeft, s->m_bbox[0])
SPRITE_QUERY(F_SpriteGetBBoxRight, s->m_bbox[2])
SPRITE_QUERY(F_SpriteGetBBoxTop, s->m_bbox[1])
SPRITE_QUERY(F_SpriteGetBBoxBottom, s->m_bbox[3])
SPRITE_QUERY(F_SpriteGetPrecise, s->m_precise ? 1 : 0)
#undef SPRITE_QUERY

ROUTINE(F_SpriteCollisionMask) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return Report("Trying to save non-existing sprite bitmap.");
    if (s->m_kind != SPRITE_KIND_BITMAP) return Report("sprite_collision_mask: not supported for vector sprites");
    s->m_precise = true;
    // The box is passed as one array, so arguments 3 to 6 are gathered here. Argument 2 goes ahead
    // of it, and 7 and 8 follow.
    const int32_t box[4] = {a.Int(3), a.Int(4), a.Int(5), a.Int(6)};
    s->SetCollisionMask(a.FlagAbove(1), a.Int(2), box, a.Int(7), uint32_t(a.Int(8)));
}

// Shared by several names in the sprite table that must exist for compiled code to call but have
// nothing to do here. It answers 0 whatever the arguments are.
ROUTINE(F_NoEffect) {
    (void)argc;
    (void)args;
    Result_Real(result, 0);
}

ROUTINE(F_SpriteSetOffset) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return;
    s->m_xOrigin = a.Int(1);
    s->m_yOrigin = a.Int(2);
    // An instance's bounding box depends on the origin of its sprite. Without this mark, instances
    // in the running room would go on using the box worked out from the old origin.
    Room_MarkSpriteUsersDirty(a.Int(0));
}

ROUTINE(F_SpriteSetBBoxMode) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return;
    s->SetBoundingBoxMode(a.Int(1));
    // The mode can change the sprite's box, so the boxes kept by the instances showing it are
    // marked as out of date, after the sprite itself has been changed.
    Room_MarkSpriteUsersDirty(a.Int(0));
}

ROUTINE(F_SpriteSetBBox) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return;
    // Gathers arguments 1 to 4 in call order into the array SetBoundingBox takes. A place the call
    // did not fill becomes 0.
    const int32_t box[4] = {a.Int(1), a.Int(2), a.Int(3), a.Int(4)};
    s->SetBoundingBox(box);
    Room_MarkSpriteUsersDirty(a.Int(0));
}

ROUTINE(F_SpriteSetPrecise) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return;
    const bool precise = a.Flag(1);
    // Precise collision on a sprite that is not a bitmap needs masks that were generated earlier.
    // The test applies when precision is switched on; switching it off goes through for any kind.
    if (precise && s->m_kind != SPRITE_KIND_BITMAP && !s->m_hasMasks)
        return Report("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
    s->SetPrecise(precise);
    Room_MarkSpriteUsersDirty(a.Int(0));
}

ROUTINE(F_SpriteSetAlphaFromSprite) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    const CSprite* source = SpriteArg(a, 1);
    if (s == nullptr || source == nullptr) return;
    if (s->m_kind != SPRITE_KIND_BITMAP)
        return Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (source->m_kind != SPRITE_KIND_BITMAP)
        return Report(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
            "vector sprite");
    // The sprite's method answers with a code: 1 means the destination was refused and 2 the
    // source. Other values end the call without a report, and the result is 0 in every case.
    switch (s->SetAlphaFromSprite(source)) {
        case 1: return Report("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        case 2: return Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        default: return;
    }
}

// Loads a sprite from a named file in one of two forms. With eight arguments every option comes
// from the call. Otherwise two of the options are fixed at false and the rest move down, so the
// origin is read from places 4 and 5 instead of 6 and 7. The table registers the shorter form,
// with six arguments.
ROUTINE(F_SpriteAdd) {
    ARGS;
    Result_Real(result, -1);
    const char* name = a.Text(0);
    if (argc == 8) {
        Result_Real(result, Sprite_Add(name, a.Int(1), a.Flag(2), a.Flag(3), a.FlagAbove(4), a.FlagAbove(5), a.Int(6),
                                       a.Int(7)));
        return;
    }
    Result_Real(result, Sprite_Add(name, a.Int(1), false, a.Flag(2), a.FlagAbove(3), false, a.Int(4), a.Int(5)));
}

// A sprite or background made in a call: if the table refused it a texture
// (reported where it happened) it goes again, and the call answers -1.
class NewResource {
public:
    // Writes the index as the answer straight away and remembers the refusal count. The object
    // must be made after the table entry and before any work that can create a texture, or a
    // refusal during that work would go unnoticed.
    NewResource(VMValue* result, int index, bool (*drop)(int))
        : m_result(result), m_index(index), m_drop(drop), m_refusals(GR_Texture_Refusals()) {
        Result_Real(result, index);
    }
    // Runs on every way out of the routine, early returns included. If the count went from 7 to 8
    // while the routine worked, the new resource is dropped and the answer becomes -1; if it is
    // still 7, the index written by the constructor stands.
    ~NewResource() {
        if (GR_Texture_Refusals() == m_refusals) return;
        m_drop(m_index);
        Result_Real(m_result, -1);
    }
    // A copy would run the destructor a second time and drop the same index twice, so copying is
    // ruled out.
    NewResource(const NewResource&) = delete;
    NewResource& operator=(const NewResource&) = delete;

private:
    // Points at the caller's result, which the destructor may overwrite. A routine using this
    // class should therefore not expect its own last write to result to survive a refusal.
    VMValue* m_result;
    int m_index;
    // Sprite_Delete or Background_Delete, given by the routine, so that one class serves both
    // tables.
    bool (*m_drop)(int);
    // The running total as it stood at construction. It is a shared count, so a refusal of any
    // texture while the object lives counts against this resource.
    uint64_t m_refusals;
};

ROUTINE(F_SpriteCreateFromScreen) {
    ARGS;
    // The table entry is made before the screen is grabbed. If the grab yields no image, the
    // routine leaves early and the answer is the index of a sprite that was given no frames.
    const int index = Sprite_AddNew();
    NewResource made(result, index, Sprite_Delete);
    TBitmap* image = GR_D3D_Screen_Grab(a.Int(0), a.Int(1), a.Int(2), a.Int(3));
    if (image == nullptr) return;
    CSprite* s = Sprite_Get(index);
    // The ten-argument form takes every option but the last from the call. Any other count is read
    // as the shorter form, where the first and fifth options are fixed at true and the origin
    // moves from places 8 and 9 to 6 and 7.
    if (argc == 10) {
        s->CreateFromBitmap(image, a.FlagAbove(4), a.FlagAbove(5), a.FlagAbove(6), a.FlagAbove(7), a.Int(8), a.Int(9),
                            false);
    } else {
        const bool removeBack = a.FlagAbove(4);
        // The last option is the opposite of removeBack, so exactly one of the two is on. Changing
        // one without the other would break that pairing.
        s->CreateFromBitmap(image, true, removeBack, a.FlagAbove(5), true, a.Int(6), a.Int(7), !removeBack);
    }
    // The grabbed image stays the property of this routine after CreateFromBitmap has used it, so
    // it is released here for both forms.
    delete image;
}

// Works like F_SpriteCreateFromScreen with the surface as an extra first argument, so each later
// place is one higher: the flags of the long form start at 5 instead of 4. The fixed options
// differ too, so the two routines can't simply be merged: the fifth option of the short form is
// false here, and the last option of the long form is true.
ROUTINE(F_SpriteCreateFromSurface) {
    ARGS;
    const int index = Sprite_AddNew();
    NewResource made(result, index, Sprite_Delete);
    TBitmap* image = GR_Surface_Grab(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4));
    if (image == nullptr) return;
    CSprite* s = Sprite_Get(index);
    if (argc == 11) {
        s->CreateFromBitmap(image, a.FlagAbove(5), a.FlagAbove(6), a.FlagAbove(7), a.FlagAbove(8), a.Int(9), a.Int(10),
                            true);
    } else {
        const bool removeBack = a.FlagAbove(5);
        s->CreateFromBitmap(image, true, removeBack, a.FlagAbove(6), false, a.Int(7), a.Int(8), !removeBack);
    }
    delete image;
}

// A frame from a grab appended to an existing bitmap sprite.
void AddFrameFromGrab(const char* routine, CSprite* s, TBitmap* image, bool removeBack, bool smooth) {
    // A grab that gave no image adds no frame and reports nothing.
    if (image == nullptr) return;
    // As in the creating routines, the last option is the opposite of removeBack. A false answer
    // means the frame was not added.
    if (!s->AddFrameFromBitmap(image, removeBack, smooth, !removeBack)) {
        // Its frames lie on the package's pages: there are no images to add to.
        char message[128];
        // The longer of the two routine names has 23 characters and the fixed text 46, so 69
        // characters and the closing zero fit well within the 128 bytes. A longer name would be
        // cut, not overrun.
        std::snprintf(message, sizeof message, "%s() requires the sprite to have been duplicated", routine);
        Report(message);
    }
    // This helper takes over the image from its caller and releases it whether the frame was added
    // or refused. Callers pass the grab in directly and keep no pointer to it.
    delete image;
}

ROUTINE(F_SpriteAddFromScreen) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return Report("Trying to add to non-existing sprite.");
    if (s->m_kind != SPRITE_KIND_BITMAP) return Report("sprite_add_from_screen: not supported with vector sprites");
    // The two flags count as a pair: with fewer than seven arguments both are false, even if the
    // sixth was given.
    const bool removeBack = argc >= 7 && a.FlagAbove(5), smooth = argc >= 7 && a.FlagAbove(6);
    // The grab happens as an argument, after the sprite has been checked. Moving it ahead of the
    // checks would leave an image to release on each early return.
    AddFrameFromGrab("sprite_add_from_screen", s, GR_D3D_Screen_Grab(a.Int(1), a.Int(2), a.Int(3), a.Int(4)),
                     removeBack, smooth);
}

ROUTINE(F_SpriteAddFromSurface) {
    ARGS;
    Result_Real(result, 0);
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return Report("Trying to add to non-existing sprite.");
    if (s->m_kind != SPRITE_KIND_BITMAP) return Report("sprite_add_from_surface: not supported with vector sprites");
    // The surface argument pushes the flags one place up, so the pair is read from eight arguments
    // on.
    const bool removeBack = argc >= 8 && a.FlagAbove(6), smooth = argc >= 8 && a.FlagAbove(7);
    AddFrameFromGrab("sprite_add_from_surface", s, GR_Surface_Grab(a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5)),
                     removeBack, smooth);
}

ROUTINE(F_SpriteReplace) {
    ARGS;
    Result_Real(result, 0);
    const int index = a.Int(0);
    // Existence is tested first, then the count, then the types, and the first failure alone is
    // reported. Nothing of the old sprite has been touched by then.
    if (!Sprite_Exists(index)) return Report("Trying to replace non-existing sprite.");
    if (argc != 7 && argc != 9) return Report("sprite_replace: illegal argument count");
    // Place 1, the file name, must be a string and every other place a number. The check covers
    // exactly the arguments present, which the count test has already limited to seven or nine.
    for (int i = 0; i < argc; ++i)
        if (i == 1 ? !a.IsString(i) : !a.IsNumber(i)) return Report("sprite_replace: illegal argument type");
    bool ok;
    // The seven-argument form fixes two options at true and reads the origin from places 5 and 6.
    // The nine-argument form takes those options from places 3 and 6 and the origin from 7 and 8.
    if (argc == 7)
        ok = Sprite_Replace(index, a.Text(1), a.Int(2), true, a.FlagAbove(3), a.FlagAbove(4), true, a.Int(5), a.Int(6));
    else
        ok = Sprite_Replace(index, a.Text(1), a.Int(2), a.Flag(3), a.Flag(4), a.FlagAbove(5), a.FlagAbove(6), a.Int(7),
                            a.Int(8));
    Result_Bool(result, ok);
}

// Stands behind names that are registered but have no implementation in this runtime. It writes a
// console line and answers -1 instead of raising an error, so the calling code carries on.
ROUTINE(F_Unsupported) {
    (void)argc;
    (void)args;
    DebugConsole->Output("unsupported function\n");
    Result_Real(result, -1);
}

ROUTINE(F_SpriteDelete) {
    ARGS;
    Result_Real(result, 0);
    // The check is made here so that a missing sprite gives an error report, while a deletion that
    // fails for another reason answers 0 quietly.
    if (!Sprite_Exists(a.Int(0))) return Report("Trying to delete non-existing sprite.");
    Result_Bool(result, Sprite_Delete(a.Int(0)));
}

ROUTINE(F_SpriteDuplicate) {
    ARGS;
    Result_Real(result, 0);
    const CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return Report("Trying to duplicate non-existing sprite.");
    // The kinds are checked one by one because each has its own message. A bitmap sprite passes
    // both tests and is copied under a new index, which is the answer.
    if (s->m_kind == SPRITE_KIND_VECTOR) return Report("sprite_duplicate: not supported for vector sprites");
    if (s->m_kind == SPRITE_KIND_SKELETON) return Report("sprite_duplicate: not supported for skeleton based sprites");
    Result_Real(result, Sprite_Duplicate(a.Int(0)));
}

// The checks sprite_assign and sprite_merge share, with their texts in order:
// destination, source, destination vector, source vector, destination
// skeleton, source skeleton. False after a report.
bool CheckPair(const CSprite* dest, const CSprite* source, const char* const texts[6]) {
    // The two null checks must stay ahead of the kind checks, which read through the pointers.
    // Report returns nothing, so the comma supplies the false that ends the check.
    if (dest == nullptr) return Report(texts[0]), false;
    if (source == nullptr) return Report(texts[1]), false;
    if (dest->m_kind == SPRITE_KIND_VECTOR) return Report(texts[2]), false;
    if (source->m_kind == SPRITE_KIND_VECTOR) return Report(texts[3]), false;
    if (dest->m_kind == SPRITE_KIND_SKELETON) return Report(texts[4]), false;
    if (source->m_kind == SPRITE_KIND_SKELETON) return Report(texts[5]), false;
    return true;
}

ROUTINE(F_SpriteAssign) {
    ARGS;
    Result_Real(result, 0);
    static const char* const kTexts[6] = {
        "Cannot assign to non-existing sprite",
        "Cannot assign from non-existing sprite",
        "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite",
        "sprite_assign: not supported for vector sprites - source sprite is a vector sprite",
        "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
        "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite",
    };
    // The sprites are looked up just for the check; the assignment itself works by index.
    if (!CheckPair(SpriteArg(a, 0), SpriteArg(a, 1), kTexts)) return;
    if (!Sprite_Assign(a.Int(0), a.Int(1))) Report("Error assigning a sprite.");
    // New frames give new boxes to the instances showing the sprite.
    Room_MarkSpriteUsersDirty(a.Int(0));
}

ROUTINE(F_SpriteMerge) {
    ARGS;
    Result_Real(result, 0);
    static const char* const kTexts[6] = {
        "Trying to merge to non-existing sprite.",
        "Trying to merge from non-existing sprite.",
        "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite",
        "sprite_merge: not supported for vector sprites - source sprite is a vector sprite",
        "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
        "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite",
    };
    CSprite* dest = SpriteArg(a, 0);
    const CSprite* source = SpriteArg(a, 1);
    // The shared checks come first because the tests that follow call methods on both sprites.
    // Once they pass, neither pointer is null and neither sprite is a vector or skeleton one.
    if (!CheckPair(dest, source, kTexts)) return;
    // A destination whose frames lie on the package's pages is refused. One
    // with no frames at all (its download not yet arrived) could be counted
    // either way; it is taken as having nothing borrowed, so the merge goes
    // ahead and the sprite takes the source's size, as a merge into it should.
    // A source must hold frame images of its own: without any there is
    // nothing to merge.
    if (!dest->OwnsFrameImages()) return Report("sprite_merge() requires the destination sprite to have been duplicated");
    if (!source->OwnsFrameImages() || source->m_numBitmaps <= 0)
        return Report("sprite_merge() requires the source sprite to have been duplicated");
    dest->Merge(source);
    // The merged frames may change the size, so the users' boxes too.
    Room_MarkSpriteUsersDirty(a.Int(0));
}

// The sprite and file name a save names; null after a report.
CSprite* SaveTarget(const Args& a, int nameArg, const char* vectorText) {
    // The place of the file name is a parameter because sprite_save has the frame number before it
    // (name at 2), while sprite_save_strip has the name at 1. The sprite is always argument 0.
    CSprite* s = SpriteArg(a, 0);
    if (s == nullptr) return Report("Trying to save non-existing sprite bitmap."), nullptr;
    // Text() gives an empty text for a missing or non-string argument, so this test catches those
    // as well as an empty name.
    if (a.Text(nameArg)[0] == '\0') return Report("Trying to save sprite bitmap to empty image file name."), nullptr;
    if (s->m_kind != SPRITE_KIND_BITMAP) return Report(vectorText), nullptr;
    return s;
}

// 0xAARRGGBB words to R, G, B, A bytes, then into the save area.
void WriteImage(const char* name, uint32_t* pixels, int width, int height) {
    // Swaps red and blue in place, so the caller's pixels are changed; callers must hand in a
    // bitmap made for the save. On a little-endian machine 0xFF112233 lies in memory as 33 22 11
    // FF; after the swap the word is 0xFF332211 and the bytes read 11 22 33 FF, the order the PNG
    // writer takes.
    SwapRedBlue(pixels, width, height);
    write_png_file(name, reinterpret_cast<const unsigned char*>(pixels), width, height);
}

ROUTINE(F_SpriteSave) {
    ARGS;
    Result_Real(result, 0);
    const CSprite* s = SaveTarget(a, 2, "sprite_save: not supported for vector sprites");
    if (s == nullptr) return;
    CBitmap32* frame = s->GetFrameBitmap(a.Int(1));
    // A frame without pixel data is noted on the console and not raised as an error, and no file
    // is written.
    if (frame == nullptr) {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    WriteImage(a.Text(2), frame->GetData().pixels, frame->GetWidth(), frame->GetHeight());
    // GetFrameBitmap hands over a bitmap that the caller has to release. That also makes it fit
    // for WriteImage, which changes its pixels.
    delete frame;
}

// Lays the frames side by side in one bitmap, frame 0 at the left, and writes it as a single
// image. A missing frame gives up the whole strip, so no partly filled file is written.
ROUTINE(F_SpriteSaveStrip) {
    ARGS;
    Result_Real(result, 0);
    const CSprite* s = SaveTarget(a, 1, "sprite_save_strip: not supported for vector sprites");
    if (s == nullptr || s->m_numFrames <= 0) return;
    const int w = s->m_width, h = s->m_height;
    // The width is multiplied in 64 bits before the check. 70000 pixels by 40000 frames make
    // 2800000000, past the largest 32-bit int, and an int product would already have overflowed
    // before it could be refused.
    if (!Image_SizeFits(int64_t(w) * s->m_numFrames, h)) {
        DebugConsole->Output("sprite_save_strip() failed - the strip would be %lld x %d pixels\n",
                             static_cast<long long>(w) * s->m_numFrames, h);
        return;
    }
    // Can be a plain int product now, because the check above has passed. It is also the row
    // length of the strip in pixels.
    const int stripW = w * s->m_numFrames;
    CBitmap32* strip = CBitmap32::CBitmap32_Fill(stripW, h, 0);  // opaque black
    uint32_t* out = strip->GetData().pixels;
    for (int f = 0; f < s->m_numFrames; ++f) {
        CBitmap32* frame = s->GetFrameBitmap(f);
        if (frame == nullptr) {
            DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            delete strip;
            return;
        }
        // A frame's bitmap may differ in size from the sprite. Copying the smaller of each measure
        // keeps a wide frame from running into its neighbour and a tall one from running off the
        // end; what a small frame leaves uncovered keeps the fill.
        const int fw = std::min(frame->GetWidth(), w), fh = std::min(frame->GetHeight(), h);
        const uint32_t* in = frame->GetData().pixels;
        // Copies row by row because the two bitmaps have different row lengths. With 32-pixel
        // frames in a strip of three, a row is 96 pixels, so row 1 of frame 2 starts at word 96 +
        // 64 = 160. Source rows step by the frame's full width even where fewer pixels are copied.
        for (int y = 0; y < fh; ++y)
            std::memcpy(out + size_t(y) * size_t(stripW) + size_t(f) * size_t(w),
                        in + size_t(y) * size_t(frame->GetWidth()), size_t(fw) * 4);
        delete frame;
    }
    WriteImage(a.Text(1), out, stripW, h);
    delete strip;
}

// --- backgrounds -------------------------------------------------------------------------

CBackground* BackgroundArg(const Args& a, int i) { return Background_Get(a.Int(i)); }

ROUTINE(F_BackgroundGetName) {
    ARGS;
    Result_String(result, Background_GetName(a.Int(0)));
}
ROUTINE(F_BackgroundExists) {
    ARGS;
    Result_Bool(result, Background_Exists(a.Int(0)));
}

#define BACKGROUND_QUERY(name, expr)                    \
    ROUTINE(name) {                                     \
        ARGS;                                           \
        const CBackground* b = BackgroundArg(a, 0);     \
        Result_Real(result, b != nullptr ? (expr) : -1); \
    }
// Built like the sprite queries: the expression is read after the null check and may use b. A
// missing background answers -1, which none of the flag queries can give for an existing one.
BACKGROUND_QUERY(F_BackgroundGetWidth, b->m_width)
BACKGROUND_QUERY(F_BackgroundGetHeight, b->m_height)
BACKGROUND_QUERY(F_BackgroundGetTransparent, b->m_transparent ? 1 : 0)
BACKGROUND_QUERY(F_BackgroundGetSmooth, b->m_smooth ? 1 : 0)
BACKGROUND_QUERY(F_BackgroundGetPreload, b->m_preload ? 1 : 0)
#undef BACKGROUND_QUERY

ROUTINE(F_BackgroundSetAlphaFromBackground) {
    ARGS;
    Result_Real(result, 0);
    CBackground* b = BackgroundArg(a, 0);
    const CBackground* source = BackgroundArg(a, 1);
    // If either background is missing nothing happens and nothing is reported; the result is 0
    // either way.
    if (b != nullptr && source != nullptr) b->SetAlphaFromBackground(source);
}

ROUTINE(F_BackgroundCreateColour) {
    ARGS;
    const int index = Background_AddNew();
    NewResource made(result, index, Background_Delete);
    // The flag defaults to true when the call has three arguments, so the missing place can't
    // simply be read, as that would give false. The index came from Background_AddNew just above
    // and is used without another check.
    Background_Get(index)->CreateColour(a.Int(0), a.Int(1), uint32_t(a.Int(2)), argc >= 4 ? a.FlagAbove(3) : true);
}

ROUTINE(F_BackgroundReplace) {
    ARGS;
    Result_Real(result, 0);
    if (!Background_Exists(a.Int(0))) return Report("Trying to replace non-existing background.");
    // The optional flag is read when the call has exactly five arguments; with any other count it
    // is true.
    Result_Bool(result, Background_Replace(a.Int(0), a.Text(1), a.Flag(2), a.Flag(3), argc == 5 ? a.FlagAbove(4) : true));
}

ROUTINE(F_BackgroundCreateFromScreen) {
    ARGS;
    const int index = Background_AddNew();
    NewResource made(result, index, Background_Delete);
    TBitmap* image = GR_D3D_Screen_Grab(a.Int(0), a.Int(1), a.Int(2), a.Int(3));
    if (image == nullptr) return;
    CBackground* b = Background_Get(index);
    // Six and seven arguments are handled separately. With six, the last option is the opposite of
    // argument 4; with seven, argument 6 supplies one more option and the last is false. Any other
    // count leaves the new background without an image, though its index is still the answer.
    if (argc == 6) b->CreateFromBitmap(image, a.FlagAbove(4), a.FlagAbove(5), false, !a.FlagAbove(4));
    else if (argc == 7) b->CreateFromBitmap(image, a.FlagAbove(4), a.FlagAbove(5), a.FlagAbove(6), false);
    delete image;
}

ROUTINE(F_BackgroundCreateFromSurface) {
    ARGS;
    const int index = Background_AddNew();
    NewResource made(result, index, Background_Delete);
    TBitmap* image = GR_Surface_Grab(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4));
    if (image == nullptr) return;
    // Unlike the screen version, the last option is the opposite of argument 5 in both forms, and
    // the eighth argument is false when left out.
    Background_Get(index)->CreateFromBitmap(image, a.FlagAbove(5), a.FlagAbove(6), argc >= 8 && a.FlagAbove(7),
                                            !a.FlagAbove(5));
    delete image;
}

ROUTINE(F_BackgroundCreateGradient) {
    ARGS;
    const int index = Background_AddNew();
    NewResource made(result, index, Background_Delete);
    // The optional sixth argument defaults to false, while the matching flag of
    // F_BackgroundCreateColour defaults to true.
    Background_Get(index)->CreateGradient(a.Int(0), a.Int(1), uint32_t(a.Int(2)), uint32_t(a.Int(3)), a.Int(4),
                                          argc >= 6 && a.FlagAbove(5));
}

ROUTINE(F_BackgroundAdd) {
    ARGS;
    // The file loader answers with the index itself, so this routine does not need the NewResource
    // guard that the in-memory creators use.
    Result_Real(result, Background_Add(a.Text(0), a.Flag(1), a.Flag(2), argc >= 4 && a.FlagAbove(3)));
}

ROUTINE(F_BackgroundDelete) {
    ARGS;
    Result_Real(result, 0);
    if (!Background_Exists(a.Int(0))) return Report("Trying to delete non-existing background.");
    Result_Bool(result, Background_Delete(a.Int(0)));
}

ROUTINE(F_BackgroundDuplicate) {
    ARGS;
    Result_Real(result, 0);
    if (!Background_Exists(a.Int(0))) return Report("Trying to duplicate non-existing background.");
    Result_Real(result, Background_Duplicate(a.Int(0)));
}

ROUTINE(F_BackgroundAssign) {
    ARGS;
    Result_Real(result, 0);
    // Both indices go to Background_Assign unchecked, and a false answer gives one report
    // whichever of them was at fault.
    if (!Background_Assign(a.Int(0), a.Int(1))) Report("Error assigning a background.");
}

ROUTINE(F_BackgroundSave) {
    ARGS;
    Result_Real(result, 0);
    const CBackground* b = BackgroundArg(a, 0);
    if (b == nullptr) return Report("Trying to save non-existing background bitmap.");
    const char* name = a.Text(1);
    if (name[0] == '\0') return Report("Trying to save background bitmap to empty image file name.");
    // A background can exist without pixels to save. That is noted on the console, while a missing
    // background or an empty name is an error.
    if (b->m_bitmap == nullptr || !b->m_bitmap->IsValid()) {
        DebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // WriteImage swaps colours in place, so the save works on a local bitmap. Passing the
    // background's own pixels would leave it with red and blue exchanged after the save.
    CBitmap32 copy(*b->m_bitmap);
    WriteImage(name, copy.GetData().pixels, copy.GetWidth(), copy.GetHeight());
}

// --- scripts -----------------------------------------------------------------------------

ROUTINE(F_ScriptGetName) {
    ARGS;
    Result_String(result, Script_GetName(a.Int(0)));
}
ROUTINE(F_ScriptExists) {
    ARGS;
    Result_Bool(result, Script_Exists(a.Int(0)));
}
ROUTINE(F_ScriptGetText) {
    ARGS;
    // Set first so that a missing script reads as the empty text.
    Result_String(result, "");
    if (const CScript* script = Script_Get(a.Int(0))) Result_TakeString(result, script->GetSource());
}

// The script, then its arguments.
constexpr BuiltinCounts kScriptExecuteCounts{1, INT32_MAX, -1, 0, "Trying to execute non-existing script."};

// Runs a script with the remaining arguments shifted down by one. For script_execute(s, 5, 6) argc
// is 3, the slots receive 5 and 6, and the script is told it has 2 arguments. The calling instance
// and its other are passed through, so the script runs on behalf of the caller.
ROUTINE(F_ScriptExecute) {
    Result_Real(result, 0);
    // Compiled code may carry the index as an integer kind: any number names a script.
    if (!Arg_CountFits(kScriptExecuteCounts, argc, args) || !Arg_IsNumber(args, 0) || !Script_Exists(Arg_Int(args, 0)))
        return Report(kScriptExecuteCounts.refusal);
    // The script index takes one place of the limit, so at most one argument fewer than the number
    // of slots is passed on; anything past that is dropped.
    const int32_t n = argc < VM_SCRIPT_ARGUMENT_SLOTS ? argc : VM_SCRIPT_ARGUMENT_SLOTS;
    // The slots are cleared so that those left unfilled hold a valid empty value. The script may
    // read them, and the loop at the end frees every slot, filled or not.
    VMValue local[VM_SCRIPT_ARGUMENT_SLOTS] = {};
    for (int32_t i = 1; i < n; ++i) Value_Copy(&local[i - 1], &args[i]);
    VMValue value{};
    // Cleared so that the test after the call sees an error raised by this script and not one left
    // from before.
    CodeErrorFlag = 0;
    Script_Perform(Arg_Int(args, 0), self, other, n - 1, &value, local);
    if (CodeErrorFlag != 0) {
        // The flag is lowered before the error is reported anew from here. The routine then
        // carries on, so the script's value is still copied and the temporaries are still freed.
        CodeErrorFlag = 0;
        Report(CodeErrorText != nullptr ? CodeErrorText : "");
    }
    // The 0 or any other value held by result is released before the copy. The script's value and
    // the argument copies are this routine's own and are freed after it, in that order.
    Value_Free(result);
    Value_Copy(result, &value);
    Value_Free(&value);
    for (VMValue& v : local) Value_Free(&v);
}

// --- paths -------------------------------------------------------------------------------

CPath* PathArg(const Args& a) { return Path_Get(a.Int(0)); }

ROUTINE(F_PathGetName) {
    ARGS;
    Result_String(result, Path_GetName(a.Int(0)));
}
ROUTINE(F_PathExists) {
    ARGS;
    Result_Bool(result, Path_Exists(a.Int(0)));
}

#define PATH_QUERY(name, expr)                          \
    ROUTINE(name) {                                     \
        ARGS;                                           \
        const CPath* p = PathArg(a);                    \
        Result_Real(result, p != nullptr ? (expr) : -1); \
    }
// Expressions run once the path is known to exist. The point queries take a whole point number and
// pass it to GetPoint without a range check, while x, y and speed along the path take a real
// position. Lengths and coordinates are widened to double to fit the answer.
PATH_QUERY(F_PathGetLength, double(p->GetLength()))
PATH_QUERY(F_PathGetKind, p->GetKind())
PATH_QUERY(F_PathGetClosed, p->GetClosed() ? 1 : 0)
PATH_QUERY(F_PathGetPrecision, p->GetPrecision())
PATH_QUERY(F_PathGetNumber, p->GetCount())
PATH_QUERY(F_PathGetPointX, double(p->GetPoint(a.Int(1)).x))
PATH_QUERY(F_PathGetPointY, double(p->GetPoint(a.Int(1)).y))
PATH_QUERY(F_PathGetPointSpeed, double(p->GetPoint(a.Int(1)).speed))
PATH_QUERY(F_PathGetX, p->GetX(a.Real(1)))
PATH_QUERY(F_PathGetY, p->GetY(a.Real(1)))
PATH_QUERY(F_PathGetSpeed, p->GetSpeed(a.Real(1)))
#undef PATH_QUERY

// The setters and edits: nothing for a missing path, result 0.
#define PATH_EDIT(name, statement) \
    ROUTINE(name) {                \
        ARGS;                      \
        Result_Real(result, 0);    \
        CPath* p = PathArg(a);     \
        if (p != nullptr) statement; \
    }
PATH_EDIT(F_PathSetKind, p->SetKind(a.Int(1)))
PATH_EDIT(F_PathSetClosed, p->SetClosed(a.Flag(1)))
PATH_EDIT(F_PathSetPrecision, p->SetPrecision(a.Int(1)))
PATH_EDIT(F_PathAddPoint, p->AddPoint(a.Float(1), a.Float(2), a.Float(3)))
PATH_EDIT(F_PathInsertPoint, p->InsertPoint(a.Int(1), a.Float(2), a.Float(3), a.Float(4)))
PATH_EDIT(F_PathChangePoint, p->ChangePoint(a.Int(1), a.Float(2), a.Float(3), a.Float(4)))
PATH_EDIT(F_PathDeletePoint, p->DeletePoint(a.Int(1)))
PATH_EDIT(F_PathClearPoints, p->ClearPoints())
PATH_EDIT(F_PathReverse, p->Reverse())
PATH_EDIT(F_PathMirror, p->Mirror())
PATH_EDIT(F_PathFlip, p->Flip())
PATH_EDIT(F_PathRotate, p->Rotate(a.Float(1)))
PATH_EDIT(F_PathRescale, p->Rescale(a.Float(1), a.Float(2)))
PATH_EDIT(F_PathShift, p->Shift(a.Float(1), a.Float(2)))
#undef PATH_EDIT

ROUTINE(F_PathAdd) {
    (void)argc;
    (void)args;
    // Takes no arguments; the answer is the index of the new path, to which points are then added
    // with path_add_point.
    Result_Real(result, Path_Add());
}

ROUTINE(F_PathDuplicate) {
    ARGS;
    Result_Real(result, 0);
    if (!Path_Exists(a.Int(0))) return Report("Trying to duplicate non-existing path.");
    Result_Real(result, Path_Duplicate(a.Int(0)));
}

ROUTINE(F_PathAssign) {
    ARGS;
    Result_Real(result, 0);
    // Path_Assign judges both indices, so a missing source and a missing destination give the same
    // message.
    if (!Path_Assign(a.Int(0), a.Int(1))) Report("Error assigning a path.");
}

ROUTINE(F_PathAppend) {
    ARGS;
    Result_Real(result, 0);
    CPath* p = PathArg(a);
    // The two paths are looked up and reported separately, so the message tells which of them is
    // missing. Nothing is appended unless both exist.
    if (p == nullptr) return Report("Appending to non-existing path.");
    const CPath* appended = Path_Get(a.Int(1));
    if (appended == nullptr) return Report("Appending a non-existing path.");
    p->Append(appended);
}

ROUTINE(F_PathDelete) {
    ARGS;
    Result_Real(result, 0);
    // Checked here so that a missing path is reported; otherwise the answer is whether the
    // deletion worked.
    if (!Path_Exists(a.Int(0))) return Report("Trying to delete non-existing path.");
    Result_Bool(result, Path_Delete(a.Int(0)));
}

// --- time lines --------------------------------------------------------------------------

ROUTINE(F_TimeLineGetName) {
    ARGS;
    Result_String(result, TimeLine_GetName(a.Int(0)));
}
ROUTINE(F_TimeLineExists) {
    ARGS;
    Result_Bool(result, TimeLine_Exists(a.Int(0)));
}
ROUTINE(F_TimeLineAdd) {
    (void)argc;
    (void)args;
    Result_Real(result, TimeLine_Add());
}

ROUTINE(F_TimeLineDelete) {
    ARGS;
    Result_Real(result, 0);
    if (!TimeLine_Exists(a.Int(0))) return Report("Trying to delete non-existing timeline.");
    Result_Bool(result, TimeLine_Delete(a.Int(0)));
}

ROUTINE(F_TimeLineMomentClear) {
    ARGS;
    Result_Real(result, 0);
    // Argument 1 is the moment in time, not the position of the entry in the list. A missing time
    // line is passed over without a report.
    if (CTimeLine* line = TimeLine_Get(a.Int(0))) line->DeleteMoment(a.Int(1));
}

ROUTINE(F_TimeLineClear) {
    ARGS;
    Result_Real(result, 0);
    if (CTimeLine* line = TimeLine_Get(a.Int(0))) line->Clear();
}

ROUTINE(F_TimeLineMomentAdd) {
    (void)argc;
    (void)args;
    Result_Real(result, 0);
    // Kept so that code calling it still links to a routine; it adds nothing and answers 0.
    DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

ROUTINE(F_TimeLineMomentAddScript) {
    ARGS;
    Result_Real(result, 0);
    if (CTimeLine* line = TimeLine_Get(a.Int(0))) line->AddMomentScript(a.Int(1), a.Int(2));
}

ROUTINE(F_TimeLineSize) {
    ARGS;
    Result_Real(result, 0);
    // The number of moments held, not the time of the last; F_TimeLineMaxMoment gives that. A
    // missing time line and an empty one both answer 0.
    if (const CTimeLine* line = TimeLine_Get(a.Int(0))) Result_Real(result, line->GetCount());
}

ROUTINE(F_TimeLineMaxMoment) {
    ARGS;
    Result_Real(result, 0);
    // Takes the last entry's time as the largest, which relies on CTimeLine keeping its moments in
    // rising order. With moments at 10, 30 and 45 the count is 3 and GetTime(2) gives 45. An empty
    // time line has no last entry and answers 0.
    if (const CTimeLine* line = TimeLine_Get(a.Int(0)))
        Result_Real(result, line->GetCount() > 0 ? line->GetTime(line->GetCount() - 1) : 0);
}

// --- objects -----------------------------------------------------------------------------

CObject* ObjectArg(const Args& a) { return Object_Get(a.Int(0)); }

ROUTINE(F_ObjectGetName) {
    ARGS;
    Result_String(result, Object_GetName(a.Int(0)));
}
ROUTINE(F_ObjectExists) {
    ARGS;
    Result_Bool(result, Object_Exists(a.Int(0)));
}

#define OBJECT_QUERY(name, expr)                        \
    ROUTINE(name) {                                     \
        ARGS;                                           \
        const CObject* o = ObjectArg(a);                \
        Result_Real(result, o != nullptr ? (expr) : -1); \
    }
// A parentless object set up by object_set_parent holds -1, so object_get_parent gives the same
// answer for it as for a missing object. The flags are read through the object's methods and
// turned into 0 or 1.
OBJECT_QUERY(F_ObjectGetSprite, o->m_spriteIndex)
OBJECT_QUERY(F_ObjectGetSolid, o->IsSolid() ? 1 : 0)
OBJECT_QUERY(F_ObjectGetVisible, o->IsVisible() ? 1 : 0)
OBJECT_QUERY(F_ObjectGetDepth, o->m_depth)
OBJECT_QUERY(F_ObjectGetPersistent, o->IsPersistent() ? 1 : 0)
OBJECT_QUERY(F_ObjectGetMask, o->m_maskIndex)
OBJECT_QUERY(F_ObjectGetParent, o->m_parentIndex)
OBJECT_QUERY(F_ObjectGetPhysics, o->m_usesPhysics ? 1 : 0)
#undef OBJECT_QUERY

ROUTINE(F_ObjectIsAncestor) {
    // Follows the parent indices upward from the object's parent. If 5 has parent 3 and 3 has
    // parent 1, asking about 1 compares 3, then 1, and answers 1.
    ARGS;
    const CObject* o = ObjectArg(a);
    if (o == nullptr) return Result_Real(result, -1);
    const int32_t ancestor = a.Int(1);
    Result_Real(result, 0);
    // The walk is bounded: only a broken table could make it longer.
    for (int32_t p = o->m_parentIndex, guard = 0; guard <= Object_WalkLimit(); ++guard) {
        if (p == ancestor) return Result_Real(result, 1);
        const CObject* parent = Object_Get(p);
        // The chain has ended at an index with no object, so the 0 set before the loop stands.
        if (parent == nullptr) return;
        p = parent->m_parentIndex;
    }
}

#define OBJECT_SET(name, statement) \
    ROUTINE(name) {                 \
        ARGS;                       \
        Result_Real(result, 0);     \
        CObject* o = ObjectArg(a);  \
        if (o != nullptr) statement; \
    }
// Changes one bit and leaves the other flags as they were: with flags 5, switching off bit 4 gives
// 1, and switching it on again gives 5.
void SetFlag(CObject* o, uint32_t bit, bool on) { o->m_flags = on ? (o->m_flags | bit) : (o->m_flags & ~bit); }
// The setters write to the object's record alone. Instances that exist already are not visited
// here. Depth is read with Trunc, where the sprite and mask indices use Int.
OBJECT_SET(F_ObjectSetSprite, o->m_spriteIndex = a.Int(1))
OBJECT_SET(F_ObjectSetSolid, SetFlag(o, OBJECT_FLAG_SOLID, a.Flag(1)))
OBJECT_SET(F_ObjectSetVisible, SetFlag(o, OBJECT_FLAG_VISIBLE, a.Flag(1)))
OBJECT_SET(F_ObjectSetDepth, o->m_depth = a.Trunc(1))
OBJECT_SET(F_ObjectSetPersistent, SetFlag(o, OBJECT_FLAG_PERSISTENT, a.Flag(1)))
OBJECT_SET(F_ObjectSetMask, o->m_maskIndex = a.Int(1))
#undef OBJECT_SET

// The instances of the object and its descendants leave the family lists of
// its old ancestors and join those of its new ones, so that no list keeps an
// instance its object no longer leads to.
void RelinkParent(CObject* o, int32_t parentIndex) {
    // Must run before the parent pointer changes, as the old ancestors can be reached through it
    // alone. The walk reads the object's own family list and edits those of its ancestors, so the
    // list being walked stays intact as long as the relation has no cycle; F_ObjectSetParent sees
    // to that.
    for (auto* n = o->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next) {
        int guard = 0;
        for (CObject* p = o->m_pParent; p != nullptr && guard <= Object_WalkLimit(); p = p->m_pParent, ++guard)
            p->m_FamilyInstances.Remove(n->item);
    }
    // The index and the pointer describe the same link and have to change together:
    // F_ObjectIsAncestor follows the index, while the loops here follow the pointer.
    o->m_parentIndex = parentIndex;
    Object_EventsChanged();
    // A negative index means no parent, and so does one above 999999 as far as the pointer goes.
    o->m_pParent = parentIndex >= 0 && parentIndex <= 999999 ? Object_Get(parentIndex) : nullptr;
    // Repeats the walk along the new chain. If an object moves from under 2, whose parent is 1, to
    // under 3, its instances leave the lists of 2 and 1 and join those of 3 and of 3's ancestors.
    for (auto* n = o->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next) {
        int guard = 0;
        for (CObject* p = o->m_pParent; p != nullptr && guard <= Object_WalkLimit(); p = p->m_pParent, ++guard)
            p->m_FamilyInstances.Add(n->item);
    }
}

ROUTINE(F_ObjectSetParent) {
    ARGS;
    Result_Real(result, 0);
    const int32_t index = a.Trunc(0), parent = a.Trunc(1);
    CObject* o = Object_Get(index);
    if (o == nullptr) return;
    // Any negative parent means none and is stored as -1, so the other readers have a single value
    // to deal with.
    if (parent < 0) {
        RelinkParent(o, -1);
    } else {
        const CObject* p = Object_Get(parent);
        if (p == nullptr) return Report("Setting a non-existing parent.");
        // Refuses the object itself or one of its descendants as parent. If 3 has parent 7, giving
        // 7 the parent 3 is refused because 3 already has 7 as an ancestor. A cycle would make the
        // walks up the parents run on until their guard stops them.
        if (parent == index || p->HasAncestor(index)) return Report("Creating a cycle in the parent relation.");
        RelinkParent(o, parent);
    }
    // Events are inherited through the parent, so the lists are rebuilt once the new link is in
    // place. The refused cases return earlier and skip this.
    Object_BuildEventLists();
}

ROUTINE(F_ObjectAdd) {
    (void)argc;
    (void)args;
    Result_Real(result, Object_Add());
}

ROUTINE(F_ObjectDelete) {
    ARGS;
    Result_Real(result, 0);
    if (!Object_Exists(a.Int(0))) return Report("Trying to delete non-existing object.");
    Result_Bool(result, Object_Delete(a.Int(0)));
}

// The record's clear does nothing in this runtime: only the lists are rebuilt.
ROUTINE(F_ObjectEventClear) {
    ARGS;
    Result_Real(result, 0);
    const CObject* o = ObjectArg(a);
    const int kind = a.Int(1);
    // The kind is checked against its range before FindEvent uses it. A missing object, a bad kind
    // or an event the object lacks ends the call without a rebuild.
    if (o == nullptr || kind < 0 || kind >= OBJECT_EVENT_KINDS || o->FindEvent(kind, a.Int(2)) == nullptr) return;
    Object_BuildEventLists();
}

ROUTINE(F_ObjectEventAdd) {
    (void)argc;
    (void)args;
    Result_Real(result, 0);
    DebugConsole->Output("object_event_add :: deprecated function\n");
}

// --- rooms -------------------------------------------------------------------------------

CRoom* RoomArg(const Args& a) { return Room_Get(a.Int(0)); }

ROUTINE(F_RoomGetName) {
    ARGS;
    // The existence check comes first so that a missing room gives a fixed text and Room_GetName
    // is asked for existing rooms alone.
    Result_String(result, Room_Exists(a.Int(0)) ? Room_GetName(a.Int(0)) : "<undefined>");
}
ROUTINE(F_RoomExists) {
    ARGS;
    Result_Bool(result, Room_Exists(a.Int(0)));
}

#define ROOM_SET(name, statement)  \
    ROUTINE(name) {                \
        ARGS;                      \
        Result_Real(result, 0);    \
        CRoom* r = RoomArg(a);     \
        if (r != nullptr) statement; \
    }
// These write to the room's record. A missing room is passed over with the answer 0. For the
// creation code a missing argument is passed as null and not as the empty text, so that routine
// reads the argument directly and not through Text().
ROOM_SET(F_RoomSetWidth, r->m_width = a.Int(1))
ROOM_SET(F_RoomSetHeight, r->m_height = a.Int(1))
ROOM_SET(F_RoomSetCaption, r->SetCaption(a.Text(1)))
ROOM_SET(F_RoomSetPersistent, r->m_persistent = a.Flag(1))
ROOM_SET(F_RoomSetCode, STRING_ASSIGN(&r->m_pCreationCodeText, a.Has(1) ? Arg_Text(args, 1) : nullptr))
ROOM_SET(F_RoomSetViewEnabled, r->m_enableViews = a.Flag(1))
#undef ROOM_SET

ROUTINE(F_RoomSetBackgroundColour) {
    ARGS;
    Result_Real(result, 0);
    CRoom* r = RoomArg(a);
    if (r == nullptr) return;
    r->m_colour = uint32_t(a.Int(1));
    r->m_showColour = a.Flag(2);
}

ROUTINE(F_RoomSetBackground) {
    ARGS;
    Result_Real(result, 0);
    CRoom* r = RoomArg(a);
    const int n = a.Int(1);
    // The slot number is checked before it is used to index the room's array of backgrounds. A bad
    // number is ignored without a report.
    if (r == nullptr || n < 0 || n >= ROOM_BACKGROUNDS) return;
    RoomBackground& bg = *r->m_pBackgrounds[n];
    // All the slot's settings are replaced together, so a call can't leave one as it was. A place
    // the call did not fill reads as 0, which for argument 11 means an alpha of 0.
    bg.visible = a.Flag(2);
    bg.foreground = a.Flag(3);
    bg.index = a.Int(4);
    bg.x = a.Float(5);
    bg.y = a.Float(6);
    bg.htiled = a.Flag(7);
    bg.vtiled = a.Flag(8);
    bg.hspeed = a.Float(9);
    bg.vspeed = a.Float(10);
    bg.alpha = a.Float(11);
    // The call has no argument for scale, so a scale left from an earlier setup of the slot is put
    // back to 1.
    bg.xscale = bg.yscale = 1;
}

ROUTINE(F_RoomSetView) {
    ARGS;
    Result_Real(result, 0);
    CRoom* r = RoomArg(a);
    const int n = a.Int(1);
    // Same rule as for backgrounds: a missing room or a number outside the view slots leaves
    // everything unchanged.
    if (r == nullptr || n < 0 || n >= ROOM_VIEWS) return;
    RoomView& v = *r->m_pViews[n];
    // Arguments 2 to 15 fill the view in order: its area in the room, its port on the screen, the
    // borders, the speeds and the object to follow. Each is overwritten, and a missing one becomes
    // 0.
    v.visible = a.Flag(2);
    v.xview = a.Int(3);
    v.yview = a.Int(4);
    v.wview = a.Int(5);
    v.hview = a.Int(6);
    v.xport = a.Int(7);
    v.yport = a.Int(8);
    v.wport = a.Int(9);
    v.hport = a.Int(10);
    v.hborder = a.Int(11);
    v.vborder = a.Int(12);
    v.hspeed = a.Int(13);
    v.vspeed = a.Int(14);
    v.object = a.Int(15);
}

ROUTINE(F_RoomAdd) {
    (void)argc;
    (void)args;
    Result_Real(result, Room_Add());
}

ROUTINE(F_RoomDuplicate) {
    ARGS;
    Result_Real(result, 0);
    if (!Room_Exists(a.Int(0))) return Report("Trying to duplicate non-existing room.");
    Result_Real(result, Room_Duplicate(a.Int(0)));
}

ROUTINE(F_RoomAssign) {
    ARGS;
    Result_Real(result, 0);
    if (!Room_Assign(a.Int(0), a.Int(1))) Report("Error assigning a room.");
}

ROUTINE(F_RoomInstanceAdd) {
    ARGS;
    Result_Real(result, -1);
    CRoom* r = Room_Get(a.Trunc(0));
    if (r == nullptr) return;
    // The entry keeps whole pixels: the position, read as a 32-bit float, is
    // cut toward zero.
    Result_Real(result, r->AddInstanceEntry(Real_TruncToInt32(double(a.Float(1))), Real_TruncToInt32(double(a.Float(2))),
                                            a.Trunc(3)));
}

ROUTINE(F_RoomInstanceClear) {
    (void)argc;
    (void)args;
    // Does nothing in this runtime: the room's entries stay, and the answer is 0.
    Result_Real(result, 0);
}

ROUTINE(F_RoomTileAdd) {
    ARGS;
    Result_Real(result, -1);
    // The background is checked before the room, so a call with both missing reports the
    // background. A missing room alone answers -1 silently.
    if (!Background_Exists(a.Int(1))) return Report("Background does not exist.");
    CRoom* r = RoomArg(a);
    if (r == nullptr) return;
    // The short form has no arguments for the last three values and passes fixed ones. 0xFFFFFFFF
    // has the same 32 bits as the -1 that room_tile_add_ext stores as the blend.
    Result_Real(result, r->AddTileEntry(a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5), a.Int(6), a.Int(7), a.Int(8),
                                        1, 1, 0xFFFFFFFFu));
}

ROUTINE(F_RoomTileAddExt) {
    ARGS;
    Result_Real(result, -1);
    if (!Background_Exists(a.Int(1))) return Report("Background does not exist.");
    CRoom* r = RoomArg(a);
    if (r == nullptr) return;
    // Fills a tile record directly because this form also has scales and an alpha. Position, depth
    // and scales are read as floats, while the short form reads its position and depth as whole
    // numbers.
    RoomTile tile;
    tile.background = a.Int(1);
    tile.left = a.Int(2);
    tile.top = a.Int(3);
    tile.width = a.Int(4);
    tile.height = a.Int(5);
    tile.x = a.Float(6);
    tile.y = a.Float(7);
    tile.depth = a.Float(8);
    tile.xscale = a.Float(9);
    tile.yscale = a.Float(10);
    // The call has no blend or visibility argument, so these are fixed here for each tile added
    // this way.
    tile.blend = -1;
    tile.alpha = a.Float(11);
    tile.visible = true;
    Result_Real(result, r->AddTile(tile));
}

ROUTINE(F_RoomTileClear) {
    ARGS;
    Result_Real(result, 0);
    if (CRoom* r = RoomArg(a)) r->ClearTiles();
}

// One row of a registration table: the name compiled code calls, the routine behind it and the
// argument count. Two names may share a routine, as the older and newer spellings do.
struct Entry {
    const char* name;
    BuiltinRoutine routine;
    // The count given at registration, with -1 for script_execute, which takes a varying number.
    // Routines with a longer form are listed with their shorter count and look at argc themselves.
    int32_t count;
};

void Register(const Entry* entries, size_t count) {
    // Registers in table order, so the place of a row is part of its meaning: rows should not be
    // sorted or moved within a group.
    for (size_t i = 0; i < count; ++i) Code_Function_Register(entries[i].name, entries[i].routine, entries[i].count);
}

template <size_t N>
void Register(const Entry (&entries)[N]) {
    // The length is taken from the array's type, so adding a row needs no count to be updated. The
    // two-argument call picks the overload above.
    Register(entries, N);
}

// sprite_name and sprite_get_name share one routine. font_set_cache_size sits in this group too,
// although it is not about sprites, and has to keep its place in the order.
const Entry kSprites[] = {
    {"sprite_name", F_SpriteGetName, 1},
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1},
    {"sprite_get_preload", F_SpriteGetPreload, 1},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1},
    {"sprite_get_precise", F_SpriteGetPrecise, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_NoEffect, 2},
    {"sprite_set_cache_size_ext", F_NoEffect, 3},
    {"font_set_cache_size", F_NoEffect, 2},
    {"sprite_get_tpe", F_NoEffect, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_precise", F_SpriteSetPrecise, 2},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_add_sprite", F_Unsupported, 1},
    {"sprite_replace_sprite", F_Unsupported, 2},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
};

// Both spellings of colour lead to the same routine. The counts are those of the forms without the
// optional last flag.
const Entry kBackgrounds[] = {
    {"background_name", F_BackgroundGetName, 1},
    {"background_exists", F_BackgroundExists, 1},
    {"background_get_name", F_BackgroundGetName, 1},
    {"background_get_width", F_BackgroundGetWidth, 1},
    {"background_get_height", F_BackgroundGetHeight, 1},
    {"background_get_transparent", F_BackgroundGetTransparent, 1},
    {"background_get_smooth", F_BackgroundGetSmooth, 1},
    {"background_get_preload", F_BackgroundGetPreload, 1},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2},
    {"background_create_color", F_BackgroundCreateColour, 3},
    {"background_create_colour", F_BackgroundCreateColour, 3},
    {"background_replace", F_BackgroundReplace, 4},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7},
    {"background_create_gradient", F_BackgroundCreateGradient, 5},
    {"background_add", F_BackgroundAdd, 3},
    {"background_add_background", F_Unsupported, 1},
    {"background_replace_background", F_Unsupported, 2},
    {"background_delete", F_BackgroundDelete, 1},
    {"background_duplicate", F_BackgroundDuplicate, 1},
    {"background_assign", F_BackgroundAssign, 2},
    {"background_save", F_BackgroundSave, 2},
};

// script_execute is registered with -1, and its real limits are attached separately in
// InitResourceFunctions.
const Entry kScripts[] = {
    {"script_name", F_ScriptGetName, 1},
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_get_text", F_ScriptGetText, 1},
    {"script_execute", F_ScriptExecute, -1},
};

const Entry kPaths[] = {
    {"path_name", F_PathGetName, 1},
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointX, 2},
    {"path_get_point_y", F_PathGetPointY, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2},
    {"path_get_x", F_PathGetX, 2},
    {"path_get_y", F_PathGetY, 2},
    {"path_get_speed", F_PathGetSpeed, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};

const Entry kTimeLines[] = {
    {"timeline_name", F_TimeLineGetName, 1},
    {"timeline_exists", F_TimeLineExists, 1},
    {"timeline_get_name", F_TimeLineGetName, 1},
    {"timeline_add", F_TimeLineAdd, 0},
    {"timeline_delete", F_TimeLineDelete, 1},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2},
    {"timeline_clear", F_TimeLineClear, 1},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3},
    {"timeline_size", F_TimeLineSize, 1},
    {"timeline_max_moment", F_TimeLineMaxMoment, 1},
};

const Entry kObjects[] = {
    {"object_name", F_ObjectGetName, 1},
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_solid", F_ObjectGetSolid, 1},
    {"object_get_visible", F_ObjectGetVisible, 1},
    {"object_get_depth", F_ObjectGetDepth, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_solid", F_ObjectSetSolid, 2},
    {"object_set_visible", F_ObjectSetVisible, 2},
    {"object_set_depth", F_ObjectSetDepth, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_event_add", F_ObjectEventAdd, 4},
};

const Entry kRooms[] = {
    {"room_name", F_RoomGetName, 1},
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_code", F_RoomSetCode, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
    {"room_set_background", F_RoomSetBackground, 12},
    {"room_set_view", F_RoomSetView, 16},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_tile_add", F_RoomTileAdd, 9},
    {"room_tile_add_ext", F_RoomTileAddExt, 12},
    {"room_tile_clear", F_RoomTileClear, 1},
};

const Entry kAssets[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

}  // namespace

// Marks the boxes of the instances showing the sprite in the running room as out of date; the
// boxes themselves are not worked out here. Deactivated instances are included, since they would
// otherwise come back with a stale box. With no room running there is nothing to mark.
void Room_MarkSpriteUsersDirty(int sprite) {
    if (g_Run_Room == nullptr) return;
    for (const RoomInstanceList* list : {&g_Run_Room->m_Active, &g_Run_Room->m_Deactivated})
        for (CInstance* inst = list->first; inst != nullptr; inst = inst->m_pNext)
            if (inst->i_spriteindex == sprite) inst->m_bboxDirty = true;
}

// Registers the groups in their fixed order. The sound and font built-ins live elsewhere but
// belong between backgrounds and scripts, so their calls must stay in this position.
void InitResourceFunctions() {
    Register(kSprites);
    Register(kBackgrounds);
    InitSoundResourceFunctions();
    InitFontResourceFunctions();
    Register(kScripts);
    // Follows the registration of the scripts because it refers to the entry by name.
    // F_ScriptExecute tests against the same counts and uses the same refusal text.
    Code_Function_SetCounts("script_execute", &kScriptExecuteCounts);
    Register(kPaths);
    Register(kTimeLines);
    Register(kObjects);
    Register(kRooms);
    Register(kAssets);
}
