// The 3D primitive and shape built-ins of the 3D family.
#pragma once

void InitD3DPrimitiveFunctions();
