// The debugger's command packets as the link reads them from received bytes:
// each packet taken from the front, as the socket layer hands them over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Files/Debug/Debug_Packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (pos < size) {
        DebugRequest request;
        std::string error;
        const size_t available = size - pos;
        const DebugParse r = Debug_ParseCommand(data + pos, available, &request, &error);
        if (r == DebugParse::NeedMore) break;
        if (request.length > available) std::abort();
        if (r == DebugParse::Ok && request.length < 16) std::abort();
        // A malformed request is never dispatched, but it keeps nothing
        // that would be unsafe if it were.
        for (const DebugWatchRequest& w : request.watches) {
            for (const auto& ref : w.variables)
                for (uint32_t offset : ref.offsets)
                    if (size_t(offset) + 8 > w.code.size()) std::abort();
            for (uint32_t offset : w.stringOffsets)
                if (offset < 4 || size_t(offset) + 4 > w.code.size()) std::abort();
        }
        pos += request.length > 0 ? request.length : (available < 44 ? available : 44);
    }
    return 0;
}
