#include "Files/Object/Object_Class.h"

#include <cstdlib>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"

bool g_ObjectSpriteMarker = false;
uint64_t g_ObjectEventsVersion = 0;

CObject::CObject(int32_t index) {
    Reset();
    m_index = index;
    m_pParent = nullptr;
}

CObject::~CObject() {
    Reset();
    std::free(m_pShapePoints);
}

void CObject::FreeEvents() {
    Object_EventsChanged();
    for (ObjectEventTable& table : m_events) {
        if (table.events == nullptr) continue;  // most kinds of most objects have no events
        for (int32_t n = 0; n < table.count; ++n) delete table.events[n];
        MemoryManager::Free(table.events);
        table.events = nullptr;
        table.count = 0;
    }
}

void CObject::Reset() {
    m_spriteIndex = -1;
    m_parentIndex = -1;
    m_maskIndex = -1;
    m_flags = OBJECT_FLAG_VISIBLE;
    m_depth = 0;
    m_pParent = nullptr;
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    FreeEvents();
    m_Instances.Clear();
    m_FamilyInstances.Clear();
}

void CObject::SetName(const char* text) {
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    if (text != nullptr && *text != '\0') STRING_ASSIGN(&m_pName, text);
}

void CObject::TakeName(char* text) {
    MemoryManager::Free(m_pName);
    m_pName = text;
}

CEvent* CObject::AddEvent(int kind, int number) {
    if (kind < 0 || kind >= OBJECT_EVENT_KINDS || number < 0) return nullptr;
    ObjectEventTable& table = m_events[kind];
    if (number >= table.count) {
        // The table is exactly count slots long, so the grown slots come zeroed.
        table.events = static_cast<CEvent**>(MEM_REALLOC(table.events, sizeof(CEvent*) * size_t(number + 1)));
        table.count = number + 1;
    }
    if (table.events[number] == nullptr) {
        table.events[number] = new CEvent;
        Object_EventsChanged();
    }
    return table.events[number];
}

bool CObject::LoadFromChunk(const ChunkSpan& pkg, uint32_t entry, int formatVersion) {
    Reset();
    m_usesPhysics = false;
    std::free(m_pShapePoints);
    m_pShapePoints = nullptr;
    m_shapePointCount = 0;

    uint32_t sprite;
    int32_t visible, solid, depth, persistent, parent, mask;
    if (entry > pkg.size || !pkg.U32(entry + 4, &sprite) || !pkg.S32(entry + 8, &visible) ||
        !pkg.S32(entry + 12, &solid) || !pkg.S32(entry + 16, &depth) || !pkg.S32(entry + 20, &persistent) ||
        !pkg.S32(entry + 24, &parent) || !pkg.S32(entry + 28, &mask))
        return false;
    // Bit 31 of the sprite word is a marker unless bits 28-30 say the word is all index.
    if ((sprite & 0x70000000u) == 0) {
        if (sprite & 0x80000000u) g_ObjectSpriteMarker = true;
        sprite &= 0x7FFFFFFFu;
    }
    m_spriteIndex = int32_t(sprite);
    m_flags = (visible ? OBJECT_FLAG_VISIBLE : 0) | (solid ? OBJECT_FLAG_SOLID : 0) |
              (persistent ? OBJECT_FLAG_PERSISTENT : 0);
    m_depth = depth;
    m_parentIndex = parent;
    m_maskIndex = mask;

    uint32_t at = entry + 32;
    if (formatVersion >= 6) {
        int32_t physics, sensor, shape, group, points;
        if (!pkg.S32(at, &physics) || !pkg.S32(at + 4, &sensor) || !pkg.S32(at + 8, &shape) ||
            !pkg.F32(at + 12, &m_density) || !pkg.F32(at + 16, &m_restitution) || !pkg.S32(at + 20, &group) ||
            !pkg.F32(at + 24, &m_linearDamping) || !pkg.F32(at + 28, &m_angularDamping) || !pkg.S32(at + 32, &points))
            return false;
        m_usesPhysics = physics != 0;
        m_sensor = sensor != 0;
        m_shape = shape;
        m_group = group;
        at += 36;
        if (formatVersion >= 9) {
            int32_t awake, kinematic;
            if (!pkg.F32(at, &m_friction) || !pkg.S32(at + 4, &awake) || !pkg.S32(at + 8, &kinematic)) return false;
            m_awake = awake != 0;
            m_kinematic = kinematic != 0;
            at += 12;
        } else {
            m_friction = 0.2f;
            m_awake = true;
            m_kinematic = false;
        }
        if (points < 0 || !pkg.Has(at, uint32_t(points) * 8u) || uint32_t(points) > pkg.size / 8) return false;
        m_shapePointCount = points;
        if (points > 0) {
            m_pShapePoints = static_cast<ObjectShapePoint*>(std::malloc(size_t(points) * 8));
            if (m_pShapePoints == nullptr) return false;
            std::memcpy(m_pShapePoints, pkg.base + at, size_t(points) * 8);
        }
        at += uint32_t(points) * 8;
    }

    uint32_t kinds;
    if (!pkg.U32(at, &kinds)) return false;
    // More kinds than the table holds would have nowhere to go.
    if (kinds > uint32_t(OBJECT_EVENT_KINDS)) return false;
    for (uint32_t k = 0; k < kinds; ++k) {
        uint32_t list, count;
        if (!pkg.U32(at + 4 + 4 * k, &list) || !pkg.U32(list, &count) || uint64_t(count) * 4 > pkg.size ||
            !pkg.Has(list + 4, count * 4))
            return false;
        for (uint32_t e = 0; e < count; ++e) {
            uint32_t event, actions, action;
            int32_t number;
            if (!pkg.U32(list + 4 + 4 * e, &event) || !pkg.S32(event, &number) || !pkg.U32(event + 4, &actions))
                return false;
            if (number < 0 || number > 0xFFFF) return false;
            if (actions == 0) continue;
            if (!pkg.U32(event + 8, &action)) return false;
            CEvent* slot = AddEvent(int(k), number);
            if (slot == nullptr || !slot->Load(pkg, action)) return false;
        }
    }
    return true;
}

CEvent* CObject::GetEvent(int kind, int number) const {
    if (kind < 0 || kind >= OBJECT_EVENT_KINDS) return nullptr;
    const ObjectEventTable& table = m_events[kind];
    if (number < 0 || number >= table.count) return nullptr;
    CEvent* event = table.events[number];
    return event != nullptr && event->HasCode() ? event : nullptr;
}

CEvent* CObject::FindEvent(int kind, int number) const {
    int found;
    return Event_FindHandler(m_index, kind, number, &found);
}

bool CObject::HasEvent(int kind, int number) const {
    if (GetEvent(kind, number) != nullptr) return true;
    int guard = 0;
    for (int32_t p = m_parentIndex; p >= 0 && guard <= Object_WalkLimit(); ++guard) {
        const CObject* parent = Object_Get(p);
        if (parent == nullptr) return false;
        if (parent->GetEvent(kind, number) != nullptr) return true;
        p = parent->m_parentIndex;
    }
    return false;
}

bool CObject::HasAncestor(int32_t index) const {
    int guard = 0;
    for (int32_t p = m_parentIndex; p >= 0 && guard <= Object_WalkLimit(); ++guard) {
        if (p == index) return true;
        const CObject* parent = Object_Get(p);
        if (parent == nullptr) return false;
        p = parent->m_parentIndex;
    }
    return false;
}

bool CObject::CompileEvents() {
    if (Package_HasBytecode()) return true;  // nothing to compile: the slots are not walked
    for (int kind = 0; kind < OBJECT_EVENT_KINDS; ++kind) {
        Event_CurrentType = kind;
        for (int32_t n = 0; n < m_events[kind].count; ++n) {
            CEvent* event = m_events[kind].events[n];
            if (event == nullptr) continue;
            Event_CurrentNumber = n;
            if (!event->Compile()) return false;
        }
    }
    return true;
}

void CObject::AddInstance(CInstance* instance) {
    m_Instances.Add(instance);
    int guard = 0;
    for (CObject* o = this; o != nullptr && guard <= Object_WalkLimit(); o = o->m_pParent, ++guard) o->m_FamilyInstances.Add(instance);
}

void CObject::RemoveInstance(CInstance* instance) {
    m_Instances.Remove(instance);
    int guard = 0;
    for (CObject* o = this; o != nullptr && guard <= Object_WalkLimit(); o = o->m_pParent, ++guard)
        o->m_FamilyInstances.Remove(instance);
}

void CObject::ClearInstanceLists() {
    m_Instances.Clear();
    m_FamilyInstances.Clear();
}
