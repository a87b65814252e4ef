// A list of named variables: one per instance, the globals, and the locals of
// each running script. 64 buckets hashed on the id; removed nodes are kept on
// one process-wide free list so clearing and refilling allocates nothing.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

struct tagIConsole;
class IBuffer;

struct VariableNode {
    VariableNode* nextInBucket;
    VariableNode* nextInList;  // the list of all, most recently added first
    VMValue value;
    int32_t id;
};

constexpr int32_t VARIABLE_BUCKETS = 64;

class CVariableList {
public:
    CVariableList();
    virtual ~CVariableList();
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    void Clear();
    // The variable's value (or element) into a free out; false when it
    // does not exist and uninitialised reads are errors, or out of range.
    bool Get(int32_t id, int32_t index, VMValue* out);
    void Set(int32_t id, int32_t index, const VMValue* value);
    VariableNode* Find(int32_t id) const {
        for (VariableNode* n = m_buckets[static_cast<uint32_t>(id) % VARIABLE_BUCKETS]; n != nullptr; n = n->nextInBucket) {
            if (n->id == id) return n;
        }
        return nullptr;
    }
    VariableNode* FindOrAdd(int32_t id);
    // A new variable with that id, whether or not one exists (saved lists).
    VariableNode* Add(int32_t id);
    // Clears this list, then deep-copies every variable of the other.
    void Assign(const CVariableList* other);
    void Save(IBuffer* buffer) const;
    // False when the bytes are not a well-formed list; what was read stays.
    bool Load(IBuffer* buffer);
    void Dump(tagIConsole* console) const;

    VariableNode* m_buckets[VARIABLE_BUCKETS];
    VariableNode* m_first;
    int32_t m_count;
};

// Nodes waiting on the free list (for tests and the memory overlay).
int32_t Variable_FreeNodeCount();

// Whether CVariableList::Load names the variables it does not know; gives
// the earlier setting. The saved-game check reads a file once before the
// load proper and keeps quiet, so each name is reported once.
bool Variable_SetLoadWarnings(bool on);
