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
