// The particle family: part_type_*, part_system_*, part_particles_*, the
// region routines (emitters, attractors, destroyers, deflectors, changers)
// and the effect routines.
#pragma once

void InitParticleFunctions();
