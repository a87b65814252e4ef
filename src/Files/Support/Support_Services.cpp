#include "Files/Support/Support_Services.h"

void EmbeddedImages_Set() {}
