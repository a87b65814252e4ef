// Command packets from the debugger, read through one cursor that knows how
// many bytes the peer really sent.
#include "Files/Debug/Debug_Packet.h"

#include <cstring>

namespace {

class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool ok() const { return m_ok; }
    size_t left() const { return m_ok ? m_size - m_pos : 0; }
    bool fail(const char* why) {
        if (m_ok) m_why = why;
        m_ok = false;
        return false;
    }
    const char* why() const { return m_why; }

    uint32_t u32() {
        uint32_t v = 0;
        if (!take(&v, 4)) return 0;
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        if (!take(&v, 8)) return 0;
        return v;
    }
    double f64() {
        double v = 0;
        if (!take(&v, 8)) return 0;
        return v;
    }
    // u32 length with the zero counted, then the bytes; the text must end
    // inside them.
    std::string text() {
        const uint32_t length = u32();
        if (!m_ok) return {};
        if (length == 0 || length > left()) {
            fail("a string runs past the packet");
            return {};
        }
        const char* at = reinterpret_cast<const char*>(m_data + m_pos);
        const void* zero = std::memchr(at, 0, length);
        m_pos += length;
        if (zero == nullptr) {
            fail("a string has no terminating zero");
            return {};
        }
        return std::string(at, static_cast<const char*>(zero));
    }
    // A count of entries of at least minBytes each that the rest can hold.
    uint32_t count(size_t minBytes) {
        const uint32_t n = u32();
        if (m_ok && size_t(n) > left() / minBytes) fail("a count is larger than the packet can hold");
        return m_ok ? n : 0;
    }
    void bytes(std::vector<uint8_t>* out, uint32_t n) {
        if (n > left()) {
            fail("a byte block runs past the packet");
            return;
        }
        out->assign(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
    }

private:
    bool take(void* out, size_t n) {
        if (!m_ok) return false;
        if (n > m_size - m_pos) return fail("the packet is shorter than its fields");
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
    const char* m_why = "";
};

// The smallest watch a count may promise: its id, an empty text (length
// word and zero), a code length of 0 and four counts of 0. A count checked
// against more would refuse batches of short watches the packet does hold.
constexpr size_t kSmallestWatch = 4 + (4 + 1) + 4 + 4 + 4 + 4 + 4;

uint32_t WordAt(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Offsets patch the word at offset+4: it must be a whole word inside the
// code. A refused watch's offsets are stepped over, never kept.
void ReadReferences(Cursor& c, const DebugWatchRequest& w, std::vector<DebugNameReference>* out) {
    const uint32_t n = c.count(8);
    for (uint32_t i = 0; i < n && c.ok(); ++i) {
        DebugNameReference ref;
        ref.name = c.text();
        const uint32_t places = c.count(4);
        for (uint32_t k = 0; k < places && c.ok(); ++k) {
            const uint32_t offset = c.u32();
            if (!c.ok() || w.refused) continue;
            if (offset % 4 != 0 || uint64_t(offset) + 8 > w.code.size()) {
                c.fail("a reference lies outside the watch code");
                break;
            }
            ref.offsets.push_back(offset);
        }
        out->push_back(std::move(ref));
    }
}

void ReadWatch(Cursor& c, DebugWatchRequest* w) {
    w->id = c.u32();
    w->text = c.text();
    const uint32_t length = c.u32();
    if (!c.ok()) return;
    // Only this watch is refused: the packet still says where the next one
    // starts, and the others sent with it are answered.
    w->refused = length == 0 || length % 4 != 0;
    c.bytes(&w->code, length);
    ReadReferences(c, *w, &w->variables);
    ReadReferences(c, *w, &w->functions);
    const uint32_t strings = c.count(5);
    for (uint32_t i = 0; i < strings && c.ok(); ++i) w->strings.push_back(c.text());
    const uint32_t refs = c.count(4);
    for (uint32_t i = 0; i < refs && c.ok(); ++i) {
        const uint32_t offset = c.u32();
        if (!c.ok() || w->refused) continue;
        // The word before the offset becomes the push and the word at it its operand.
        if (offset % 4 != 0 || offset < 4 || uint64_t(offset) + 4 > w->code.size()) {
            c.fail("a string reference lies outside the watch code");
            break;
        }
        w->stringOffsets.push_back(offset);
    }
}

void ReadPayload(Cursor& c, DebugRequest* r) {
    switch (r->command) {
        case DEBUG_CMD_INSTANCES: {
            const uint32_t n = c.count(4);
            for (uint32_t i = 0; i < n && c.ok(); ++i) r->ids.push_back(c.u32());
            break;
        }
        case DEBUG_CMD_BREAKPOINTS: {
            const uint32_t n = c.count(12);
            for (uint32_t i = 0; i < n && c.ok(); ++i) {
                const uint64_t address = c.u64();
                const uint32_t enable = c.u32();
                r->breakpoints.push_back({address, enable});
            }
            break;
        }
        case DEBUG_CMD_WATCHES: {
            const uint32_t n = c.count(kSmallestWatch);
            for (uint32_t i = 0; i < n && c.ok(); ++i) {
                r->watches.emplace_back();
                ReadWatch(c, &r->watches.back());
            }
            break;
        }
        case DEBUG_CMD_ARRAYS: {
            const uint32_t n = c.count(12);
            for (uint32_t i = 0; i < n && c.ok(); ++i) {
                const uint64_t reference = c.u64();
                const int32_t start = int32_t(c.u32());
                r->arrays.push_back({reference, start});
            }
            break;
        }
        case DEBUG_CMD_STRUCTURES: {
            const uint32_t n = c.count(12);
            for (uint32_t i = 0; i < n && c.ok(); ++i) {
                DebugStructureRequest s;
                s.kind = int32_t(c.u32());
                s.index = int32_t(c.u32());
                s.start = int32_t(c.u32());
                r->structures.push_back(s);
            }
            break;
        }
        case DEBUG_CMD_BUFFERS: {
            const uint32_t raw = c.u32();
            // A negative count asks for nothing.
            const uint32_t n = int32_t(raw) < 0 ? 0 : raw;
            if (c.ok() && size_t(n) > c.left() / 8) c.fail("a count is larger than the packet can hold");
            for (uint32_t i = 0; i < n && c.ok(); ++i) {
                const int32_t index = int32_t(c.u32());
                const uint32_t block = c.u32();
                r->buffers.push_back({index, block});
            }
            break;
        }
        case DEBUG_CMD_SET_STRUCTURE: {
            DebugSetValueRequest& s = r->set;
            s.kind = int32_t(c.u32());
            s.index = int32_t(c.u32());
            s.position = int32_t(c.u32());
            s.y = int32_t(c.u32());
            s.valueKind = c.u32();
            if (s.valueKind == 1)
                s.text = c.text();
            else
                s.real = c.f64();
            break;
        }
        default: break;
    }
}

}  // namespace

bool Debug_HasPayload(uint32_t command) {
    switch (command) {
        case DEBUG_CMD_INSTANCES:
        case DEBUG_CMD_BREAKPOINTS:
        case DEBUG_CMD_WATCHES:
        case DEBUG_CMD_ARRAYS:
        case DEBUG_CMD_STRUCTURES:
        case DEBUG_CMD_BUFFERS:
        case DEBUG_CMD_SET_STRUCTURE: return true;
        default: return false;
    }
}

DebugParse Debug_ParseCommand(const uint8_t* data, size_t available, DebugRequest* r, std::string* error) {
    *r = DebugRequest{};
    if (available < 8) return DebugParse::NeedMore;
    if (WordAt(data) != DEBUG_PACKET_TAG || WordAt(data + 4) != DEBUG_PACKET_HEADER) {
        *error = "no command packet header";
        return DebugParse::Malformed;
    }
    if (available < 16) return DebugParse::NeedMore;
    r->command = WordAt(data + 8);
    r->param = WordAt(data + 12);
    if (!Debug_HasPayload(r->command)) {
        // Whatever its offset-12 word says, such a packet is 44 bytes.
        if (available < DEBUG_PACKET_HEADER) return DebugParse::NeedMore;
        r->param2 = WordAt(data + 16);
        r->length = DEBUG_PACKET_HEADER;
        return DebugParse::Ok;
    }

    const uint32_t length = r->param;
    if (length < 16 || length > DEBUG_MAX_PACKET) {
        *error = "the packet length is out of range";
        return DebugParse::Malformed;
    }
    if (length > available) return DebugParse::NeedMore;
    r->length = length;
    Cursor c(data + 16, length - 16);
    ReadPayload(c, r);
    if (!c.ok()) {
        *error = c.why();
        return DebugParse::Malformed;
    }
    return DebugParse::Ok;
}
