#include "Files/Function/Function_Services.h"

