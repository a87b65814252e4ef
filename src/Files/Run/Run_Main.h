// The run globals and the frame driver.
#pragma once

// The main loop runs while set; the message pump clears it on quit.
extern bool g_Run_Running;
// Set by the debugger link and the debug windows; a paused frame runs no step.
extern bool g_Run_Paused;
