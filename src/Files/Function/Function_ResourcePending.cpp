// The legacy sound and font groups of the resource family.
#include "Files/Function/Function_Resource.h"

// The font and sound halves replace these.
void InitSoundResourceFunctions() {}
void InitFontResourceFunctions() {}
