// Room transitions: the frame count and the table of transitions game code
// defines. Transitions are not drawn in this runtime, so a room change always
// shows the new room at once; only this bookkeeping is live.
#pragma once

#include <cstdint>

// Binds a kind to the function of that name; false when no function has it.
bool GR_Transition_Define(int32_t kind, const char* name);
// Kinds outside 1..999999 are ignored; a null name clears the stored one.
void Transition_Set(int32_t kind, const char* name, int32_t functionId);
// The function id stored for a kind, -1 when none.
int32_t Transition_GetFunction(int32_t kind);
// True for the built-in kinds 1 to 21 only.
bool TransFunctionExists(int32_t kind);
int GR_Transition_Get_Steps();
void GR_Transition_Set_Steps(int count);
// Drops the defined transitions (shutdown and tests).
void Transition_Clear();
