// The 3D primitive, shape and model built-ins of the 3D family.
#pragma once

void InitD3DPrimitiveFunctions();
void InitD3DModelFunctions();
