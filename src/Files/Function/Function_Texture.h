// The texture and texture-coordinate built-ins of the graphics family.
#pragma once

void InitTextureFunctions();
