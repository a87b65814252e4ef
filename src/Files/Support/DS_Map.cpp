// Map entries live in a CHash under the CRC-32 of their key, which gives the
// iteration order; a side index finds the node for a key without walking
// the bucket chain, and the entries with their nodes come from the map's own
// slabs. Lookups, sets and deletes match the key itself, not only its hash,
// so two keys whose hashes collide stay two entries.
#include "Files/Support/DS_Map.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_CRC32.h"

using MapNode = CHash<DSMapEntry>::Node;

// An entry, the node that files it and room for a short key's text: one
// record where there would be three heap blocks.
struct CDS_Map::Record {
    Node node;  // node.value is &entry while the record is live, null while free
    DSMapEntry entry;
    char text[32];
};

// Records handed out from the front; a freed record goes to the map's free
// list, and the slabs go back to the heap only all together.
struct CDS_Map::Slab {
    Slab* next;
    uint32_t capacity;
    uint32_t used;
    Record* Records() { return reinterpret_cast<Record*>(this + 1); }
    const Record* Records() const { return reinterpret_cast<const Record*>(this + 1); }
};

namespace {

static_assert(sizeof(CHash<DSMapEntry>::Node) % alignof(VMValue) == 0);

// Small maps (event results, records) stay small; big ones take slabs well
// below the size the heap would map on its own.
constexpr uint32_t kFirstSlabRecords = 8;
constexpr uint32_t kLargestSlabRecords = 1024;

}  // namespace

uint32_t DS_MapKeyHash(const VMValue* key) {
    if (Value_Kind(key) == VALUE_STRING) return key->str != nullptr ? CRC32(key->str) : CRC32("");
    unsigned char payload[8];
    std::memcpy(payload, &key->v64, 8);
    return CRC32(static_cast<const void*>(payload), 8);
}

namespace {

int BucketCount(int requested) {
    if (requested <= 0) return DS_MAP_DEFAULT_BUCKETS;
    return requested > DS_MAP_MAX_BUCKETS ? DS_MAP_MAX_BUCKETS : requested;
}

// The identity of the key walks: same kind, then the same bits for a real
// (so 0 and -0, being two keys, are told apart and a walk cannot loop) or
// the same bytes for a text.
bool SameKey(const VMValue* a, const VMValue* b) {
    uint32_t k = Value_Kind(a);
    if (k != Value_Kind(b)) return false;
    switch (k) {
        case VALUE_REAL:
        case VALUE_INT64:
        case VALUE_PTR:
        case VALUE_ARRAY:
            return a->v64 == b->v64;
        case VALUE_INT32:
            return a->v32 == b->v32;
        case VALUE_STRING:
            if (a->str == nullptr || b->str == nullptr) return a->str == b->str;
            return std::strcmp(a->str, b->str) == 0;
        default:
            return true;
    }
}

// Key equality is value equality, except that an array key is the same key
// as itself (arrays never compare equal as values, which would let one
// array become any number of entries that no walk could get past).
bool KeyEqual(const VMValue* a, const VMValue* b) {
    if (Value_Kind(a) == VALUE_ARRAY && Value_Kind(b) == VALUE_ARRAY) return a->arr == b->arr;
    return Value_Equal(a, b);
}

}  // namespace

// The table never owns a node: every node lives in a record of the pool.
CDS_Map::CDS_Map() : m_hash(new CHash<DSMapEntry>(DS_MAP_DEFAULT_BUCKETS, HASH_KEEP)) {}

CDS_Map::CDS_Map(int buckets) : m_hash(new CHash<DSMapEntry>(BucketCount(buckets), HASH_KEEP)) {}

CDS_Map::~CDS_Map() {
    Clear();
    delete m_hash;
    IndexReset();
}

// ---------------------------------------------------------------------------
// Record pool.

namespace {

bool KeyTextInline(const VMValue* key, const char* text) {
    return Value_Kind(key) == VALUE_STRING && key->str == text;
}

}  // namespace

CDS_Map::Record* CDS_Map::NewRecord() {
    Record* r = m_freeRecords;
    if (r != nullptr) {
        m_freeRecords = reinterpret_cast<Record*>(r->node.next);
    } else {
        Slab* slab = m_slabs;
        if (slab == nullptr || slab->used == slab->capacity) {
            uint32_t capacity = slab == nullptr ? kFirstSlabRecords : std::min(slab->capacity * 2, kLargestSlabRecords);
            auto* fresh = static_cast<Slab*>(
                MemoryManager::Alloc(sizeof(Slab) + sizeof(Record) * capacity, __FILE__, __LINE__, false));
            fresh->next = slab;
            fresh->capacity = capacity;
            fresh->used = 0;
            m_slabs = slab = fresh;
        }
        r = slab->Records() + slab->used++;
    }
    std::memset(static_cast<void*>(&r->entry), 0, sizeof r->entry);
    r->node.value = &r->entry;
    return r;
}

namespace {

// The entry's own copy of a key; a text that fits goes into the record.
void StoreKey(VMValue* key, char* text, size_t room, const VMValue* source) {
    bool sourceIsText = Value_Kind(source) == VALUE_STRING;
    if (sourceIsText && Value_Kind(key) == VALUE_STRING && source->str == key->str) return;  // the same text
    if (sourceIsText && source->str != nullptr) {
        size_t n = std::strlen(source->str) + 1;
        if (n <= room) {
            if (!KeyTextInline(key, text)) Value_Free(key);
            std::memcpy(text, source->str, n);
            key->str = text;
            key->kind = source->kind;
            return;
        }
    }
    if (KeyTextInline(key, text)) std::memset(static_cast<void*>(key), 0, sizeof *key);
    if (Value_Kind(key) != VALUE_STRING) Value_Free(key);
    Value_Copy(key, source);
}

void ReleaseEntry(DSMapEntry* e, const char* text) {
    if (!KeyTextInline(&e->key, text)) Value_Free(&e->key);
    Value_Free(&e->value);
}

}  // namespace

void CDS_Map::FreeRecord(Record* r) {
    ReleaseEntry(&r->entry, r->text);
    r->node.value = nullptr;
    r->node.next = reinterpret_cast<Node*>(m_freeRecords);
    m_freeRecords = r;
}

// Releases every live entry's values and hands the slabs back; the table
// and the index must already have forgotten the nodes.
void CDS_Map::ReleasePool() {
    for (Slab* slab = m_slabs; slab != nullptr;) {
        Record* records = slab->Records();
        for (uint32_t i = 0; i < slab->used; ++i) {
            if (records[i].node.value != nullptr) ReleaseEntry(&records[i].entry, records[i].text);
        }
        Slab* next = slab->next;
        MemoryManager::Free(slab);
        slab = next;
    }
    m_slabs = nullptr;
    m_freeRecords = nullptr;
}

int CDS_Map::PoolCapacity() const {
    int total = 0;
    for (const Slab* slab = m_slabs; slab != nullptr; slab = slab->next) total += static_cast<int>(slab->capacity);
    return total;
}

// ---------------------------------------------------------------------------
// Side index.

size_t CDS_Map::IndexHome(uint32_t hash) const {
    // Fibonacci mixing: the buckets already use the low bits of the hash.
    return static_cast<size_t>((hash * 0x9E3779B1u) >> m_indexShift) & m_indexMask;
}

void CDS_Map::IndexGrow() {
    uint32_t oldSlots = m_index != nullptr ? m_indexMask + 1 : 0;
    uint32_t slots = oldSlots == 0 ? 16 : oldSlots * 2;
    IndexSlot* old = m_index;
    m_index = static_cast<IndexSlot*>(MEM_ALLOC(sizeof(IndexSlot) * slots));
    m_indexMask = slots - 1;
    m_indexShift = 32;
    for (uint32_t s = slots; s > 1; s >>= 1) --m_indexShift;
    for (uint32_t i = 0; i < oldSlots; ++i) {
        if (old[i].node == nullptr) continue;
        size_t at = IndexHome(old[i].hash);
        while (m_index[at].node != nullptr) at = (at + 1) & m_indexMask;
        m_index[at] = old[i];
    }
    MemoryManager::Free(old);
}

void CDS_Map::IndexInsert(uint32_t hash, Node* node) {
    // At most half full, so probe runs stay short.
    if (m_index == nullptr || static_cast<uint64_t>(m_hash->GetCount()) * 2 > uint64_t{m_indexMask} + 1) IndexGrow();
    size_t at = IndexHome(hash);
    while (m_index[at].node != nullptr) at = (at + 1) & m_indexMask;
    m_index[at] = IndexSlot{hash, node};
}

void CDS_Map::IndexRemove(Node* node) {
    if (m_index == nullptr) return;
    size_t i = IndexHome(static_cast<uint32_t>(node->key));
    while (m_index[i].node != node) {
        if (m_index[i].node == nullptr) return;
        i = (i + 1) & m_indexMask;
    }
    // Backward shift: pull later members of the run into the hole unless
    // their home lies cyclically after the hole, so no tombstones are needed.
    size_t j = i;
    for (;;) {
        j = (j + 1) & m_indexMask;
        if (m_index[j].node == nullptr) break;
        size_t home = IndexHome(m_index[j].hash);
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        m_index[i] = m_index[j];
        i = j;
    }
    m_index[i] = IndexSlot{0, nullptr};
}

void CDS_Map::IndexReset() {
    MemoryManager::Free(m_index);
    m_index = nullptr;
    m_indexMask = 0;
    m_indexShift = 0;
}

bool CDS_Map::IndexConsistent() const {
    int filed = 0;
    for (uint32_t i = 0; m_index != nullptr && i <= m_indexMask; ++i) {
        if (m_index[i].node == nullptr) continue;
        ++filed;
        if (m_index[i].hash != static_cast<uint32_t>(m_index[i].node->key)) return false;
    }
    if (filed != m_hash->GetCount()) return false;
    for (int b = 0; b < m_hash->GetBucketCount(); ++b) {
        for (Node* n = m_hash->GetBucket(b).first; n != nullptr; n = n->next) {
            if (m_index == nullptr) return false;
            // Every node sits in the probe run that starts at its home slot.
            size_t at = IndexHome(static_cast<uint32_t>(n->key));
            while (m_index[at].node != n) {
                if (m_index[at].node == nullptr) return false;
                at = (at + 1) & m_indexMask;
            }
        }
    }
    return true;
}

#ifndef NDEBUG
namespace {

[[noreturn]] void IndexDisagrees(const char* what) {
    std::fprintf(stderr, "CDS_Map: the side index and the bucket walk disagree on %s\n", what);
    std::abort();
}

}  // namespace
#endif

// ---------------------------------------------------------------------------

MapNode* CDS_Map::FindNodeByWalk(const VMValue* key, uint32_t hash) const {
    auto h = static_cast<int32_t>(hash);
    for (MapNode* n = m_hash->GetBucket(h & (m_hash->GetBucketCount() - 1)).first; n != nullptr; n = n->next) {
        if (n->key == h && KeyEqual(&n->value->key, key)) return n;
    }
    return nullptr;
}

MapNode* CDS_Map::FindNode(const VMValue* key, uint32_t hash) const {
    MapNode* found = nullptr;
    if (m_index != nullptr) {
        // Only reals can match more than one entry (equality within the
        // epsilon is not transitive); then the bucket order decides.
        bool real = Value_Kind(key) == VALUE_REAL;
        for (size_t at = IndexHome(hash); m_index[at].node != nullptr; at = (at + 1) & m_indexMask) {
            const IndexSlot& slot = m_index[at];
            if (slot.hash != hash || !KeyEqual(&slot.node->value->key, key)) continue;
            if (found != nullptr) {
                found = FindNodeByWalk(key, hash);
                break;
            }
            found = slot.node;
            if (!real) break;
        }
    }
#ifndef NDEBUG
    if (found != FindNodeByWalk(key, hash)) IndexDisagrees("a look-up");
#endif
    return found;
}

MapNode* CDS_Map::Append(const VMValue* key, const VMValue* value, uint32_t hash) {
    Record* r = NewRecord();
    StoreKey(&r->entry.key, r->text, sizeof r->text, key);
    Value_Copy(&r->entry.value, value);
    r->node.key = static_cast<int32_t>(hash);
    m_hash->LinkNode(&r->node);
    IndexInsert(hash, &r->node);
    return &r->node;
}

void CDS_Map::RemoveNode(MapNode* node) {
    IndexRemove(node);
    m_hash->UnlinkNode(node);
    FreeRecord(reinterpret_cast<Record*>(node));
    // An emptied map holds no records, however many it had; the buckets and
    // the index are empty already.
    if (m_hash->GetCount() == 0) ReleasePool();
}

void CDS_Map::ClearEntries() {
    IndexReset();
    m_hash->ForgetNodes();
    ReleasePool();
}

DSMapEntry* CDS_Map::Find(const VMValue* key) const {
    MapNode* n = FindNode(key, DS_MapKeyHash(key));
    return n ? n->value : nullptr;
}

bool CDS_Map::Add(const VMValue* key, const VMValue* value) {
    uint32_t hash = DS_MapKeyHash(key);
    if (FindNode(key, hash) != nullptr) return false;
    Append(key, value, hash);
    return true;
}

void CDS_Map::Set(const VMValue* key, const VMValue* value, VMValue* oldValue) {
    uint32_t hash = DS_MapKeyHash(key);
    MapNode* n = FindNode(key, hash);
    if (n == nullptr) {
        if (oldValue != nullptr) Value_Copy(oldValue, value);
        Append(key, value, hash);
        return;
    }
    // The new key has the old one's hash, so the node stays filed as it is.
    auto* r = reinterpret_cast<Record*>(n);
    if (oldValue != nullptr) Value_Copy(oldValue, &r->entry.value);
    if (&r->entry.key != key) StoreKey(&r->entry.key, r->text, sizeof r->text, key);
    DS_StoreValue(&r->entry.value, value);
}

bool CDS_Map::Replace(const VMValue* key, const VMValue* value) {
    uint32_t hash = DS_MapKeyHash(key);
    MapNode* n = FindNode(key, hash);
    if (n == nullptr) {
        Append(key, value, hash);
        return false;
    }
    DSMapEntry* entry = n->value;
    DS_StoreValue(&entry->value, value);
    return true;
}

void CDS_Map::AddPair(const char* key, double real, const char* text) {
    VMValue k{}, v{};
    Value_SetString(&k, key);
    if (text != nullptr) {
        Value_SetString(&v, text);
    } else {
        v.real = real;
        v.kind = VALUE_REAL;
    }
    Add(&k, &v);
    Value_Free(&k);
    Value_Free(&v);
}

void CDS_Map::Delete(const VMValue* key) {
    MapNode* n = FindNode(key, DS_MapKeyHash(key));
    if (n != nullptr) RemoveNode(n);
}

const VMValue* CDS_Map::FindFirst() const {
    CHashIterator<DSMapEntry> it;
    DSMapEntry* e = m_hash->Begin(it);
    return e ? &e->key : nullptr;
}

const VMValue* CDS_Map::FindLast() const {
    for (int b = m_hash->GetBucketCount() - 1; b >= 0; --b) {
        MapNode* last = m_hash->GetBucket(b).last;
        if (last != nullptr) return &last->value->key;
    }
    return nullptr;
}

namespace {

// Whether identical keys always have one hash: true for the kinds whose
// identity compares every payload byte the hash reads.
bool IdentityKeepsHash(const VMValue* key) {
    switch (Value_Kind(key)) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_INT64:
        case VALUE_PTR:
        case VALUE_ARRAY:
            return true;
        default:
            return false;
    }
}

const VMValue* NextKeyByWalk(CHash<DSMapEntry>* hash, const VMValue* key) {
    CHashIterator<DSMapEntry> it;
    for (DSMapEntry* e = hash->Begin(it); e != nullptr; e = it.Next()) {
        if (SameKey(&e->key, key)) {
            DSMapEntry* next = it.Next();
            return next ? &next->key : nullptr;
        }
    }
    return nullptr;
}

const VMValue* PreviousKeyByWalk(CHash<DSMapEntry>* hash, const VMValue* key) {
    CHashIterator<DSMapEntry> it;
    DSMapEntry* previous = nullptr;
    for (DSMapEntry* e = hash->Begin(it); e != nullptr; e = it.Next()) {
        if (SameKey(&e->key, key)) return previous ? &previous->key : nullptr;
        previous = e;
    }
    return nullptr;
}

#ifndef NDEBUG
// Small maps are checked against the walk in debug builds; a big map's
// walks would make such a build quadratic.
constexpr int kWalkCheckLimit = 4096;
#endif

}  // namespace

// The node identical to key through the index. False when the index cannot
// tell (a kind whose identity ignores hashed bytes, or several identical
// entries, as NaN keys give); the caller then walks.
bool CDS_Map::FindIdentical(const VMValue* key, MapNode** out) const {
    *out = nullptr;
    if (!IdentityKeepsHash(key)) return false;
    if (m_index == nullptr) return true;
    uint32_t hash = DS_MapKeyHash(key);
    for (size_t at = IndexHome(hash); m_index[at].node != nullptr; at = (at + 1) & m_indexMask) {
        const IndexSlot& slot = m_index[at];
        if (slot.hash != hash || !SameKey(&slot.node->value->key, key)) continue;
        if (*out != nullptr) return false;
        *out = slot.node;
    }
    return true;
}

const VMValue* CDS_Map::FindNext(const VMValue* key) const {
    MapNode* n = nullptr;
    if (!FindIdentical(key, &n)) return NextKeyByWalk(m_hash, key);
    const VMValue* result = nullptr;
    if (n != nullptr) {
        MapNode* next = n->next;
        int buckets = m_hash->GetBucketCount();
        for (int b = (n->key & (buckets - 1)) + 1; next == nullptr && b < buckets; ++b) next = m_hash->GetBucket(b).first;
        if (next != nullptr) result = &next->value->key;
    }
#ifndef NDEBUG
    if (Size() <= kWalkCheckLimit && result != NextKeyByWalk(m_hash, key)) IndexDisagrees("the next key");
#endif
    return result;
}

const VMValue* CDS_Map::FindPrevious(const VMValue* key) const {
    MapNode* n = nullptr;
    if (!FindIdentical(key, &n)) return PreviousKeyByWalk(m_hash, key);
    const VMValue* result = nullptr;
    if (n != nullptr) {
        MapNode* previous = n->prev;
        for (int b = (n->key & (m_hash->GetBucketCount() - 1)) - 1; previous == nullptr && b >= 0; --b) {
            previous = m_hash->GetBucket(b).last;
        }
        if (previous != nullptr) result = &previous->value->key;
    }
#ifndef NDEBUG
    if (Size() <= kWalkCheckLimit && result != PreviousKeyByWalk(m_hash, key)) IndexDisagrees("the previous key");
#endif
    return result;
}

bool CDS_Map::HoldsMarkedValues() const {
    for (const Slab* slab = m_slabs; slab != nullptr; slab = slab->next) {
        const Record* records = slab->Records();
        for (uint32_t i = 0; i < slab->used; ++i) {
            if (records[i].node.value != nullptr && (records[i].entry.value.kind & (VALUE_MARK_LIST | VALUE_MARK_MAP)) != 0)
                return true;
        }
    }
    return false;
}

void CDS_Map::Clear() {
    DSNestedClearGuard guard(&m_clearing);
    // The nested structures go in iteration order; the slabs are read in
    // memory order first, far cheaper than the walk when nothing is marked.
    if (HoldsMarkedValues()) {
        CHashIterator<DSMapEntry> it;
        for (DSMapEntry* e = m_hash->Begin(it); e != nullptr; e = it.Next()) {
            if ((e->value.kind & (VALUE_MARK_LIST | VALUE_MARK_MAP)) != 0) {
                DS_DestroyNestedValue(&e->value);
                e->value.kind &= VALUE_KIND_MASK;
            }
        }
    }
    ClearEntries();
}

void CDS_Map::Assign(const CDS_Map* other) {
    if (other == this) return;
    ClearEntries();
    if (other == nullptr) return;
    CHashIterator<DSMapEntry> it;
    for (DSMapEntry* e = other->m_hash->Begin(it); e != nullptr; e = it.Next()) Append(&e->key, &e->value, static_cast<uint32_t>(it.Key()));
}

// ---------------------------------------------------------------------------
// Text form: "f:key:value" groups joined by ",", each field in upper-case hex.

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendHexBytes(std::vector<char>& out, const unsigned char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 15]);
    }
}

void AppendField(std::vector<char>& out, const VMValue* v) {
    uint32_t kind = Value_Kind(v);
    if (kind == VALUE_STRING) {
        if (v->str != nullptr) AppendHexBytes(out, reinterpret_cast<const unsigned char*>(v->str), std::strlen(v->str));
        return;
    }
    // An array or pointer payload is an address of this process: it means
    // nothing in a text and is not disclosed, so it reads back as 0.
    if (kind == VALUE_ARRAY || kind == VALUE_PTR) return;
    uint64_t bits = kind == VALUE_INT32 ? static_cast<uint64_t>(static_cast<uint32_t>(v->v32))
                                       : static_cast<uint64_t>(v->v64);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    size_t n = 8;
    while (n > 0 && bytes[n - 1] == 0) --n;
    AppendHexBytes(out, bytes, n);
}

int UpperHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One field up to the next ':' or ',' (or the end) into a free value.
bool ParseField(const char*& p, bool isString, VMValue* out) {
    const char* start = p;
    while (*p != '\0' && *p != ':' && *p != ',') {
        if (UpperHex(*p) < 0) return false;
        ++p;
    }
    size_t digits = static_cast<size_t>(p - start);
    if (digits % 2 != 0) return false;
    size_t n = digits / 2;
    if (isString) {
        auto* text = static_cast<char*>(MEM_ALLOC(n + 1));
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(UpperHex(start[2 * i]) << 4 | UpperHex(start[2 * i + 1]));
        out->str = text;
        out->kind = VALUE_STRING;
        return true;
    }
    if (n > 8) return false;  // more than a double holds
    uint64_t bits = 0;
    for (size_t i = 0; i < n; ++i) {
        auto byte = static_cast<uint64_t>(UpperHex(start[2 * i]) << 4 | UpperHex(start[2 * i + 1]));
        bits |= byte << (56 - 8 * i);
    }
    out->v64 = static_cast<int64_t>(bits);
    out->kind = VALUE_REAL;
    return true;
}

}  // namespace

void CDS_Map::Write(char** text) const {
    std::vector<char> out;
    CHashIterator<DSMapEntry> it;
    bool first = true;
    for (DSMapEntry* e = m_hash->Begin(it); e != nullptr; e = it.Next()) {
        if (!first) out.push_back(',');
        first = false;
        bool keyIsString = Value_Kind(&e->key) == VALUE_STRING;
        bool valueIsString = Value_Kind(&e->value) == VALUE_STRING;
        out.push_back(static_cast<char>('0' + 2 * valueIsString + keyIsString));
        out.push_back(':');
        AppendField(out, &e->key);
        out.push_back(':');
        AppendField(out, &e->value);
    }
    auto* result = static_cast<char*>(MEM_ALLOC(out.size() + 1));
    if (!out.empty()) std::memcpy(result, out.data(), out.size());
    *text = result;
}

bool CDS_Map::Read(const char* text) {
    if (text == nullptr) return false;
    std::vector<DSMapEntry> entries;
    const char* p = text;
    bool ok = true;
    while (*p != '\0') {
        char flag = *p;
        if (flag < '0' || flag > '3' || p[1] != ':') {
            ok = false;
            break;
        }
        p += 2;
        VMValue key{}, value{};
        bool fields = ParseField(p, (flag & 1) != 0, &key) && *p == ':';
        if (fields) {
            ++p;
            fields = ParseField(p, (flag & 2) != 0, &value) && (*p == ',' || *p == '\0');
        }
        if (!fields) {
            Value_Free(&key);
            Value_Free(&value);
            ok = false;
            break;
        }
        entries.push_back(DSMapEntry{key, value});
        if (*p == ',') ++p;
    }
    if (ok) {
        // A repeated key keeps its first entry: two entries under one key
        // could never be told apart, and a key walk would come back to the
        // second one for ever.
        ClearEntries();
        for (const DSMapEntry& e : entries) {
            uint32_t hash = DS_MapKeyHash(&e.key);
            if (FindNode(&e.key, hash) == nullptr) Append(&e.key, &e.value, hash);
        }
    } else {
        DS_RefuseText("map");
    }
    for (DSMapEntry& e : entries) {
        Value_Free(&e.key);
        Value_Free(&e.value);
    }
    return ok;
}

// ---------------------------------------------------------------------------

int DS_CreateMapWithPairs(int count, ...) {
    int index = DS_Map_AllocIndex();
    auto* map = new CDS_Map();
    DS_MapTable.slots[index] = map;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        map->AddPair(key, real, text);
    }
    va_end(args);
    return index;
}

void DS_MapDestroy(int index) {
    VMValue result{};
    VMValue argument{};
    argument.real = index;
    F_DsMapDestroy(&result, nullptr, nullptr, 1, &argument);
    Value_Free(&result);
}
