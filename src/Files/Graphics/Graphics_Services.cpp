#include "Files/Graphics/Graphics_Services.h"

// Nothing below has a device, textures or views to work on yet.
void InitShaderFunctions() {}
