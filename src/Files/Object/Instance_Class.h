// The instance record: one live member of an object type in a room, with its
// position, sprite and animation, motion, bounding box, alarms, path and
// time-line state, and its own variables.
#pragma once

#include <cstdint>

class CObject;
class CVariableList;
class CSkeletonInstance;
class CCode;
class IBuffer;
class CPhysicsObject;
class CRoom;

constexpr int INSTANCE_ALARMS = 12;

class CInstance {
public:
    // A bare record (no object, no variables) for code that runs without an
    // instance of its own.
    CInstance() = default;
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists);
    ~CInstance();
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;

    void CopyFrom(const CInstance* source, bool addToLists);
    void SetObjectIndex(int32_t objectIndex, bool addToLists);
    void ChangeObject(int32_t objectIndex);
    void ApplyObjectChange();
    // Whether a change waiting for the end of the phase makes the instance one
    // of the object's (its own or a descendant's) while the object's lists do
    // not hold it yet.
    bool JoiningObject(int32_t objectIndex) const;
    // Drops every pointer to an object record that is being deleted.
    void ForgetObject(const CObject* object);
    // Files the instance in the lists of the record that should hold it (the
    // previous one while a change of object waits), leaving any other first:
    // however the commits meet, it is in one record's lists once.
    void JoinObjectLists();
    // Out of every object's lists (deactivated, or its room left).
    void LeaveObjectLists();
    void SetSpriteIndex(int32_t sprite);
    void SetMaskIndex(int32_t sprite);
    int GetImageCount() const;
    CSkeletonInstance* GetSkeletonInstance();

    void SetPosition(float x, float y);
    void SetImageScaleX(float v);
    void SetImageScaleY(float v);
    void SetImageAngle(float v);
    void SetPathPosition(float v);
    void SetPathPositionPrevious(float v);
    void SetPathSpeed(float v) { i_pathspeed = v; }

    int GetAlarm(int index) const;
    void SetAlarm(int index, int value);

    void SaveToBuffer(IBuffer* buffer);
    // False when the buffer ends before the record does.
    bool LoadFromBuffer(IBuffer* buffer, bool addToLists);

    // Motion.
    void ComputeHVSpeed();
    void ComputeDirectionSpeed();
    void SetDirection(float d);
    void SetSpeed(float s);
    void SetHSpeed(float h);
    void SetVSpeed(float v);
    void AddMotion(float direction, float amount);
    void ApplyFrictionGravity();

    // The body in a room's physics world, for object types that use physics
    // (defined with the physics object).
    void CreatePhysicsBody(CRoom* room);
    void RebuildPhysicsBody(CRoom* room);

    // Paths.
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    bool StepPath();

    // Bounding box and collision tests.
    void ComputeBoundingBox();
    void UpdateBoundingBox() {
        if (m_bboxDirty) ComputeBoundingBox();
    }
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionInstance(CInstance* other, bool precise);
    // The posed skeleton while the sprite is a skeleton sprite, else null.
    CSkeletonInstance* ActiveSkeleton();

    bool m_bboxDirty = true;
    bool i_visible = true;
    bool i_solid = false;
    bool i_persistent = false;
    bool i_marked = false;  // destroyed: skipped by every pass
    bool i_deactivated = false;
    bool m_destroyDone = false;
    bool m_carriedOver = false;
    bool m_created = false;
    uint64_t m_creationStamp = 0;
    int32_t i_id = 0;
    int32_t i_objindex = -1;
    CObject* m_pObject = nullptr;
    CPhysicsObject* m_pPhysicsObject = nullptr;  // the physics body, made in physics rooms
    CSkeletonInstance* m_pSkeleton = nullptr;
    int32_t i_spriteindex = -1;
    float i_imageindex = 0;
    float i_imagespeed = 1;
    float i_imagescalex = 1;
    float i_imagescaley = 1;
    float i_imageangle = 0;
    float i_imagealpha = 1;
    uint32_t i_imageblend = 0xFFFFFF;
    int32_t i_maskindex = -1;
    bool i_precise = false;
    float i_x = 0, i_y = 0;
    float i_xstart = 0, i_ystart = 0;
    float i_xprevious = 0, i_yprevious = 0;
    float i_direction = 0;
    float i_speed = 0;
    float i_friction = 0;
    float i_gravitydir = 270;
    float i_gravity = 0;
    float i_hspeed = 0, i_vspeed = 0;
    int32_t i_bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom; inclusive
    int32_t i_timer[INSTANCE_ALARMS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    CVariableList* m_pVariables = nullptr;  // owned when the instance made it
    int32_t i_pathindex = -1;
    float i_pathposition = 0;
    float i_pathpositionprevious = 0;
    float i_pathspeed = 0;
    float i_pathscale = 1;
    float i_pathorientation = 0;
    int32_t i_pathend = 0;
    float i_pathxstart = 0, i_pathystart = 0;
    int32_t i_timelineindex = -1;
    float i_timelineposition = 0;
    float i_timelinespeed = 1;
    bool i_timelinerunning = false;
    bool i_timelineloop = false;
    bool m_outsideRoom = false;
    CCode* m_pCreationCode = nullptr;     // not owned
    CObject* m_pPreviousObject = nullptr;  // lists still hold the instance here until the change is applied
    CInstance* m_pNext = nullptr;          // links in the room's active or deactivated list
    CInstance* m_pPrev = nullptr;
    float i_depth = 0;
    float m_depthKey = 0;
    // The instances of the active list filed under the same depth key, so the
    // room finds where a depth begins and ends without walking its list.
    CInstance* m_pSameKeyNext = nullptr;
    CInstance* m_pSameKeyPrev = nullptr;
    // Which of its room's lists holds it: the deactivated flag changes a phase
    // before the instance moves, so the flag cannot tell.
    enum class RoomList : uint8_t { None, Active, Deactivated };
    RoomList m_roomList = RoomList::None;
    // Only an instance a room holds is queued for the step's commits: a
    // temporary that runs code for no instance has nothing to refile, and
    // is gone before the commit would read it.
    bool HeldByRoom() const { return m_roomList != RoomList::None; }

private:
    void TakeObjectDefaults(const CObject* object);
    void RefreshCollisionBox();
    bool CollisionSkeletonVariant(CInstance* other, bool precise);
    // Out of the lists, with no change of object waiting any more.
    void DropObjectFiling();
    // Script-engine callers give a bare record a list they own themselves.
    bool m_ownsVariables = false;
    // An object change waits for the end of the phase: the lists still hold
    // the instance under the previous object.
    bool m_changePending = false;
    int32_t m_previousObjectIndex = -1;
    // Filed in its object's lists, and the record that holds it (none when
    // the object index names no record). Every join and leave goes through
    // these, so no commit can file it twice.
    bool m_inObjectLists = false;
    CObject* m_pListedIn = nullptr;
    int32_t m_listedInIndex = -1;
};

// The instance-id table of the current room's instances (512 buckets).
template <typename T>
class CHash;
extern CHash<CInstance>* g_InstanceHash;

// The instance filed under that id, whatever its marks; null when none is.
CInstance* Instance_Find(int32_t id);
// Takes an instance out of the room's active list and puts it back by depth;
// the room installs it.
extern void (*Instance_Relink)(CInstance* instance);
// Deletes every filed instance and empties the table (shutdown).
void Instance_DeleteAll();

// The box of the ellipse inscribed in {left, top, right, bottom} holds the point.
bool Ellipse_ContainsPoint(const int32_t rect[4], float px, float py);
// v rounded to the nearest integer, ties to even, as motion and boxes use it.
double Instance_Nearest(double v);
