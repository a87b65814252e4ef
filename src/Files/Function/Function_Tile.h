// The tile built-ins of the graphics family.
#pragma once

void InitTileFunctions();
