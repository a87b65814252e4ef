// Process entry: start-up, the outer run loop and shutdown, the message pump
// and the process's paths.
#pragma once

// The game package's file name (a memory-manager string), null when unknown.
extern char* g_GameFileName;

int Larkspire_Main(int argc, char** argv);

// Empties the message queue; a quit message clears the running flag and ends
// the pump at once, leaving later messages for the next call.
void ProcessMessages();
