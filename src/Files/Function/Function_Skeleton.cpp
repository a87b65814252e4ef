// The skeleton animation routines: the calling instance's animation tracks,
// mixes, skin, attachments and bones, and skeleton sprites drawn posed
// without an instance.
#include <string>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// Turns each script call into one operation on the calling instance's CSkeletonInstance or, in the
// two draw routines, on the CSkeletonSprite of a sprite named by number. Routines that change
// something store -1 in the result before any check, so an early return leaves -1 behind, and
// replace it once the skeleton has been found. The getters for names answer with text instead,
// which is empty when the instance has no skeleton. Checks run in a fixed order of argument count,
// argument type, then skeleton, so a wrong call is reported even for an instance without one.
// InitSkeletonFunctions binds the routines to their script names.
#define SKELETON_ROUTINE(name) \
    void name(VMValue* result, CInstance* self, [[maybe_unused]] CInstance* other, int32_t argc, VMValue* args)

// Reports "<routine>: <what>" unless the count matches; false after a report.
bool CountIs(const char* routine, int32_t argc, int32_t need) {
    // The match is exact: surplus arguments are refused just as missing ones are.
    if (argc == need) return true;
    // The joined string is a temporary that lives until the end of this statement, so its c_str()
    // stays valid through the report.
    Code_Error_Report((std::string(routine) + ": Illegal argument count").c_str(), 0);
    return false;
}

// Returns void so that a routine, itself void, can report and leave in one step with "return
// BadType(...)".
void BadType(const char* routine) { Code_Error_Report((std::string(routine) + ": Illegal argument type").c_str(), 0); }

// Folds two cases into one null, no calling instance and an instance without a skeleton, so
// callers need a single test before they use self or the skeleton.
CSkeletonInstance* SkeletonOf(CInstance* self) { return self != nullptr ? self->GetSkeletonInstance() : nullptr; }

// The skeleton sprite a draw routine names, else null.
const CSkeletonSprite* SkeletonSprite(const VMValue* args) {
    // The kind and the pointer are tested before IsLoaded is called through that pointer; a
    // skeleton sprite whose data is not loaded counts as no sprite.
    const CSprite* s = Sprite_Get(Arg_Int(args, 0));
    if (s == nullptr || s->m_kind != SPRITE_KIND_SKELETON || s->m_skeleton == nullptr) return nullptr;
    return s->m_skeleton->IsLoaded() ? s->m_skeleton : nullptr;
}

// Narrows to float, which holds 24 significant bits: 16777217 arrives as 16777216.
float ArgF(const VMValue* args, int i) { return float(Arg_Real(args, i)); }
// A skeleton name argument; a missing text names none (the first animation,
// the default skin, an emptied slot), as a number does.
const char* NameArg(const VMValue* args, int i) { return Arg_IsMissingText(args, i) ? nullptr : Arg_Text(args, i); }

SKELETON_ROUTINE(F_SkeletonAnimationSet) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_animation_set", argc, 1)) return;
    if (!Arg_IsString(args, 0)) return BadType("skeleton_animation_set");
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    // NameArg gives null for a missing text; the conditional swaps in an empty string, so
    // SetAnimation does not receive null.
    sk->SetAnimation(NameArg(args, 0) != nullptr ? NameArg(args, 0) : "");
    // Restarts the instance's frame position along with the new animation. self cannot be null
    // here, because SkeletonOf would have returned null and ended the routine above.
    self->i_imageindex = 0;
    Result_Real(result, 1);
}

// Differs from skeleton_animation_set in two ways: a second argument, which must be a number, goes
// along with the name, and the instance's image index is left as it is.
SKELETON_ROUTINE(F_SkeletonAnimationSetExt) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_animation_set_ext", argc, 2)) return;
    if (!Arg_IsString(args, 0) || !Arg_IsNumber(args, 1)) return BadType("skeleton_animation_set_ext");
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    sk->SetAnimationExt(NameArg(args, 0) != nullptr ? NameArg(args, 0) : "", Arg_Int(args, 1));
    Result_Real(result, 1);
}

SKELETON_ROUTINE(F_SkeletonAnimationGet) {
    (void)argc, (void)args;
    CSkeletonInstance* sk = SkeletonOf(self);
    // Reads track 0, whatever arguments were given. Should GetAnimation return a temporary string,
    // it still lives until Result_String has finished.
    Result_String(result, sk != nullptr ? sk->GetAnimation(0).c_str() : "");
}

SKELETON_ROUTINE(F_SkeletonAnimationGetExt) {
    CSkeletonInstance* sk = SkeletonOf(self);
    // argc is tested before args is touched, so a call without arguments yields an empty string
    // and no error report.
    Result_String(result, sk != nullptr && argc >= 1 ? sk->GetAnimation(Arg_Int(args, 0)).c_str() : "");
}

SKELETON_ROUTINE(F_SkeletonAnimationMix) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_animation_mix", argc, 3)) return;
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    // The names are not type-checked here: a number or a missing text reaches Mix as null, without
    // being turned into an empty string as in skeleton_animation_set.
    sk->Mix(NameArg(args, 0), NameArg(args, 1), ArgF(args, 2));
    Result_Real(result, 1);
}

SKELETON_ROUTINE(F_SkeletonSkinSet) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_skin_set", argc, 1)) return;
    if (!Arg_IsString(args, 0)) return BadType("skeleton_skin_set");
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    // An empty string stands in for a missing text, which selects the default skin.
    sk->SetSkin(NameArg(args, 0) != nullptr ? NameArg(args, 0) : "");
    Result_Real(result, 1);
}

SKELETON_ROUTINE(F_SkeletonSkinGet) {
    (void)argc, (void)args;
    CSkeletonInstance* sk = SkeletonOf(self);
    Result_String(result, sk != nullptr ? sk->GetSkin().c_str() : "");
}

SKELETON_ROUTINE(F_SkeletonAttachmentSet) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_attachment_set", argc, 2)) return;
    if (!Arg_IsString(args, 0)) return BadType("skeleton_attachment_set");
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    // A number names a sprite, whose name is the attachment's; no sprite clears the slot.
    const char* attachment = NameArg(args, 1);
    // Replaces the value NameArg gave whenever the argument is not text. Sprite_Exists is asked
    // first, so Sprite_GetName is called just for sprites that exist; otherwise null goes on to
    // SetAttachment.
    if (!Arg_IsString(args, 1)) {
        const int sprite = Arg_Int(args, 1);
        attachment = Sprite_Exists(sprite) ? Sprite_GetName(sprite) : nullptr;
    }
    sk->SetAttachment(NameArg(args, 0), attachment);
    Result_Real(result, 1);
}

SKELETON_ROUTINE(F_SkeletonAttachmentGet) {
    CSkeletonInstance* sk = SkeletonOf(self);
    Result_String(result, sk != nullptr && argc >= 1 ? sk->GetAttachment(NameArg(args, 0)).c_str() : "");
}

SKELETON_ROUTINE(F_SkeletonAttachmentCreate) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_attachment_create", argc, 8)) return;
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    const CSprite* sprite = Sprite_Get(Arg_Int(args, 1));
    const int frame = Arg_Int(args, 2);
    // An unknown sprite, a negative frame or a name that is not text skips the creation without a
    // report.
    if (sprite != nullptr && frame >= 0 && Arg_IsString(args, 0))
        sk->CreateAttachment(NameArg(args, 0), sprite, frame, ArgF(args, 3), ArgF(args, 4), ArgF(args, 5),
                             ArgF(args, 6), ArgF(args, 7));
    // Reached whether or not the attachment was created, so 1 tells that the count was right and
    // the instance has a skeleton, no more.
    Result_Real(result, 1);
}

SKELETON_ROUTINE(F_SkeletonCollisionDrawSet) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_collision_draw_set", argc, 1)) return;
    if (!Arg_IsNumber(args, 0)) return BadType("skeleton_collision_draw_set");
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    // Stores a setting on the skeleton instance; nothing is drawn by this call.
    sk->m_drawCollision = Arg_FlagAbove(args, 0);
    Result_Real(result, 1);
}

// The four bone routines: 1 done, 0 for a bone or map that does not exist.
template <bool (CSkeletonInstance::*Method)(const char*, int)>
void BoneRoutine(const char* routine, VMValue* result, CInstance* self, int32_t argc, VMValue* args) {
    // Method is a template argument, so a routine passed in must have exactly this signature:
    // bool, taking a bone name and a map number. The two set routines come through here, while the
    // two get routines spell out the same steps and should be kept in line with it.
    Result_Real(result, -1);
    if (!CountIs(routine, argc, 2)) return;
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    // && binds tighter than ?: and stops early, so a bone name that is not text gives 0 without
    // calling Method and without an error report.
    Result_Real(result, Arg_IsString(args, 0) && (sk->*Method)(NameArg(args, 0), Arg_Int(args, 1)) ? 1 : 0);
}

// Follows BoneRoutine step by step: -1 for a wrong count or no skeleton, otherwise 1 or 0 from the
// call.
SKELETON_ROUTINE(F_SkeletonBoneDataGet) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_bone_data_get", argc, 2)) return;
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    Result_Real(result, Arg_IsString(args, 0) && sk->GetBoneData(NameArg(args, 0), Arg_Int(args, 1)) ? 1 : 0);
}

SKELETON_ROUTINE(F_SkeletonBoneDataSet) {
    BoneRoutine<&CSkeletonInstance::SetBoneData>("skeleton_bone_data_set", result, self, argc, args);
}

SKELETON_ROUTINE(F_SkeletonBoneStateGet) {
    Result_Real(result, -1);
    if (!CountIs("skeleton_bone_state_get", argc, 2)) return;
    CSkeletonInstance* sk = SkeletonOf(self);
    if (sk == nullptr) return;
    Result_Real(result, Arg_IsString(args, 0) && sk->GetBoneState(NameArg(args, 0), Arg_Int(args, 1)) ? 1 : 0);
}

SKELETON_ROUTINE(F_SkeletonBoneStateSet) {
    BoneRoutine<&CSkeletonInstance::SetBoneState>("skeleton_bone_state_set", result, self, argc, args);
}

SKELETON_ROUTINE(F_DrawSkeleton) {
    (void)self;
    // Stays -1 even after a successful draw, so the result does not tell whether anything was
    // drawn.
    Result_Real(result, -1);
    if (!CountIs("draw_skeleton", argc, 11)) return;
    // A sprite that is not a loaded skeleton draws nothing and reports nothing. The conversion of
    // argument 9 to unsigned keeps the bit pattern, so -1 becomes 4294967295.
    if (const CSkeletonSprite* s = SkeletonSprite(args))
        s->DrawAnimation(NameArg(args, 1), NameArg(args, 2), Arg_IntTrunc(args, 3), ArgF(args, 4), ArgF(args, 5),
                         ArgF(args, 6), ArgF(args, 7), ArgF(args, 8), uint32_t(Arg_IntTrunc(args, 9)),
                         ArgF(args, 10));
}

SKELETON_ROUTINE(F_DrawSkeletonCollision) {
    (void)self;
    Result_Real(result, -1);
    if (!CountIs("draw_skeleton_collision", argc, 9)) return;
    (void)Arg_IntTrunc(args, 8);  // the colour is read but the outlines use the draw colour
    // Takes one name where draw_skeleton takes two, so every later argument sits one place
    // earlier: the frame is argument 2 here and 3 there.
    if (const CSkeletonSprite* s = SkeletonSprite(args))
        s->DrawCollision(NameArg(args, 1), Arg_IntTrunc(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5),
                         ArgF(args, 6), ArgF(args, 7));
}

}  // namespace

// The routines have internal linkage, so this function is the way other units reach them. Where a
// routine calls CountIs, the number registered here equals the count it checks; change both
// together.
void InitSkeletonFunctions() {
    Code_Function_Register("skeleton_animation_set", F_SkeletonAnimationSet, 1);
    Code_Function_Register("skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2);
    Code_Function_Register("skeleton_animation_get", F_SkeletonAnimationGet, 0);
    Code_Function_Register("skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1);
    Code_Function_Register("skeleton_animation_mix", F_SkeletonAnimationMix, 3);
    Code_Function_Register("skeleton_skin_set", F_SkeletonSkinSet, 1);
    Code_Function_Register("skeleton_skin_get", F_SkeletonSkinGet, 2);
    Code_Function_Register("skeleton_attachment_set", F_SkeletonAttachmentSet, 2);
    Code_Function_Register("skeleton_attachment_get", F_SkeletonAttachmentGet, 2);
    Code_Function_Register("skeleton_attachment_create", F_SkeletonAttachmentCreate, 8);
    Code_Function_Register("skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1);
    Code_Function_Register("skeleton_bone_data_get", F_SkeletonBoneDataGet, 2);
    Code_Function_Register("skeleton_bone_data_set", F_SkeletonBoneDataSet, 2);
    Code_Function_Register("skeleton_bone_state_get", F_SkeletonBoneStateGet, 2);
    Code_Function_Register("skeleton_bone_state_set", F_SkeletonBoneStateSet, 2);
    Code_Function_Register("draw_skeleton", F_DrawSkeleton, 11);
    Code_Function_Register("draw_skeleton_collision", F_DrawSkeletonCollision, 9);
}
