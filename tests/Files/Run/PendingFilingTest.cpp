// The step's pending changes against a plain copy of their rules: random
// mixes of creation, destruction, object and depth changes, activation and
// deactivation within phases, with room changes, restarts, saves and loads
// among them; and room code whose bare instance must queue nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Value.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_Services.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/Run_LoadCode.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "RunFixture.h"

namespace {

using runtest::RunFixture;

VMValue Real(double d) {
    VMValue v = {};
    Value_SetReal(&v, d);
    return v;
}

// Calls a registered routine as game code would, with self and other.
double Invoke(const char* name, CInstance* self, std::vector<VMValue> args = {}) {
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    VMValue result = {};
    if (id >= 0) Code_Function_Get(id)->routine(&result, self, self, int32_t(args.size()), args.data());
    for (VMValue& v : args) Value_Free(&v);
    const double r = result.real;
    Value_Free(&result);
    return r;
}

bool SetDepth(CInstance* self, double depth) {
    VMValue v = Real(depth);
    return Variable_SetValue(self, Variable_BuiltIn_Find("depth"), -1, &v);
}

class PendingFixture : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        Variable_BuiltIn_Init();
        InitGameFunctions();
        InitActionFunctions();
        InitBufferFunctions();
        m_dialogs = g_ErrorDialogs;
        g_ErrorDialogs = false;
    }
    void TearDown() override {
        g_ErrorDialogs = m_dialogs;
        RunFixture::TearDown();
        Code_Function_Free();
        Buffer_DeleteAll();
        Variable_Shutdown();
    }
    bool m_dialogs = true;
};

class PendingFiling : public PendingFixture {};

bool Queued(CInstance* inst) {
    return g_Run_DepthChanges.Contains(inst) || g_Run_ObjectChanges.Contains(inst) ||
           g_Run_ActivationChanges.Contains(inst);
}

// Room code runs on a bare instance made on the stack; each way its code can
// ask for a change of itself must leave it out of every pending list, or the
// commit after the room's start reads it after its frame is gone.
TEST_F(PendingFiling, RoomCodesBareInstanceIsQueuedForNoCommit) {
    const int32_t a = Object("a"), b = Object("b");
    const struct {
        const char* name;
        std::function<void(CInstance*)> ask;
    } rows[] = {
        {"depth", [](CInstance* self) { EXPECT_TRUE(SetDepth(self, -7)); }},
        {"action_change_object", [b](CInstance* self) { Invoke("action_change_object", self, {Real(b), Real(0)}); }},
        {"instance_change", [b](CInstance* self) { Invoke("instance_change", self, {Real(b), Real(0)}); }},
        {"deactivate and activate self",
         [](CInstance* self) {
             Invoke("instance_deactivate_object", self, {Real(-1)});
             Invoke("instance_activate_object", self, {Real(-1)});
         }},
        {"deactivate all but self, then activate all",
         [](CInstance* self) {
             Invoke("instance_deactivate_all", self, {Real(1)});
             Invoke("instance_activate_all", self);
         }},
        {"destroy", [](CInstance* self) {
             Invoke("instance_destroy", self);
             Invoke("action_kill_object", self);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t room = Room({a});
        bool ran = false;
        Room_Get(room)->m_pCreationCode = NewLabel("room code", [&](CInstance* self, CInstance*) {
            ASSERT_EQ(self->i_id, 0) << "the code runs on its bare instance";
            row.ask(self);
            EXPECT_FALSE(Queued(self));
            ran = true;
        });
        Order({room});
        Start();
        EXPECT_TRUE(ran);
        EXPECT_EQ(g_Run_DepthChanges.GetCount(), 0);
        EXPECT_EQ(g_Run_ObjectChanges.GetCount(), 0);
        Run_Frame();
        ASSERT_NE(First(a), nullptr);
        EXPECT_EQ(First(a)->i_depth, 0) << "the room's own instance keeps its depth";
        EXPECT_EQ(Object_Get(a)->m_Instances.GetCount(), 1);
        EXPECT_EQ(Object_Get(b)->m_Instances.GetCount(), 0);
        Run_EndGame();
        Run_ClearPendingLists();
    }
}

// A persistent room's instances leave the id table while the room is left,
// the deactivated ones too: code of another room must neither find them nor
// wake them, and they are found again when the room is entered again (also
// after a load, which files the rooms left without their ids).
TEST_F(PendingFiling, ALeftRoomsDeactivatedInstanceIsFoundOnlyInItsRoom) {
    const int32_t a = Object("a");
    const int32_t home = Room({a, a}, 30, true), away = Room({a});
    Order({home, away});
    Start();
    CInstance* sleeper = First(a);
    const int32_t id = sleeper->i_id;
    Invoke("instance_deactivate_object", nullptr, {Real(id)});
    Run_ProcessPending();
    ASSERT_EQ(g_Run_Room->m_Deactivated.first, sleeper);
    Run_GotoRoom(away);
    EXPECT_EQ(Instance_Find(id), nullptr);
    Invoke("instance_activate_object", nullptr, {Real(id)});
    EXPECT_TRUE(sleeper->i_deactivated) << "woken from another room";
    Run_GotoRoom(home);
    EXPECT_EQ(Instance_Find(id), sleeper);
    Invoke("instance_activate_object", nullptr, {Real(id)});
    Run_ProcessPending();
    EXPECT_FALSE(sleeper->i_deactivated);
    EXPECT_EQ(Object_Get(a)->m_Instances.GetCount(), 2);
}

// --- the random mix ------------------------------------------------------------

// Object indices: the controller that acts, a parent without events, its
// child, and two more. Every type but the parent has the three step events.
enum : int32_t { K = 0, P = 1, A = 2, B = 3, C = 4, TYPES = 5 };
const char* const kTypeName[TYPES] = {"K", "P", "A", "B", "C"};

bool Within(int32_t type, int32_t of) { return type == of || (of == P && type == A); }

// The rules, kept plainly: each instance records which type's lists hold it
// and when it joined them, and each room its two lists in order.
struct Model {
    struct Inst {
        int32_t type = 0;
        bool filed = false;
        int32_t listed = -1;  // the type whose lists hold it when filed
        uint64_t joined = 0;  // lists keep their members in joining order
        bool deactivated = false, marked = false;
        bool changing = false;  // a change of type waits for the commit
        int32_t before = -1;    // the type it had when the first change came
        float depth = 0, key = 0;
        bool fresh = false;  // made during the pass that runs now
    };
    struct Room {
        std::vector<int32_t> active, asleep;
        std::map<int32_t, Inst> insts;
    };
    std::map<int32_t, Room> rooms;  // the live ones: the current, a persistent one left
    int32_t current = -1;
    std::vector<int32_t> objectQueue, depthQueue, activationQueue;
    uint64_t joins = 0;
    std::map<int32_t, Room> saved;
    int32_t savedCurrent = -1;

    Room& Here() { return rooms.at(current); }
    Inst& At(int32_t id) { return Here().insts.at(id); }

    static void Queue(std::vector<int32_t>& q, int32_t id) {
        if (std::find(q.begin(), q.end(), id) == q.end()) q.push_back(id);
    }
    static void Drop(std::vector<int32_t>& q, int32_t id) {
        q.erase(std::remove(q.begin(), q.end(), id), q.end());
    }
    void File(Room& r, int32_t id) {
        Inst& i = r.insts.at(id);
        const int32_t holder = i.changing ? i.before : i.type;
        if (i.filed && i.listed == holder) return;
        i.filed = true;
        i.listed = holder;
        i.joined = ++joins;
    }
    static void InsertByDepth(Room& r, int32_t id) {
        Inst& i = r.insts.at(id);
        i.key = i.depth;
        auto at = std::find_if(r.active.begin(), r.active.end(), [&](int32_t o) { return r.insts.at(o).key > i.depth; });
        r.active.insert(at, id);
    }
    static bool Unlink(std::vector<int32_t>& list, int32_t id) {
        auto at = std::find(list.begin(), list.end(), id);
        if (at == list.end()) return false;
        list.erase(at);
        return true;
    }
    static bool InList(const std::vector<int32_t>& list, int32_t id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    }

    void Create(int32_t id, int32_t type, bool fresh) {
        Room& r = Here();
        Inst i;
        i.type = type;
        i.fresh = fresh;
        r.insts[id] = i;
        InsertByDepth(r, id);
        File(r, id);
    }
    void ChangeObject(int32_t id, int32_t type) {
        Inst& i = At(id);
        Queue(objectQueue, id);
        if (!i.changing) {
            i.changing = true;
            i.before = i.type;
        }
        i.type = type;
        i.depth = 0;
        Queue(depthQueue, id);
    }
    void SetDepth(int32_t id, float d) {
        Inst& i = At(id);
        if (i.depth == d) return;
        i.depth = d;
        Queue(depthQueue, id);
    }
    void SetDeactivated(int32_t id, bool d) {
        At(id).deactivated = d;
        Queue(activationQueue, id);
    }
    bool Selectable(int32_t id) {
        const Inst& i = At(id);
        return !i.marked && !i.deactivated;
    }
    // Both room lists, the active one first, as the activation routines take them.
    std::vector<int32_t> Candidates() {
        std::vector<int32_t> out = Here().active;
        out.insert(out.end(), Here().asleep.begin(), Here().asleep.end());
        return out;
    }

    void Commit() {
        Room& r = Here();
        for (int32_t id : objectQueue) {
            Inst& i = r.insts.at(id);
            if (!i.changing) continue;
            i.changing = false;
            i.before = -1;
            if (i.filed) File(r, id);
            if (!i.deactivated && Unlink(r.active, id)) InsertByDepth(r, id);
        }
        objectQueue.clear();
        std::vector<int32_t> moving;
        for (int32_t id : depthQueue)
            if (!r.insts.at(id).deactivated && Unlink(r.active, id)) moving.push_back(id);
        for (int32_t id : moving) InsertByDepth(r, id);
        depthQueue.clear();
        for (int32_t id : std::vector<int32_t>(r.asleep)) {
            if (r.insts.at(id).deactivated) continue;
            Unlink(r.asleep, id);
            InsertByDepth(r, id);
            File(r, id);
        }
        for (int32_t id : std::vector<int32_t>(r.active)) {
            Inst& i = r.insts.at(id);
            if (!i.deactivated) continue;
            Unlink(r.active, id);
            r.asleep.push_back(id);
            i.filed = false;
        }
        activationQueue.clear();
    }
    void RemoveMarked() {
        Room& r = Here();
        for (int32_t id : std::vector<int32_t>(r.active)) {
            if (!r.insts.at(id).marked) continue;
            Unlink(r.active, id);
            Drop(objectQueue, id);
            Drop(depthQueue, id);
            Drop(activationQueue, id);
            r.insts.erase(id);
        }
    }
    void EndRoom(bool persistent) {
        RemoveMarked();
        Commit();
        if (!persistent) {
            rooms.erase(current);
            return;
        }
        for (auto& [id, i] : Here().insts) i.filed = false;  // the asleep are out already
    }
    // A room entered: made from its entries, or the persistent one met again.
    void StartRoom(int32_t room) {
        current = room;
        if (rooms.count(room) != 0) {
            for (int32_t id : Here().active) File(Here(), id);
            return;
        }
        rooms[room];
        for (const RoomInstanceEntry& e : Room_Get(room)->m_pRoomEntry->instances) Create(e.id, e.object, false);
    }
    void Restart(int32_t first) {
        rooms.clear();
        objectQueue.clear();
        depthQueue.clear();
        activationQueue.clear();
        StartRoom(first);
    }
    void Save() {
        saved = rooms;
        savedCurrent = current;
    }
    // Each instance goes to the list its flag names, the active by depth in
    // the order read; only the current room's are filed.
    void Load() {
        rooms.clear();
        objectQueue.clear();
        depthQueue.clear();
        activationQueue.clear();
        current = savedCurrent;
        for (const auto& [index, was] : saved) {
            Room& r = rooms[index];
            std::vector<int32_t> leaving;
            for (const bool fromActive : {true, false}) {
                for (int32_t id : fromActive ? was.active : was.asleep) {
                    Inst i;
                    const Inst& old = was.insts.at(id);
                    i.type = old.type;
                    i.depth = old.depth;
                    i.deactivated = old.deactivated;
                    i.marked = old.marked;
                    r.insts[id] = i;
                    if (!i.deactivated) {
                        InsertByDepth(r, id);
                        if (index == current) File(r, id);
                    } else if (fromActive) {
                        leaving.push_back(id);
                    } else {
                        r.asleep.push_back(id);
                    }
                }
            }
            r.asleep.insert(r.asleep.end(), leaving.begin(), leaving.end());
        }
    }

    std::vector<int32_t> Members(int32_t type, bool family) {
        std::vector<std::pair<uint64_t, int32_t>> m;
        for (auto& [id, i] : Here().insts)
            if (i.filed && (family ? Within(i.listed, type) : i.listed == type)) m.emplace_back(i.joined, id);
        std::sort(m.begin(), m.end());
        std::vector<int32_t> out;
        for (auto& p : m) out.push_back(p.second);
        return out;
    }
    bool Joining(const Inst& i, int32_t type) { return i.changing && Within(i.type, type) && !Within(i.before, type); }
    int Number(int32_t type) {
        int n = 0;
        for (int32_t id : Members(type, true)) n += Selectable(id);
        for (int32_t id : objectQueue) n += Selectable(id) && Joining(At(id), type);
        return n;
    }
    std::vector<int32_t> With(int32_t type) {
        std::vector<int32_t> out;
        for (int32_t id : Members(type, true))
            if (Selectable(id)) out.push_back(id);
        for (int32_t id : objectQueue)
            if (Selectable(id) && Joining(At(id), type)) out.push_back(id);
        for (int32_t id : activationQueue)
            if (Selectable(id) && At(id).type == type && !InList(out, id)) out.push_back(id);
        return out;
    }
    // The labels the rest of a pass runs after the controller: each type with
    // the event walks its own list; an instance runs its present type's event.
    void Pass(int number, std::vector<std::string>* runs) {
        for (int32_t type : {A, B, C})
            for (int32_t id : Members(type, false)) {
                const Inst& i = At(id);
                if (i.marked || i.deactivated || i.fresh || i.type == P) continue;
                runs->push_back(std::string(kTypeName[i.type]) + std::to_string(number) + ":" + std::to_string(id));
            }
    }
    void PassOver() {
        for (auto& [id, i] : Here().insts) i.fresh = false;
    }
};

std::vector<int32_t> Ids(const SLinkedList<CInstance>& list) {
    std::vector<int32_t> out;
    for (auto* n = list.GetFirst(); n != nullptr; n = n->next) out.push_back(n->item->i_id);
    return out;
}
std::vector<int32_t> Ids(const RoomInstanceList& list) {
    std::vector<int32_t> out;
    for (CInstance* i = list.first; i != nullptr; i = i->m_pNext) out.push_back(i->i_id);
    return out;
}

class PendingMix : public PendingFixture {
protected:
    Model model;
    uint32_t seed = 1;
    std::vector<std::string> log;  // what was done, for a failure's message
    std::vector<std::string> expected;
    int32_t rooms[2] = {-1, -1};
    int32_t buffer = -1;
    int32_t request = ROOM_REQUEST_NONE;
    bool loadQueued = false;
    int32_t savedRequest = ROOM_REQUEST_NONE;
    bool lastFrame = false;  // no load is left queued for the next game
    std::map<std::string, int> done;  // acts by kind, over all seeds

    uint32_t Next(uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    }
    std::string Trail() const {
        std::ostringstream s;
        const size_t from = 0;
        for (size_t i = from; i < log.size(); ++i) s << log[i] << "\n";
        return s.str();
    }
    // Instances of the room other than the controller.
    std::vector<int32_t> Others() {
        std::vector<int32_t> out;
        for (auto& [id, i] : model.Here().insts)
            if (i.type != K) out.push_back(id);
        return out;
    }
    static CInstance* Live(int32_t id) { return Instance_Find(id); }

    void Check(const char* where) {
        const std::string at = std::string(where) + "\n" + Trail();
        for (int32_t t = 0; t < TYPES; ++t) {
            SCOPED_TRACE(std::string("type ") + kTypeName[t] + " at " + at);
            ASSERT_EQ(Ids(Object_Get(t)->m_Instances), model.Members(t, false));
            ASSERT_EQ(Ids(Object_Get(t)->m_FamilyInstances), model.Members(t, true));
        }
        ASSERT_EQ(Ids(g_Run_Room->m_Active), model.Here().active) << at;
        ASSERT_EQ(Ids(g_Run_Room->m_Deactivated), model.Here().asleep) << at;
    }
    void CheckQueries(const char* where) {
        for (int32_t t : {P, A, B, C}) {
            SCOPED_TRACE(std::string("type ") + kTypeName[t] + " " + where + "\n" + Trail());
            ASSERT_EQ(Invoke("instance_number", nullptr, {Real(t)}), model.Number(t));
            CInstance* got[256];
            const int32_t n = Run_CollectInstances(t, got, 256);
            std::vector<int32_t> ids;
            for (int32_t k = 0; k < n && k < 256; ++k) ids.push_back(got[k]->i_id);
            ASSERT_EQ(ids, model.With(t));
        }
    }

    void Act(CInstance* self) {
        const std::vector<int32_t> others = Others();
        const int32_t pick = others.empty() ? -1 : others[Next(uint32_t(others.size()))];
        const bool usable = pick >= 0 && model.Selectable(pick);
        if (pick >= 0) {
            ASSERT_EQ(Live(pick) != nullptr ? Live(pick)->i_id : -1, pick) << "found by its id\n" << Trail();
        }
        const int32_t type = int32_t(P + Next(4));
        const uint32_t what = Next(100);
        std::ostringstream say;
        if (what < 14 && model.Here().insts.size() < 40) {
            const int32_t id = int32_t(Invoke("instance_create", self, {Real(10), Real(10), Real(type)}));
            model.Create(id, type, true);
            say << "create " << kTypeName[type] << " " << id;
        } else if (what < 24 && usable) {
            Invoke("instance_destroy", Live(pick));
            model.At(pick).marked = true;
            say << "destroy " << pick;
        } else if (what < 40 && usable) {
            if (type != model.At(pick).type) {
                Invoke("instance_change", Live(pick), {Real(type), Real(0)});
                model.ChangeObject(pick, type);
            }
            say << "change " << pick << " to " << kTypeName[type];
        } else if (what < 52 && usable) {
            const float d = float(int(Next(3)) - 1);
            SetDepth(Live(pick), d);
            model.SetDepth(pick, d);
            say << "depth " << pick << " " << d;
        } else if (what < 60 && usable) {
            Invoke("instance_deactivate_object", self, {Real(pick)});
            model.SetDeactivated(pick, true);
            say << "deactivate " << pick;
        } else if (what < 66) {
            Invoke("instance_deactivate_object", self, {Real(type)});
            for (int32_t id : model.Candidates())
                if (model.Selectable(id) && Within(model.At(id).type, type)) model.SetDeactivated(id, true);
            say << "deactivate " << kTypeName[type];
        } else if (what < 74 && pick >= 0) {
            Invoke("instance_activate_object", self, {Real(pick)});
            if (model.At(pick).deactivated && !model.At(pick).marked) model.SetDeactivated(pick, false);
            say << "activate " << pick;
        } else if (what < 82) {
            Invoke("instance_activate_object", self, {Real(type)});
            for (int32_t id : model.Candidates()) {
                const auto& i = model.At(id);
                if (i.deactivated && !i.marked && Within(i.type, type)) model.SetDeactivated(id, false);
            }
            say << "activate " << kTypeName[type];
        } else if (what < 85) {
            Invoke("instance_deactivate_all", self, {Real(1)});
            for (int32_t id : model.Candidates())
                if (model.Selectable(id)) model.SetDeactivated(id, true);
            model.SetDeactivated(self->i_id, false);
            say << "deactivate all but the controller";
        } else if (what < 89) {
            Invoke("instance_activate_all", self);
            for (int32_t id : model.Candidates())
                if (model.At(id).deactivated && !model.At(id).marked) model.SetDeactivated(id, false);
            say << "activate all";
        } else if (what < 92) {
            const int32_t to = rooms[model.current == rooms[0] ? 1 : 0];
            Invoke("room_goto", self, {Real(to)});
            request = to;
            say << "room_goto " << to;
        } else if (what < 93) {
            Invoke("game_restart", self);
            request = ROOM_REQUEST_RESTART;
            say << "game_restart";
        } else if (what < 96 && !loadQueued) {  // a queued load reads the buffer where the save left it
            Invoke("buffer_seek", self, {Real(buffer), Real(0), Real(0)});
            Invoke("game_save_buffer", self, {Real(buffer)});
            model.Save();
            savedRequest = request;  // a saved game keeps the room change asked for
            say << "game_save";
        } else if (what < 98 && model.savedCurrent >= 0 && lastFrame == false) {
            Invoke("buffer_seek", self, {Real(buffer), Real(0), Real(0)});
            Invoke("game_load_buffer", self, {Real(buffer)});
            loadQueued = true;
            say << "game_load";
        } else {
            say << "nothing";
        }
        const std::string said = say.str();
        ++done[said.substr(0, said.find_first_of(" 0123456789"))];
        log.push_back("  " + said);
    }

    // The controller's step events: the commit of the phase before, then
    // what it does, then the rest of the pass as the model runs it.
    void Controller(CInstance* self, int number) {
        if (::testing::Test::HasFatalFailure()) return;
        if (number != 1) model.Commit();
        model.PassOver();
        expected.push_back("K" + std::to_string(number) + ":" + std::to_string(self->i_id));
        log.push_back(" phase " + std::to_string(number) + " in room " + std::to_string(model.current));
        Check("the start of a phase");
        const uint32_t acts = Next(4);
        for (uint32_t i = 0; i < acts && !::testing::Test::HasFatalFailure(); ++i) {
            Act(self);
            CheckQueries("after an act");
        }
        // With a room change asked for, no event runs any more.
        if (request == ROOM_REQUEST_NONE) model.Pass(number, &expected);
    }
};

// Each seed plays a game of two rooms, the second persistent, for a number of
// frames; the controller acts in each of its three step events. Every list,
// count, with and event run is compared with the model as it goes.
TEST_F(PendingMix, EveryMixOfPendingChangesKeepsEachInstanceFiledOnce) {
    for (int32_t t = 0; t < TYPES; ++t) ASSERT_EQ(Object(kTypeName[t]), t);
    Object_Get(A)->m_parentIndex = P;
    Object_LinkParents();
    for (int32_t t : {K, A, B, C})
        for (int n : {1, 0, 2}) {
            Body body = nullptr;
            if (t == K) body = [this, n](CInstance* self, CInstance*) { Controller(self, n); };
            Code(t, EVENT_STEP, n, kTypeName[t] + std::to_string(n), body);
        }
    rooms[0] = Room({K, A, A, B, C, P});
    rooms[1] = Room({K, B, C, A, A}, 30, true);
    Order({rooms[0], rooms[1]});
    buffer = Buffer_Create(64, eBuffer_Grow, 1);
    ASSERT_GE(buffer, 0);

    constexpr uint32_t kSeeds = 12, kFrames = 60;
    for (uint32_t s = 1; s <= kSeeds && !HasFatalFailure(); ++s) {
        seed = s * 2654435761u;
        log.assign(1, "seed " + std::to_string(s));
        model = Model();
        loadQueued = false;
        Start();
        model.StartRoom(rooms[0]);
        Take();
        Check("the game's start");
        for (uint32_t f = 0; f < kFrames && !HasFatalFailure(); ++f) {
            log.push_back("frame " + std::to_string(f));
            request = ROOM_REQUEST_NONE;
            lastFrame = f + 1 == kFrames;
            if (loadQueued) {  // the step starts with it
                loadQueued = false;
                model.Load();
                request = savedRequest;
                log.push_back(" loaded, room " + std::to_string(model.current));
            }
            Run_Frame();
            if (HasFatalFailure()) break;
            // The step's last commit, removal before drawing and the room
            // request at the frame's end.
            model.Commit();
            if (request == ROOM_REQUEST_NONE) {
                model.RemoveMarked();
            } else if (request == ROOM_REQUEST_RESTART) {
                model.Restart(rooms[0]);
            } else {
                model.EndRoom(Room_Get(model.current)->m_persistent);
                model.StartRoom(request);
            }
            model.PassOver();
            ASSERT_EQ(Take(), expected) << Trail();
            expected.clear();
            Check("the end of a frame");
        }
        Run_EndGame();
        Run_ClearPendingLists();
    }
    // The mix held every kind of act, each many times.
    for (const char* kind : {"create", "destroy", "change", "depth", "deactivate", "activate", "room_goto", "game_restart",
                             "game_save", "game_load"})
        EXPECT_GE(done[kind], 8) << kind;
}

}  // namespace
