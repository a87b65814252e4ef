// The run-time error report of game code.
#pragma once

#include <cstdint>

// Set while the debugger evaluates a watch expression: errors stop only the running code.
extern uint8_t SuppressErrorOutput;
// An error was recorded since the flag was last cleared.
extern uint8_t CodeErrorFlag;

// Reports a run-time error; message may be null (the empty text).
void Code_Error_Report(const char* message, uint8_t fatal);
