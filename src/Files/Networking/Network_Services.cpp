#include "Files/Networking/Network_Services.h"

// No socket can be open yet.
void InitNetworkingFunctions() {}
void Network_Shutdown() {}
