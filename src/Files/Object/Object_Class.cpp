#include "Files/Object/Object_Class.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/RecordBlocks.h"
#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"

bool g_ObjectSpriteMarker = false;
uint64_t g_ObjectEventsVersion = 0;
uint64_t g_ObjectNamesVersion = 0;

namespace {

// Events of object types come in blocks that double in size, freed whole
// with the table of object types: a package of thousands of events takes a
// handful of allocations. A record is never reused, so a pointer to the
// event that is running stays good even if its type is reset meanwhile.
RecordBlocks g_eventBlocks;

[[gnu::always_inline]] inline CEvent* NewEvent() { return new (g_eventBlocks.Next(sizeof(CEvent))) CEvent; }

// Room for n entries of a sparse table: 4, then powers of two.
constexpr int32_t EntryCapacity(int32_t n) { return n <= 4 ? 4 : int32_t(std::bit_ceil(uint32_t(n))); }

// A table of count slots with filled of them holding events keeps entries
// while it is long and at most one slot in 16 is filled; the bound keeps
// inserting out of order cheap too.
constexpr int32_t kSlotsBeforeSparse = 64;
bool StaysSparse(int32_t filled, int32_t count) {
    return count > kSlotsBeforeSparse && int64_t(filled) * 16 < count;
}

void ToEntries(ObjectEventTable* table) {
    auto* entries = static_cast<ObjectEventEntry*>(MemoryManager::Alloc(
        sizeof(ObjectEventEntry) * size_t(EntryCapacity(table->filled)), __FILE__, __LINE__, false));
    int32_t used = 0;
    table->ForEachFilled([&](int32_t n, CEvent* event) { entries[used++] = {n, event}; });
    if (table->HasBlock()) MemoryManager::Free(table->events);
    table->entries = entries;
    table->sparse = true;
}

// A dense table grown to count slots (more than one).
void GrowSlots(ObjectEventTable* table, int32_t count) {
    if (table->count <= 1) {
        CEvent* first = table->count == 1 ? table->single : nullptr;
        table->events = static_cast<CEvent**>(MEM_ALLOC(sizeof(CEvent*) * size_t(count)));
        table->events[0] = first;
    } else {
        // The table is exactly count slots long, so the grown slots come zeroed.
        table->events = static_cast<CEvent**>(MEM_REALLOC(table->events, sizeof(CEvent*) * size_t(count)));
    }
    table->count = count;
}

void ToSlots(ObjectEventTable* table, int32_t count) {
    auto* events = static_cast<CEvent**>(MEM_ALLOC(sizeof(CEvent*) * size_t(count)));
    for (int32_t i = 0; i < table->filled; ++i) events[table->entries[i].number] = table->entries[i].event;
    MemoryManager::Free(table->entries);
    table->events = events;
    table->count = count;
    table->sparse = false;
}

}  // namespace

void Object_FreeEventRecords() {
    // CEvent's destructor leaves the code alone and owns nothing else.
    g_eventBlocks.FreeAll();
}

CEvent* ObjectEventTable::FindEntry(int32_t number) const {
    const ObjectEventEntry* begin = entries;
    const ObjectEventEntry* end = begin + filled;
    const ObjectEventEntry* at =
        std::lower_bound(begin, end, number, [](const ObjectEventEntry& e, int32_t n) { return e.number < n; });
    return at != end && at->number == number ? at->event : nullptr;
}

CObject::CObject(int32_t index) {
    // The members start at Reset's defaults, holding nothing to free.
    m_index = index;
}

CObject::~CObject() {
    Reset();
    std::free(m_pShapePoints);
}

void CObject::FreeEvents() {
    Object_EventsChanged();
    // The events themselves go with their blocks. Most kinds of most objects
    // have none: only the kinds that were given a table are visited.
    for (uint32_t kinds = m_eventKinds; kinds != 0; kinds &= kinds - 1) {
        ObjectEventTable& table = m_events[std::countr_zero(kinds)];
        if (table.HasBlock()) MemoryManager::Free(table.events);
        table.events = nullptr;
        table.count = 0;
        table.filled = 0;
        table.sparse = false;
    }
    m_eventKinds = 0;
}

void CObject::FreeName() {
    ++g_ObjectNamesVersion;
    if (!m_nameBorrowed) MemoryManager::Free(m_pName);
    m_pName = nullptr;
    m_nameBorrowed = false;
}

void CObject::SetDefaults() {
    m_spriteIndex = -1;
    m_parentIndex = -1;
    m_maskIndex = -1;
    m_flags = OBJECT_FLAG_VISIBLE;
    m_depth = 0;
    m_pParent = nullptr;
}

void CObject::Reset() {
    SetDefaults();
    FreeName();
    FreeEvents();
    m_Instances.Clear();
    m_FamilyInstances.Clear();
}

void CObject::SetName(const char* text) {
    FreeName();
    if (text != nullptr && *text != '\0') STRING_ASSIGN(&m_pName, text);
    ++g_ObjectNamesVersion;
}

void CObject::TakeName(char* text) {
    FreeName();
    m_pName = text;
    ++g_ObjectNamesVersion;
}

CEvent* CObject::AddEvent(int kind, int number) {
    if (kind < 0 || kind >= OBJECT_EVENT_KINDS || number < 0) return nullptr;
    ObjectEventTable& table = m_events[kind];
    m_eventKinds |= 1u << kind;
    if (table.sparse) {
        ObjectEventEntry* end = table.entries + table.filled;
        ObjectEventEntry* at =
            std::lower_bound(table.entries, end, number, [](const ObjectEventEntry& e, int32_t n) { return e.number < n; });
        if (at != end && at->number == number) return at->event;
        if (!StaysSparse(table.filled + 1, std::max(table.count, number + 1))) {
            ToSlots(&table, std::max(table.count, number + 1));
            return AddEvent(kind, number);
        }
        const ptrdiff_t place = at - table.entries;
        if (table.filled == EntryCapacity(table.filled))
            table.entries = static_cast<ObjectEventEntry*>(MemoryManager::ReAlloc(
                table.entries, sizeof(ObjectEventEntry) * size_t(EntryCapacity(table.filled + 1)), __FILE__, __LINE__));
        at = table.entries + place;
        std::memmove(at + 1, at, sizeof(ObjectEventEntry) * size_t(table.filled - place));
        *at = {number, NewEvent()};
        ++table.filled;
        table.count = std::max(table.count, number + 1);
        Object_EventsChanged();
        return at->event;
    }
    if (number >= table.count) {
        if (StaysSparse(table.filled + 1, number + 1)) {
            ToEntries(&table);
            return AddEvent(kind, number);
        }
        if (number == 0) table.count = 1;  // single is already null
        else GrowSlots(&table, number + 1);
    }
    CEvent*& slot = table.count == 1 ? table.single : table.events[number];
    if (slot == nullptr) {
        slot = NewEvent();
        ++table.filled;
        Object_EventsChanged();
    }
    return slot;
}

bool CObject::LoadFromChunk(const ChunkSpan& pkg, uint32_t entry, int formatVersion) {
    // A record holding nothing (as the loader's new ones) frees nothing.
    if (m_pName != nullptr || m_eventKinds != 0 || m_Instances.GetFirst() != nullptr ||
        m_FamilyInstances.GetFirst() != nullptr) {
        Reset();
    } else {
        SetDefaults();
    }
    m_usesPhysics = false;
    if (m_pShapePoints != nullptr) {
        std::free(m_pShapePoints);
        m_pShapePoints = nullptr;
    }
    m_shapePointCount = 0;

    // Each group of fields is checked once and then read in place. The
    // package in locals: stores into this record cannot move them, so the
    // reads need not reload them.
    const uint8_t* const base = pkg.base;
    const uint32_t size = pkg.size;
    const auto word = [base](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, base + offset, 4);
        return v;
    };
    const auto real = [base](uint32_t offset) {
        float v;
        std::memcpy(&v, base + offset, 4);
        return v;
    };
    const auto has = [size](uint32_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
    if (!has(entry, 32)) return false;
    uint32_t sprite = word(entry + 4);
    // Bit 31 of the sprite word is a marker unless bits 28-30 say the word is all index.
    if ((sprite & 0x70000000u) == 0) {
        if (sprite & 0x80000000u) g_ObjectSpriteMarker = true;
        sprite &= 0x7FFFFFFFu;
    }
    m_spriteIndex = int32_t(sprite);
    m_flags = (word(entry + 8) ? OBJECT_FLAG_VISIBLE : 0) | (word(entry + 12) ? OBJECT_FLAG_SOLID : 0) |
              (word(entry + 20) ? OBJECT_FLAG_PERSISTENT : 0);
    m_depth = int32_t(word(entry + 16));
    m_parentIndex = int32_t(word(entry + 24));
    m_maskIndex = int32_t(word(entry + 28));

    uint32_t at = entry + 32;
    if (formatVersion >= 6) {
        if (!has(at, 36)) return false;
        m_usesPhysics = word(at) != 0;
        m_sensor = word(at + 4) != 0;
        m_shape = int32_t(word(at + 8));
        m_density = real(at + 12);
        m_restitution = real(at + 16);
        m_group = int32_t(word(at + 20));
        m_linearDamping = real(at + 24);
        m_angularDamping = real(at + 28);
        const int32_t points = int32_t(word(at + 32));
        at += 36;
        if (formatVersion >= 9) {
            if (!has(at, 12)) return false;
            m_friction = real(at);
            m_awake = word(at + 4) != 0;
            m_kinematic = word(at + 8) != 0;
            at += 12;
        } else {
            m_friction = 0.2f;
            m_awake = true;
            m_kinematic = false;
        }
        if (points < 0 || !has(at, uint32_t(points) * 8u) || uint32_t(points) > size / 8) return false;
        m_shapePointCount = points;
        if (points > 0) {
            m_pShapePoints = static_cast<ObjectShapePoint*>(std::malloc(size_t(points) * 8));
            if (m_pShapePoints == nullptr) return false;
            std::memcpy(m_pShapePoints, base + at, size_t(points) * 8);
        }
        at += uint32_t(points) * 8;
    }

    if (!has(at, 4)) return false;
    const uint32_t kinds = word(at);
    // More kinds than the table holds would have nowhere to go.
    if (kinds > uint32_t(OBJECT_EVENT_KINDS) || !has(at + 4, 4 * kinds)) return false;
    const bool bytecode = Package_HasBytecode();
    // Most kinds of most types list no events: such a list costs one bound
    // and one count. The package holds at least the kind count's word here.
    const uint32_t lastWord = size - 4;
    bool added = false;
    const uint8_t* const lists = base + at + 4;
    for (const uint8_t* p = lists; p != lists + 4 * kinds; p += 4) {
        uint32_t list;
        std::memcpy(&list, p, 4);
        if (list > lastWord) return false;
        const uint32_t count = word(list);
        if (count == 0) continue;
        if (!has(list + 4, uint64_t(count) * 4)) return false;
        const uint32_t k = uint32_t(p - lists) / 4;
        ObjectEventTable& table = m_events[k];
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t event = word(list + 4 + 4 * e);
            if (!has(event, 8)) return false;
            const int32_t number = int32_t(word(event));
            if (number < 0 || number > 0xFFFF) return false;
            if (word(event + 4) == 0) continue;  // no actions
            if (!has(event + 8, 4)) return false;
            CEvent* slot;
            if (number == 0 && table.count == 0) {
                // A kind's first event numbered 0 (create, step, draw) sits in place.
                table.count = 1;
                table.filled = 1;
                table.single = slot = NewEvent();
                m_eventKinds |= 1u << k;
                added = true;
            } else {
                slot = AddEvent(int(k), number);
                if (slot == nullptr) return false;
            }
            if (!slot->Load(pkg, word(event + 8), bytecode)) return false;
        }
    }
    if (added) Object_EventsChanged();
    return true;
}

CEvent* CObject::GetEvent(int kind, int number) const {
    if (kind < 0 || kind >= OBJECT_EVENT_KINDS) return nullptr;
    CEvent* event = m_events[kind].Slot(number);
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
    if (Package_HasBytecode()) {
        // Nothing to compile, but the walk's event state stays behind for the
        // code that runs next (room and instance creation code): leave what
        // the walk would, the last filled slot under the last kind.
        for (int kind = OBJECT_EVENT_KINDS - 1; kind >= 0; --kind) {
            const int32_t last = m_events[kind].LastFilled();
            if (last < 0) continue;
            Event_CurrentNumber = last;
            break;
        }
        Event_CurrentType = OBJECT_EVENT_KINDS - 1;
        return true;
    }
    for (int kind = 0; kind < OBJECT_EVENT_KINDS; ++kind) {
        Event_CurrentType = kind;
        bool ok = true;
        m_events[kind].ForEachFilled([&](int32_t n, CEvent* event) {
            if (!ok) return;
            Event_CurrentNumber = n;
            ok = event->Compile();
        });
        if (!ok) return false;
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
