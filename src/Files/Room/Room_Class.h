// The room record: one level's settings, background layers and views, its
// live instances in depth order and its tiles, plus the entry lists a
// template keeps from the package. Templates and run copies share the type.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CCode;
class CInstance;
class CPhysicsWorld;
class IBuffer;
struct ChunkSpan;

constexpr int ROOM_BACKGROUNDS = 8;
constexpr int ROOM_VIEWS = 8;

// A doubly linked list through the instances' next and previous links.
struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;
};

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0, y = 0;
    bool htiled = true, vtiled = true;
    float hspeed = 0, vspeed = 0;
    float xscale = 1, yscale = 1;
    int32_t blend = 0xFFFFFF;
    float alpha = 1;

    void Reset() { *this = RoomBackground{}; }
    void SaveToBuffer(IBuffer* buffer) const;
    bool LoadFromBuffer(IBuffer* buffer);
};

struct RoomView {
    bool visible = false;
    int32_t xview = 0, yview = 0, wview = 640, hview = 480;
    int32_t xport = 0, yport = 0, wport = 640, hport = 480;
    float angle = 0;
    int32_t hborder = 32, vborder = 32;
    int32_t hspeed = -1, vspeed = -1;  // -1: unlimited
    int32_t object = -1;               // object index, or an instance id above 99999
    int32_t surfaceId = -1;            // -1: the application surface

    // Everything but the surface, which belongs to the drawing.
    void Reset();
    void SaveToBuffer(IBuffer* buffer) const;
    bool LoadFromBuffer(IBuffer* buffer);
};

struct RoomTile {
    float x = 0, y = 0;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0;
    int32_t id = 0;
    float xscale = 1, yscale = 1;
    int32_t blend = 0xFFFFFF;
    float alpha = 1;
    bool visible = true;

    void SaveToBuffer(IBuffer* buffer) const;
    bool LoadFromBuffer(IBuffer* buffer);
};

// What a template keeps of its package entry, shared with its run copies
// and duplicates; the room built-ins append to it.
struct RoomInstanceEntry {
    int32_t x = 0, y = 0;
    int32_t object = -1;  // negative: creates nothing
    int32_t id = 0;
    int32_t codeIndex = 0;  // creation code list index; 0 none
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha * 255 above
    float rotation = 0;
};
struct RoomTileEntry {
    int32_t x = 0, y = 0, background = -1, left = 0, top = 0, width = 0, height = 0, depth = 0, id = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};
struct RoomEntry {
    bool hasInstances = false;
    bool hasTiles = false;
    std::vector<RoomInstanceEntry> instances;
    std::vector<RoomTileEntry> tiles;
};

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    void Reset();
    void SetName(const char* name);
    void SetCaption(const char* caption);
    // Reads a template from its entry at an offset of the package; false for
    // an entry that does not lie whole inside the package.
    bool LoadFromChunk(const ChunkSpan& package, uint32_t entry);
    void CopyFrom(const CRoom* source, bool fromEntry);
    void SaveToBuffer(IBuffer* buffer);
    // False when the buffer ends early or holds counts it cannot; the room is
    // then partly filled and the caller drops it.
    bool LoadFromBuffer(IBuffer* buffer, bool registerIds);

    // Template editing behind the room built-ins.
    void InitEntry();
    int32_t AddInstanceEntry(int32_t x, int32_t y, int32_t object);
    int32_t AddTileEntry(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                         int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour);

    // Instances.
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    void InsertByDepth(CInstance* instance);
    // Takes an instance of the active list out; the caller puts it back.
    // Nothing happens to one the active list does not hold.
    void UnlinkActive(CInstance* instance);
    bool InActiveList(const CInstance* instance) const;
    void AppendDeactivated(CInstance* instance);
    void DeleteInstance(CInstance* instance);
    void RemoveMarkedInstances();
    void UpdateActivation();
    void ClearActiveInstances();
    void ClearDeactivatedInstances();

    // Tiles, by index into the tile array.
    int32_t AddTile(const RoomTile& tile);
    int32_t FindTile(int32_t id);
    void DeleteTile(int32_t index);
    void ClearTiles();
    int32_t FindTileAt(int32_t x, int32_t y, bool foreground);
    void DeleteTilesAt(int32_t x, int32_t y, bool foreground);
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void SetTileLayerDepth(float depth, float newDepth);
    int32_t FindTileInLayer(float depth, double x, double y);
    void DeleteTileLayer(float depth);
    void DeleteTilesInLayerAt(float depth, double x, double y);
    void SortTiles();
    // Every layer moves by its speed, visible or not; once per step.
    void ScrollBackgrounds();

    int32_t m_lastTileIndex = -1;
    char* m_pCaption = nullptr;  // MemoryManager block; null for none
    int32_t m_speed = 30;
    int32_t m_width = 640, m_height = 480;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    RoomBackground* m_pBackgrounds[ROOM_BACKGROUNDS] = {};
    bool m_enableViews = false;
    bool m_clearScreen = false;         // with views, clear to the window colour before the first
    bool m_clearDisplayBuffer = false;  // clear to the window colour before the frame
    RoomView* m_pViews[ROOM_VIEWS] = {};
    char* m_pCreationCodeText = nullptr;  // MemoryManager block; "" for bytecode
    CCode* m_pCreationCode = nullptr;     // shared with every copy; not ours
    bool m_physicsWorld = false;
    int32_t m_physicsGravityX = 0, m_physicsGravityY = 0;
    float m_physicsPixToMeters = 0.1f;
    RoomInstanceList m_Active;       // ascending depth
    RoomInstanceList m_Deactivated;  // in order of deactivation
    std::vector<int32_t> m_idsToCreate;
    std::shared_ptr<RoomEntry> m_pRoomEntry;  // null: none yet
    CPhysicsWorld* m_pPhysicsWorld = nullptr;  // owned; null when the room has none
    int32_t m_tileCount = 0, m_tileCapacity = 0;
    RoomTile* m_pTiles = nullptr;  // MemoryManager block
    char* m_pName = nullptr;       // templates only

private:
    // The first and last active instance of each depth key (a NaN key is in
    // none): an instance is filed before the first of the next greater key.
    struct KeyRun {
        CInstance* first;
        CInstance* last;
    };
    std::map<float, KeyRun> m_keyRuns;
    void UnfileKey(CInstance* instance);
    // For one met walking the active list.
    void TakeOutOfActive(CInstance* instance);

    void FreeTileArrayIfEmpty();
    template <typename Pred>
    void RemoveTilesWhere(Pred pred);
};

// The id counters shared by every room.
void Room_SetLastInstanceId(int32_t id);
int32_t Room_GetLastInstanceId();
void Room_SetLastTileId(int32_t id);
int32_t Room_GetLastTileId();
