// The texture and texture-coordinate built-ins of the graphics family.
#pragma once

#include <cstdint>

struct VMValue;

void InitTextureFunctions();

// The texture id a query built-in reads from argument i: the value whole, so
// that an id past 2^24 is never taken for its neighbour; a value past the
// int range names no texture.
int Texture_ArgId(const VMValue* args, int i);
