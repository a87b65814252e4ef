#include "Files/Steam/Steam_Services.h"

// The client library is never loaded yet.
void Steam_Shutdown() {}
