// The script-visible map: a CHash keyed by the CRC-32 of each key, so it
// iterates bucket by bucket and, within a bucket, in insertion order.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"
#include "Platform/Hash.h"

// One key/value pair; both values are the entry's own copies, made and
// released by its map (a short key's text lives inside the map's record).
struct DSMapEntry {
    VMValue key;
    VMValue value;
};

// CRC-32 of a string key's bytes, or of any other key's 8 payload bytes
// (so the reals 0 and -0 are different keys).
uint32_t DS_MapKeyHash(const VMValue* key);

constexpr int DS_MAP_DEFAULT_BUCKETS = 4096;
// Larger requests are cut to this many buckets.
constexpr int DS_MAP_MAX_BUCKETS = 1 << 24;

class CDS_Map {
public:
    CDS_Map();
    explicit CDS_Map(int buckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    DSMapEntry* Find(const VMValue* key) const;
    bool Exists(const VMValue* key) const { return Find(key) != nullptr; }
    bool Add(const VMValue* key, const VMValue* value);
    // oldValue, when given, must be free; it receives the previous value
    // (or the new one when the key was absent).
    void Set(const VMValue* key, const VMValue* value, VMValue* oldValue = nullptr);
    bool Replace(const VMValue* key, const VMValue* value);
    void AddPair(const char* key, double real, const char* text);
    void Delete(const VMValue* key);
    bool Empty() const { return m_hash->GetCount() == 0; }
    int Size() const { return m_hash->GetCount(); }

    // Keys in iteration order; null past either end or for an absent key.
    const VMValue* FindFirst() const;
    const VMValue* FindLast() const;
    const VMValue* FindNext(const VMValue* key) const;
    const VMValue* FindPrevious(const VMValue* key) const;

    // Destroys the lists and maps that marked values name, then every entry.
    void Clear();
    void Assign(const CDS_Map* other);

    void Write(char** text) const;
    // False, with the map unchanged, for a malformed text.
    bool Read(const char* text);

    bool IsClearing() const { return m_clearing; }
    // Read only: every change goes through the map so its index stays whole.
    const CHash<DSMapEntry>* GetHash() const { return m_hash; }
    // True when the side index holds exactly the hash table's nodes, each
    // under its own hash (for checks and tests).
    bool IndexConsistent() const;

    // Records the map's pool holds, live or free (for checks and tests).
    int PoolCapacity() const;

private:
    using Node = CHash<DSMapEntry>::Node;
    struct Record;
    struct Slab;
    // One slot of the side index: a node and the hash it is filed under;
    // an empty slot has no node.
    struct IndexSlot {
        uint32_t hash;
        Node* node;
    };

    Node* FindNode(const VMValue* key, uint32_t hash) const;
    Node* FindNodeByWalk(const VMValue* key, uint32_t hash) const;
    bool FindIdentical(const VMValue* key, Node** out) const;
    // hash is the key's own (DS_MapKeyHash).
    Node* Append(const VMValue* key, const VMValue* value, uint32_t hash);
    void RemoveNode(Node* node);
    void ClearEntries();

    bool HoldsMarkedValues() const;
    Record* NewRecord();
    void FreeRecord(Record* r);
    void ReleasePool();

    size_t IndexHome(uint32_t hash) const;
    void IndexInsert(uint32_t hash, Node* node);
    void IndexRemove(Node* node);
    void IndexGrow();
    void IndexReset();

    CHash<DSMapEntry>* m_hash;
    // Open addressing with linear probing over the nodes of m_hash, so
    // look-ups do not walk bucket chains; the buckets keep the order.
    IndexSlot* m_index = nullptr;
    uint32_t m_indexMask = 0;   // slots - 1; 0 with no slots
    uint32_t m_indexShift = 0;  // 32 - log2(slots)
    // Entries and their nodes come from slabs owned by the map, so adding
    // costs no heap call per entry and clearing frees the slabs whole.
    Slab* m_slabs = nullptr;      // newest first; only the newest has unused records
    Record* m_freeRecords = nullptr;
    bool m_clearing = false;
};

// A new map (4096 buckets) in the map table holding count triples
// {const char* key, double real, const char* text or null}: the text when
// given, else the real; a repeated key keeps its first value. Returns its index.
int DS_CreateMapWithPairs(int count, ...);
void DS_MapDestroy(int index);
