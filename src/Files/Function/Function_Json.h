// Conversions between data-structure maps and JSON text through json-c,
// shared by the JSON built-ins and the device-bound map files.
#pragma once

#include "Files/Code/Value.h"

// The JSON text of a map into out (a string value); nothing when the index
// names no map.
void Json_MapToText(int map, VMValue* out);

// Parses the text into a new map (index below 0, returns its index) or into
// the existing map index (returns -1); -1 when the text does not parse.
int Json_TextToMap(const char* text, int index);
