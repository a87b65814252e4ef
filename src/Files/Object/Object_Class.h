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

struct ObjectEventEntry {
    int32_t number;
    CEvent* event;
};

// The events of one kind by number: count slots, empty ones null. A table
// of one slot (number 0 only: create, step, draw) holds its event in place;
// a longer one is an array indexed by number, or, when it is long with few
// slots filled (a collision event is numbered by the other type's index),
// only its filled slots as entries in number order: a table costs what it holds.
struct ObjectEventTable {
    int32_t count;   // the highest number + 1
    int32_t filled;  // slots that hold an event
    bool sparse;     // entries rather than slots
    union {
        CEvent* single;             // count 1
        CEvent** events;            // count slots
        ObjectEventEntry* entries;  // filled entries
    };

    bool HasBlock() const { return count > 1; }
    // The event in a slot, with or without code; null for an empty slot or
    // a number outside the table.
    CEvent* Slot(int32_t number) const {
        if (number < 0 || number >= count) return nullptr;
        if (count == 1) return single;
        return sparse ? FindEntry(number) : events[number];
    }
    // Calls visit(number, event) for each filled slot in number order.
    template <class Visit>
    void ForEachFilled(Visit&& visit) const {
        if (count == 1) {
            if (single != nullptr) visit(int32_t(0), single);
        } else if (sparse) {
            for (int32_t i = 0; i < filled; ++i) visit(entries[i].number, entries[i].event);
        } else {
            for (int32_t n = 0; n < count; ++n)
                if (events[n] != nullptr) visit(n, events[n]);
        }
    }

    // The highest number whose slot holds an event; -1 for none.
    int32_t LastFilled() const {
        if (count == 1) return single != nullptr ? 0 : -1;
        if (sparse) return filled > 0 ? entries[filled - 1].number : -1;
        for (int32_t n = count - 1; n >= 0; --n)
            if (events[n] != nullptr) return n;
        return -1;
    }

private:
    CEvent* FindEntry(int32_t number) const;
};

// Moves on whenever a record's name changes, so the table's name index can
// tell when it no longer holds.
extern uint64_t g_ObjectNamesVersion;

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
    // Points the name at a text that outlives the record (the package's).
    void BorrowName(const char* text) {
        if (m_pName != nullptr) FreeName();
        if (text == nullptr || *text == '\0') return;
        ++g_ObjectNamesVersion;
        m_pName = const_cast<char*>(text);
        m_nameBorrowed = true;
    }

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
    char* m_pName = nullptr;  // owned unless borrowed; null for an empty name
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
    // Made by the package reader in a block of records that the table of
    // object types frees whole.
    bool m_inRecordBlock = false;
    // The instances of exactly this type, in order of joining.
    SLinkedList<CInstance> m_Instances;
    // The instances of this type and of every descendant type.
    SLinkedList<CInstance> m_FamilyInstances;

private:
    void SetDefaults();
    void FreeEvents();
    void FreeName();
    bool m_nameBorrowed = false;
    uint32_t m_eventKinds = 0;  // bit k: m_events[k] may hold something
};

// Frees the blocks every object type's events live in, once no table
// holds them (the table of object types is gone).
void Object_FreeEventRecords();

// Set when a package's sprite word carried the marker bit; never cleared.
extern bool g_ObjectSpriteMarker;

// Moves on whenever an event table, a parent link or the table of object
// types changes, so what was looked up through them can be kept until then.
extern uint64_t g_ObjectEventsVersion;
inline void Object_EventsChanged() { ++g_ObjectEventsVersion; }
