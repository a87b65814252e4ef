#include "Files/Support/Support_Services.h"

void InitCRC32Table() {}
void EmbeddedImages_Set() {}
