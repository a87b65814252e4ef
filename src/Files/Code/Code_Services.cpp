#include "Files/Code/Code_Services.h"

void Code_Constant_RegisterBuiltins() {}
void Code_Constant_Free() {}
void Code_FreeArgumentSlots() {}
void VMInit() {}
void ErrorForm_Init() {}
