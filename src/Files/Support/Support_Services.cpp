/*
 * Passes the built-in image table and its size to the two-argument EmbeddedImages_Set.
 */
#include "Files/Support/Support_Services.h"

#include "Files/Platform/EmbeddedImages.h"

void EmbeddedImages_Set() {
    int size = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
    EmbeddedImages_Set(table, size);
}
