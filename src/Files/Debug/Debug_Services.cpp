#include "Files/Debug/Debug_Services.h"

CDebugServer* g_DebugServer = nullptr;

void Debug_InitRemoteInterface() {}
void DebuggerCreateIPSocket() {}
void Debug_AppendOutput(const char*) {}

CDebugServer::CDebugServer() = default;
CDebugServer::~CDebugServer() = default;
// The debugger link is not built yet: the server never listens, and the
// game runs without a debugger.
bool CDebugServer::Start() { return false; }
