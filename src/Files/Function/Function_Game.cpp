#include "Files/Function/Function_Game.h"

#include <string>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"

namespace {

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

}  // namespace

void InitGameFunctions() {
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
}
