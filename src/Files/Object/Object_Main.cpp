#include "Files/Object/Object_Main.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Base/NameLookup.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/RecordBlocks.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"

CHash<CObject>* g_ObjectHash = nullptr;
int32_t g_ObjectCount = 0;

// The package block the loader read; the package's own readers also accept
// a block handed to them directly.
ChunkSpan Package_Span(const uint8_t* package) {
    const unsigned char* start = Package_Start();
    if (start != nullptr && package == start) return {package, uint32_t(Package_Size())};
    return {package, 0};
}

namespace {

// The event version just after the last linking: while it holds, nothing
// has touched a parent since, and linking again would change nothing.
uint64_t g_linkedAt = ~uint64_t(0);

// The package's object types come in blocks of records, each with its node
// in the table, freed whole with the table: a type costs no allocation of
// its own. Types made at run time are ordinary heap records.
struct ObjectRecord {
    CHash<CObject>::Node node;
    alignas(CObject) unsigned char object[sizeof(CObject)];
};
RecordBlocks g_recordBlocks;

// Names to the keys of the records that carry them, for the table g_namesOf
// as it stood with g_namesCount records and names at g_namesVersion. The
// loader, Object_Add and Object_Delete keep it in step; a record filed, taken
// out or renamed by other means makes the next look-up build it anew.
NameLookup g_names;
const CHash<CObject>* g_namesOf = nullptr;
int32_t g_namesCount = 0;
uint64_t g_namesVersion = 0;

bool NamesCurrent() {
    return g_namesOf != nullptr && g_namesOf == g_ObjectHash && g_namesCount == g_ObjectHash->GetCount() &&
           g_namesVersion == g_ObjectNamesVersion;
}

void ForgetNames() {
    g_names.Clear();
    g_namesOf = nullptr;
}

// After a change the index was kept in step with.
void NamesInStep() {
    g_namesCount = g_ObjectHash->GetCount();
    g_namesVersion = g_ObjectNamesVersion;
}

void BuildNames() {
    ForgetNames();
    for (int b = 0; b < g_ObjectHash->GetBucketCount(); ++b)
        for (auto* n = g_ObjectHash->GetBucket(b).first; n != nullptr; n = n->next)
            if (n->value != nullptr && n->value->m_pName != nullptr) g_names.Add(n->value->m_pName, n->key);
    g_namesOf = g_ObjectHash;
    NamesInStep();
}

ObjectRecord* NewRecord() { return static_cast<ObjectRecord*>(g_recordBlocks.Next(sizeof(ObjectRecord))); }

// Takes a record out of the table and destroys it; the table deletes only
// the heap records it owns.
void DeleteRecord(CHash<CObject>::Node* node) {
    CObject* object = node->value;
    const bool current = NamesCurrent();
    if (current && object != nullptr && object->m_pName != nullptr) g_names.Remove(object->m_pName, node->key);
    if (object == nullptr || !object->m_inRecordBlock) {
        g_ObjectHash->DeleteNode(node, HASH_DELETE);
    } else {
        g_ObjectHash->UnlinkNode(node);
        object->~CObject();
    }
    if (current) NamesInStep();
}

void DeleteTable() {
    ForgetNames();
    if (g_ObjectHash != nullptr) {
        for (int b = 0; b < g_ObjectHash->GetBucketCount(); ++b)
            for (auto* n = g_ObjectHash->GetBucket(b).first; n != nullptr;) {
                auto* next = n->next;
                if (n->value != nullptr && n->value->m_inRecordBlock) DeleteRecord(n);
                n = next;
            }
        delete g_ObjectHash;
        g_ObjectHash = nullptr;
    }
    g_recordBlocks.FreeAll();
    Object_FreeEventRecords();
}

enum : uint8_t { kNew, kOnWalk, kOffCycle, kOnCycle };
struct LinkSlot {
    CObject* record;
    uint8_t state;
};

// Links each record to its parent, slots holding the record a look-up finds
// under each index below their count. A parent index that leads back to the
// record would make every walk endless: records on a cycle of parent indices
// are not linked. Each record is walked once, so a long chain costs no more
// than its length. With whole, the slots hold every record of the table.
void LinkParents(std::vector<LinkSlot>& slots, bool whole) {
    Object_EventsChanged();
    const int32_t size = int32_t(slots.size());
    std::vector<int32_t> walk;
    for (const LinkSlot& start : slots) {
        if (start.record == nullptr || start.state != kNew) continue;
        walk.clear();
        int32_t i = start.record->m_index;
        while (i >= 0 && i < size && slots[size_t(i)].state == kNew) {
            const CObject* record = slots[size_t(i)].record;
            if (record == nullptr) break;
            slots[size_t(i)].state = kOnWalk;
            walk.push_back(i);
            i = record->m_parentIndex;
        }
        // Back on this walk: the records from there on form a cycle.
        if (i >= 0 && i < size && slots[size_t(i)].state == kOnWalk)
            for (auto at = std::find(walk.begin(), walk.end(), i); at != walk.end(); ++at)
                slots[size_t(*at)].state = kOnCycle;
        for (int32_t w : walk)
            if (slots[size_t(w)].state == kOnWalk) slots[size_t(w)].state = kOffCycle;
    }
    const auto link = [&](CObject* o) {
        const int32_t p = o->m_parentIndex;
        if (p < 0 || p > 99999) return;
        CObject* parent = p < size ? slots[size_t(p)].record : whole ? nullptr : Object_Get(p);
        if (parent == nullptr || (o->m_index >= 0 && o->m_index < size && slots[size_t(o->m_index)].state == kOnCycle))
            return;
        o->m_pParent = parent;
    };
    if (whole) {
        for (const LinkSlot& slot : slots)
            if (slot.record != nullptr) link(slot.record);
    } else {
        CHashIterator<CObject> it;
        for (CObject* o = g_ObjectHash->Begin(it); o != nullptr; o = it.Next()) link(o);
    }
    g_linkedAt = g_ObjectEventsVersion;
}

}  // namespace

void Object_InitTable() {
    DeleteTable();
    g_ObjectHash = new CHash<CObject>(512, HASH_DELETE);
    g_ObjectCount = 0;
    Object_EventsChanged();
}

int32_t Object_WalkLimit() {
    const int32_t hashed = g_ObjectHash != nullptr ? g_ObjectHash->GetCount() : 0;
    return (g_ObjectCount > hashed ? g_ObjectCount : hashed) + 1;
}

bool Object_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    if (g_ObjectHash == nullptr) Object_InitTable();
    const ChunkSpan pkg = Package_Span(package);
    ChunkList list;
    if (!list.Open(data, size)) return false;
    const uint32_t count = list.count;
    g_ObjectCount = int32_t(count);
    const int version = Package_FormatVersion();
    // Into an empty table the records by index are the whole table: parents
    // are linked from them without walking the table.
    const bool fresh = g_ObjectHash->GetCount() == 0;
    std::vector<LinkSlot> slots(fresh ? count : 0, LinkSlot{nullptr, kNew});
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = list.Entry(i);
        if (entry == 0) continue;
        uint32_t nameOffset;
        if (!pkg.U32(entry, &nameOffset)) return false;
        const char* name = nameOffset != 0 ? pkg.Text(nameOffset) : "";
        const bool current = NamesCurrent();
        ObjectRecord* record = NewRecord();
        auto* object = new (record->object) CObject(int32_t(i));
        object->m_inRecordBlock = true;
        if (name == nullptr || !object->LoadFromChunk(pkg, entry, version)) {
            object->~CObject();
            return false;
        }
        // The package stays in place for the whole run.
        object->BorrowName(name);
        record->node.key = int32_t(i);
        record->node.value = object;
        g_ObjectHash->LinkNode(&record->node);
        if (current) {
            if (object->m_pName != nullptr) g_names.Add(object->m_pName, int32_t(i));
            NamesInStep();
        }
        if (fresh) slots[i].record = object;
    }
    if (fresh) LinkParents(slots, true);
    else Object_LinkParents();
    return true;
}

void Object_LinkParents() {
    if (g_ObjectHash == nullptr) return;
    int32_t size = g_ObjectCount;
    CHashIterator<CObject> it;
    for (CObject* o = g_ObjectHash->Begin(it); o != nullptr; o = it.Next()) size = std::max(size, o->m_index + 1);
    size = std::max(size, 0);
    std::vector<LinkSlot> slots(size_t(size), LinkSlot{nullptr, kNew});
    // In each bucket the first node under a key is the one a look-up finds.
    for (int b = 0; b < g_ObjectHash->GetBucketCount(); ++b)
        for (auto* n = g_ObjectHash->GetBucket(b).first; n != nullptr; n = n->next)
            if (n->key >= 0 && n->key < size && slots[size_t(n->key)].record == nullptr)
                slots[size_t(n->key)].record = n->value;
    LinkParents(slots, false);
}

bool Object_Prepare() {
    DebugConsole->Output("Preparing %d objects:\n", g_ObjectCount);
    if (g_ObjectHash != nullptr) {
        // Compiling reaches no sink, so whether the lines go anywhere holds
        // for the whole walk.
        const bool log = !Console_DropsLines(DebugConsole);
        CHashIterator<CObject> it;
        for (CObject* o = g_ObjectHash->Begin(it); o != nullptr; o = it.Next()) {
            if (log) DebugConsole->Output("\tObjects %d: %s\n", o->m_index, o->m_pName != nullptr ? o->m_pName : "");
            Event_CurrentObject = o->m_index;
            if (!o->CompileEvents()) return false;
        }
    }
    // Parents linked by the load and untouched since are linked already.
    if (g_linkedAt != g_ObjectEventsVersion) Object_LinkParents();
    return true;
}

CObject* Object_Get(int32_t index) { return g_ObjectHash != nullptr ? g_ObjectHash->Find(index) : nullptr; }
bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
    const CObject* o = Object_Get(index);
    if (o == nullptr) return "<undefined>";
    return o->m_pName != nullptr ? o->m_pName : "";
}

int32_t Object_Find(const char* name) {
    if (g_ObjectHash == nullptr || name == nullptr) return -1;
    if (!NamesCurrent()) BuildNames();
    // The first match in table order: buckets in order, each in filing
    // order. Only the bucket of the lowest-bucket key of that name can hold it.
    thread_local std::vector<int32_t> keys;
    g_names.All(name, &keys);
    if (keys.empty()) return -1;
    const int32_t mask = g_ObjectHash->GetBucketCount() - 1;
    int32_t bucket = keys[0] & mask;
    for (int32_t key : keys) bucket = std::min(bucket, key & mask);
    const bool one = keys.size() == 1;
    for (auto* n = g_ObjectHash->GetBucket(bucket).first; n != nullptr; n = n->next)
        if ((!one || n->key == keys[0]) && n->value != nullptr && n->value->m_pName != nullptr &&
            std::strcmp(n->value->m_pName, name) == 0)
            return n->value->m_index;
    return -1;
}

int32_t Object_Add() {
    if (g_ObjectHash == nullptr) Object_InitTable();
    const int32_t index = g_ObjectCount;
    const bool current = NamesCurrent();
    auto* object = new CObject(index);
    char name[48];
    std::snprintf(name, sizeof name, "__newobject%d", index);
    object->SetName(name);
    g_ObjectHash->Insert(index, object);
    if (current) {
        g_names.Add(object->m_pName, index);
        NamesInStep();
    }
    ++g_ObjectCount;
    Object_EventsChanged();
    return index;
}

bool Object_Delete(int32_t index) {
    CObject* object = Object_Get(index);
    if (object == nullptr) return false;
    // Instances and child types keep pointers to the record: let them go
    // first so that nothing follows a deleted record.
    for (auto* n = object->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next)
        for (CObject* a = object->m_pParent; a != nullptr; a = a->m_pParent) a->m_FamilyInstances.Remove(n->item);
    for (auto* n = object->m_Instances.GetFirst(); n != nullptr; n = n->next) n->item->ForgetObject(object);
    for (int i = 0; i < g_Run_ObjectChanges.GetCount(); ++i) g_Run_ObjectChanges[i]->ForgetObject(object);
    CHashIterator<CObject> it;
    for (CObject* o = g_ObjectHash->Begin(it); o != nullptr; o = it.Next())
        if (o->m_pParent == object) o->m_pParent = nullptr;
    DeleteRecord(g_ObjectHash->FindNode(index));
    Object_EventsChanged();
    return true;
}

void Object_ClearAllInstanceLists() {
    if (g_ObjectHash == nullptr) return;
    CHashIterator<CObject> it;
    for (CObject* o = g_ObjectHash->Begin(it); o != nullptr; o = it.Next()) o->ClearInstanceLists();
}

void Object_FreeAll() {
    DeleteTable();
    g_ObjectCount = 0;
    Object_EventsChanged();
}
