/*
 * Keeps a room's settings, tiles and instances and converts them between package record, template,
 * live room and save buffer. LoadFromChunk parses a record into settings and a RoomEntry, and
 * CopyFrom turns that template, or another room's live contents, into instances and tiles.
 * SaveToBuffer and LoadFromBuffer must agree on one field order. A filed instance sits in either
 * the active or the deactivated list, and m_keyRuns indexes the active one by depth. Before an
 * instance is deleted, the id table, the pending lists and its room list have to let go of it.
 */
#include "Files/Room/Room_Class.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Base/Common.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Value.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Physics/PhysicsWorld.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

// Both counters hold the last id given out and are raised before use, so unless a setter changes
// them the first new instance gets 100001 and the first new tile 10000001.
int32_t g_lastInstanceId = 100000;
int32_t g_lastTileId = 10000000;

// --- instance-id table and pending lists --------------------------------------

void HashInsert(CInstance* inst) {
    if (g_InstanceHash != nullptr) g_InstanceHash->Insert(inst->i_id, inst);
}

// Ids can repeat (a carried instance and the one it replaces), so the node
// is picked by its value.
void HashRemove(CInstance* inst) {
    if (g_InstanceHash == nullptr) return;
    for (auto* n = g_InstanceHash->FindNode(inst->i_id); n != nullptr; n = n->next) {
        if (n->value == inst) {
            g_InstanceHash->DeleteNode(n, HASH_KEEP);
            return;
        }
    }
}

// A deleted instance must not stay behind in a list the step commits later.
void ForgetPending(CInstance* inst) {
    g_Run_DepthChanges.Remove(inst);
    g_Run_ObjectChanges.Remove(inst);
    g_Run_ActivationChanges.Remove(inst);
}

using RoomList = CInstance::RoomList;

// The instance must be in this very list: one without neighbours sets first and last to null,
// which would empty a list it does not belong to. The instance itself stays allocated.
void Unlink(RoomInstanceList& list, CInstance* inst) {
    if (inst->m_pPrev != nullptr) inst->m_pPrev->m_pNext = inst->m_pNext;
    else list.first = inst->m_pNext;
    if (inst->m_pNext != nullptr) inst->m_pNext->m_pPrev = inst->m_pPrev;
    else list.last = inst->m_pPrev;
    inst->m_pNext = inst->m_pPrev = nullptr;
    inst->m_roomList = RoomList::None;
    --list.count;
}

// Overwrites the links without reading them, so the instance must already be out of any other
// list. The depth index is not touched; for the active list InsertByDepth files the key first.
void Append(RoomInstanceList& list, CInstance* inst, RoomList kind) {
    inst->m_pNext = nullptr;
    inst->m_pPrev = list.last;
    if (list.last != nullptr) list.last->m_pNext = inst;
    else list.first = inst;
    list.last = inst;
    inst->m_roomList = kind;
    ++list.count;
}

// Object changes commit by taking the instance out and putting it back by
// its new depth, in the room being played. One re-activated during the phase
// is still in the deactivated list: the activation commit files it.
void RelinkInCurrentRoom(CInstance* inst) {
    CRoom* room = g_Run_Room;
    if (room == nullptr || !room->InActiveList(inst)) return;
    // Unlinking has to come first: InsertByDepth overwrites m_depthKey, and UnfileKey needs the
    // old key to find the run the instance is leaving.
    room->UnlinkActive(inst);
    room->InsertByDepth(inst);
}

// The constructor of the one static object runs during static initialization and points the
// Instance_Relink hook at the function above, so no setup call is needed.
struct InstallRelink {
    InstallRelink() { Instance_Relink = RelinkInCurrentRoom; }
} g_installRelink;

// --- saved form ---------------------------------------------------------------

void Put(IBuffer* b, int type, double d) {
    // Numbers travel as doubles inside a VMValue whatever type is stored. A double holds every
    // 32-bit integer exactly, so the detour loses nothing for integer fields.
    VMValue v = {};
    Value_SetReal(&v, d);
    b->Write(type, &v);
}

// One number; false when the buffer has no room left for it.
bool Take(IBuffer* b, int type, double* out) {
    // The sum is widened to 64 bits so a position near the int32 limit cannot wrap past the test.
    // With m_Tell 98, m_Size 100 and a four-byte type, 102 exceeds 100 and nothing is read.
    if (b->m_Tell < 0 || int64_t(b->m_Tell) + Buffer_SizeOf(type) > b->m_Size) return false;
    VMValue v = {};
    b->Read(type, &v);
    *out = v.real;
    return true;
}

// Reads with a sticky failure flag: after the first failed read, later numbers come back as 0
// without touching the buffer. Callers can thus read a run of fields and test ok once, but must
// test it before they trust a count.
struct Reader {
    IBuffer* b;
    bool ok = true;
    int32_t I32() {
        double d = 0;
        ok = ok && Take(b, eBuffer_S32, &d);
        return ok ? Real_TruncToInt32(d) : 0;
    }
    uint32_t U32() {
        double d = 0;
        ok = ok && Take(b, eBuffer_U32, &d);
        // Goes through 64 bits because a value such as 3000000000 does not fit in an int32.
        return ok ? uint32_t(Real_TruncToInt64(d)) : 0;
    }
    float F32() {
        double d = 0;
        ok = ok && Take(b, eBuffer_F32, &d);
        return ok ? float(d) : 0.0f;
    }
    bool Flag() { return I32() != 0; }
    // A string, or null for the saved "none"; a buffer already at its end fails.
    char* Text() {
        if (!ok || b->m_Tell < 0 || b->m_Tell >= b->m_Size) {
            ok = false;
            return nullptr;
        }
        // The caller owns the returned string and releases it with MemoryManager::Free. A null
        // from here is a valid value and leaves ok set, unlike the null returned above.
        return b->ReadString();
    }
    int64_t Remaining() const { return int64_t(b->m_Size) - b->m_Tell; }
};

// Fourteen four-byte fields, as RoomTile::SaveToBuffer writes them. LoadFromBuffer divides the
// remaining bytes by this to limit the tile count: 140 bytes left allow at most 10 tiles.
constexpr int kSavedTileBytes = 14 * 4;

}  // namespace

// --- sub-records ----------------------------------------------------------------

void RoomBackground::SaveToBuffer(IBuffer* b) const {
    // The order of these thirteen values is the format. The buffer holds no field names, so a
    // change here needs the same change in LoadFromBuffer.
    Put(b, eBuffer_S32, visible);
    Put(b, eBuffer_S32, foreground);
    Put(b, eBuffer_S32, index);
    Put(b, eBuffer_F32, x);
    Put(b, eBuffer_F32, y);
    Put(b, eBuffer_S32, htiled);
    Put(b, eBuffer_S32, vtiled);
    Put(b, eBuffer_F32, hspeed);
    Put(b, eBuffer_F32, vspeed);
    Put(b, eBuffer_F32, xscale);
    Put(b, eBuffer_F32, yscale);
    Put(b, eBuffer_S32, blend);
    Put(b, eBuffer_F32, alpha);
}

// Fields are stored as they are read, so a false result leaves those after the failure at zero or
// false, not at their earlier values.
bool RoomBackground::LoadFromBuffer(IBuffer* b) {
    Reader r{b};
    visible = r.Flag();
    foreground = r.Flag();
    index = r.I32();
    x = r.F32();
    y = r.F32();
    htiled = r.Flag();
    vtiled = r.Flag();
    hspeed = r.F32();
    vspeed = r.F32();
    xscale = r.F32();
    yscale = r.F32();
    blend = r.I32();
    alpha = r.F32();
    return r.ok;
}

// Restores the defaults but carries surfaceId over, so resetting a room does not drop the surface
// a view was given. CRoom::CopyFrom keeps it in the same way; only loading from a buffer replaces
// it.
void RoomView::Reset() {
    const int32_t surface = surfaceId;
    *this = RoomView{};
    surfaceId = surface;
}

void RoomView::SaveToBuffer(IBuffer* b) const {
    Put(b, eBuffer_S32, visible);
    for (int32_t v : {xview, yview, wview, hview, xport, yport, wport, hport}) Put(b, eBuffer_S32, v);
    Put(b, eBuffer_F32, angle);
    for (int32_t v : {hborder, vborder, hspeed, vspeed, object, surfaceId}) Put(b, eBuffer_S32, v);
}

bool RoomView::LoadFromBuffer(IBuffer* b) {
    Reader r{b};
    visible = r.Flag();
    for (int32_t* v : {&xview, &yview, &wview, &hview, &xport, &yport, &wport, &hport}) *v = r.I32();
    angle = r.F32();
    for (int32_t* v : {&hborder, &vborder, &hspeed, &vspeed, &object, &surfaceId}) *v = r.I32();
    return r.ok;
}

void RoomTile::SaveToBuffer(IBuffer* b) const {
    // A field added or removed here must also change in LoadFromBuffer and in kSavedTileBytes, or
    // the check on the saved tile count no longer matches the data.
    Put(b, eBuffer_F32, x);
    Put(b, eBuffer_F32, y);
    for (int32_t v : {background, left, top, width, height}) Put(b, eBuffer_S32, v);
    Put(b, eBuffer_F32, depth);
    Put(b, eBuffer_S32, id);
    Put(b, eBuffer_F32, xscale);
    Put(b, eBuffer_F32, yscale);
    Put(b, eBuffer_S32, blend);
    Put(b, eBuffer_F32, alpha);
    Put(b, eBuffer_S32, visible);
}

bool RoomTile::LoadFromBuffer(IBuffer* b) {
    Reader r{b};
    x = r.F32();
    y = r.F32();
    for (int32_t* v : {&background, &left, &top, &width, &height}) *v = r.I32();
    depth = r.F32();
    id = r.I32();
    xscale = r.F32();
    yscale = r.F32();
    blend = r.I32();
    alpha = r.F32();
    visible = r.Flag();
    return r.ok;
}

// --- the record -------------------------------------------------------------------

CRoom::CRoom() {
    // The layers and views are allocated once and kept until the destructor. They must exist
    // before Reset runs, since it calls through each pointer.
    for (auto*& bg : m_pBackgrounds) bg = new RoomBackground;
    for (auto*& view : m_pViews) view = new RoomView;
    Reset();
}

CRoom::~CRoom() {
    delete m_pPhysicsWorld;
    m_pPhysicsWorld = nullptr;
    MemoryManager::Free(m_pCaption);
    MemoryManager::Free(m_pCreationCodeText);
    MemoryManager::Free(m_pName);
    // Nulled because Reset assigns the caption and the code text again and must not find the freed
    // pointers.
    m_pCaption = m_pCreationCodeText = m_pName = nullptr;
    // Deletes the instances and tiles. It also resets each layer and view, so those can be deleted
    // only after it.
    Reset();
    for (auto* bg : m_pBackgrounds) delete bg;
    for (auto* view : m_pViews) delete view;
}

// Returns the room to its defaults and deletes its instances and tiles. The name and the physics
// world are left alone; LoadFromChunk and CopyFrom replace the world in a later step.
void CRoom::Reset() {
    // Drops only this room's share of the template; rooms copied from it or to it may still hold
    // the same one.
    m_pRoomEntry.reset();
    STRING_ASSIGN(&m_pCaption, nullptr);
    m_width = 640;
    m_height = 480;
    m_speed = 30;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    STRING_ASSIGN(&m_pCreationCodeText, nullptr);
    m_physicsWorld = false;
    for (auto* bg : m_pBackgrounds) bg->Reset();
    m_enableViews = m_clearScreen = m_clearDisplayBuffer = false;
    for (auto* view : m_pViews) view->Reset();
    ClearActiveInstances();
    ClearDeactivatedInstances();
    m_idsToCreate.clear();
    m_idsToCreate.shrink_to_fit();
    ClearTiles();
}

void CRoom::SetName(const char* name) { STRING_ASSIGN(&m_pName, name); }
void CRoom::SetCaption(const char* caption) { STRING_ASSIGN(&m_pCaption, caption); }

namespace {

// A list of count offsets at `at`; false when it does not fit the package.
// Offset 0 stands for an empty list.
bool ReadList(const ChunkSpan& pkg, uint32_t at, uint32_t entrySize, std::vector<uint32_t>* out) {
    out->clear();
    if (at == 0) return true;
    uint32_t count;
    // A successful read of the count proves that at + 4 lies within the package, so the
    // subtraction cannot wrap. With size 100 and at 80, 16 bytes remain and at most 4 offsets fit.
    // Testing before the resize keeps a damaged count from causing a huge allocation.
    if (!pkg.U32(at, &count) || count > (pkg.size - at - 4) / 4) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        pkg.U32(at + 4 + 4 * i, &(*out)[i]);
        // Checking the whole entry here lets the callers read its fields without testing each one.
        if (!pkg.Has((*out)[i], entrySize)) return false;
    }
    return true;
}

// A failed read gives 0 and no error, so callers check the range first, through Has or ReadList.
int32_t S32At(const ChunkSpan& pkg, uint32_t at) {
    int32_t v = 0;
    pkg.S32(at, &v);
    return v;
}

float F32At(const ChunkSpan& pkg, uint32_t at) {
    float v = 0;
    pkg.F32(at, &v);
    return v;
}

}  // namespace

// Fills the room from the record at entry. Fields are stored while parsing, so a false result
// leaves them partly set, but the template is attached last and a failed load therefore has none.
bool CRoom::LoadFromChunk(const ChunkSpan& pkg, uint32_t entry) {
    Reset();
    const int version = Package_FormatVersion();
    // The older record ends with the list offset at 52, which makes 56 bytes. The newer one ends
    // with the float at 84, which makes 88.
    if (!pkg.Has(entry, version > 5 ? 88 : 56)) return false;
    auto s32 = [&](uint32_t offset) { return S32At(pkg, entry + offset); };
    auto u32 = [&](uint32_t offset) { return uint32_t(S32At(pkg, entry + offset)); };

    const char* name = pkg.Text(u32(0));
    const uint32_t captionOffset = u32(4);
    const char* caption = captionOffset != 0 ? pkg.Text(captionOffset) : nullptr;
    if (name == nullptr || (captionOffset != 0 && caption == nullptr)) return false;
    SetName(name);
    SetCaption(caption);
    m_width = s32(8);
    m_height = s32(12);
    m_speed = s32(16);
    m_persistent = s32(20) != 0;
    m_colour = u32(24);
    m_showColour = s32(28) != 0;

    if (Package_HasBytecode()) {
        STRING_ASSIGN(&m_pCreationCodeText, "");
        // Index -1 means the room has no creation code.
        const int32_t index = s32(32);
        m_pCreationCode = index != -1 ? EventCode_FromIndex(index) : nullptr;
    } else {
        const uint32_t offset = u32(32);
        const char* text = offset != 0 ? pkg.Text(offset) : "";
        if (text == nullptr) return false;
        STRING_ASSIGN(&m_pCreationCodeText, text);
        // The package outlives every room, so the code object reads its text.
        m_pCreationCode = offset != 0 ? EventCode_FromText(text) : nullptr;
    }

    const uint32_t flags = u32(36);
    m_enableViews = (flags & 1) != 0;
    m_clearScreen = (flags & 2) != 0;
    // This bit is inverted: it turns the clearing off. Flags 3 set all three booleans, while flags
    // 7 leave m_clearDisplayBuffer false.
    m_clearDisplayBuffer = (flags & 4) == 0;
    m_physicsWorld = false;
    if (version > 5) {
        m_physicsWorld = s32(56) != 0;
        m_physicsGravityX = Real_TruncToInt32(F32At(pkg, entry + 76));
        m_physicsGravityY = Real_TruncToInt32(F32At(pkg, entry + 80));
        m_physicsPixToMeters = F32At(pkg, entry + 84);
    }
    // Reset keeps the world, so one from an earlier load is deleted here even when the new record
    // has no physics.
    delete m_pPhysicsWorld;
    m_pPhysicsWorld = nullptr;
    if (m_physicsWorld) {
        m_pPhysicsWorld = new CPhysicsWorld(m_physicsPixToMeters, m_speed);
        m_pPhysicsWorld->SetGravity(float(m_physicsGravityX), float(m_physicsGravityY));
    }

    std::vector<uint32_t> list;
    // The record has eight layers and eight views: a longer list is damage.
    if (!ReadList(pkg, u32(40), 40, &list) || list.size() > ROOM_BACKGROUNDS) return false;
    for (size_t i = 0; i < list.size(); ++i) {
        // Reads word k of the entry. Words 0 to 9 make up the 40 bytes that ReadList has checked.
        auto f = [&](uint32_t k) { return S32At(pkg, list[i] + 4 * k); };
        RoomBackground& bg = *m_pBackgrounds[i];
        bg.visible = f(0) != 0;
        bg.foreground = f(1) != 0;
        bg.index = f(2);
        bg.x = float(f(3));
        bg.y = float(f(4));
        bg.htiled = f(5) != 0;
        bg.vtiled = f(6) != 0;
        bg.hspeed = float(f(7));
        bg.vspeed = float(f(8));
        bg.blend = 0xFFFFFF;
        bg.alpha = 1;
        // A stretched layer is scaled so one image spans the room: a 640 wide room and a 320 wide
        // image give xscale 2. An image with no width or height keeps the scale from Reset, which
        // avoids a division by zero.
        if (f(9) != 0 && Background_Exists(bg.index)) {
            const CBackground* image = Background_Get(bg.index);
            if (image->GetWidth() > 0) bg.xscale = float(m_width) / float(image->GetWidth());
            if (image->GetHeight() > 0) bg.yscale = float(m_height) / float(image->GetHeight());
        }
    }
    if (!ReadList(pkg, u32(44), 56, &list) || list.size() > ROOM_VIEWS) return false;
    for (size_t i = 0; i < list.size(); ++i) {
        // Words 0 to 13 make up the 56 checked bytes. The record has no surface, so surfaceId
        // stays as it was.
        auto f = [&](uint32_t k) { return S32At(pkg, list[i] + 4 * k); };
        RoomView& v = *m_pViews[i];
        v.visible = f(0) != 0;
        v.xview = f(1);
        v.yview = f(2);
        v.wview = f(3);
        v.hview = f(4);
        v.xport = f(5);
        v.yport = f(6);
        v.wport = f(7);
        v.hport = f(8);
        v.angle = 0;
        v.hborder = f(9);
        v.vborder = f(10);
        v.hspeed = f(11);
        v.vspeed = f(12);
        v.object = f(13);
    }

    auto entryList = std::make_shared<RoomEntry>();
    if (!ReadList(pkg, u32(48), 36, &list)) return false;
    entryList->hasInstances = !list.empty();
    for (uint32_t at : list) {
        RoomInstanceEntry e;
        e.x = S32At(pkg, at);
        e.y = S32At(pkg, at + 4);
        e.object = S32At(pkg, at + 8);
        e.id = S32At(pkg, at + 12);
        // A bytecode index keeps its sign, so -1 stays -1. A text offset is cast through uint32_t
        // below, so one of 0x80000000 or more does not turn negative when widened.
        const int32_t code = S32At(pkg, at + 16);
        // Bytecode packages give a code index, text packages a text offset.
        e.codeIndex = Code_ListAdd(Package_HasBytecode() ? int64_t(code) : int64_t(uint32_t(code)), false);
        e.xscale = F32At(pkg, at + 20);
        e.yscale = F32At(pkg, at + 24);
        e.colour = uint32_t(S32At(pkg, at + 28));
        e.rotation = F32At(pkg, at + 32);
        entryList->instances.push_back(e);
    }
    if (!ReadList(pkg, u32(52), 48, &list)) return false;
    entryList->hasTiles = !list.empty();
    for (uint32_t at : list) {
        RoomTileEntry t;
        // Counts the words read, so the order of the pointers in the loop is the record's layout.
        // Nine words end at byte 36, where the scales begin.
        uint32_t word = 0;
        for (int32_t* v : {&t.x, &t.y, &t.background, &t.left, &t.top, &t.width, &t.height, &t.depth, &t.id})
            *v = S32At(pkg, at + 4 * word++);
        t.xscale = F32At(pkg, at + 36);
        t.yscale = F32At(pkg, at + 40);
        t.colour = uint32_t(S32At(pkg, at + 44));
        entryList->tiles.push_back(t);
    }
    m_pRoomEntry = std::move(entryList);
    return true;
}

// Makes this room a copy of source; a null source leaves it at its defaults. With fromEntry and a
// template present, template instances and tiles are built and the source's live tiles are
// ignored. The source's live instances are cloned in either case.
void CRoom::CopyFrom(const CRoom* source, bool fromEntry) {
    Reset();
    if (source == nullptr || source == this) return;
    SetCaption(source->m_pCaption);
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    STRING_ASSIGN(&m_pCreationCodeText, source->m_pCreationCodeText);
    m_pCreationCode = source->m_pCreationCode;
    m_physicsWorld = source->m_physicsWorld;
    m_physicsGravityX = source->m_physicsGravityX;
    m_physicsGravityY = source->m_physicsGravityY;
    m_physicsPixToMeters = source->m_physicsPixToMeters;
    // The instances went with Reset; a world left from before would outlive them.
    delete m_pPhysicsWorld;
    // The new world has to be in place before the loops below, because CreatePhysicsBody is given
    // this room.
    m_pPhysicsWorld = source->m_pPhysicsWorld != nullptr ? new CPhysicsWorld(source->m_pPhysicsWorld) : nullptr;
    for (int i = 0; i < ROOM_BACKGROUNDS; ++i) *m_pBackgrounds[i] = *source->m_pBackgrounds[i];
    for (int i = 0; i < ROOM_VIEWS; ++i) {
        const int32_t surface = m_pViews[i]->surfaceId;
        *m_pViews[i] = *source->m_pViews[i];
        m_pViews[i]->surfaceId = surface;
    }
    m_enableViews = source->m_enableViews;
    m_clearScreen = source->m_clearScreen;
    m_clearDisplayBuffer = source->m_clearDisplayBuffer;
    // Both rooms now share one template, so an entry added through either shows in both until one
    // of them resets or calls InitEntry.
    m_pRoomEntry = source->m_pRoomEntry;

    if (fromEntry && m_pRoomEntry != nullptr) {
        const RoomEntry& entry = *m_pRoomEntry;
        if (entry.hasInstances) {
            m_idsToCreate.reserve(entry.instances.size());
            for (const RoomInstanceEntry& e : entry.instances) {
                // An entry with a negative object yields no instance, and its id is not put in
                // m_idsToCreate.
                if (e.object < 0) continue;
                auto* inst = new CInstance(float(e.x), float(e.y), e.id, e.object, true);
                inst->m_pCreationCode = Code_ListGet(e.codeIndex);
                inst->SetImageScaleX(e.xscale);
                inst->SetImageScaleY(e.yscale);
                // The colour packs the blend in its low 24 bits and the alpha in its top byte:
                // 0x80FFFFFF gives blend 0xFFFFFF and alpha 128/255, about 0.5. Tiles are unpacked
                // the same way below.
                inst->i_imageblend = e.colour & 0xFFFFFF;
                inst->i_imagealpha = float(e.colour >> 24) / 255.0f;
                inst->SetImageAngle(e.rotation);
                inst->CreatePhysicsBody(this);
                InsertByDepth(inst);
                HashInsert(inst);
                // Ids are collected in template order, which may differ from the depth order of
                // the active list.
                m_idsToCreate.push_back(e.id);
            }
        }
        const int32_t count = entry.hasTiles ? int32_t(entry.tiles.size()) : 0;
        if (count > 0) {
            m_pTiles = static_cast<RoomTile*>(MEM_ALLOC(sizeof(RoomTile) * size_t(count)));
            m_tileCapacity = count;
        }
        for (int32_t j = 0; j < count; ++j) {
            const RoomTileEntry& e = entry.tiles[size_t(j)];
            RoomTile& t = m_pTiles[j];
            // The block comes from a raw allocation, so each slot first gets a default tile and
            // fields not listed here still have a value.
            t = RoomTile{};
            t.x = float(e.x);
            t.y = float(e.y);
            t.depth = float(e.depth);
            t.background = e.background;
            t.left = e.left;
            t.top = e.top;
            t.width = e.width;
            t.height = e.height;
            t.id = e.id;
            t.xscale = e.xscale;
            t.yscale = e.yscale;
            t.blend = int32_t(e.colour & 0xFFFFFF);
            t.alpha = float(e.colour >> 24) / 255.0f;
            t.visible = true;
        }
        m_tileCount = count;
    } else if (source->m_tileCount > 0) {
        // The spare capacity is allocated too, but only m_tileCount tiles are copied. The slots
        // past the count stay unset, and the tile loops stop before them.
        m_pTiles = static_cast<RoomTile*>(MEM_ALLOC(sizeof(RoomTile) * size_t(source->m_tileCapacity)));
        std::memcpy(m_pTiles, source->m_pTiles, sizeof(RoomTile) * size_t(source->m_tileCount));
        m_tileCount = source->m_tileCount;
        m_tileCapacity = source->m_tileCapacity;
    }

    // Going through the source in list order keeps clones of equal depth in their relative order,
    // since InsertByDepth puts each one after its equals.
    for (CInstance* s = source->m_Active.first; s != nullptr; s = s->m_pNext) {
        auto* inst = new CInstance();
        inst->CopyFrom(s, true);
        inst->CreatePhysicsBody(this);
        InsertByDepth(inst);
        HashInsert(inst);
    }
    // Deactivated clones get no physics body and no place in the depth index; appending them keeps
    // the source's order.
    for (CInstance* s = source->m_Deactivated.first; s != nullptr; s = s->m_pNext) {
        auto* inst = new CInstance();
        inst->CopyFrom(s, false);
        Append(m_Deactivated, inst, RoomList::Deactivated);
        HashInsert(inst);
    }
}

// --- saved state -------------------------------------------------------------------

void CRoom::SaveToBuffer(IBuffer* b) {
    if (m_physicsWorld) Code_Error_Show("ERROR: game_save unavailable for rooms using physics", 1);
    b->WriteString(m_pCaption);
    Put(b, eBuffer_S32, m_width);
    Put(b, eBuffer_S32, m_height);
    Put(b, eBuffer_S32, m_speed);
    Put(b, eBuffer_S32, m_persistent);
    Put(b, eBuffer_U32, m_colour);
    Put(b, eBuffer_S32, m_showColour);
    b->WriteString(m_pCreationCodeText);
    for (const auto* bg : m_pBackgrounds) bg->SaveToBuffer(b);
    Put(b, eBuffer_S32, m_enableViews);
    for (const auto* view : m_pViews) view->SaveToBuffer(b);
    Put(b, eBuffer_S32, m_tileCount);
    for (int32_t i = 0; i < m_tileCount; ++i) m_pTiles[i].SaveToBuffer(b);
    // The count is written ahead of the instances and tells LoadFromBuffer how many to read, so
    // Append, Unlink and InsertByDepth must keep it equal to the length of the list.
    Put(b, eBuffer_S32, m_Active.count);
    for (CInstance* inst = m_Active.first; inst != nullptr; inst = inst->m_pNext) inst->SaveToBuffer(b);
    Put(b, eBuffer_S32, m_Deactivated.count);
    for (CInstance* inst = m_Deactivated.first; inst != nullptr; inst = inst->m_pNext) inst->SaveToBuffer(b);
}

// Reads what SaveToBuffer wrote; registerIds decides whether the instances enter the global id
// table. Tiles are replaced, but instances join those already in the lists. A false result leaves
// the room partly filled, and it still owns what was loaded.
bool CRoom::LoadFromBuffer(IBuffer* b, bool registerIds) {
    Reader r{b};
    char* caption = r.Text();
    SetCaption(caption);
    MemoryManager::Free(caption);
    m_width = r.I32();
    m_height = r.I32();
    m_speed = r.I32();
    m_persistent = r.Flag();
    m_colour = r.U32();
    m_showColour = r.Flag();
    char* code = r.Text();
    STRING_ASSIGN(&m_pCreationCodeText, code);
    MemoryManager::Free(code);
    // Tested before the layers are read because each of them starts its own Reader with ok set.
    // They share only the buffer's position with r, not its failure.
    if (!r.ok) return false;
    for (auto* bg : m_pBackgrounds)
        if (!bg->LoadFromBuffer(b)) return false;
    m_enableViews = r.Flag();
    if (!r.ok) return false;
    for (auto* view : m_pViews)
        if (!view->LoadFromBuffer(b)) return false;

    const int32_t tiles = r.I32();
    if (!r.ok || tiles < 0 || tiles > r.Remaining() / kSavedTileBytes) return false;
    ClearTiles();
    if (tiles > 0) {
        m_pTiles = static_cast<RoomTile*>(MEM_ALLOC(sizeof(RoomTile) * size_t(tiles)));
        m_tileCapacity = tiles;
    }
    for (int32_t i = 0; i < tiles; ++i) {
        RoomTile t;
        // AddTile has counted only complete tiles, so leaving here keeps m_tileCount correct.
        if (!t.LoadFromBuffer(b)) return false;
        // Appending hands out a new id; the tile keeps its saved one.
        const int32_t counter = g_lastTileId;
        const int32_t index = AddTile(t);
        m_pTiles[index].id = t.id;
        g_lastTileId = counter;
    }

    // A game saved in the event that (de)activated an instance wrote it in
    // the list it had not left yet. Each goes to the list its flag names, as
    // the step's commit would have moved it, and its object's lists agree:
    // newly deactivated ones after the deactivated, as the commit appends them.
    std::vector<CInstance*> leaving;
    bool ok = true;
    for (const bool savedActive : {true, false}) {
        const int32_t count = r.I32();
        // Every saved instance takes far more than four bytes.
        if (!r.ok || count < 0 || count > r.Remaining() / 4) {
            // Breaks out instead of returning, so the instances waiting in leaving still reach a
            // list that owns them.
            ok = false;
            break;
        }
        for (int32_t i = 0; i < count; ++i) {
            auto* inst = new CInstance();
            if (!inst->LoadFromBuffer(b, registerIds)) {
                // The instance is in no list yet, so nothing else would free it.
                delete inst;
                ok = false;
                break;
            }
            if (!inst->i_deactivated) InsertByDepth(inst);
            else if (savedActive) leaving.push_back(inst);
            else Append(m_Deactivated, inst, RoomList::Deactivated);
            if (registerIds) HashInsert(inst);
        }
        if (!ok) break;
    }
    // Appended even after a failure, so the room's lists still own them all.
    for (CInstance* inst : leaving) Append(m_Deactivated, inst, RoomList::Deactivated);
    return ok;
}

// --- template editing -------------------------------------------------------------

void CRoom::InitEntry() {
    // Replaces the pointer, not the contents, so rooms that share the old template keep it
    // unchanged.
    m_pRoomEntry = std::make_shared<RoomEntry>();
    m_pRoomEntry->hasInstances = true;
    m_pRoomEntry->hasTiles = true;
}

// Adds to the template only. A live instance appears when a room is built from it by CopyFrom with
// fromEntry, and it then carries the id returned here.
int32_t CRoom::AddInstanceEntry(int32_t x, int32_t y, int32_t object) {
    if (m_pRoomEntry == nullptr) InitEntry();
    RoomInstanceEntry e;
    e.x = x;
    e.y = y;
    e.object = object;
    e.id = ++g_lastInstanceId;
    m_pRoomEntry->hasInstances = true;
    m_pRoomEntry->instances.push_back(e);
    return e.id;
}

// The tile counterpart of AddInstanceEntry. The top byte of colour becomes the alpha when CopyFrom
// builds the tile, so 0x00FFFFFF gives an invisible one.
int32_t CRoom::AddTileEntry(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                            int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour) {
    if (m_pRoomEntry == nullptr) InitEntry();
    RoomTileEntry t;
    t.background = background;
    t.left = left;
    t.top = top;
    t.width = width;
    t.height = height;
    t.x = x;
    t.y = y;
    t.depth = depth;
    t.xscale = xscale;
    t.yscale = yscale;
    t.colour = colour;
    t.id = ++g_lastTileId;
    m_pRoomEntry->hasTiles = true;
    m_pRoomEntry->tiles.push_back(t);
    return t.id;
}

// --- instances -----------------------------------------------------------------------

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex) {
    // Takes a fresh id, unlike CopyFrom, which uses the template's, and does not add it to
    // m_idsToCreate.
    auto* inst = new CInstance(x, y, ++g_lastInstanceId, objectIndex, true);
    inst->CreatePhysicsBody(this);
    InsertByDepth(inst);
    HashInsert(inst);
    return inst;
}

// Against the depths the others had when they were inserted: a depth change
// not yet committed does not move anyone. The instance goes before the first
// one whose key is greater. Keys other than NaN ascend along the list (a NaN
// key is never greater, so NaN-keyed instances sit among them anywhere), so
// that first one opens the run of the next greater key: found in the key
// index, not by a walk, which would make N depth changes cost N^2.
void CRoom::InsertByDepth(CInstance* inst) {
    const float depth = inst->i_depth;
    // Remembers the depth used for filing. i_depth may change before the commit, and UnfileKey
    // then still finds the right run.
    inst->m_depthKey = depth;
    inst->m_pSameKeyNext = inst->m_pSameKeyPrev = nullptr;
    CInstance* at = nullptr;
    if (!std::isnan(depth)) {
        // Gives the first run whose key is not less than depth. With keys 0, 10 and 20, a new 10
        // joins run 10 and goes before the first 20. A new 5 opens its own run before the first
        // 10, and a new 30 finds no greater key and goes last.
        auto run = m_keyRuns.lower_bound(depth);
        const bool filed = run != m_keyRuns.end() && !(depth < run->first);
        const auto greater = filed ? std::next(run) : run;
        if (greater != m_keyRuns.end()) at = greater->second.first;
        if (filed) {
            // After every instance of its key, so last of its run.
            inst->m_pSameKeyPrev = run->second.last;
            run->second.last->m_pSameKeyNext = inst;
            run->second.last = inst;
        } else {
            m_keyRuns.emplace_hint(run, depth, KeyRun{inst, inst});
        }
    }
    if (at == nullptr) {
        Append(m_Active, inst, RoomList::Active);
        return;
    }
    // There is always an instance after the new one here, so m_Active.last does not change.
    inst->m_pNext = at;
    inst->m_pPrev = at->m_pPrev;
    if (at->m_pPrev != nullptr) at->m_pPrev->m_pNext = inst;
    else m_Active.first = inst;
    at->m_pPrev = inst;
    inst->m_roomList = RoomList::Active;
    ++m_Active.count;
}

// Takes the instance out of its key's run; an instance the index never
// filed (a NaN key) changes nothing.
void CRoom::UnfileKey(CInstance* inst) {
    CInstance* prev = inst->m_pSameKeyPrev;
    CInstance* next = inst->m_pSameKeyNext;
    inst->m_pSameKeyNext = inst->m_pSameKeyPrev = nullptr;
    if (prev != nullptr) prev->m_pSameKeyNext = next;
    if (next != nullptr) next->m_pSameKeyPrev = prev;
    // With a neighbour on both sides the instance was neither first nor last of its run, so the
    // map entry is still right and the lookup is saved.
    if (prev != nullptr && next != nullptr) return;
    // A NaN key is neither less nor greater than any other, so find may return a run that is not
    // its own. The comparisons with r.first and r.last below leave such a run as it is.
    auto run = m_keyRuns.find(inst->m_depthKey);
    if (run == m_keyRuns.end()) return;
    KeyRun& r = run->second;
    // An emptied run is erased, so InsertByDepth can rely on first and last of each run it finds
    // being set.
    if (r.first == inst && r.last == inst) m_keyRuns.erase(run);
    else if (r.first == inst) r.first = next;
    else if (r.last == inst) r.last = prev;
}

bool CRoom::InActiveList(const CInstance* inst) const { return inst->m_roomList == RoomList::Active; }

// Does nothing for an instance that is in no list or in the deactivated one. TakeOutOfActive makes
// no such check and expects an active instance.
void CRoom::UnlinkActive(CInstance* inst) {
    if (InActiveList(inst)) TakeOutOfActive(inst);
}

void CRoom::TakeOutOfActive(CInstance* inst) {
    // The index has to drop the instance as well as the list, or a later InsertByDepth would link
    // to it through its run.
    UnfileKey(inst);
    Unlink(m_Active, inst);
}

void CRoom::AppendDeactivated(CInstance* inst) { Append(m_Deactivated, inst, RoomList::Deactivated); }

// The list is the one the instance is in, not the one its deactivated flag
// names: the flag changes before the commit moves the instance.
void CRoom::DeleteInstance(CInstance* inst) {
    if (inst == nullptr) return;
    // Looks the node up by i_id, so it must run while the instance still exists.
    HashRemove(inst);
    ForgetPending(inst);
    if (inst->m_roomList == RoomList::Deactivated) Unlink(m_Deactivated, inst);
    else UnlinkActive(inst);
    delete inst;
}

void CRoom::RemoveMarkedInstances() {
    // Only the active list is searched: a marked instance in the deactivated list stays until it
    // is activated again. The next pointer is taken first because the delete frees inst.
    for (CInstance* inst = m_Active.first; inst != nullptr;) {
        CInstance* next = inst->m_pNext;
        if (inst->i_marked) {
            HashRemove(inst);
            ForgetPending(inst);
            TakeOutOfActive(inst);
            delete inst;
        }
        inst = next;
    }
}

// Moves each instance to the list its i_deactivated flag names and updates its object's lists to
// match. Returning instances are filed by their present depth, so a change made while they were
// deactivated counts. The next pointer is saved because moving an instance rewrites m_pNext.
void CRoom::UpdateActivation() {
    for (CInstance* inst = m_Deactivated.first; inst != nullptr;) {
        CInstance* next = inst->m_pNext;
        if (!inst->i_deactivated) {
            Unlink(m_Deactivated, inst);
            InsertByDepth(inst);
            inst->JoinObjectLists();
        }
        inst = next;
    }
    for (CInstance* inst = m_Active.first; inst != nullptr;) {
        CInstance* next = inst->m_pNext;
        if (inst->i_deactivated) {
            TakeOutOfActive(inst);
            Append(m_Deactivated, inst, RoomList::Deactivated);
            inst->LeaveObjectLists();
        }
        inst = next;
    }
}

void CRoom::ClearActiveInstances() {
    // The head is read again on each turn, so no saved next pointer can go stale if deleting an
    // instance alters the list.
    while (m_Active.first != nullptr) {
        CInstance* inst = m_Active.first;
        HashRemove(inst);
        ForgetPending(inst);
        TakeOutOfActive(inst);
        delete inst;
    }
}

void CRoom::ClearDeactivatedInstances() {
    while (m_Deactivated.first != nullptr) {
        CInstance* inst = m_Deactivated.first;
        HashRemove(inst);
        ForgetPending(inst);
        Unlink(m_Deactivated, inst);
        delete inst;
    }
}

// Sets the last used id, not the next: after 100500 the next created instance gets 100501.
void Room_SetLastInstanceId(int32_t id) { g_lastInstanceId = id; }
int32_t Room_GetLastInstanceId() { return g_lastInstanceId; }
void Room_SetLastTileId(int32_t id) { g_lastTileId = id; }
int32_t Room_GetLastTileId() { return g_lastTileId; }

// --- tiles --------------------------------------------------------------------------------

int32_t CRoom::AddTile(const RoomTile& tile) {
    // Grows by ten slots, so a full array of 3 becomes 13. The tile passed in has its id replaced
    // by a fresh one, and the returned index holds only until tiles are removed or sorted.
    if (m_tileCount >= m_tileCapacity) {
        m_tileCapacity += 10;
        m_pTiles = static_cast<RoomTile*>(MEM_REALLOC(m_pTiles, sizeof(RoomTile) * size_t(m_tileCapacity)));
    }
    const int32_t index = m_tileCount++;
    m_pTiles[index] = tile;
    m_pTiles[index].id = ++g_lastTileId;
    m_lastTileIndex = index;
    return index;
}

int32_t CRoom::FindTile(int32_t id) {
    // The remembered index is only a hint. Deleting or sorting can leave it pointing at another
    // tile or past the end, so range and id are tested before the full search is skipped.
    if (m_lastTileIndex >= 0 && m_lastTileIndex < m_tileCount && m_pTiles[m_lastTileIndex].id == id)
        return m_lastTileIndex;
    for (int32_t i = 0; i < m_tileCount; ++i) {
        if (m_pTiles[i].id == id) {
            m_lastTileIndex = i;
            return i;
        }
    }
    return -1;
}

// The capacity goes to 0 along with the pointer, which makes the next AddTile allocate again.
void CRoom::FreeTileArrayIfEmpty() {
    if (m_tileCount != 0) return;
    MemoryManager::Free(m_pTiles);
    m_pTiles = nullptr;
    m_tileCapacity = 0;
}

void CRoom::DeleteTile(int32_t index) {
    if (index < 0 || index >= m_tileCount) return;
    // Closes the gap and keeps the order of the rest; the ranges overlap, hence memmove. Deleting
    // index 1 of 5 moves 3 tiles.
    std::memmove(m_pTiles + index, m_pTiles + index + 1, sizeof(RoomTile) * size_t(m_tileCount - index - 1));
    --m_tileCount;
    FreeTileArrayIfEmpty();
}

void CRoom::ClearTiles() {
    MemoryManager::Free(m_pTiles);
    m_pTiles = nullptr;
    m_tileCount = m_tileCapacity = 0;
    m_lastTileIndex = -1;
}

// Compacts the array in place. kept never passes i, so no tile is overwritten before it is tested,
// and the survivors keep their order. Removing index 1 of 4 moves tiles 2 and 3 down to 1 and 2.
template <typename Pred>
void CRoom::RemoveTilesWhere(Pred pred) {
    int32_t kept = 0;
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (!pred(m_pTiles[i])) m_pTiles[kept++] = m_pTiles[i];
    m_tileCount = kept;
    FreeTileArrayIfEmpty();
}

namespace {

// A tile at x 100 with width 32 and xscale 2 ends at 164. A negative scale puts this edge left of
// x, and Covers then holds for no point.
double Right(const RoomTile& t) { return double(t.x) + double(t.width) * double(t.xscale); }
double Bottom(const RoomTile& t) { return double(t.y) + double(t.height) * double(t.yscale); }

// Left and top edges inside, right and bottom outside.
bool Covers(const RoomTile& t, double x, double y) {
    return x >= t.x && x < Right(t) && y >= t.y && y < Bottom(t);
}

}  // namespace

int32_t CRoom::FindTileAt(int32_t x, int32_t y, bool foreground) {
    for (int32_t i = 0; i < m_tileCount; ++i) {
        const RoomTile& t = m_pTiles[i];
        // Depth 0 counts as background here, unlike in DeleteTilesAt. The first match in array
        // order wins, and a NaN depth belongs to neither layer.
        if (!Covers(t, x, y) || (foreground ? !(t.depth < 0) : !(t.depth >= 0))) continue;
        m_lastTileIndex = i;
        return i;
    }
    return -1;
}

// Both edges count here, and depth 0 belongs to either layer.
void CRoom::DeleteTilesAt(int32_t x, int32_t y, bool foreground) {
    // A tile at x 0 that is 16 wide is deleted for x 16, although FindTileAt does not report it
    // there.
    RemoveTilesWhere([&](const RoomTile& t) {
        const bool inside = t.x <= x && x <= Right(t) && t.y <= y && y <= Bottom(t);
        return inside && (foreground ? t.depth <= 0 : t.depth >= 0);
    });
}

// A layer is the set of tiles whose depth is exactly equal. Hidden tiles stay in the array, and
// the searches still find them.
void CRoom::HideTileLayer(float depth) {
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = false;
}

void CRoom::ShowTileLayer(float depth) {
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = true;
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy) {
    for (int32_t i = 0; i < m_tileCount; ++i) {
        if (m_pTiles[i].depth != depth) continue;
        m_pTiles[i].x += dx;
        m_pTiles[i].y += dy;
    }
}

// Does not move tiles within the array; SortTiles restores the order. If newDepth is already in
// use the two layers merge, and depth no longer tells them apart.
void CRoom::SetTileLayerDepth(float depth, float newDepth) {
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].depth = newDepth;
}

// Where tiles overlap, the one whose centre is nearest wins, and the earlier one on a tie. For x
// 20, two tiles 32 wide at x 0 and 16 on the same row have centres 16 and 32, so the squares are
// 16 and 144 and the first is chosen.
int32_t CRoom::FindTileInLayer(float depth, double x, double y) {
    int32_t best = -1;
    float bestDistance = 0;
    for (int32_t i = 0; i < m_tileCount; ++i) {
        const RoomTile& t = m_pTiles[i];
        if (t.depth != depth || !Covers(t, x, y)) continue;
        const float dx = float(double(t.x) + double(t.width) * double(t.xscale) / 2) - float(x);
        const float dy = float(double(t.y) + double(t.height) * double(t.yscale) / 2) - float(y);
        const float distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void CRoom::DeleteTileLayer(float depth) {
    RemoveTilesWhere([&](const RoomTile& t) { return t.depth == depth; });
}

void CRoom::DeleteTilesInLayerAt(float depth, double x, double y) {
    // Uses Covers, so a point on the right or bottom edge deletes nothing, unlike in
    // DeleteTilesAt.
    RemoveTilesWhere([&](const RoomTile& t) { return t.depth == depth && Covers(t, x, y); });
}

// Descending by depth, equal depths in their previous order.
void CRoom::SortTiles() {
    bool sorted = true;
    // One pass finds out whether any tile is deeper than the one before it, so an array already in
    // order is not rewritten.
    for (int32_t i = 1; i < m_tileCount && sorted; ++i) sorted = !(m_pTiles[i].depth > m_pTiles[i - 1].depth);
    if (sorted) return;
    // An insertion sort; the strict comparison below stops at equal depths, which keeps them in
    // order. Depths 5, 10, 10 become 10, 5, 10 and then 10, 10, 5.
    for (int32_t i = 1; i < m_tileCount; ++i) {
        const RoomTile t = m_pTiles[i];
        int32_t j = i;
        while (j > 0 && m_pTiles[j - 1].depth < t.depth) {
            m_pTiles[j] = m_pTiles[j - 1];
            --j;
        }
        m_pTiles[j] = t;
    }
}
