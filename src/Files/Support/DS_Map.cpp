// Map entries live in a CHash under the CRC-32 of their key. Lookups, sets
// and deletes match the key itself, not only its hash, so two keys whose
// hashes collide stay two entries.
#include "Files/Support/DS_Map.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_CRC32.h"

using MapNode = CHash<DSMapEntry>::Node;

DSMapEntry::DSMapEntry(const VMValue* k, const VMValue* v) {
    std::memset(static_cast<void*>(&key), 0, sizeof key);
    std::memset(static_cast<void*>(&value), 0, sizeof value);
    Value_Copy(&key, k);
    Value_Copy(&value, v);
}

DSMapEntry::~DSMapEntry() {
    Value_Free(&key);
    Value_Free(&value);
}

uint32_t DS_MapKeyHash(const VMValue* key) {
    if (Value_Kind(key) == VALUE_STRING) {
        const char* text = key->str ? key->str : "";
        return CRC32(text, static_cast<int>(std::strlen(text)));
    }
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

CDS_Map::CDS_Map() : m_hash(new CHash<DSMapEntry>(DS_MAP_DEFAULT_BUCKETS, HASH_DELETE)) {}

CDS_Map::CDS_Map(int buckets) : m_hash(new CHash<DSMapEntry>(BucketCount(buckets), HASH_DELETE)) {}

CDS_Map::~CDS_Map() {
    Clear();
    delete m_hash;
}

MapNode* CDS_Map::FindNode(const VMValue* key, uint32_t hash) const {
    auto h = static_cast<int32_t>(hash);
    for (MapNode* n = m_hash->GetBucket(h & (m_hash->GetBucketCount() - 1)).first; n != nullptr; n = n->next) {
        if (n->key == h && KeyEqual(&n->value->key, key)) return n;
    }
    return nullptr;
}

void CDS_Map::Append(DSMapEntry* entry) {
    m_hash->Insert(static_cast<int32_t>(DS_MapKeyHash(&entry->key)), entry);
}

DSMapEntry* CDS_Map::Find(const VMValue* key) const {
    MapNode* n = FindNode(key, DS_MapKeyHash(key));
    return n ? n->value : nullptr;
}

bool CDS_Map::Add(const VMValue* key, const VMValue* value) {
    if (Find(key) != nullptr) return false;
    Append(new DSMapEntry(key, value));
    return true;
}

void CDS_Map::Set(const VMValue* key, const VMValue* value, VMValue* oldValue) {
    MapNode* n = FindNode(key, DS_MapKeyHash(key));
    if (n == nullptr) {
        if (oldValue != nullptr) Value_Copy(oldValue, value);
        Append(new DSMapEntry(key, value));
        return;
    }
    DSMapEntry* entry = n->value;
    if (oldValue != nullptr) Value_Copy(oldValue, &entry->value);
    DS_StoreValue(&entry->key, key);
    DS_StoreValue(&entry->value, value);
}

bool CDS_Map::Replace(const VMValue* key, const VMValue* value) {
    DSMapEntry* entry = Find(key);
    if (entry == nullptr) {
        Append(new DSMapEntry(key, value));
        return false;
    }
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
    if (n != nullptr) m_hash->DeleteNode(n, HASH_DELETE);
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

const VMValue* CDS_Map::FindNext(const VMValue* key) const {
    CHashIterator<DSMapEntry> it;
    for (DSMapEntry* e = m_hash->Begin(it); e != nullptr; e = it.Next()) {
        if (SameKey(&e->key, key)) {
            DSMapEntry* next = it.Next();
            return next ? &next->key : nullptr;
        }
    }
    return nullptr;
}

const VMValue* CDS_Map::FindPrevious(const VMValue* key) const {
    CHashIterator<DSMapEntry> it;
    DSMapEntry* previous = nullptr;
    for (DSMapEntry* e = m_hash->Begin(it); e != nullptr; e = it.Next()) {
        if (SameKey(&e->key, key)) return previous ? &previous->key : nullptr;
        previous = e;
    }
    return nullptr;
}

void CDS_Map::Clear() {
    DSNestedClearGuard guard(&m_clearing);
    CHashIterator<DSMapEntry> it;
    for (DSMapEntry* e = m_hash->Begin(it); e != nullptr; e = it.Next()) {
        if ((e->value.kind & (VALUE_MARK_LIST | VALUE_MARK_MAP)) != 0) {
            DS_DestroyNestedValue(&e->value);
            e->value.kind &= VALUE_KIND_MASK;
        }
    }
    m_hash->Clear(HASH_DELETE);
}

void CDS_Map::Assign(const CDS_Map* other) {
    if (other == this) return;
    m_hash->Clear(HASH_DELETE);
    if (other == nullptr) return;
    CHashIterator<DSMapEntry> it;
    for (DSMapEntry* e = other->m_hash->Begin(it); e != nullptr; e = it.Next()) {
        Append(new DSMapEntry(&e->key, &e->value));
    }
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
    std::vector<DSMapEntry*> entries;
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
        auto* entry = new DSMapEntry(&key, &value);
        Value_Free(&key);
        Value_Free(&value);
        entries.push_back(entry);
        if (*p == ',') ++p;
    }
    if (!ok) {
        for (DSMapEntry* e : entries) delete e;
        return false;
    }
    // A repeated key keeps its first entry: two entries under one key could
    // never be told apart, and a key walk would come back to the second
    // one for ever.
    m_hash->Clear(HASH_DELETE);
    for (DSMapEntry* e : entries) {
        if (Find(&e->key) != nullptr) {
            delete e;
        } else {
            Append(e);
        }
    }
    return true;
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
