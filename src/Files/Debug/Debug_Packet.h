// The debugger's command packets as they arrive: the 44-byte header, the
// payload of each command read through one bounded cursor, and the limits
// that keep a hostile peer from making the runner read past what it sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t DEBUG_PACKET_TAG = 0xBE11C0DE;
constexpr uint32_t DEBUG_PACKET_HEADER = 44;
// A payload command naming a larger packet is refused whole.
constexpr uint32_t DEBUG_MAX_PACKET = 4u * 1024 * 1024;

enum DebugCommandNumber : uint32_t {
    DEBUG_CMD_STATUS = 1,
    DEBUG_CMD_GAME_STRUCTURE = 2,
    DEBUG_CMD_PAUSE = 3,
    DEBUG_CMD_RESUME = 4,
    DEBUG_CMD_NOTHING = 5,
    DEBUG_CMD_STEP = 6,
    DEBUG_CMD_INSTANCES = 7,
    DEBUG_CMD_BREAKPOINTS = 8,
    DEBUG_CMD_WATCHES = 9,
    DEBUG_CMD_UPDATE = 10,
    DEBUG_CMD_ARRAYS = 11,
    DEBUG_CMD_STRUCTURES = 12,
    DEBUG_CMD_RESTART = 13,
    DEBUG_CMD_UNDER_MOUSE = 14,
    DEBUG_CMD_BUFFERS = 15,
    DEBUG_CMD_SET_STRUCTURE = 16,
};

// True for the commands whose offset-12 word is the packet length.
bool Debug_HasPayload(uint32_t command);

struct DebugBreakpointEntry {
    uint64_t address;
    uint32_t enable;
};

// Places in the watch code that the runner patches before running it; every
// offset is checked against the code when the packet is read.
struct DebugNameReference {
    std::string name;
    std::vector<uint32_t> offsets;
};

struct DebugWatchRequest {
    uint32_t id = 0;
    // Code that is no whole instruction words: the watch is answered as one
    // that could not be evaluated, and its references are never applied.
    bool refused = false;
    std::string text;
    std::vector<uint8_t> code;
    std::vector<DebugNameReference> variables;
    std::vector<DebugNameReference> functions;
    std::vector<std::string> strings;
    std::vector<uint32_t> stringOffsets;
};

struct DebugArrayRequest {
    uint64_t reference;
    int32_t start;
};

struct DebugStructureRequest {
    int32_t kind;
    int32_t index;
    int32_t start;
};

struct DebugBufferRequest {
    int32_t index;
    uint32_t block;
};

struct DebugSetValueRequest {
    int32_t kind = 0, index = 0, position = 0, y = 0;
    uint32_t valueKind = 0;
    std::string text;  // value kind 1
    double real = 0;
};

struct DebugRequest {
    uint32_t command = 0;
    uint32_t param = 0;   // offset 12
    uint32_t param2 = 0;  // offset 16
    uint32_t length = 0;  // bytes the packet takes; 0 while not known
    std::vector<uint32_t> ids;                       // 7
    std::vector<DebugBreakpointEntry> breakpoints;   // 8
    std::vector<DebugWatchRequest> watches;          // 9
    std::vector<DebugArrayRequest> arrays;           // 11
    std::vector<DebugStructureRequest> structures;   // 12
    std::vector<DebugBufferRequest> buffers;         // 15
    DebugSetValueRequest set;                        // 16
};

enum class DebugParse {
    Ok,
    NeedMore,   // a payload packet whose bytes have not all arrived
    Malformed,  // *consumed (request->length) says how many bytes to skip
};

// Reads one packet from the start of data (tag and 44 checked by the caller
// or here). On Malformed, error names the fault.
DebugParse Debug_ParseCommand(const uint8_t* data, size_t available, DebugRequest* request, std::string* error);
