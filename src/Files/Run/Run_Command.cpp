// Run commands over the current room: every walk skips instances marked for
// removal or deactivated, and every failure answers null, false or 0.
#include "Files/Run/Run_Command.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_File.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Census.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_ZipLibrary.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support_Colour.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/MemoryManager.h"

namespace {

// Carries out requests made on the current room: creating, destroying and changing instances,
// finding them by position or collision, moving them, and asking for another room. Most selections
// by object go through one search that takes a test as a callback. Placement tests put the
// instance at the asked position, run that search and move it back, and the contact, outside and
// bounce movements are built on those tests. Destroying only marks an instance, and a room change
// only stores a request number, so neither takes effect inside the call. Saving the screen and
// unpacking an archive work apart from the room.
constexpr int32_t kAll = -3;
// Splits the meaning of an "object" argument: 100000 and above is an instance id, anything lower
// except -3 is looked up as an object index.
constexpr int32_t kFirstInstanceId = 100000;

// Reads through the pointer, so callers test for null first.
bool Usable(const CInstance* inst) { return !inst->i_marked && !inst->i_deactivated; }

void ReportWithNumber(const char* text, int32_t number, bool fatal) {
    char message[128];
    std::snprintf(message, sizeof message, "%s%d", text, number);
    Code_Error_Report(message, fatal ? 1 : 0);
}

// The first candidate for which hit is true: all active instances (-3), one
// instance id, or the instances of an object and its descendants, with those
// changed into one of them during the step, as every selection by object
// meets them (see Walk in Function_Common.cpp).
template <typename Hit>
CInstance* FindCandidate(CInstance* self, int32_t object, bool notMe, Hit hit) {
    // The lists are walked live and the next link is read after hit returns, so hit should only
    // test or record. Code that runs events walks ActiveSnapshot instead.
    if (object == kAll) {
        if (g_Run_Room == nullptr) return nullptr;
        for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext) {
            if (!Usable(inst) || (notMe && inst == self)) continue;
            if (hit(inst)) return inst;
        }
        return nullptr;
    }
    if (object >= kFirstInstanceId) {
        // With notMe, an id naming self can have no match, so the lookup is skipped.
        if (notMe && self != nullptr && self->i_id == object) return nullptr;
        CInstance* inst = Instance_Find(object);
        return inst != nullptr && Usable(inst) && hit(inst) ? inst : nullptr;
    }
    CObject* type = Object_Get(object);
    if (type == nullptr) return nullptr;
    for (auto* n = type->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next) {
        CInstance* inst = n->item;
        if (inst == nullptr || !Usable(inst) || (notMe && inst == self)) continue;
        if (hit(inst)) return inst;
    }
    // Reached only when no instance in the family list was a hit. Instances whose change of object
    // is still pending are not in that list yet, so they are tested here, after the listed ones.
    return Run_ForChangesInto(object, [&](CInstance* inst) {
        return Usable(inst) && !(notMe && inst == self) && inst->JoiningObject(object) && hit(inst);
    });
}

// Places self at (x, y) for one query and puts it back.
template <typename Query>
auto AtPosition(CInstance* self, float x, float y, Query query) {
    // The query's result is stored before the old position goes back, so it must not be something
    // that is worked out later from self's position. Both moves go through SetPosition instead of
    // writing the fields.
    const float oldX = self->i_x, oldY = self->i_y;
    self->SetPosition(x, y);
    auto result = query();
    self->SetPosition(oldX, oldY);
    return result;
}

// With all set, any colliding instance blocks the place; otherwise only solid ones do.
bool FreeFor(CInstance* self, float x, float y, bool all) {
    return all ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
}

// The unit vector of a direction in degrees, y growing downwards.
void DirectionVector(float direction, float* dx, float* dy) {
    // Degrees become radians, and the sine is negated because y grows downwards: direction 90
    // gives about (0, -1), which is up on the screen.
    const float r = direction * 3.1415927f / 180.0f;
    *dx = std::cos(r);
    *dy = -std::sin(r);
}

int StepCount(float maxDistance) {
    // Zero, negative and NaN distances all fail this test and mean up to 1000 steps. A positive
    // distance is rounded, so 0.4 gives no step at all and 7.6 gives 8.
    if (!(maxDistance > 0)) return 1000;  // NaN too
    const double n = std::nearbyint(double(maxDistance));
    // Clamped before the cast, since converting a double that does not fit in an int is undefined.
    return n > 2147483647.0 ? 2147483647 : int(n);
}

void Destroy(CInstance* inst) {
    // Set before the event, so that a destroy event which destroys its own instance again returns
    // early in Command_DestroyInstance instead of recursing.
    inst->m_destroyDone = true;
    PerformInstanceEvent(inst, inst, EVENT_DESTROY, 0);
    // Marked only after the event, so the instance still counts as usable while its destroy code
    // runs. The census is told after the mark, because its kept answers depend on who is
    // selectable.
    inst->i_marked = true;
    Run_SelectableChanged();
}

}  // namespace

// ---- instances ----

CInstance* Command_CreateInstance(int32_t object, float x, float y) {
    if (!Object_Exists(object)) {
        ReportWithNumber("Creating instance for non-existing object: ", object, false);
        return nullptr;
    }
    if (g_Run_Room == nullptr) return nullptr;
    CInstance* inst = g_Run_Room->CreateInstance(x, y, object);
    if (inst == nullptr) return nullptr;
    // The room's CreateInstance leaves the create event to this caller; m_created is set only once
    // that event has finished.
    PerformInstanceEvent(inst, inst, EVENT_CREATE, 0);
    inst->m_created = true;
    return inst;
}

void Command_DestroyInstance(CInstance* instance) {
    if (instance == nullptr || instance->m_destroyDone) return;
    Destroy(instance);
}

void Command_ChangeInstance(CInstance* instance, int32_t object, bool performEvents) {
    if (!Object_Exists(object)) {
        ReportWithNumber("Asking to change into non-existing object: ", object, false);
        return;
    }
    // Changing into the object it already has does nothing, not even the events.
    if (instance == nullptr || instance->i_objindex == object) return;
    // The destroy event runs while the instance still has its old object, and the create event
    // after ChangeObject has run. The instance is neither marked nor replaced, so its id and
    // pointer stay in use. One whose destroy event has already been started does not get it a
    // second time.
    if (performEvents && !instance->m_destroyDone) PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
    instance->ChangeObject(object);
    if (performEvents) PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
}

void Command_SetSprite(CInstance* instance, int32_t sprite) {
    if (!Sprite_Exists(sprite)) {
        ReportWithNumber("Setting instance to non-existing sprite: ", sprite, false);
        return;
    }
    if (instance != nullptr) instance->SetSpriteIndex(sprite);
}

// ---- rooms and game ----

void Command_GotoRoom(int32_t room) {
    // Only records the request. For a room that does not exist, -400 is written after the error
    // report, so it replaces the bad index whatever the report did.
    g_Run_RoomRequest = room;
    g_Run_TransitionKind = 0;
    if (!Room_Exists(room)) {
        ReportWithNumber("Unexisting room number: ", room, true);
        g_Run_RoomRequest = -400;
    }
}

void Command_GotoPreviousRoom() {
    // The first room is tested here to give its own message. With the order 4, 7, 2, room 7 leads
    // back to 4, while room 4 is an error. A current room outside the order gets -1 from
    // Room_Previous, which Command_GotoRoom then checks like any other index.
    if (g_Run_RoomIndex == Room_First()) {
        Code_Error_Report("Moving to previous room before the first room.", 1);
        g_Run_RoomRequest = -400;
        return;
    }
    Command_GotoRoom(Room_Previous(g_Run_RoomIndex));
}

void Command_GotoNextRoom() {
    if (g_Run_RoomIndex == Room_Last()) {
        Code_Error_Report("Moving to next room after the last room.", 1);
        g_Run_RoomRequest = -400;
        return;
    }
    Command_GotoRoom(Room_Next(g_Run_RoomIndex));
}

void Command_RestartRoom() { Command_GotoRoom(g_Run_RoomIndex); }
void Command_EndGame() { g_Run_RoomRequest = -100; }
void Command_RestartGame() { g_Run_RoomRequest = -200; }

// ---- files ----

void Command_SaveScreen(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        Code_Error_Report("Trying to save screen to empty image file name.", 0);
        return;
    }
    // The whole back buffer: the read takes the size it is asked for.
    int width = g_DisplayState.backBufferWidth, height = g_DisplayState.backBufferHeight;
    // Width and height go in as the wanted size and are overwritten through the pointers; the
    // later calls use the values that come back. The block belongs to this function, which frees
    // it below.
    uint8_t* pixels = D3D_ReadScreenPixels(width, height, 0, 0, &width, &height);
    if (pixels == nullptr) return;
    SwapRedBlue(pixels, width, height);
    write_png_file(name, pixels, width, height);
    MemoryManager::Free(pixels);
}

namespace {

// An entry name that stays inside the destination: relative, and no ".."
// step whichever separator it uses.
bool SafeEntryName(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    if (std::strchr(name, ':') != nullptr) return false;  // drive letters
    // Checks the name part by part, splitting at both separators. "a/../b" is refused at its
    // second part, while "a..b" and "..." pass because only a part of exactly two dots counts.
    const char* part = name;
    while (true) {
        const size_t n = std::strcspn(part, "/\\");
        if (n == 2 && part[0] == '.' && part[1] == '.') return false;
        if (part[n] == '\0') return true;
        part += n + 1;
    }
}

}  // namespace

int Command_Unzip(const char* zipPath, const char* folder) {
    std::string why;
    // The library is obtained at run time, so every zip call goes through this table, and a
    // missing library is an ordinary failure with its reason in why.
    const ZipLibrary* zip = Zip_Library(&why);
    if (zip == nullptr) {
        const std::string line = "zip_unzip: " + why + "\n";
        DebugConsole->Output("%s", line.c_str());
        Console_ReportError(line.c_str());
        return 0;
    }
    int error = 0;
    // Opened by the file rules: an archive in the save area is never reached through a link.
    const int fd = LoadSave_OpenRead(zipPath, false);
    zip_t* archive = fd >= 0 ? zip->fdopen(fd, ZIP_RDONLY, &error) : nullptr;
    // After a successful fdopen the archive owns the descriptor, so it is closed here only when
    // that call failed.
    if (archive == nullptr && fd >= 0) close(fd);
    if (archive == nullptr) {
        DebugConsole->Output("Unable to open %s for decompression\n", zipPath != nullptr ? zipPath : "");
        return 0;
    }
    const zip_int64_t count = zip->get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip->get_name(archive, zip_uint64_t(i), 0);
        if (name == nullptr) continue;
        zip_stat_t st;
        zip->stat_init(&st);
        if (zip->stat(archive, name, ZIP_FL_NOCASE, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) continue;
        // An empty file has size 0 as well, so it is not written either.
        if (st.size == 0) continue;  // folders
        if (!SafeEntryName(name)) {
            DebugConsole->Output("UNZIP: refusing entry outside the destination: %s\n", name);
            continue;
        }
        // Tested before the allocation below, which takes its size from the archive's own record.
        if (st.size > UNZIP_ENTRY_LIMIT) {
            DebugConsole->Output("UNZIP: entry too large: %s\n", name);
            continue;
        }
        zip_file_t* file = zip->fopen(archive, name, ZIP_FL_NOCASE);
        if (file == nullptr) continue;
        auto* block = static_cast<uint8_t*>(MEM_ALLOC(size_t(st.size)));
        const zip_int64_t got = zip->fread(file, block, st.size);
        if (got < zip_int64_t(st.size)) DebugConsole->Output("read underflow detected\n");
        zip->fclose(file);
        char path[1024];
        // snprintf returns the length the full path needs, so 1024 or more means it was cut short.
        // Such a path would name a different file, and the entry is reported as failed instead.
        const int n = std::snprintf(path, sizeof path, "%s/%s", folder != nullptr ? folder : "", name);
        bool written = false;
        if (n > 0 && n < int(sizeof path)) {
            File_EnsureDirectory(path);
            // A failed read gives -1, which becomes a length of 0 here; a short read writes only
            // the bytes that arrived.
            written = _WriteFile(path, block, int(got > 0 ? got : 0));
        }
        if (!written) DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        MemoryManager::Free(block);
    }
    // Discard closes the archive without writing anything back to it.
    zip->discard(archive);
    // Counts every entry in the archive, including folders and those skipped or refused, not the
    // files written.
    return int(count);
}

// ---- collision queries ----

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t object, bool precise, bool notMe) {
    // Gives the first hit in list order, which need not be the nearest one. The rectangle, ellipse
    // and line queries below work the same way.
    return FindCandidate(self, object, notMe, [&](CInstance* c) { return c->CollisionPoint(x, y, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t object,
                                      bool precise, bool notMe) {
    return FindCandidate(self, object, notMe,
                         [&](CInstance* c) { return c->CollisionRectangle(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t object,
                                    bool precise, bool notMe) {
    return FindCandidate(self, object, notMe,
                         [&](CInstance* c) { return c->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t object,
                                 bool precise, bool notMe) {
    return FindCandidate(self, object, notMe,
                         [&](CInstance* c) { return c->CollisionLine(x1, y1, x2, y2, precise); });
}

int Command_InstanceNumber(int32_t object) {
    if (object == kAll) {
        int n = 0;
        if (g_Run_Room != nullptr)
            for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext) n += Usable(inst);
        return n;
    }
    if (object >= kFirstInstanceId) {
        CInstance* inst = Instance_Find(object);
        return inst != nullptr && Usable(inst) ? 1 : 0;
    }
    // Objects are counted by the census, which keeps its answers while changes are pending; the
    // two cases above are worked out at each call.
    return Run_CountOfObject(object);
}

CInstance* Command_InstancePosition(float x, float y, int32_t object) {
    // There is no self here, so no instance is left out of the search.
    return FindCandidate(nullptr, object, false, [&](CInstance* c) { return c->CollisionPoint(x, y, true); });
}

bool Command_PositionMeeting(float x, float y, int32_t object) {
    return Command_InstancePosition(x, y, object) != nullptr;
}

namespace {

// Nearest keeps a squared distance strictly below the best, which starts at
// 1e8; furthest one strictly above, starting at -1.
CInstance* Extreme(float x, float y, int32_t object, bool nearest) {
    if (object >= kFirstInstanceId) return nullptr;
    // An instance exactly 10000 away has a squared distance of 1e8, which is not below the start
    // value, so nearest does not find it. Furthest starts at -1 so that even a distance of 0 is
    // accepted. On a tie the one met first stays.
    double best = nearest ? 1e8 : -1;
    CInstance* found = nullptr;
    FindCandidate(nullptr, object, false, [&](CInstance* c) {
        const double dx = double(c->i_x) - x, dy = double(c->i_y) - y;
        const double d = dx * dx + dy * dy;
        if (nearest ? d < best : d > best) {
            best = d;
            found = c;
        }
        // Never reporting a hit makes FindCandidate go through all candidates; the answer is
        // carried out in found, and the search's own result is ignored.
        return false;
    });
    return found;
}

}  // namespace

CInstance* Command_InstanceNearest(float x, float y, int32_t object) { return Extreme(x, y, object, true); }
CInstance* Command_InstanceFurthest(float x, float y, int32_t object) { return Extreme(x, y, object, false); }

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t object) {
    if (self == nullptr) return nullptr;
    // The candidates stay where they are and only self is moved for the test. With notMe false,
    // self can be a candidate too, so the result relies on how CollisionInstance answers for an
    // instance against itself.
    return AtPosition(self, x, y, [&] {
        return FindCandidate(self, object, false, [&](CInstance* c) { return self->CollisionInstance(c, true); });
    });
}

bool Command_PlaceMeeting(CInstance* self, int32_t object, float x, float y) {
    return Command_InstancePlace(self, x, y, object) != nullptr;
}

namespace {

// Looks for one blocking instance among all active ones and is true when there is none. Without a
// self the answer is false, so a missing instance counts as blocked.
bool PlaceClear(CInstance* self, float x, float y, bool solidOnly) {
    if (self == nullptr) return false;
    return AtPosition(self, x, y, [&] {
        return FindCandidate(self, kAll, false, [&](CInstance* c) {
                   return (!solidOnly || c->i_solid) && self->CollisionInstance(c, true);
               }) == nullptr;
    });
}

}  // namespace

bool Command_PlaceEmpty(CInstance* self, float x, float y) { return PlaceClear(self, x, y, false); }
bool Command_PlaceFree(CInstance* self, float x, float y) { return PlaceClear(self, x, y, true); }

namespace {

// The active list as it stands, so that event code run on the way cannot make
// the walk visit what it creates (which could make it endless). Instances
// are deleted only between phases, so the pointers stay good meanwhile.
std::vector<CInstance*> ActiveSnapshot() {
    std::vector<CInstance*> list;
    if (g_Run_Room == nullptr) return list;
    list.reserve(size_t(g_Run_Room->m_Active.count));
    for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext) list.push_back(inst);
    return list;
}

}  // namespace

void Command_PositionDestroy(float x, float y) {
    for (CInstance* inst : ActiveSnapshot()) {
        // Tested at each instance as its turn comes, because the destroy event of an earlier one
        // may have marked, deactivated or moved it. The m_destroyDone test is needed here since
        // Destroy does not make it.
        if (!Usable(inst) || inst->m_destroyDone || !inst->CollisionPoint(x, y, true)) continue;
        Destroy(inst);
    }
}

void Command_PositionChange(float x, float y, int32_t object, bool performEvents) {
    // Checked once before the walk, so a bad object is reported a single time and not once for
    // each instance at the point.
    if (!Object_Exists(object)) {
        ReportWithNumber("Asking to change into non-existing object: ", object, false);
        return;
    }
    for (CInstance* inst : ActiveSnapshot())
        if (Usable(inst) && inst->CollisionPoint(x, y, true)) Command_ChangeInstance(inst, object, performEvents);
}

// ---- movement ----

void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all) {
    if (self == nullptr) return;
    const int steps = StepCount(maxDistance);
    float dx, dy;
    DirectionVector(direction, &dx, &dy);
    // An instance that already overlaps something does not move at all.
    if (!FreeFor(self, self->i_x, self->i_y, all)) return;
    for (int i = 0; i < steps; ++i) {
        const float nx = self->i_x + dx, ny = self->i_y + dy;
        // The next place is tested before the move, so self ends on the last free one. In
        // direction 0 with distance 10 and an obstacle that blocks from the fourth step, it moves
        // 3 pixels.
        if (!FreeFor(self, nx, ny, all)) break;
        self->SetPosition(nx, ny);
    }
}

bool Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all) {
    if (self == nullptr) return false;
    const int steps = StepCount(maxDistance);
    float dx, dy;
    DirectionVector(direction, &dx, &dy);
    // The reverse of moving to contact: it steps one pixel at a time while the place is blocked.
    // If the steps run out first, self stays where it got to and the last test returns false.
    for (int moved = 0; moved < steps && !FreeFor(self, self->i_x, self->i_y, all); ++moved)
        self->SetPosition(self->i_x + dx, self->i_y + dy);
    return FreeFor(self, self->i_x, self->i_y, all);
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all) {
    if (self == nullptr) return;
    bool stuck = false;
    if (!FreeFor(self, self->i_x, self->i_y, all)) {
        // The bounce is worked out from the previous position, and self is left there. x and y are
        // read after this move, so the tests below start from it.
        self->SetPosition(self->i_xprevious, self->i_yprevious);
        stuck = true;
    }
    const float x = self->i_x, y = self->i_y;
    if (!advanced) {
        // Copied before any setter runs, so both reversals use the speeds from before the bounce.
        const float hs = self->i_hspeed, vs = self->i_vspeed;
        const bool h = FreeFor(self, x + hs, y, all);
        const bool v = FreeFor(self, x, y + vs, all);
        const bool d = FreeFor(self, x + hs, y + vs, all);
        // Each axis is tried alone, and only a blocked one is reversed. If both are free alone but
        // the diagonal is blocked, self is heading into a corner, and both are reversed.
        if (!h) {
            self->SetHSpeed(-hs);
            if (!v) self->SetVSpeed(-vs);
        } else if (!v) {
            self->SetVSpeed(-vs);
        } else if (!d) {
            self->SetHSpeed(-hs);
            self->SetVSpeed(-vs);
        }
        return;
    }
    const float speed = self->i_speed;
    // Rounded to the nearest ten degrees, so 47 becomes 50; the search and the final angle both
    // start from this value.
    const float d0 = float(std::nearbyint(double(self->i_direction) / 10.0) * 10.0);
    auto freeAt = [&](float angle) {
        float dx, dy;
        DirectionVector(angle, &dx, &dy);
        return FreeFor(self, x + speed * dx, y + speed * dy, all);
    };
    // Each side turns in tens until a free direction; every blocked try counts.
    auto search = [&](float sign, bool* firstFree) {
        float angle = d0;
        // Turning 35 times covers every other multiple of ten without coming back to d0. If none
        // is free, the angle stays at d0 plus or minus 350, the two sides cancel out below, and
        // the result is a plain reversal.
        for (int k = 1; k <= 35; ++k) {
            angle = d0 + sign * 10.0f * float(k);
            const bool ok = freeAt(angle);
            if (k == 1) *firstFree = ok;
            if (ok) break;
            stuck = true;
        }
        return angle;
    };
    bool firstLow = false, firstHigh = false;
    const float a1 = search(-1.0f, &firstLow);
    const float a2 = search(1.0f, &firstHigh);
    // Both neighbouring directions are free and self did not start blocked, so there is nothing to
    // bounce off.
    if (firstLow && firstHigh && !stuck) return;
    // Mirrors the heading on the middle of the blocked range. Moving at 320 onto a floor that
    // blocks 190 to 350, the sides stop at 180 and 360, and 180 + 360 + 180 - 320 = 400, the same
    // heading as 40. If self started blocked but both neighbours are free, the sum is d0 + 180,
    // straight back.
    self->SetDirection(a1 + a2 + 180.0f - d0);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
    if (self == nullptr) return;
    // The offset to the target is set as the speed first to fix the direction, and SetSpeed then
    // has to come last to give the length. From (10, 10) to (13, 14) the offset is (3, 4); a speed
    // of 10 along it is (6, 8).
    self->SetHSpeed(x - self->i_x);
    self->SetVSpeed(y - self->i_y);
    self->SetSpeed(speed);
}

void Command_SnapToGrid(CInstance* self, float hsnap, float vsnap) {
    if (self == nullptr) return;
    float x = self->i_x, y = self->i_y;
    // A step of zero or less leaves that axis alone, which also avoids dividing by zero. With a
    // step of 16, 23 goes to 16 and 24 to 32; under the default rounding mode halves go to the
    // even multiple, so 40 goes to 32 as well.
    if (hsnap > 0) x = float(std::nearbyint(double(x) / hsnap) * hsnap);
    if (vsnap > 0) y = float(std::nearbyint(double(y) / vsnap) * vsnap);
    self->SetPosition(x, y);
}

void Command_Wrap(CInstance* self, bool horizontal, bool vertical) {
    if (self == nullptr || g_Run_Room == nullptr) return;
    // Without a sprite the margins stay 0 and the instance wraps exactly at the room's edges.
    float mw = 0, mh = 0;
    if (const CSprite* sprite = Sprite_Get(self->i_spriteindex)) {
        mw = float(sprite->m_width) * self->i_imagescalex;
        mh = float(sprite->m_height) * self->i_imagescaley;
    }
    const float w = float(g_Run_Room->m_width), h = float(g_Run_Room->m_height);
    float x = self->i_x, y = self->i_y;
    if (horizontal) {
        // The speed's sign keeps a wrapped instance from wrapping straight back. In a room 640
        // wide with a sprite 32 wide, moving left at x = -5 leads to 667, which is beyond the
        // right edge but is left alone because the speed is still negative.
        if (self->i_hspeed < 0 && x < 0) x = w + x + mw;
        else if (self->i_hspeed > 0 && x >= w) x = x - w - mw;
    }
    if (vertical) {
        if (self->i_vspeed < 0 && y < 0) y = h + y + mh;
        else if (self->i_vspeed > 0 && y >= h) y = y - h - mh;
    }
    self->SetPosition(x, y);
}
