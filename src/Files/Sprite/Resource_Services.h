// Services of the graphic resources (sprites, backgrounds, fonts, particles)
// that start-up and shutdown call, until those tables exist.
#pragma once

void Particle_Clear();
void Particle_CreateTextures();
void Particle_Shutdown();
void Font_Shutdown();
