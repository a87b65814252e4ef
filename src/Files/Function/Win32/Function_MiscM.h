// The window and system built-ins of the misc family: process priority,
// window title, clipboard text and the raw window and device handles.
#pragma once

// Registered last in the misc family.
void InitWindowSystemFunctions();

// The nice value the program takes for a set_program_priority level.
int MiscM_PriorityNice(int priority);

// Forgets that a refused priority change was said on the console, so the
// next one is said again (tests).
void MiscM_ForgetPriorityRefusals();
