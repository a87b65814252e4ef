// The process-wide tables that must exist before start-up: built in one
// explicit step at the top of main, in a fixed order, and torn down in
// reverse after shutdown, rather than by the link order of static
// initialisers.
#pragma once

void Globals_Construct();
void Globals_Destroy();
