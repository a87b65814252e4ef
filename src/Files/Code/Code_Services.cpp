/*
 * Defines three start-up and shutdown hooks whose bodies do nothing.
 */
#include "Files/Code/Code_Services.h"

void Code_FreeArgumentSlots() {}
void VMInit() {}
void ErrorForm_Init() {}
