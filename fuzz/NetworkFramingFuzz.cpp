// The splitting of received socket bytes into packets, fed in pieces as a
// stream and whole as a datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Files/Networking/Network_Main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool stream = data[0] & 1;
    const size_t piece = 1 + data[0] / 2;
    xjSocket socket(stream ? 0 : 1);
    NetEvents events;
    size_t delivered = 0;
    for (size_t pos = 1; pos < size; pos += piece) {
        const size_t end = pos + piece < size ? pos + piece : size;
        socket.m_pending.insert(socket.m_pending.end(), data + pos, data + end);
        Network_ProcessData(&socket, stream, &events);
        if (!stream) socket.m_pending.clear();
        for (const NetEvent& e : events) delivered += e.data.size();
        events.clear();
    }
    if (delivered > size) std::abort();
    return 0;
}
