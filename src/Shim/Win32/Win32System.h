// The clipboard text and the program's scheduling priority, on SDL2 and
// POSIX.
#pragma once

#include <string>

// The clipboard needs the video layer; without it there is no text.
bool Shim_ClipboardHasText();
// The clipboard's text, or the empty string.
std::string Shim_GetClipboardText();
bool Shim_SetClipboardText(const char* text);

// The calling thread's nice value (-20 highest .. 19 lowest).
int Shim_GetThreadNice();
// The lowest nice value (highest priority) the calling thread may take, and
// so come back to after a lower priority: -20 with the right to raise
// priorities, else what the user's nice limit allows; 20 (none) by default.
int Shim_LowestNiceAllowed();
// Moves the program from the nice level `from` to `to`: every thread keeps
// its offset from the program's level (within the nice range, and not below
// `floor` unless it already was), so a thread a library put lower stays
// lower by as much. False when the system refused it for any thread. A
// thread starts with the level of the thread that made it, so those started
// later follow too.
bool Shim_MoveProgramNice(int from, int to, int floor);
// Puts every ordinary thread of the program in the background (batch)
// scheduling class, which the scheduler mildly disfavours, or takes back out
// those it put there: a thread in that class of its own stays. Both keep the
// nice value, and every user may go either way.
bool Shim_SetProgramBackground(bool background);
