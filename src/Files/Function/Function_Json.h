// Conversions between data-structure maps and JSON text through json-c,
// shared by the JSON built-ins and the device-bound map files.
#pragma once

#include <cstddef>

#include "Files/Code/Value.h"

enum JsonRefusal { JSON_ENCODED, JSON_CYCLE, JSON_TOO_LONG };

// The JSON text of a map into out (a string value); nothing when the index
// names no map, or when the encoding is refused: a map or list that holds
// itself (on its own path), or a text longer than longest bytes (at most
// the longest string), counted before the text is made.
JsonRefusal Json_MapToText(int map, VMValue* out, size_t longest = SIZE_MAX);
// Why an encoding was refused, for the caller's report.
const char* Json_RefusalText(JsonRefusal refusal);

// Parses the text into a new map (index below 0, returns its index) or into
// the existing map index (returns -1); -1 when the text does not parse.
int Json_TextToMap(const char* text, int index);
