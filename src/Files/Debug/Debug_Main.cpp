// The remote debugger link: one server in debugger mode over the game-socket
// layer, the announce datagram, the sixteen commands and the hold loop.
#include "Files/Debug/Debug_Main.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Code/VMDebug.h"
#include "Files/Debug/Debug_Dump.h"
#include "Files/Debug/Debug_Packet.h"
#include "Files/Debug/Debug_Views.h"
#include "Files/Debug/Debug_Wire.h"
#include "Files/Debug/Overlay.h"
#include "Files/Debug/Profiler.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/IO/IO_Main.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/Thread.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

// Serves one remote debugger: it announces the game, takes commands, answers them and holds the
// game while it is paused. Debug_Poll, the hold loop and the poll thread all reach the server
// through ServeLink. Packets come back through the network hook to Debug_HandleCommand, which
// parses them and lets Dispatch call the function that builds and sends the reply. The link's
// state lives in L, whose polling counter keeps a command that runs game code from serving the
// link again. Debug_StartServer installs the hooks the other modules call, and
// Debug_ShutdownServer takes them out again.
CDebugServer* g_DebugServer = nullptr;

namespace {

// What the link remembers between commands and polls. Debug_ResetForTest overwrites it with a
// fresh value, so whatever a raw pointer or slot number here holds must be released before that.
struct LinkState {
    bool connected = false;
    // Console text not yet sent; the block is made on first use.
    std::unique_ptr<char[]> output;
    int outputLength = 0;
    // Stays 0 until the block exists, which lets MemoryInUse subtract it without a test.
    int outputCapacity = 0;
    int pingSocket = -1;
    bool pingValid = false;
    int64_t lastPing = -1;  // never: the first announce goes at once
    float fpsSum = 0;
    int fpsCount = 0;
    std::string errorText;
    bool hasErrorText = false;
    // The id found by the last mouse press, or -1 when the press hit nothing.
    int instanceUnderMouse = -1;
    uint8_t lastMouse = 0;
    Thread* pollThread = nullptr;
    // The strings of the watch being run. WatchString hands out pointers into them, so they must
    // not change during the run.
    std::vector<std::string> watchStrings;
    // Serves as self or other for watch code when the current context has none; made on first use.
    CInstance* dummy = nullptr;
    bool frameWait = true;
    int polling = 0;  // the link is being served: nested polls and holds return at once
};
LinkState L;

// --- replies -----------------------------------------------------------------------

void BeginReply(IBuffer* reply, uint32_t type) {
    // Starts the connection's buffer over. The length goes out as 0 and SendReply fills it in, so
    // every reply has to pass through both.
    reply->Seek(0, 0);
    Debug_WriteU32(reply, DEBUG_PACKET_TAG);
    Debug_WriteU32(reply, 0);
    Debug_WriteU32(reply, type);
}

// Patches the length at byte 4, after the tag, and sends everything up to the write position. The
// length includes the twelve header bytes: the one-word answer to DEBUG_CMD_UNDER_MOUSE has length
// 16.
void SendReply(xjSocket* connection, IBuffer* reply) {
    const int32_t length = reply->m_Tell;
    Debug_PatchU32(reply, 4, uint32_t(length));
    // A failed send shows as a lost connection at the next read.
    if (connection != nullptr) connection->Write(reply->m_pData, length);
}

// Leaves the link's own reply buffer and console block out of the figure, so that watching the
// game does not add to the number shown.
int64_t MemoryInUse(const IBuffer* reply) {
    int64_t bytes = MemoryManager::BytesInUseDebugger();
    if (reply != nullptr) bytes -= reply->m_Size;
    return bytes - L.outputCapacity;
}

void WriteOutput(IBuffer* buffer) {
    if (L.output == nullptr) {
        Debug_WriteString(buffer, "");
        return;
    }
    // Debug_AppendOutput keeps the length at or below the capacity minus 2, so the terminator
    // fits. Emptying the block afterwards means each text is sent once.
    L.output[L.outputLength] = '\0';
    Debug_WriteString(buffer, L.output.get());
    L.outputLength = 0;
    L.output[0] = '\0';
}

// Hands the pending error over once: later calls write an empty string until Debug_SetErrorText is
// called again.
void WriteErrorText(IBuffer* buffer) {
    Debug_WriteString(buffer, L.hasErrorText ? L.errorText.c_str() : "");
    L.errorText.clear();
    L.hasErrorText = false;
}

// --- commands ----------------------------------------------------------------------

void SendStatus(xjSocket* connection, IBuffer* reply, const DebugRequest& r) {
    // Answers with the pause state, the request's own param, frame rate, memory, console text and
    // profiler data. Asking has effects: it empties the console text, restarts the frame average
    // and applies the two switches in param2.
    BeginReply(reply, DEBUG_CMD_STATUS);
    Debug_WriteU32(reply, g_Run_Paused ? 1 : 0);
    Debug_WriteU32(reply, r.param);
    // With no unpaused poll since the last status the average is 0.
    const int32_t fps = L.fpsCount > 0 ? Real_TruncToInt32(double(L.fpsSum) / L.fpsCount) : 0;
    // The next average covers only the polls since this reply: samples of 58, 60 and 62 give 60,
    // and then the sum starts from nothing.
    L.fpsSum = 0;
    L.fpsCount = 0;
    Debug_WriteS32(reply, fps);
    Debug_WriteU32(reply, uint32_t(MemoryInUse(reply)));
    WriteOutput(reply);
    // Bit 0 of param2 turns the profiler on and bit 1 turns the frame wait off, so 3 does both and
    // 0 undoes both. The switch comes before WriteUpdate, which thus runs under the new setting.
    CProfiler::SetEnabled((r.param2 & 1) != 0);
    L.frameWait = (r.param2 & 2) == 0;
    CProfiler::WriteUpdate(reply);
    SendReply(connection, reply);
}

void SendGameStructure(xjSocket* connection, IBuffer* reply) {
    BeginReply(reply, DEBUG_CMD_GAME_STRUCTURE);
    Debug_WriteGameStructure(reply);
    DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", int(reply->m_Tell));
    SendReply(connection, reply);
}

// Records where the code stands, then lets it go. Source line, source and call depth are the
// starting point the step is measured from. No reply is sent.
void Step(uint32_t mode) {
    VMContext* c = CurrentContext;
    if (c != nullptr) {
        const VMDebugPair* pair = VMFindDebugEntry(c->debugPairs, c->pc);
        // Without source text there is no line to compare, and -1 says so.
        StepRequest.line = c->source != nullptr ? VMGetLineNumber(pair, c->source, nullptr) : -1;
        StepRequest.source = c->source;
        StepRequest.depth = c->callDepth;
    } else {
        StepRequest.line = -1;
        StepRequest.source = nullptr;
        StepRequest.depth = 0;
    }
    g_Run_Paused = false;
    // The word is the step mode: a negative one is no step (the game just
    // runs on); a number past the three modes steps as step into does.
    const int32_t asked = int32_t(mode);
    // For example 0xFFFFFFFF gives -1, 2 stays 2 and 7 becomes 0. Debug_WaitWhilePaused takes a
    // value of 0 or more as a step.
    StepRequest.mode = asked < 0 ? -1 : asked <= 2 ? asked : 0;
}

// The count equals the number of ids asked for. An id that finds no instance answers with
// 0xFFFFFFFF alone, so the reader must not expect a body after that word.
void GetInstances(xjSocket* connection, IBuffer* reply, const DebugRequest& r) {
    BeginReply(reply, DEBUG_CMD_INSTANCES);
    Debug_WriteU32(reply, uint32_t(r.ids.size()));
    for (uint32_t id : r.ids) {
        CInstance* instance = Instance_Find(int32_t(id));
        if (instance == nullptr) {
            Debug_WriteU32(reply, 0xFFFFFFFFu);
            continue;
        }
        Debug_WriteU32(reply, id);
        Debug_WriteInstance(reply, instance);
    }
    SendReply(connection, reply);
}

// Sends no reply. An address that does not resolve is logged and skipped, and the rest of the list
// is still handled.
void SetBreakpoints(const DebugRequest& r) {
    for (const DebugBreakpointEntry& e : r.breakpoints) {
        // Only a token of live package code at a whole instruction resolves.
        uint32_t* word = Debug_ResolveCodeAddress(e.address);
        if (word == nullptr) {
            DebugConsole->Output("Debugger: breakpoint address %llx names no instruction; ignored\n",
                                 static_cast<unsigned long long>(e.address));
            continue;
        }
        if (e.enable != 0)
            VM_AddBreakpoint(word);
        else
            VM_ClearBreakpoint(word);
    }
}

// The interpreter's debugString service. The pointer is good only until L.watchStrings changes,
// and an index outside the list gives null.
const char* WatchString(int32_t index) {
    if (index < 0 || size_t(index) >= L.watchStrings.size()) return nullptr;
    return L.watchStrings[size_t(index)].c_str();
}

// Copies bytes, since an offset into the vector promises no alignment for a uint32_t. There is no
// range check: four bytes must remain at the offset.
void PutWord(std::vector<uint8_t>& code, uint32_t offset, uint32_t word) { std::memcpy(&code[offset], &word, 4); }
uint32_t GetWord(const std::vector<uint8_t>& code, uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, &code[offset], 4);
    return w;
}

constexpr const char* kUnableToEvaluate = "Unable to evaluate";

// Runs one watch as if it stood in the current context, with that context's self, other and
// locals. Errors are not shown but turned into the text kUnableToEvaluate, and the interpreter
// state touched here is put back at the end.
void RunWatchCode(std::vector<uint8_t>& code, VMValue* result) {
    if (L.dummy == nullptr) L.dummy = new CInstance(0, 0, 0, 0, false);
    // Set beforehand, so code that leaves no result reads as 0.
    Value_SetReal(result, 0);
    const uint8_t savedSuppress = SuppressErrorOutput;
    SuppressErrorOutput = 1;
    CodeErrorFlag = 0;
    VMContext* current = CurrentContext;
    // Self and other fall back separately: a context with a self but no other still uses its own
    // self.
    CInstance* self = current != nullptr && current->self != nullptr ? current->self : L.dummy;
    CInstance* other = current != nullptr && current->other != nullptr ? current->other : L.dummy;
    VMBuffer buffer(code.data(), int32_t(code.size()));
    // A watch that loops must give the game back: past its budget it is "Unable to evaluate".
    VMBranchBudgetScope budget(DEBUG_WATCH_BRANCHES);
    // The interpreter checks the peer's bytecode as it checks any other.
    VMRunCode("watch", self, other, &buffer, result, nullptr, nullptr, current != nullptr ? VM_ContextLocals(current) : nullptr);
    // The game may be held in the middle of this context, so it has to be current again when the
    // watch ends.
    CurrentContext = current;
    if (CodeErrorFlag) {
        Value_SetString(result, kUnableToEvaluate);
        CodeErrorFlag = 0;
    }
    // Puts back the earlier value, not 0, so a caller that had already suppressed errors keeps
    // them suppressed.
    SuppressErrorOutput = savedSuppress;
}

// Consumes the value: it is freed after writing, and the caller must not use it again.
void WriteWatchValue(IBuffer* reply, uint32_t id, VMValue* value) {
    Debug_WriteU32(reply, id);
    Debug_WriteValue(value, reply);
    Value_Free(value);
}

// Names arrive as text and are bound here. For each watch the variable, function and string words
// are patched in the request's own copy of the code, and then the code is run. Refused watches
// answer too, so the count sent first holds.
void EvaluateWatches(xjSocket* connection, IBuffer* reply, DebugRequest& r) {
    BeginReply(reply, DEBUG_CMD_WATCHES);
    VMContext* saved = CurrentContext;
    Debug_WriteU32(reply, uint32_t(r.watches.size()));
    for (DebugWatchRequest& w : r.watches) {
        VMValue value{};
        if (w.refused) {
            // Code that is no whole instructions never runs; its reply says
            // so as a watch that failed does.
            Value_SetString(&value, kUnableToEvaluate);
            WriteWatchValue(reply, w.id, &value);
            continue;
        }
        for (const DebugNameReference& ref : w.variables) {
            const uint32_t id = uint32_t(Code_Variable_Find(ref.name.c_str()));
            // The offset names the instruction and its operand is the next word. The top three
            // bits stay and the low 29 take the id: 0xA0000000 with id 100005 (0x186A5) becomes
            // 0xA00186A5.
            for (uint32_t offset : ref.offsets)
                PutWord(w.code, offset + 4, (GetWord(w.code, offset + 4) & 0xE0000000u) | (id & 0x1FFFFFFFu));
        }
        for (const DebugNameReference& ref : w.functions) {
            int32_t id = -1;
            // Set again after a failed search, so the operand is 0xFFFFFFFF whatever the search
            // left in id.
            if (!Code_Function_Find(ref.name.c_str(), &id)) id = -1;
            for (uint32_t offset : ref.offsets) PutWord(w.code, offset + 4, uint32_t(id));
        }
        // Must be in place before the run, when WatchString is asked for them by index.
        L.watchStrings = w.strings;
        // String offsets name the operand rather than the instruction, so the word to change lies
        // four bytes earlier. The operand keeps the index it came with.
        for (uint32_t offset : w.stringOffsets) PutWord(w.code, offset - 4, 0xC0070000u);
        RunWatchCode(w.code, &value);
        L.watchStrings.clear();
        WriteWatchValue(reply, w.id, &value);
    }
    CurrentContext = saved;
    SendReply(connection, reply);
}

// While the game runs, the reply ends after the pause word and the memory word; the full body
// follows only when it is held. The reader has to look at the first word before reading on.
void GetUpdate(xjSocket* connection, IBuffer* reply, const DebugRequest& r) {
    BeginReply(reply, DEBUG_CMD_UPDATE);
    Debug_WriteU32(reply, g_Run_Paused ? 1 : 0);
    Debug_WriteU32(reply, uint32_t(MemoryInUse(reply)));
    // Only the low byte of param counts as the flag. The two writers are passed as callbacks, and
    // each empties what it sends.
    if (g_Run_Paused) Debug_WriteUpdateBody(reply, (r.param & 0xFF) != 0, WriteOutput, WriteErrorText);
    const int32_t length = reply->m_Tell;
    SendReply(connection, reply);
    // Not copied to the debugger: it would fill every update with itself.
    auto sink = g_ConsoleSinks.debuggerAppendOutput;
    g_ConsoleSinks.debuggerAppendOutput = nullptr;
    DebugConsole->Output("Debug_GetUpdate:sent %d bytes\n\n", length);
    g_ConsoleSinks.debuggerAppendOutput = sink;
}

// Writes the reference, row count, start, number of rows sent and then the rows. A reference that
// resolves to nothing still writes the first four, with 0 rows.
void WriteArrayRows(IBuffer* reply, const DebugArrayRequest& a) {
    Debug_WriteU64(reply, a.reference);
    VMArray* array = Debug_ResolveArray(a.reference);
    const int32_t rows = array != nullptr && array->rows != nullptr ? array->rowCount : 0;
    Debug_WriteU32(reply, uint32_t(rows));
    Debug_WriteU32(reply, uint32_t(a.start < 0 ? 0 : a.start));
    int32_t first = 0, count = 0;
    // A start of 0 or more asks for up to ten rows: with 25 rows, start 20 sends 5 and start 30
    // sends none. A negative start asks for the whole array, which is sent only if it has ten rows
    // or fewer.
    if (a.start >= 0) {
        first = a.start;
        count = first < rows ? std::min(rows - first, 10) : 0;
    } else if (rows <= 10) {
        count = rows;
    }
    Debug_WriteU32(reply, uint32_t(count));
    for (int32_t i = first; i < first + count; ++i) {
        const VMArrayRow& row = array->rows[i];
        // A row without cells is sent with length 0, whatever length it records.
        const int32_t length = row.cells != nullptr ? row.length : 0;
        Debug_WriteU32(reply, uint32_t(length));
        for (int32_t k = 0; k < length; ++k) Debug_WriteValue(&row.cells[k], reply);
    }
}

void GetArrays(xjSocket* connection, IBuffer* reply, const DebugRequest& r) {
    BeginReply(reply, DEBUG_CMD_ARRAYS);
    Debug_WriteU32(reply, uint32_t(r.arrays.size()));
    for (const DebugArrayRequest& a : r.arrays) WriteArrayRows(reply, a);
    SendReply(connection, reply);
}

// A negative start is echoed as 0, but Debug_WriteStructureWindow gets the value as it was asked.
void GetDataStructures(xjSocket* connection, IBuffer* reply, const DebugRequest& r) {
    BeginReply(reply, DEBUG_CMD_STRUCTURES);
    Debug_WriteU32(reply, uint32_t(r.structures.size()));
    for (const DebugStructureRequest& s : r.structures) {
        Debug_WriteU32(reply, uint32_t(s.kind));
        Debug_WriteU32(reply, uint32_t(s.index));
        Debug_WriteU32(reply, uint32_t(s.start < 0 ? 0 : s.start));
        Debug_WriteStructureWindow(reply, s.kind, s.index, s.start);
    }
    SendReply(connection, reply);
}

void SendInstanceUnderMouse(xjSocket* connection, IBuffer* reply) {
    BeginReply(reply, DEBUG_CMD_UNDER_MOUSE);
    // With nothing hit this sends -1 as 0xFFFFFFFF.
    Debug_WriteU32(reply, uint32_t(L.instanceUnderMouse));
    SendReply(connection, reply);
}

// Sends one window of up to 1024 bytes per buffer asked for, after its size, type, alignment,
// position, offset and length. A missing buffer answers with its index and 0xFFFFFFFF only.
void GetBuffers(xjSocket* connection, IBuffer* reply, const DebugRequest& r) {
    BeginReply(reply, DEBUG_CMD_BUFFERS);
    Debug_WriteU32(reply, uint32_t(r.buffers.size()));
    for (const DebugBufferRequest& b : r.buffers) {
        Debug_WriteU32(reply, uint32_t(b.index));
        IBuffer* buffer = Buffer_Get(b.index);
        // The reply is built in the connection's own buffer, which no game handle names.
        if (buffer == nullptr || buffer == reply) {
            Debug_WriteU32(reply, 0xFFFFFFFFu);
            continue;
        }
        const int64_t size = buffer->m_Size > 0 ? buffer->m_Size : 0;
        int64_t offset = int64_t(b.block) * 1024;
        // A block past the end falls back to the last one, and the offset really used is sent.
        // With 2500 bytes, block 5 would start at 5120, so it becomes 2048 and the length is 452.
        // An empty buffer gives offset 0 and length 0.
        if (offset >= size) offset = size > 0 ? (size - 1) / 1024 * 1024 : 0;
        const int64_t length = std::clamp<int64_t>(size - offset, 0, 1024);
        Debug_WriteU32(reply, uint32_t(size));
        Debug_WriteU32(reply, uint32_t(buffer->m_Type));
        Debug_WriteU32(reply, uint32_t(buffer->m_Alignment));
        Debug_WriteU32(reply, uint32_t(buffer->m_Tell));
        Debug_WriteU32(reply, uint32_t(offset));
        Debug_WriteU32(reply, uint32_t(length));
        if (length > 0) reply->WriteBytes(buffer->m_pData + offset, 1, int(length));
    }
    SendReply(connection, reply);
}

// A valueKind of 1 takes the text, and any other kind takes the number. The reply is one word, 1
// if the value was stored and 0 if not.
void SetDataStructureValue(xjSocket* connection, IBuffer* reply, const DebugRequest& r) {
    BeginReply(reply, DEBUG_CMD_SET_STRUCTURE);
    VMValue value{};
    if (r.set.valueKind == 1)
        Value_SetString(&value, r.set.text.c_str());
    else
        Value_SetReal(&value, r.set.real);
    const bool stored = Debug_SetDataStructureValue(r.set.kind, r.set.index, r.set.position, r.set.y, &value);
    Value_Free(&value);
    Debug_WriteU32(reply, stored ? 1 : 0);
    SendReply(connection, reply);
}

// Pause, resume, step, breakpoints and restart send nothing back; the other known commands answer
// through SendReply.
void Dispatch(xjSocket* connection, IBuffer* reply, DebugRequest& r) {
    switch (r.command) {
        case DEBUG_CMD_STATUS: SendStatus(connection, reply, r); break;
        case DEBUG_CMD_GAME_STRUCTURE: SendGameStructure(connection, reply); break;
        // Has the same effect as Debug_SetPaused(true). Clearing the line and source forgets where
        // an earlier step began.
        case DEBUG_CMD_PAUSE:
            CProfiler::SetPaused(true);
            g_Run_Paused = true;
            StepRequest.line = -1;
            StepRequest.source = nullptr;
            break;
        case DEBUG_CMD_RESUME: Debug_SetPaused(false); break;
        case DEBUG_CMD_STEP: Step(r.param); break;
        case DEBUG_CMD_INSTANCES: GetInstances(connection, reply, r); break;
        case DEBUG_CMD_BREAKPOINTS: SetBreakpoints(r); break;
        case DEBUG_CMD_WATCHES: EvaluateWatches(connection, reply, r); break;
        case DEBUG_CMD_UPDATE: GetUpdate(connection, reply, r); break;
        case DEBUG_CMD_ARRAYS: GetArrays(connection, reply, r); break;
        case DEBUG_CMD_STRUCTURES: GetDataStructures(connection, reply, r); break;
        case DEBUG_CMD_RESTART: Command_RestartGame(); break;
        case DEBUG_CMD_UNDER_MOUSE: SendInstanceUnderMouse(connection, reply); break;
        case DEBUG_CMD_BUFFERS: GetBuffers(connection, reply, r); break;
        case DEBUG_CMD_SET_STRUCTURE: SetDataStructureValue(connection, reply, r); break;
        default: break;  // 5 and unknown numbers: nothing
    }
}

// --- the server's notices ----------------------------------------------------------

void OnConnected() {
    // Once a debugger is connected the announcements are pointless. Closing their socket also
    // clears L.pingValid, which is what stops Debug_Poll from calling Ping.
    DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

// Removes the breakpoints and ends the pause, so the game does not stay held with nobody left to
// resume it.
void OnDisconnected() {
    VM_ClearAllBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void Ping() {
    const int64_t now = Timing_Time();
    if (L.lastPing >= 0 && now - L.lastPing <= 500000) return;
    // Set before the send, so a missing slot or a failed send also waits out the full interval
    // instead of trying at each poll.
    L.lastPing = now;
    DebugConsole->Output("PingIP %s Port:%d\n", g_DebuggerAddress ? g_DebuggerAddress : "", g_DebuggerPort);
    NetworkSlot* slot = Network_Slot(L.pingSocket);
    if (slot == nullptr || !slot->used || slot->socket == nullptr || g_DebuggerAddress == nullptr) return;
    static const uint8_t kPing[8] = {'Z', 'Q', 'V', ':', 'P', 'i', 'n', 'g'};
    const int sent = Network_SendPacketTo(slot->socket, g_DebuggerAddress, g_DebuggerPort, kPing, 8);
    DebugConsole->Output("---sent= %d\n", sent);
}

// Acts when the button state changes, not while it is held down. A release only updates
// L.lastMouse, so the id from the press stays available.
void TrackInstanceUnderMouse() {
    const uint8_t state = g_IOMessage.mouseDown[0];
    if (state == L.lastMouse) return;
    L.lastMouse = state;
    if (state == 0) return;
    // Cleared before the search, so a press on empty ground reports -1 and not the previous
    // instance.
    L.instanceUnderMouse = -1;
    if (g_Run_Room == nullptr) return;
    int x = 0, y = 0;
    GR_View_Window_To_Room(g_IOMessage.mouseX, g_IOMessage.mouseY, &x, &y);
    // The first hit in the room's active list wins; drawing depth plays no part.
    for (CInstance* i = g_Run_Room->m_Active.first; i != nullptr; i = i->m_pNext) {
        if (i->i_marked || i->i_deactivated) continue;
        if (i->CollisionPoint(float(x), float(y), true)) {
            L.instanceUnderMouse = i->i_id;
            return;
        }
    }
}

// Serves the server once with the breakpoint words lifted, so commands see
// the code as compiled. A hold calls it with the words already lifted and
// they must stay so: the interpreter reads the held instruction back
// afterwards, and a planted word there would be taken for a compiled stop.
void ServeLink(bool lifted = false) {
    // A command can run game code, and that code can poll or ask for a hold. With L.polling
    // raised, such a nested call returns here instead of entering Process a second time.
    if (g_DebugServer == nullptr || L.polling > 0) return;
    ++L.polling;
    if (!lifted) VM_RemoveBreakpoints();
    g_DebugServer->Process();
    // Plants the words again after the commands, before any game code goes on.
    if (!lifted) VM_ApplyBreakpoints();
    --L.polling;
}

// Serves about sixty times a second at most. The stop request is looked at after serving, so
// whoever waits for the thread may wait for one pass and one sleep.
int PollThreadProc(Thread* thread) {
    for (;;) {
        ServeLink();
        if (thread->StopRequested()) return 0;
        Thread::Sleep(16);
    }
}

// Drops the result, since the service's caller reads StepRequest and the pause flag for itself.
void VMWaitWhilePaused() { Debug_WaitWhilePaused(); }
// A run-time error holds the game with the words planted: lift them for the hold.
void ErrorWaitWhilePaused() {
    VM_RemoveBreakpoints();
    Debug_WaitWhilePaused();
    VM_ApplyBreakpoints();
}
void VMPoll() { Debug_Poll(); }
void SetPendingError(const char* text) { Debug_SetErrorText(text); }

}  // namespace

// --- server ------------------------------------------------------------------------

CDebugServer::CDebugServer() : m_pServer(new xjServer), m_active(true) {}

CDebugServer::~CDebugServer() {
    delete m_pServer;
    m_pServer = nullptr;
}

// The bind address has to be set before Init, which opens the listening socket with it. Init
// reports success as 0.
bool CDebugServer::Start() {
    Network_StartWinsock();
    m_pServer->m_bindAddress = Debug_ListenAddress(g_DebuggerAddress);
    return m_pServer->Init(0, DEBUG_SERVER_PORT, 1, true) == 0;
}

// Picks the narrowest address the debugger can reach, in network byte order: loopback by default,
// the debugger's own address if it belongs to this machine, else that of the interface facing it.
// Each failure falls back to loopback, never to all interfaces.
uint32_t Debug_ListenAddress(const char* debuggerHost) {
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (debuggerHost == nullptr || debuggerHost[0] == '\0') return loopback;
    addrinfo hints{};
    // Only IPv4 is asked for, because the result is copied into a sockaddr_in.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(debuggerHost, nullptr, &hints, &list) != 0 || list == nullptr) {
        DebugConsole->Output("Debugger: '%s' names no address; listening on this machine only\n", debuggerHost);
        return loopback;
    }
    sockaddr_in to{};
    std::memcpy(&to, list->ai_addr, std::min(sizeof to, size_t(list->ai_addrlen)));
    freeaddrinfo(list);
    // Listening on the any address would open the port on every interface, so it counts as this
    // machine only.
    if (to.sin_addr.s_addr == htonl(INADDR_ANY)) return loopback;
    // The host itself when it is an address of this machine.
    to.sin_port = 0;
    // Binding works as the test for a local address, since the system refuses one it does not own.
    // With port 0 it picks a free port, so a busy port cannot spoil the answer.
    const int own = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool local = own >= 0 && bind(own, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (own >= 0) close(own);
    if (local) return to.sin_addr.s_addr;
    // Else the local address a datagram to it would leave from: the one interface facing it.
    uint32_t address = loopback;
    to.sin_port = htons(DEBUG_SERVER_PORT);
    // Connecting a datagram socket sends nothing. It only makes the system choose a route, and
    // getsockname then tells the local address of that route.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&from), &length) == 0 && from.sin_addr.s_addr != 0)
        address = from.sin_addr.s_addr;
    else
        DebugConsole->Output("Debugger: no route to '%s'; listening on this machine only\n", debuggerHost);
    if (probe >= 0) close(probe);
    return address;
}

void CDebugServer::Process() {
    NetEvents events;  // a debugger client raises no game events
    m_pServer->Process(&events);
}

void Debug_InitRemoteInterface() {}

// Without a debugger address, or without a free slot, L.pingValid stays false and no announcements
// are sent. The server can still be reached.
void DebuggerCreateIPSocket() {
    if (g_DebuggerAddress == nullptr) return;
    DebugConsole->Output("DebuggerCreateIPSocket\n");
    Network_StartWinsock();
    const int slot = Network_AllocSlot();
    if (slot < 0) return;
    auto* socket = new xjSocket(1);
    socket->AllocBuffer(65536);
    socket->m_slot = slot;
    socket->CreateSocket();
    // From here the slot holds the socket, and DebuggerDestroyIPSocket gives it up by closing the
    // slot.
    Network_Slot(slot)->socket = socket;
    L.pingSocket = slot;
    L.pingValid = true;
}

// May be called twice, as it is when a debugger connects and the server is later shut down: with
// the slot at -1 only the flag is cleared again.
void DebuggerDestroyIPSocket() {
    if (L.pingSocket >= 0) {
        DebugConsole->Output("DebuggerDestroyIPSocket\n");
        Network_CloseSlot(L.pingSocket);
        L.pingSocket = -1;
    }
    L.pingValid = false;
}

// Does nothing if a server exists. The hooks go in only after Start succeeds, so a failed start
// leaves the console, network and interpreter as they were.
void Debug_StartServer() {
    if (g_DebugServer != nullptr) return;
    OutputConsole->Output("Start debug server\n");
    g_DebugServer = new CDebugServer;
    if (!g_DebugServer->Start()) {
        OutputConsole->Output("Failed to create debug server\n");
        delete g_DebugServer;
        g_DebugServer = nullptr;
        return;
    }
    g_ConsoleSinks.debuggerAppendOutput = Debug_AppendOutput;
    g_NetworkDebugHooks.handleCommand = Debug_HandleCommand;
    g_NetworkDebugHooks.connected = OnConnected;
    g_NetworkDebugHooks.disconnected = OnDisconnected;
    g_VMServices.debugPoll = VMPoll;
    g_VMServices.debugWaitWhilePaused = VMWaitWhilePaused;
    g_VMServices.debugString = WatchString;
    g_CodeErrorServices.debuggerConnected = Debug_IsConnected;
    g_CodeErrorServices.debuggerSetPendingError = SetPendingError;
    g_CodeErrorServices.debugWaitWhilePaused = ErrorWaitWhilePaused;
    // The interpreter polls while a server exists, so a long script can
    // still take a debugger's connection.
    VMDebuggerConnected = 1;
    Debug_TrackArrays(true);
    DebuggerCreateIPSocket();
    // Holds the first room back: Debug_Poll starts it once the game is not paused and no code is
    // running.
    g_Run_WaitForDebugger = true;
}

void Debug_ShutdownServer() {
    // The thread uses g_DebugServer, so it has to end before the server is deleted. This runs even
    // when there is no server.
    Debug_StopPollThread();
    if (g_DebugServer == nullptr) return;
    DebuggerDestroyIPSocket();
    delete g_DebugServer;
    g_DebugServer = nullptr;
    VMDebuggerConnected = 0;
    // Taken out after the server is deleted, so a notice raised during its end still finds its
    // handler.
    g_NetworkDebugHooks = NetworkDebugHooks{};
    g_VMServices.debugPoll = nullptr;
    g_VMServices.debugWaitWhilePaused = nullptr;
    g_VMServices.debugString = nullptr;
    g_CodeErrorServices.debuggerConnected = nullptr;
    g_CodeErrorServices.debuggerSetPendingError = nullptr;
    g_CodeErrorServices.debugWaitWhilePaused = nullptr;
    // Clears the sink only if it is still this one, leaving another that was installed meanwhile.
    if (g_ConsoleSinks.debuggerAppendOutput == Debug_AppendOutput) g_ConsoleSinks.debuggerAppendOutput = nullptr;
    L.connected = false;
}

// --- per frame ---------------------------------------------------------------------

void Debug_Poll() {
    // Called each frame and also by the interpreter during long scripts, so it must cope with
    // running code. Inside a command it returns at once.
    if (g_DebugServer == nullptr || L.polling > 0) return;
    VMLastDebugPoll = Timing_Time();
    ServeLink();
    if (g_DebugServer == nullptr) return;
    // Not from inside running code (the start code polls too): the room
    // starts between frames.
    if (g_Run_WaitForDebugger && !g_Run_Paused && CurrentContext == nullptr) {
        // Cleared before the room starts, because start code that polls would otherwise come here
        // and start the room again.
        g_Run_WaitForDebugger = false;
        Run_StartRoom(Room_First(), true);
        g_Run_Paused = false;
    }
    if (L.pingValid) Ping();
    if (g_Run_Paused) {
        TrackInstanceUnderMouse();
        if (g_Run_Paused) return;
    }
    // Paused polls return before this, so the time spent held does not pull the average down.
    L.fpsSum += Overlay_GetLastFPS();
    ++L.fpsCount;
}

// Keeps the game at one spot while serving the link. Returns 1 when a step was asked for and 0
// when the game should simply run on. The caller must have lifted the breakpoint words already.
int Debug_WaitWhilePaused() {
    // A hold asked for while a command runs (watch code) cannot be served.
    if (g_DebugServer == nullptr || L.polling > 0) return 0;
    StopRequested = 0;
    g_Run_Paused = true;
    for (;;) {
        TrackInstanceUnderMouse();
        // Window messages are still handled, so the window answers and can be closed during a
        // hold.
        ProcessMessages();
        ServeLink(true);
        // Tested before the pause flag, because Step clears that flag as well. In the other order
        // a step would be taken for a plain resume.
        if (StepRequest.mode >= 0) return 1;
        if (!g_Run_Paused) return 0;
        // The game ends (window closed, signal) even while held.
        if (!g_Run_Running || g_Run_RoomRequest == ROOM_REQUEST_ABORT) {
            g_Run_Paused = false;
            return 0;
        }
        Thread::Sleep(1);
    }
}

bool Debug_IsConnected() { return L.connected; }

// Losing the debugger also undoes what its status commands switched: the frame wait comes back on
// and the profiler goes off.
void Debug_SetConnected(bool connected) {
    L.connected = connected;
    DebugConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (!connected) {
        L.frameWait = true;
        CProfiler::SetEnabled(false);
    }
}

void Debug_SetPaused(bool paused) {
    CProfiler::SetPaused(paused);
    g_Run_Paused = paused;
    StepRequest.line = -1;
    StepRequest.source = nullptr;
    if (!paused) Window_BringToFront();
}

bool Debug_FrameWaitEnabled() { return L.frameWait; }

// Lets the link be served from a second thread. The profiler is paused in any case, even when a
// thread already runs or there is no server.
void Debug_StartPollThread() {
    CProfiler::SetPaused(true);
    if (L.pollThread != nullptr || g_DebugServer == nullptr) return;
    StopRequested = 0;
    L.pollThread = new Thread;
    // A thread that fails to start is dropped, so a pointer that is not null means there is a
    // thread to stop and wait for.
    if (!L.pollThread->Start(PollThreadProc, nullptr)) {
        delete L.pollThread;
        L.pollThread = nullptr;
    }
}

void Debug_StopPollThread() {
    CProfiler::SetPaused(false);
    if (L.pollThread == nullptr) return;
    L.pollThread->RequestStop();
    // The thread reads its own Thread object until it returns, so it must have ended before the
    // delete.
    L.pollThread->WaitForExit();
    delete L.pollThread;
    L.pollThread = nullptr;
}

void Debug_AppendOutput(const char* text) {
    if (text == nullptr) return;
    if (L.output == nullptr) {
        L.output.reset(new char[DEBUG_OUTPUT_CAPACITY]);
        L.output[0] = '\0';
        L.outputLength = 0;
        L.outputCapacity = DEBUG_OUTPUT_CAPACITY;
    }
    const size_t length = std::strlen(text);
    // A text that does not fit is dropped whole; the buffer empties at each status.
    if (L.outputLength + length > size_t(DEBUG_OUTPUT_CAPACITY - 2)) return;
    // Copies the terminator too, so the block is a valid string after each append, while
    // outputLength leaves it out and the next text overwrites it.
    std::memcpy(L.output.get() + L.outputLength, text, length + 1);
    L.outputLength += int(length);
}

// Keeps a copy, so the caller's text need not last until the next update. Null withdraws a pending
// error.
void Debug_SetErrorText(const char* text) {
    L.hasErrorText = text != nullptr;
    L.errorText = text != nullptr ? text : "";
}

// Takes one packet from the front of the received bytes and tells the caller through consumed how
// many to drop.
void Debug_HandleCommand(xjSocket* connection, IBuffer* reply, const uint8_t* packet, int available, int* consumed) {
    DebugRequest request;
    std::string error;
    const size_t have = available > 0 ? size_t(available) : 0;
    switch (Debug_ParseCommand(packet, have, &request, &error)) {
        // Consuming 0 leaves the bytes where they are until the rest of the packet has arrived.
        case DebugParse::NeedMore: *consumed = 0; return;
        // For example a bad packet that states length 40 is skipped by 40 bytes. With length 0 and
        // 100 bytes at hand 16 are skipped, and with 10 at hand all 10.
        case DebugParse::Malformed:
            // Skip the packet as far as it can be told apart from what follows.
            // A length that cannot be trusted skips only the header words read.
            *consumed = request.length > 0 ? int(request.length) : int(std::min<size_t>(have, 16));
            DebugConsole->Output("Debugger: command %u ignored: %s\n", request.command, error.c_str());
            return;
        case DebugParse::Ok: break;
    }
    *consumed = int(request.length);
    // The request is passed as changeable because EvaluateWatches patches the watch code inside
    // it.
    Dispatch(connection, reply, request);
}

// The order matters: the shutdown still needs the thread pointer and ping slot in L, and the dummy
// is a raw pointer that would be lost once L is overwritten.
void Debug_ResetForTest() {
    Debug_ShutdownServer();
    delete L.dummy;
    L = LinkState{};
    VMLastDebugPoll = 0;
    StepRequest = VMStepRequest{};
    StopRequested = 0;
}

int Debug_InstanceUnderMouse() { return L.instanceUnderMouse; }
