// Script-engine steps that start-up and shutdown call, until the engine's
// own units provide them.
#pragma once

void Code_FreeArgumentSlots();
void VMInit();
void ErrorForm_Init();
