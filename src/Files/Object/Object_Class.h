// The object type record: defaults for its instances, its parent, its
// physics body description, its event code per (kind, number) and the lists
// of its instances.
#pragma once

#include <cstdint>

#include "Platform/SLinkedList.h"

class CEvent;
struct ChunkSpan;
class CInstance;

constexpr int OBJECT_EVENT_KINDS = 12;
constexpr uint32_t OBJECT_FLAG_SOLID = 1;
constexpr uint32_t OBJECT_FLAG_VISIBLE = 2;
constexpr uint32_t OBJECT_FLAG_PERSISTENT = 4;

struct ObjectShapePoint {
    float x, y;
};

struct ObjectEventTable {
    int32_t count;
    CEvent** events;  // count slots, empty slots null
};

class CObject {
public:
    explicit CObject(int32_t index = -1);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    void Reset();
    // Reads the OBJT entry at an offset of the package; false when it does
    // not fit or names more event kinds than the table holds.
    bool LoadFromChunk(const ChunkSpan& package, uint32_t entry, int formatVersion);
    void SetName(const char* text);
    void TakeName(char* text);

    CEvent* GetEvent(int kind, int number) const;
    CEvent* FindEvent(int kind, int number) const;
    bool HasEvent(int kind, int number) const;
    bool HasAncestor(int32_t index) const;
    bool CompileEvents();
    // The slot for (kind, number), grown as needed; a new CEvent when empty.
    // Null for a kind outside the table or a negative number.
    CEvent* AddEvent(int kind, int number);

    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();

    bool IsSolid() const { return (m_flags & OBJECT_FLAG_SOLID) != 0; }
    bool IsVisible() const { return (m_flags & OBJECT_FLAG_VISIBLE) != 0; }
    bool IsPersistent() const { return (m_flags & OBJECT_FLAG_PERSISTENT) != 0; }

    uint32_t m_flags = OBJECT_FLAG_VISIBLE;
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    char* m_pName = nullptr;  // owned; null for an empty name
    int32_t m_index = -1;
    bool m_usesPhysics = false;
    bool m_sensor = false;
    int32_t m_shape = 0;
    int32_t m_group = 0;
    float m_density = 0;
    float m_restitution = 0;
    float m_linearDamping = 0;
    float m_angularDamping = 0;
    float m_friction = 0;
    bool m_awake = false;
    bool m_kinematic = false;
    int32_t m_shapePointCount = 0;
    ObjectShapePoint* m_pShapePoints = nullptr;  // owned, from the process heap
    CObject* m_pParent = nullptr;
    ObjectEventTable m_events[OBJECT_EVENT_KINDS] = {};
    // The instances of exactly this type, in order of joining.
    SLinkedList<CInstance> m_Instances;
    // The instances of this type and of every descendant type.
    SLinkedList<CInstance> m_FamilyInstances;

private:
    void FreeEvents();
};

// Set when a package's sprite word carried the marker bit; never cleared.
extern bool g_ObjectSpriteMarker;

// Moves on whenever an event table, a parent link or the table of object
// types changes, so what was looked up through them can be kept until then.
extern uint64_t g_ObjectEventsVersion;
inline void Object_EventsChanged() { ++g_ObjectEventsVersion; }
