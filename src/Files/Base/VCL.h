// Conversion between the runtime's UTF-8 text and the UTF-16 text of window
// titles, dialogs and message boxes.
#pragma once

// New MemoryManager block with the UTF-16 form of a UTF-8 text (characters
// beyond 0xFFFF as surrogate pairs, malformed bytes as U+FFFD), terminated by
// a zero unit; null for null. The text is decoded rather than widened byte by
// byte: widening each byte (with its sign) would turn every character beyond
// ASCII into unrelated units.
char16_t* String_ToWide(const char* text);

// New MemoryManager block with the UTF-8 form of a UTF-16 text (lone
// surrogates as U+FFFD); null for null. Encoded rather than cut to each
// unit's low byte, for the same reason.
char* String_FromWide(const char16_t* text);
