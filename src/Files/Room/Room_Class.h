// The room record. Only the instance lists the script engine walks are here
// yet; the game model fills the rest.
#pragma once

#include <cstdint>

class CInstance;

// A doubly linked list through the instances' next and previous links.
struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;
};

class CRoom {
public:
    RoomInstanceList m_Active;       // ascending depth
    RoomInstanceList m_Deactivated;  // in order of deactivation
};
