// The text built-ins (font choice, alignment, measuring and drawing text)
// and the font half of the resource built-ins.
#pragma once

#include <cstddef>

struct VMValue;

// Registered with the graphics family, at the text place.
void InitTextFunctions();
// Registered with the resource family, at the fonts' place.
void InitFontResourceFunctions();

// The text form of a value as the drawing routines show it: texts as they
// are, whole numbers without a fraction, others with two decimals.
void FormatValueForText(const VMValue* value, size_t size, char* buffer);
