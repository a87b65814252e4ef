// The graphics family of built-in routines: drawing state and colours,
// shapes, textures, sprites and backgrounds, registered by one routine.
#pragma once

void InitGraphicsFunctions();
// The surface built-ins, registered with the graphics family.
void InitSurfaceFunctions();
// The skeleton animation built-ins, registered last in the graphics family.
void InitSkeletonFunctions();
