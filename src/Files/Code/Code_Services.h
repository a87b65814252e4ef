// Script-engine steps that start-up and shutdown call.
#pragma once

#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
