/*
 * Stores variables by id in nodes that hang on two chains at once: a hash bucket for lookup, and a
 * list of all for clearing, copying and dumping. Nodes come from a shared free list, and Clear
 * hands them back after freeing their values. Get and Set find the node by id and leave element
 * access to the array helpers. Save writes names instead of ids, and Load turns each name back
 * into an id, so a saved list does not depend on the numbering.
 */
#include "Files/Variable/Variable_Class.h"

#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/Variable_Main.h"

namespace {

// Nodes are plain heap objects, recycled for the life of the process.
VariableNode* g_freeNodes = nullptr;
int32_t g_freeNodeCount = 0;
bool g_loadWarnings = true;

VariableNode* TakeNode() {
    VariableNode* n = g_freeNodes;
    if (n != nullptr) {
        g_freeNodes = n->nextInList;
        --g_freeNodeCount;
    } else {
        n = new VariableNode;
    }
    // A recycled node still carries its old links and id; its value was already freed by Clear, so
    // wiping loses nothing.
    std::memset(n, 0, sizeof *n);  // the value starts as the real 0
    return n;
}

}  // namespace

int32_t Variable_FreeNodeCount() { return g_freeNodeCount; }

CVariableList::CVariableList() : m_buckets{}, m_first(nullptr), m_count(0) {}

CVariableList::~CVariableList() { Clear(); }

void CVariableList::Clear() {
    // Every node is on the list, so only the buckets the list names can be
    // in use: a script's few locals clear without wiping all the buckets.
    const bool few = m_count < VARIABLE_BUCKETS / 4;
    VariableNode* n = m_first;
    while (n != nullptr) {
        // Read before the node goes on the free list, which reuses nextInList as its own link.
        VariableNode* next = n->nextInList;
        Value_Free(&n->value);
        // Under 16 variables, only the heads the ids lead to are reset; ids that share a bucket
        // just reset it again.
        if (few) m_buckets[static_cast<uint32_t>(n->id) % VARIABLE_BUCKETS] = nullptr;
        n->nextInBucket = nullptr;
        n->nextInList = g_freeNodes;
        g_freeNodes = n;
        ++g_freeNodeCount;
        n = next;
    }
    if (!few) std::memset(m_buckets, 0, sizeof m_buckets);
    m_first = nullptr;
    m_count = 0;
}

// Pushes the node to the front of both chains without looking for the id, so of two nodes with one
// id, Find meets the newer.
VariableNode* CVariableList::Add(int32_t id) {
    VariableNode* n = TakeNode();
    n->id = id;
    // The unsigned cast keeps negative ids in range: -1 becomes 4294967295, which gives bucket 63.
    VariableNode*& bucket = m_buckets[static_cast<uint32_t>(id) % VARIABLE_BUCKETS];
    n->nextInBucket = bucket;
    bucket = n;
    n->nextInList = m_first;
    m_first = n;
    ++m_count;
    return n;
}

VariableNode* CVariableList::FindOrAdd(int32_t id) {
    VariableNode* n = Find(id);
    return n != nullptr ? n : Add(id);
}

bool CVariableList::Get(int32_t id, int32_t index, VMValue* out) {
    ArrayIndexError.flag = false;
    VariableNode* n = Find(id);
    if (n != nullptr) return Array_GetElement(out, &n->value, index);
    // The missing-variable path overwrites out itself, so a string held there has to be released
    // first.
    if (Value_Kind(out) == VALUE_STRING) MemoryManager::Free(out->str);
    out->kind = VALUE_REAL;
    if (Variable_UninitialisedIsError) {
        out->real = VARIABLE_UNINITIALISED_VALUE;
        return false;
    }
    out->real = 0.0;
    return true;
}

void CVariableList::Set(int32_t id, int32_t index, const VMValue* value) {
    ArrayIndexError.flag = false;
    Array_SetElement(&FindOrAdd(id)->value, value, index);
}

void CVariableList::Assign(const CVariableList* other) {
    // Clear would empty the source before it could be copied.
    if (other == this) return;
    Clear();
    if (other == nullptr) return;
    // Oldest first, so the copy keeps the original's order.
    std::vector<const VariableNode*> nodes;
    nodes.reserve(static_cast<size_t>(other->m_count));
    for (const VariableNode* n = other->m_first; n != nullptr; n = n->nextInList) nodes.push_back(n);
    // Add puts each node in front: a list reading c, b, a is added as a, b, c and reads c, b, a
    // again.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        VariableNode* copy = Add((*it)->id);
        Value_DeepCopy(&copy->value, &(*it)->value);
    }
}

void CVariableList::Dump(tagIConsole* console) const {
    if (console == nullptr) return;
    for (const VariableNode* n = m_first; n != nullptr; n = n->nextInList) {
        console->Output("%s(%d) = ", Code_Variable_GetName(n->id), n->id);
        Value_Dump(console, &n->value);
        console->Output("%s", "\n");
    }
}

void CVariableList::Save(IBuffer* buffer) const {
    VMValue number = {};
    number.real = m_count;
    buffer->Write(eBuffer_S32, &number);
    for (VariableNode* const& head : m_buckets) {
        for (const VariableNode* n = head; n != nullptr; n = n->nextInBucket) {
            buffer->WriteString(Code_Variable_GetName(n->id));
            Value_WriteToBuffer(&n->value, buffer);
        }
    }
}

bool CVariableList::Load(IBuffer* buffer) {
    Clear();
    VMValue number = {};
    int before = buffer->m_Tell;
    buffer->Read(eBuffer_S32, &number);
    // An unmoved position means nothing was read; one past the size means the read overran.
    if (buffer->m_Tell == before || buffer->m_Tell > buffer->m_Size) return false;
    // Checked before the loop trusts it: 1000 entries need at least 5000 bytes left, multiplied in
    // 64 bits so a huge count cannot wrap.
    auto count = static_cast<int32_t>(number.real);
    // Every entry takes at least a name terminator and a kind word.
    if (count < 0 || int64_t{count} * 5 > static_cast<int64_t>(buffer->m_Size) - buffer->m_Tell) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (buffer->m_Tell >= buffer->m_Size) return false;
        char* name = buffer->ReadString();
        int32_t id = Code_Variable_FindExisting(name);
        bool ok;
        if (id < 0) {
            if (g_loadWarnings)
                DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name != nullptr ? name : "");
            // The value of an unknown name is still read, to bring the position to the next entry,
            // then dropped.
            VMValue scratch = {};
            ok = Value_ReadFromBuffer(&scratch, buffer);
            Value_Free(&scratch);
        } else {
            ok = Value_ReadFromBuffer(&Add(id)->value, buffer);
        }
        // Freed before the result is tested, so a failed read does not leak the name.
        MemoryManager::Free(name);
        if (!ok) return false;
    }
    return true;
}

bool Variable_SetLoadWarnings(bool on) {
    const bool was = g_loadWarnings;
    g_loadWarnings = on;
    return was;
}
