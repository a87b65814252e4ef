// Conversion between the runtime's UTF-8 text and the UTF-16 text of window
// titles, dialogs and message boxes.
#pragma once

// New MemoryManager block with the UTF-16 form of a UTF-8 text (characters
// beyond 0xFFFF as surrogate pairs, malformed bytes as U+FFFD), terminated by
// a zero unit; null for null.
char16_t* String_ToWide(const char* text);

// New MemoryManager block with the UTF-8 form of a UTF-16 text (lone
// surrogates as U+FFFD); null for null.
char* String_FromWide(const char16_t* text);
