#include "Files/Run/Run_StepServices.h"

// Stand-ins: weak, so the owning unit's definition wins once it exists.
#define STEP_STANDIN __attribute__((weak))

STEP_STANDIN void Debug_Poll() {}
STEP_STANDIN bool Debug_FrameWaitEnabled() { return true; }
