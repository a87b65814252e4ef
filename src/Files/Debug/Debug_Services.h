// Services of the debugging subsystem that start-up and shutdown call: the
// remote debugger server, until the debugger link exists.
#pragma once

void Debug_InitRemoteInterface();
// Creates the UDP socket that announces the debugger server.
void DebuggerCreateIPSocket();
// Appends console text to the debugger's output buffer.
void Debug_AppendOutput(const char* text);

class CDebugServer {
public:
    CDebugServer();
    ~CDebugServer();
    // Listens on the debugger port; true on success.
    bool Start();
};
extern CDebugServer* g_DebugServer;
