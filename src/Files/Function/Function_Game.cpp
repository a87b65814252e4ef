#include "Files/Function/Function_Game.h"

#include <cmath>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_Transition.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// --- creating, copying, changing and destroying ------------------------------

double IdOrNoone(const CInstance* inst) { return inst != nullptr ? inst->i_id : SELECTOR_NOONE; }

void F_InstanceCreate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    if (Arg_IsString(args, 0) || Arg_IsString(args, 1) || Arg_IsString(args, 2)) {
        Code_Error_Report("instance_create( ) error: Illegal type", 0);
        return;
    }
    const float x = float(Arg_Real(args, 0)), y = float(Arg_Real(args, 1));
    if (CInstance* inst = Command_CreateInstance(Arg_IntTrunc(args, 2), x, y)) Result_Real(result, inst->i_id);
}

// An instance of the current room, as opposed to the bare record that runs
// code which belongs to no instance.
bool InRoom(const CInstance* inst) { return inst != nullptr && inst->i_id != 0 && Instance_Find(inst->i_id) == inst; }

void F_InstanceCopy(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, SELECTOR_NOONE);
    if (!InRoom(self) || g_Run_Room == nullptr) return;
    CInstance* copy = g_Run_Room->CreateInstance(self->i_x, self->i_y, self->i_objindex);
    const int32_t id = copy->i_id;
    copy->CopyFrom(self, true);
    copy->i_id = id;
    // The list placed it at its object's depth; self's may differ.
    if (copy->i_depth != copy->m_depthKey) g_Run_DepthChanges.AddUnique(copy);
    if (Arg_Flag(args, 0)) {
        PerformInstanceEvent(copy, copy, EVENT_CREATE, 0);
        copy->m_created = true;
    }
    Result_Real(result, id);
}

void F_InstanceDestroy(VMValue*, CInstance* self, CInstance*, int32_t, VMValue*) {
    if (InRoom(self)) Command_DestroyInstance(self);
}

void F_InstanceChange(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Command_ChangeInstance(InRoom(self) ? self : nullptr, Arg_IntTrunc(args, 0), Arg_Flag(args, 1));
}

void F_InstanceSprite(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Command_SetSprite(InRoom(self) ? self : nullptr, Arg_IntTrunc(args, 0));
}

// --- queries -----------------------------------------------------------------

// -1 and -2: whether self or other is there and selectable.
bool SelfOtherLive(int32_t selector, CInstance* self, CInstance* other) {
    return Instance_IsSelectable(selector == SELECTOR_SELF ? self : other);
}

void F_InstanceExists(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_IntTrunc(args, 0);
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        Result_Bool(result, SelfOtherLive(selector, self, other));
        return;
    }
    if (selector < 0 && selector != SELECTOR_ALL) {
        Result_Bool(result, false);
        return;
    }
    bool found = Instance_SelectFirst(selector, self, other) != nullptr;
    // Instances re-activated during this phase are not back in their
    // object's list until the commit.
    if (!found && selector >= 0 && selector < SELECTOR_FIRST_ID) {
        for (int i = 0; i < g_Run_ActivationChanges.GetCount() && !found; ++i) {
            CInstance* inst = g_Run_ActivationChanges[i];
            found = Instance_IsSelectable(inst) && inst->i_objindex == selector;
        }
    }
    Result_Bool(result, found);
}

void F_InstanceNumber(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_Int(args, 0);
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER)
        Result_Bool(result, SelfOtherLive(selector, self, other));
    else
        Result_Real(result, Command_InstanceNumber(selector));
}

void F_InstanceFind(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, SELECTOR_NOONE);
    const int32_t n = Arg_IntTrunc(args, 1);
    if (n < 0) return;
    int32_t seen = 0;
    for (CInstance* inst : InstanceSelection(Arg_IntTrunc(args, 0), self, other)) {
        if (seen++ == n) {
            Result_Real(result, inst->i_id);
            return;
        }
    }
}

float ArgX(const VMValue* args) { return float(Arg_Real(args, 0)); }
float ArgY(const VMValue* args) { return float(Arg_Real(args, 1)); }

void F_InstancePosition(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_InstancePosition(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

void F_InstanceNearest(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_InstanceNearest(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

void F_InstanceFurthest(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_InstanceFurthest(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

void F_InstancePlace(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, SELECTOR_NOONE);
    if (InRoom(self))
        Result_Real(result, IdOrNoone(Command_InstancePlace(self, ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

void F_PositionEmpty(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, Command_InstancePosition(ArgX(args), ArgY(args), SELECTOR_ALL) == nullptr);
}

void F_PositionMeeting(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    int32_t selector = Arg_IntTrunc(args, 2);
    if (selector == SELECTOR_SELF && self != nullptr) selector = self->i_id;
    else if (selector == SELECTOR_OTHER && other != nullptr) selector = other->i_id;
    Result_Bool(result, Command_InstancePosition(ArgX(args), ArgY(args), selector) != nullptr);
}

void F_PositionDestroy(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Command_PositionDestroy(ArgX(args), ArgY(args));
}

void F_PositionChange(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Command_PositionChange(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2), Arg_Flag(args, 3));
}

// --- activation --------------------------------------------------------------

// The flag changes now; the instance moves between the room's lists when the
// step commits.
void SetDeactivated(CInstance* inst, bool deactivated) {
    inst->i_deactivated = deactivated;
    g_Run_ActivationChanges.AddUnique(inst);
    g_Run_ActivationChanged = true;
}

// Both room lists, the active one first, taken before anything changes.
std::vector<CInstance*> Candidates() {
    std::vector<CInstance*> out;
    if (g_Run_Room == nullptr) return out;
    out.reserve(size_t(g_Run_Room->m_Active.count + g_Run_Room->m_Deactivated.count));
    for (CInstance* i = g_Run_Room->m_Active.first; i != nullptr; i = i->m_pNext) out.push_back(i);
    for (CInstance* i = g_Run_Room->m_Deactivated.first; i != nullptr; i = i->m_pNext) out.push_back(i);
    return out;
}

bool IsOrDescends(const CInstance* inst, int32_t object) {
    if (inst->i_objindex == object) return true;
    const CObject* own = Object_Get(inst->i_objindex);
    return own != nullptr && own->HasAncestor(object);
}

bool Deactivatable(const CInstance* inst) { return Instance_IsSelectable(inst); }
bool Activatable(const CInstance* inst) { return inst != nullptr && inst->i_deactivated && !inst->i_marked; }

void F_InstanceDeactivateAll(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    for (CInstance* inst : Candidates())
        if (Deactivatable(inst)) SetDeactivated(inst, true);
    if (Arg_Flag(args, 0) && InRoom(self) && !self->i_marked) SetDeactivated(self, false);
}

void F_InstanceDeactivateObject(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_Int(args, 0);
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        CInstance* inst = selector == SELECTOR_SELF ? self : other;
        if (InRoom(inst)) SetDeactivated(inst, true);
        return;
    }
    if (selector == SELECTOR_ALL) {
        for (CInstance* inst : Candidates())
            if (Deactivatable(inst)) SetDeactivated(inst, true);
    } else if (selector >= SELECTOR_FIRST_ID) {
        CInstance* inst = Instance_Find(selector);
        if (Deactivatable(inst)) SetDeactivated(inst, true);
    } else if (Object_Exists(selector)) {
        for (CInstance* inst : Candidates())
            if (Deactivatable(inst) && IsOrDescends(inst, selector)) SetDeactivated(inst, true);
    }
}

// The rectangle of the region routines, edges included.
struct Region {
    float left, top, right, bottom;
};

Region ArgRegion(const VMValue* args) {
    const float left = float(Arg_Real(args, 0)), top = float(Arg_Real(args, 1));
    return {left, top, left + float(Arg_Real(args, 2)), top + float(Arg_Real(args, 3))};
}

// Against the bounding box when the instance has a sprite or mask, else its
// position.
bool Outside(CInstance* inst, const Region& r) {
    float left = inst->i_x, top = inst->i_y, right = inst->i_x, bottom = inst->i_y;
    if (Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex)) {
        inst->UpdateBoundingBox();
        left = float(inst->i_bbox[0]);
        top = float(inst->i_bbox[1]);
        right = float(inst->i_bbox[2]);
        bottom = float(inst->i_bbox[3]);
    }
    return r.left > right || left > r.right || r.top > bottom || top > r.bottom;
}

void F_InstanceDeactivateRegion(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    const Region region = ArgRegion(args);
    const bool inside = Arg_Flag(args, 4);
    for (CInstance* inst : Candidates())
        if (Deactivatable(inst) && Outside(inst, region) != inside) SetDeactivated(inst, true);
    if (Arg_Flag(args, 5) && InRoom(self) && !self->i_marked && self->i_deactivated) SetDeactivated(self, false);
}

void F_InstanceActivateAll(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    for (CInstance* inst : Candidates())
        if (Activatable(inst)) SetDeactivated(inst, false);
}

void F_InstanceActivateObject(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_Int(args, 0);
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        CInstance* inst = selector == SELECTOR_SELF ? self : other;
        if (InRoom(inst) && !inst->i_marked) SetDeactivated(inst, false);
        return;
    }
    if (selector >= SELECTOR_FIRST_ID) {
        CInstance* inst = Instance_Find(selector);
        if (Activatable(inst)) SetDeactivated(inst, false);
        return;
    }
    for (CInstance* inst : Candidates())
        if (Activatable(inst) && (selector == SELECTOR_ALL || IsOrDescends(inst, selector)))
            SetDeactivated(inst, false);
}

void F_InstanceActivateRegion(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    const Region region = ArgRegion(args);
    const bool inside = Arg_Flag(args, 4);
    for (CInstance* inst : Candidates())
        if (Activatable(inst) && Outside(inst, region) != inside) SetDeactivated(inst, false);
}

// --- rooms and game flow ------------------------------------------------------

// A request for a room that does not exist ends the game.
void GotoRoom(int32_t room) {
    g_Run_RoomRequest = room;
    g_Run_TransitionKind = 0;
    if (Room_Exists(room)) return;
    const std::string message = "Unexisting room number: " + std::to_string(room);
    Code_Error_Report(message.c_str(), 1);
    g_Run_RoomRequest = ROOM_REQUEST_ABORT;
}

void F_RoomGoto(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    GotoRoom(Arg_Int(args, 0));
}

void F_RoomGotoPrevious(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    const int32_t previous = Room_Previous(g_Run_RoomIndex);
    if (g_Run_RoomIndex == Room_First() || previous < 0) {
        Code_Error_Report("Moving to previous room before the first room.", 1);
        g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        return;
    }
    GotoRoom(previous);
}

void F_RoomGotoNext(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    const int32_t next = Room_Next(g_Run_RoomIndex);
    if (g_Run_RoomIndex == Room_Last() || next < 0) {
        Code_Error_Report("Moving to next room after the last room.", 1);
        g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        return;
    }
    GotoRoom(next);
}

void F_RoomRestart(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    GotoRoom(g_Run_RoomIndex);
}

void F_RoomPrevious(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int32_t room = Arg_Int(args, 0);
    Result_Real(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_RoomNext(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int32_t room = Arg_Int(args, 0);
    Result_Real(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

void F_GameEnd(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    g_Run_RoomRequest = ROOM_REQUEST_END;
}

void F_GameRestart(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    g_Run_RoomRequest = ROOM_REQUEST_RESTART;
}

void F_GameSave(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (argc == 1 && Arg_IsString(args, 0)) Run_SaveGame(Arg_Text(args, 0));
}

void F_GameLoad(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (argc == 1 && Arg_IsString(args, 0)) Run_LoadGame(Arg_Text(args, 0));
}

void F_GameSaveBuffer(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (argc == 1 && Arg_IsNumber(args, 0)) Run_SaveToBuffer(Arg_Int(args, 0));
}

void F_GameLoadBuffer(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (argc == 1 && Arg_IsNumber(args, 0)) Run_QueueLoadBuffer(Arg_Int(args, 0));
}

void F_TransitionDefine(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_Text(args, 1);
    Result_Bool(result, name != nullptr && GR_Transition_Define(Arg_Int(args, 0), name));
}

void F_TransitionExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, TransFunctionExists(Arg_Int(args, 0)));
}

void F_Sleep(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const double us = std::nearbyint(Arg_Real(args, 0) * 1000.0);
    if (us > 0) Timing_Sleep(us >= 3000000.0 ? 3000000 : int64_t(us));
}

}  // namespace

void InitGameFunctions() {
    Code_Function_Register("instance_create", F_InstanceCreate, 3);
    Code_Function_Register("instance_copy", F_InstanceCopy, 1);
    Code_Function_Register("instance_destroy", F_InstanceDestroy, 0);
    Code_Function_Register("instance_change", F_InstanceChange, 2);
    Code_Function_Register("instance_sprite", F_InstanceSprite, 1);
    Code_Function_Register("instance_exists", F_InstanceExists, 1);
    Code_Function_Register("instance_number", F_InstanceNumber, 1);
    Code_Function_Register("instance_find", F_InstanceFind, 2);
    Code_Function_Register("instance_position", F_InstancePosition, 3);
    Code_Function_Register("instance_nearest", F_InstanceNearest, 3);
    Code_Function_Register("instance_furthest", F_InstanceFurthest, 3);
    Code_Function_Register("position_empty", F_PositionEmpty, 2);
    Code_Function_Register("position_meeting", F_PositionMeeting, 3);
    Code_Function_Register("position_destroy", F_PositionDestroy, 2);
    Code_Function_Register("position_change", F_PositionChange, 4);
    Code_Function_Register("instance_deactivate_all", F_InstanceDeactivateAll, 1);
    Code_Function_Register("instance_deactivate_object", F_InstanceDeactivateObject, 1);
    Code_Function_Register("instance_deactivate_region", F_InstanceDeactivateRegion, 6);
    Code_Function_Register("instance_activate_all", F_InstanceActivateAll, 0);
    Code_Function_Register("instance_activate_object", F_InstanceActivateObject, 1);
    Code_Function_Register("instance_activate_region", F_InstanceActivateRegion, 5);
    Code_Function_Register("room_goto", F_RoomGoto, 1);
    Code_Function_Register("room_goto_previous", F_RoomGotoPrevious, 0);
    Code_Function_Register("room_goto_next", F_RoomGotoNext, 0);
    Code_Function_Register("room_restart", F_RoomRestart, 0);
    Code_Function_Register("room_previous", F_RoomPrevious, 1);
    Code_Function_Register("room_next", F_RoomNext, 1);
    Code_Function_Register("game_end", F_GameEnd, 0);
    Code_Function_Register("game_restart", F_GameRestart, 0);
    Code_Function_Register("game_save", F_GameSave, 1);
    Code_Function_Register("game_load", F_GameLoad, 1);
    Code_Function_Register("game_save_buffer", F_GameSaveBuffer, 1);
    Code_Function_Register("game_load_buffer", F_GameLoadBuffer, 1);
    Code_Function_Register("transition_define", F_TransitionDefine, 2);
    Code_Function_Register("transition_exists", F_TransitionExists, 1);
    Code_Function_Register("sleep", F_Sleep, 1);
    Code_Function_Register("instance_place", F_InstancePlace, 3);
}
