#include "Files/Run/Run_Services.h"
