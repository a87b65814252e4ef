/*
 * Builds, copies, saves and reloads instances, and keeps each one filed under at most one object
 * record at a time. For an instance held by the room a change of object has two phases:
 * ChangeObject switches the index, record and defaults at once, while the filing stays with the
 * previous object until ApplyObjectChange moves it. Records are looked up again by index before
 * their lists are touched, since an object may be deleted in between. Setters that alter the
 * outline raise m_bboxDirty rather than compute the box. SaveToBuffer and LoadFromBuffer must keep
 * the same fields, types and order.
 */
#include "Files/Object/Instance_Class.h"

#include <initializer_list>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Value.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Physics/PhysicsObject.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_Class.h"
#include "Platform/Hash.h"

CHash<CInstance>* g_InstanceHash = nullptr;

// Null both for an unknown id and before the table exists.
CInstance* Instance_Find(int32_t id) { return g_InstanceHash != nullptr ? g_InstanceHash->Find(id) : nullptr; }

void Instance_DeleteAll() {
    if (g_InstanceHash != nullptr) g_InstanceHash->Clear(HASH_DELETE);
}

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists) {
    m_creationStamp = g_Run_EventPassCounter;
    // Set before SetObjectIndex, which overwrites it from the object; with no object record the
    // instance stays invisible.
    i_visible = false;
    // Files the instance before its position and id are stored, so AddInstance cannot rely on
    // either here.
    SetObjectIndex(objectIndex, addToLists);
    i_x = x;
    i_y = y;
    i_id = id;
    i_xstart = i_xprevious = x;
    i_ystart = i_yprevious = y;
    m_pVariables = new CVariableList;
    m_ownsVariables = true;
    m_bboxDirty = true;
}

CInstance::~CInstance() {
    // Unfiled first, so that no object's list keeps a pointer to a dead instance.
    DropObjectFiling();
    delete m_pPhysicsObject;
    m_pPhysicsObject = nullptr;
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
    // The list may belong to someone else; only an owned one is deleted.
    if (m_ownsVariables) delete m_pVariables;
}

// A record deleted meanwhile is not followed.
void CInstance::LeaveObjectLists() {
    // The remembered pointer is only compared with what its index gives now, and used when they
    // match. The index is kept apart from i_objindex, which may already name the new object.
    if (m_pListedIn != nullptr && Object_Get(m_listedInIndex) == m_pListedIn) m_pListedIn->RemoveInstance(this);
    m_pListedIn = nullptr;
    m_listedInIndex = -1;
    m_inObjectLists = false;
}

// Files the instance under its previous object while a change is pending, otherwise under its
// current one. Calling it again with the same holder does nothing, so it cannot list an instance
// twice.
void CInstance::JoinObjectLists() {
    CObject* holder = m_changePending ? m_pPreviousObject : m_pObject;
    const int32_t index = m_changePending ? m_previousObjectIndex : i_objindex;
    if (holder != nullptr && Object_Get(index) != holder) holder = nullptr;  // deleted meanwhile
    if (m_inObjectLists && holder == m_pListedIn) return;
    LeaveObjectLists();
    // Set even when there is no record to join: the flag says the instance counts as filed, and
    // ApplyObjectChange relies on it to file it under a later object.
    m_inObjectLists = true;
    if (holder == nullptr) return;
    holder->AddInstance(this);
    m_pListedIn = holder;
    m_listedInIndex = index;
}

// Also cancels a pending change, so the next JoinObjectLists goes by m_pObject and not by the
// previous object.
void CInstance::DropObjectFiling() {
    LeaveObjectLists();
    m_changePending = false;
    m_pPreviousObject = nullptr;
}

// Drops pointers to a record without calling into it. The filed and pending flags stay as they
// are, so a pending change can still be applied afterwards.
void CInstance::ForgetObject(const CObject* object) {
    if (m_pObject == object) m_pObject = nullptr;
    if (m_pPreviousObject == object) m_pPreviousObject = nullptr;
    if (m_pListedIn == object) m_pListedIn = nullptr;
}

namespace {

// A missing sprite counts as 0 frames, which makes callers reset an image index of 0 or more to 0.
int FrameCount(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr ? s->m_numFrames : 0;
}

}  // namespace

void CInstance::TakeObjectDefaults(const CObject* object) {
    i_maskindex = object->m_maskIndex;
    i_depth = float(object->m_depth);
    i_solid = object->IsSolid();
    i_visible = object->IsVisible();
    i_persistent = object->IsPersistent();
    i_spriteindex = object->m_spriteIndex;
    // Called for its effect: it reads the sprite index just set and makes the skeleton if that
    // sprite needs one.
    GetSkeletonInstance();
    // The whole part decides: with 5 frames, 4.9 gives 4 and is kept, while 5.7 gives 5 and goes
    // back to 0.
    if (Real_TruncToInt32(i_imageindex) >= FrameCount(i_spriteindex)) i_imageindex = 0;
    m_bboxDirty = true;
}

// Unfiles, switches and refiles in one go, with no pending phase. Without a record for the index
// the other fields keep their values.
void CInstance::SetObjectIndex(int32_t objectIndex, bool addToLists) {
    DropObjectFiling();
    // An index of -1 is stored as 0, but the lookup below still uses the index as given.
    i_objindex = objectIndex == -1 ? 0 : objectIndex;
    m_pObject = Object_Get(objectIndex);
    if (addToLists) JoinObjectLists();
    if (m_pObject == nullptr) return;
    TakeObjectDefaults(m_pObject);
}

void CInstance::ChangeObject(int32_t objectIndex) {
    if (!HeldByRoom()) {
        // A temporary running code for no instance: it is in no list to move
        // between and is gone before the commit, so the change is whole at once.
        DropObjectFiling();
        i_objindex = objectIndex;
        m_pObject = Object_Get(objectIndex);
        if (m_pObject != nullptr) TakeObjectDefaults(m_pObject);
        return;
    }
    // Taken before i_objindex is overwritten; the regroup below needs the old index.
    const int32_t previous = i_objindex;
    // Must be asked before AddUnique, after which the answer would always be yes.
    const bool pending = g_Run_ObjectChanges.Contains(this) || g_Run_ActivationChanges.Contains(this);
    g_Run_ObjectChanges.AddUnique(this);
    // Only the first change of a phase records where the instance is filed. Going from object 3 to
    // 5 and then 7 keeps 3 as the previous object, since its lists still hold the instance.
    if (!m_changePending) {
        m_pPreviousObject = m_pObject;
        m_previousObjectIndex = i_objindex;
        m_changePending = true;
    }
    i_objindex = objectIndex;
    // Already in a pending list: filed under its new object from here on.
    if (pending && objectIndex != previous) Run_PendingRegroup(this, previous);
    m_pObject = Object_Get(objectIndex);
    if (m_pObject != nullptr) {
        TakeObjectDefaults(m_pObject);
        // The new object's defaults include a depth, so the instance is queued as a depth change
        // too.
        g_Run_DepthChanges.AddUnique(this);
        m_bboxDirty = true;
    }
}

// Moves the instance to its new object's lists when it is filed. One out of
// them (deactivated, re-activated in this phase, or in a room left) stays
// out: whoever files it again files it under its new object.
void CInstance::ApplyObjectChange() {
    if (!m_changePending) return;
    m_pPreviousObject = nullptr;
    // Cleared before joining: while it is set, JoinObjectLists would choose the previous object
    // again.
    m_changePending = false;
    if (m_inObjectLists) JoinObjectLists();
    // Deactivated instances are not passed to the hook, and the hook itself is optional.
    if (!i_deactivated && Instance_Relink != nullptr) Instance_Relink(this);
}

// True while a pending change will bring the instance under objectIndex, directly or through a
// parent, and its present filing does not cover it. If object 8 has parent 5, an instance changing
// from 5 to 8 is joining 8 but not 5, as it already counts under 5.
bool CInstance::JoiningObject(int32_t objectIndex) const {
    const auto within = [objectIndex](const CObject* object, int32_t index) {
        return index == objectIndex || (object != nullptr && object->HasAncestor(objectIndex));
    };
    if (!m_changePending || !within(m_pObject, i_objindex)) return false;
    // Still listed under the previous object, and so under its ancestors.
    return m_pPreviousObject == nullptr || !within(m_pPreviousObject, m_pPreviousObject->m_index);
}

// Called after an object change is applied; null until something installs it.
void (*Instance_Relink)(CInstance* instance) = nullptr;

// The index is stored first because GetSkeletonInstance works from it.
void CInstance::SetSpriteIndex(int32_t sprite) {
    i_spriteindex = sprite;
    GetSkeletonInstance();
    m_bboxDirty = true;
    if (Real_TruncToInt32(i_imageindex) >= FrameCount(sprite)) i_imageindex = 0;
}

void CInstance::SetMaskIndex(int32_t sprite) {
    if (sprite == i_maskindex) return;
    i_maskindex = sprite;
    m_bboxDirty = true;
}

// Skeleton sprites take their count from the skeleton instance, which may be created by this call;
// hence the cast in a const method. Gives 0 with no sprite or no skeleton.
int CInstance::GetImageCount() const {
    const CSprite* s = Sprite_Get(i_spriteindex);
    if (s == nullptr) return 0;
    if (s->m_kind != SPRITE_KIND_SKELETON) return s->m_numFrames;
    const CSkeletonInstance* skeleton = const_cast<CInstance*>(this)->GetSkeletonInstance();
    return skeleton != nullptr ? skeleton->FrameCount() : 0;
}

namespace {

// Gives a new object the caller owns, or null unless the sprite is a skeleton sprite with loaded
// data.
CSkeletonInstance* SkeletonOfSprite(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr || s->m_kind != SPRITE_KIND_SKELETON || s->m_skeleton == nullptr || !s->m_skeleton->IsLoaded())
        return nullptr;
    return new CSkeletonInstance(s->m_skeleton);
}

}  // namespace

// Made from the sprite's skeleton data the first time a skeleton sprite asks;
// kept (and returned) after a change to another sprite. One whose sprite has
// since been replaced or deleted gives way to one of the current sprite's
// data, or to none; not while posing runs game code, as callers hold it then
// (it keeps its old data alive meanwhile).
CSkeletonInstance* CInstance::GetSkeletonInstance() {
    if (m_pSkeleton != nullptr && m_pSkeleton->Stale() && !SkeletonAnimation_PoseEventRunning()) {
        // The old one is held until its settings have been carried over, and is deleted even when
        // there is no successor.
        CSkeletonInstance* stale = m_pSkeleton;
        m_pSkeleton = SkeletonOfSprite(i_spriteindex);
        if (m_pSkeleton != nullptr) m_pSkeleton->TakeInstanceSettings(stale);
        delete stale;
    } else if (m_pSkeleton == nullptr) {
        m_pSkeleton = SkeletonOfSprite(i_spriteindex);
    }
    return m_pSkeleton;
}

void CInstance::SetPosition(float x, float y) {
    // An unchanged position leaves a valid bounding box valid, sparing a recomputation.
    if (x == i_x && y == i_y) return;
    i_x = x;
    i_y = y;
    m_bboxDirty = true;
}

// A NaN never equals the stored value, so it always counts as a change.
void CInstance::SetImageScaleX(float v) {
    if (v == i_imagescalex) return;
    i_imagescalex = v;
    m_bboxDirty = true;
}
void CInstance::SetImageScaleY(float v) {
    if (v == i_imagescaley) return;
    i_imagescaley = v;
    m_bboxDirty = true;
}
void CInstance::SetImageAngle(float v) {
    if (v == i_imageangle) return;
    i_imageangle = v;
    m_bboxDirty = true;
}

namespace {
// A NaN fails both comparisons and is returned unchanged.
float Clamp01(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }
}  // namespace

void CInstance::SetPathPosition(float v) { i_pathposition = Clamp01(v); }
void CInstance::SetPathPositionPrevious(float v) { i_pathpositionprevious = Clamp01(v); }

// An index out of range reads as -1, and SetAlarm ignores it.
int CInstance::GetAlarm(int index) const { return index >= 0 && index < INSTANCE_ALARMS ? i_timer[index] : -1; }

void CInstance::SetAlarm(int index, int value) {
    if (index >= 0 && index < INSTANCE_ALARMS) i_timer[index] = value;
}

// Makes this instance a copy of another, id included. Members the instance owns, its variable list
// and skeleton, are filled or copied rather than shared.
void CInstance::CopyFrom(const CInstance* s, bool addToLists) {
    if (s == this) return;
    // Done while the old filing is still known; it also clears any pending change, so the join
    // below uses the copied object.
    DropObjectFiling();
    m_carriedOver = false;
    i_id = s->i_id;
    i_spriteindex = s->i_spriteindex;
    i_imageindex = s->i_imageindex;
    i_imagespeed = s->i_imagespeed;
    i_imagescalex = s->i_imagescalex;
    i_imagescaley = s->i_imagescaley;
    i_imageangle = s->i_imageangle;
    i_imagealpha = s->i_imagealpha;
    i_imageblend = s->i_imageblend;
    i_maskindex = s->i_maskindex;
    i_depth = s->i_depth;
    i_precise = s->i_precise;
    i_x = s->i_x;
    i_y = s->i_y;
    i_xstart = s->i_xstart;
    i_ystart = s->i_ystart;
    i_xprevious = s->i_xprevious;
    i_yprevious = s->i_yprevious;
    i_direction = s->i_direction;
    i_speed = s->i_speed;
    i_friction = s->i_friction;
    i_gravitydir = s->i_gravitydir;
    i_gravity = s->i_gravity;
    i_hspeed = s->i_hspeed;
    i_vspeed = s->i_vspeed;
    // The flag travels with the box, so a stale box stays marked stale in the copy.
    m_bboxDirty = s->m_bboxDirty;
    for (int i = 0; i < 4; ++i) i_bbox[i] = s->i_bbox[i];
    i_visible = s->i_visible;
    i_solid = s->i_solid;
    i_persistent = s->i_persistent;
    // Compared before the assignment below, which would hide the difference.
    if (i_objindex != s->i_objindex) Run_PendingRegroup();
    i_objindex = s->i_objindex;
    m_pObject = s->m_pObject;
    if (addToLists) JoinObjectLists();
    for (int i = 0; i < INSTANCE_ALARMS; ++i) i_timer[i] = s->i_timer[i];
    if (m_pVariables == nullptr) {
        m_pVariables = new CVariableList;
        m_ownsVariables = true;
    }
    if (s->m_pVariables != nullptr) m_pVariables->Assign(s->m_pVariables);
    i_marked = s->i_marked;
    i_deactivated = s->i_deactivated;
    i_pathindex = s->i_pathindex;
    i_pathposition = s->i_pathposition;
    i_pathpositionprevious = s->i_pathpositionprevious;
    i_pathspeed = s->i_pathspeed;
    i_pathscale = s->i_pathscale;
    i_pathorientation = s->i_pathorientation;
    i_pathend = s->i_pathend;
    i_timelineindex = s->i_timelineindex;
    i_timelineposition = s->i_timelineposition;
    i_timelinespeed = s->i_timelinespeed;
    i_timelinerunning = s->i_timelinerunning;
    i_timelineloop = s->i_timelineloop;
    m_pCreationCode = s->m_pCreationCode;
    m_outsideRoom = s->m_outsideRoom;
    // A source without a skeleton leaves this instance's own in place.
    if (s->m_pSkeleton != nullptr) {
        delete m_pSkeleton;
        m_pSkeleton = CSkeletonInstance::CopyFrom(s->m_pSkeleton);
    }
}

// --- saved form ----------------------------------------------------------------

namespace {

// Numbers of each type pass through a double, which holds every 32-bit integer and float exactly.
void Put(IBuffer* b, int type, double d) {
    VMValue v = {};
    Value_SetReal(&v, d);
    b->Write(type, &v);
}

// Reads one number; false when the buffer has no room left for it.
bool Take(IBuffer* b, int type, double* out) {
    // The sum is made in 64 bits so it cannot overflow. With 4 bytes wanted at position 10 of a
    // 13-byte buffer, 14 exceeds 13 and nothing is read.
    if (b->m_Tell < 0 || int64_t(b->m_Tell) + Buffer_SizeOf(type) > b->m_Size) return false;
    VMValue v = {};
    b->Read(type, &v);
    *out = v.real;
    return true;
}

}  // namespace

void CInstance::SaveToBuffer(IBuffer* b) {
    // The box is part of the saved form, so it is brought up to date before being written.
    UpdateBoundingBox();
    Put(b, eBuffer_S32, i_id);
    Put(b, eBuffer_S32, i_deactivated);
    Put(b, eBuffer_S32, i_objindex);
    Put(b, eBuffer_S32, i_spriteindex);
    for (float f : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha})
        Put(b, eBuffer_F32, f);
    Put(b, eBuffer_U32, i_imageblend);
    Put(b, eBuffer_S32, i_maskindex);
    Put(b, eBuffer_F32, i_depth);
    Put(b, eBuffer_S32, i_precise);
    for (float f : {i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                    i_gravitydir, i_gravity, i_hspeed, i_vspeed})
        Put(b, eBuffer_F32, f);
    // Not in array order: elements 0, 2, 1, 3. The loader reads them back in this same order.
    for (int32_t e : {i_bbox[0], i_bbox[2], i_bbox[1], i_bbox[3]}) Put(b, eBuffer_S32, e);
    for (bool f : {i_visible, i_solid, i_persistent}) Put(b, eBuffer_S32, f);
    for (int32_t t : i_timer) Put(b, eBuffer_S32, t);
    Put(b, eBuffer_S32, i_marked);
    Put(b, eBuffer_S32, i_pathindex);
    for (float f : {i_pathposition, i_pathpositionprevious, i_pathspeed, i_pathscale, i_pathorientation})
        Put(b, eBuffer_F32, f);
    Put(b, eBuffer_S32, i_pathend);
    Put(b, eBuffer_F32, i_pathxstart);
    Put(b, eBuffer_F32, i_pathystart);
    Put(b, eBuffer_S32, i_timelineindex);
    Put(b, eBuffer_F32, i_timelineposition);
    Put(b, eBuffer_F32, i_timelinespeed);
    Put(b, eBuffer_S32, i_timelinerunning);
    Put(b, eBuffer_S32, i_timelineloop);
    Put(b, eBuffer_S32, m_outsideRoom);
    if (m_pVariables != nullptr) {
        m_pVariables->Save(b);
    } else {
        // An instance without variables still writes an empty list, as the loader always expects
        // one at the end.
        CVariableList empty;
        empty.Save(b);
    }
}

// Stops with false at the first number that does not fit. Fields read so far keep their new values
// and the instance may already be filed, so a failed load leaves it partly changed.
bool CInstance::LoadFromBuffer(IBuffer* b, bool addToLists) {
    double d;
    auto i32 = [&](int32_t* field) {
        if (!Take(b, eBuffer_S32, &d)) return false;
        *field = Real_TruncToInt32(d);
        return true;
    };
    auto flag = [&](bool* field) {
        if (!Take(b, eBuffer_S32, &d)) return false;
        *field = d != 0;
        return true;
    };
    auto f32 = [&](float* field) {
        if (!Take(b, eBuffer_F32, &d)) return false;
        *field = float(d);
        return true;
    };
    int32_t objectIndex;
    if (!i32(&i_id) || !flag(&i_deactivated) || !i32(&objectIndex)) return false;
    // Has to come before the remaining reads: it applies the object's defaults, such as sprite,
    // depth and visibility, which the saved values then replace. A deactivated instance is not
    // filed.
    SetObjectIndex(objectIndex, addToLists && !i_deactivated);
    if (!i32(&i_spriteindex)) return false;
    for (float* f : {&i_imageindex, &i_imagespeed, &i_imagescalex, &i_imagescaley, &i_imageangle, &i_imagealpha})
        if (!f32(f)) return false;
    if (!Take(b, eBuffer_U32, &d)) return false;
    // Goes through 64 bits because the upper half of the unsigned range, such as 4294967295, does
    // not fit an int32_t.
    i_imageblend = uint32_t(Real_TruncToInt64(d));
    if (!i32(&i_maskindex) || !f32(&i_depth) || !flag(&i_precise)) return false;
    for (float* f : {&i_x, &i_y, &i_xstart, &i_ystart, &i_xprevious, &i_yprevious, &i_direction, &i_speed,
                     &i_friction, &i_gravitydir, &i_gravity, &i_hspeed, &i_vspeed})
        if (!f32(f)) return false;
    for (int32_t* e : {&i_bbox[0], &i_bbox[2], &i_bbox[1], &i_bbox[3]})
        if (!i32(e)) return false;
    for (bool* f : {&i_visible, &i_solid, &i_persistent})
        if (!flag(f)) return false;
    for (int32_t& t : i_timer)
        if (!i32(&t)) return false;
    if (!flag(&i_marked) || !i32(&i_pathindex)) return false;
    for (float* f : {&i_pathposition, &i_pathpositionprevious, &i_pathspeed, &i_pathscale, &i_pathorientation})
        if (!f32(f)) return false;
    if (!i32(&i_pathend) || !f32(&i_pathxstart) || !f32(&i_pathystart) || !i32(&i_timelineindex) ||
        !f32(&i_timelineposition) || !f32(&i_timelinespeed) || !flag(&i_timelinerunning) ||
        !flag(&i_timelineloop) || !flag(&m_outsideRoom))
        return false;
    if (m_pVariables == nullptr) {
        m_pVariables = new CVariableList;
        m_ownsVariables = true;
    }
    // The variables come last, and their result decides that of the whole load.
    return m_pVariables->Load(b);
}
