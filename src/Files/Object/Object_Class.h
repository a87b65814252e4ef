// The object type record. Only what the script engine walks is here yet;
// the game model fills the rest.
#pragma once

#include <cstdint>

#include "Platform/SLinkedList.h"

class CInstance;

class CObject {
public:
    int32_t m_index = -1;
    // The instances of exactly this type, in order of joining.
    SLinkedList<CInstance> m_Instances;
    // The instances of this type and of every descendant type.
    SLinkedList<CInstance> m_FamilyInstances;
};
