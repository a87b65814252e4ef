#include "Files/Sprite/Resource_Services.h"

// The resource tables are still empty, so there is nothing to clear or free.
void Particle_Clear() {}
void Particle_CreateTextures() {}
void Particle_Shutdown() {}
