// The instance record: one live member of an object type in a room. Only
// what the script engine reads is here yet; the game model fills the rest.
#pragma once

#include <cstdint>

class CObject;
class CVariableList;

class CInstance {
public:
    bool i_marked = false;       // destroyed: skipped by every pass
    bool i_deactivated = false;
    int32_t i_id = 0;
    int32_t i_objindex = -1;
    CObject* m_pObject = nullptr;
    CVariableList* m_pVariables = nullptr;  // owned
    CInstance* m_pNext = nullptr;           // links in the room's active or deactivated list
    CInstance* m_pPrev = nullptr;
};

// The instance-id table of the current room's instances (512 buckets).
template <typename T>
class CHash;
extern CHash<CInstance>* g_InstanceHash;

// The instance filed under that id, whatever its marks; null when none is.
CInstance* Instance_Find(int32_t id);
