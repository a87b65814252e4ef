// The built-in variables: the registry filled in its fixed order (the ids are
// the registry indices), the accessors behind each name with their conversion
// rules, and the loaded game's folder.
#pragma once

#include <cstdint>

void Variable_BuiltIn_Init();
void Variable_BuiltIn_AddInstanceVariables();
void Variable_BuiltIn_AddGameVariables();

// The folder of the game file as the loader received it, with its trailing
// separator; computed once per load.
void Variable_BuiltIn_InitGameFolder(const char* gamePath);
// Null until computed.
const char* Variable_BuiltIn_GameFolder();
void Variable_BuiltIn_FreeGameFolder();

// Conversions every setter uses. Integers round half to even; NaN and reals
// beyond the 32-bit range give INT32_MIN.
int32_t Variable_RoundInt(double v);
// Instance integer fields pass through a 32-bit float first.
int32_t Variable_RoundIntThroughFloat(double v);
bool Variable_FlagAtLeastOne(double v);
bool Variable_FlagNonZero(double v);
bool Variable_FlagAboveHalf(double v);
bool Variable_FlagAtLeastHalf(double v);

// What the variables read of neighbouring subsystems, defined by their owners.
int GR_Transition_Get_Steps();
void GR_Transition_Set_Steps(int count);
int32_t GR_ApplicationSurface_GetId();
// Bit n set (n = 2, 4, 8, 16) when n-sample anti-aliasing is available.
int32_t GR_MultisampleSupport();
// The overlay's last measured frame rate.
float Overlay_GetLastFPS();
// The map of the purchase event being run; -1 before the first.
int32_t IAP_GetDataMap();
// The platform's read-only identity variables, registered last.
void InitOSVariables();

// The input state the input variables read and write.
uint16_t IO_GetLastChar();
void IO_SetLastChar(uint16_t c);
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* text);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetKey();
void IO_SetKey(int32_t key);
int32_t IO_MouseLastButton(int device);
int32_t IO_MouseButton(int device);
void IO_SetMouseLastButton(int button, int device);
void IO_SetMouseButton(int button, int device);
