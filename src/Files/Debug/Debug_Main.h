// The remote debugger link: the server a debugger connects to, its announce,
// the command packets and their replies, the hold of a paused game and the
// poll thread that serves the link while a modal dialog blocks the game.
#pragma once

#include <cstdint>

class IBuffer;
class xjServer;
class xjSocket;

constexpr int DEBUG_SERVER_PORT = 6502;
constexpr int DEBUG_OUTPUT_CAPACITY = 32768;
// Branches one watch may take (see VMBranchBudget).
constexpr int64_t DEBUG_WATCH_BRANCHES = int64_t(1) << 22;

class CDebugServer {
public:
    CDebugServer();
    ~CDebugServer();
    CDebugServer(const CDebugServer&) = delete;
    CDebugServer& operator=(const CDebugServer&) = delete;
    // Listens on the debugger port of one address (Debug_ListenAddress);
    // true on success.
    bool Start();
    // One poll of the server: accept, read, handshake and commands.
    void Process();

    xjServer* m_pServer = nullptr;
    bool m_active = false;
};
extern CDebugServer* g_DebugServer;

// The one address the server listens on, in network order: loopback when no
// debugger host is named; else the local address that faces that host (the
// host itself when it is this machine). Never every address.
uint32_t Debug_ListenAddress(const char* debuggerHost);

void Debug_InitRemoteInterface();
// The announce socket, when options.ini gave the debugger's address.
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();

// Once per frame after the game step, and from the interpreter during long runs.
void Debug_Poll();
// Holds the caller until the debugger resumes (0) or steps (1). The caller
// has lifted the breakpoint words; they stay lifted through the hold.
int Debug_WaitWhilePaused();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);
// Whether the frame loop waits for the room speed (the debugger may turn it off).
bool Debug_FrameWaitEnabled();
// Bracket a modal dialog while a debugger is connected.
void Debug_StartPollThread();
void Debug_StopPollThread();
void Debug_AppendOutput(const char* text);

// A command packet at packet (available bytes received); *consumed is set to
// the bytes it takes, or 0 while a payload packet is still arriving.
void Debug_HandleCommand(xjSocket* connection, IBuffer* reply, const uint8_t* packet, int available, int* consumed);

// Start-up and shutdown of the link as the runner performs them.
void Debug_StartServer();
void Debug_ShutdownServer();

// The run-time error text the next update carries; null clears it.
void Debug_SetErrorText(const char* text);

// For tests: the link's state back to that of a fresh process.
void Debug_ResetForTest();
int Debug_InstanceUnderMouse();

// Keeps the link served for the life of a modal dialog while a debugger is connected.
class DebugPollScope {
public:
    DebugPollScope() : m_on(Debug_IsConnected()) {
        if (m_on) Debug_StartPollThread();
    }
    ~DebugPollScope() {
        if (m_on) Debug_StopPollThread();
    }
    DebugPollScope(const DebugPollScope&) = delete;
    DebugPollScope& operator=(const DebugPollScope&) = delete;

private:
    bool m_on;
};
