#include "Files/Run/Run_StepServices.h"

// Stand-ins: weak, so the owning unit's definition wins once it exists.
#define STEP_STANDIN __attribute__((weak))

