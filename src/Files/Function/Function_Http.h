// The HTTP, JSON and zip built-ins of the file family, and the JSON
// conversions that other areas share.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CInstance;

// Registers the routines in their place in the file family.
void InitHttpFunctions();

void F_JsonDecode(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
// The text json_encode would give, into holder; nothing for a missing map.
void Json_MapToText(int32_t map, VMValue* holder);
// index below 0: a new map made from the text; else fills that map and gives
// -1. -1 when the text does not parse.
int32_t Json_TextToMap(const char* text, int32_t index);
