/*
 * Turns requests and replies into framed byte strings and back. An encoder starts with a four-byte
 * magic, appends its fields in a fixed order and hands the string to Framed, which slips the
 * length in behind the magic. A decoder walks the same order with a Reader that checks each field
 * against the bytes left, so a change to one side's order needs the same change on the other.
 * LengthOf serves a caller that has just the first eight bytes and must know how long the whole
 * message is.
 */
#include "Shim/D3DX/ShaderCompilerWire.h"

#include <cstring>

namespace {

constexpr char kRequestMagic[4] = {'L', 'K', 'S', 'Q'};
constexpr char kReplyMagic[4] = {'L', 'K', 'S', 'A'};

// Lowest byte first whatever the host's byte order: 258 goes out as 02 01 00 00.
void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xff));
}

void PutString(std::string* out, const std::string& s) {
    PutU32(out, uint32_t(s.size()));
    *out += s;
}

class Reader {
public:
    // Holds a reference, so the string must outlive the Reader. at_ stays at or below
    // bytes_.size(), which keeps the subtractions below from wrapping.
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool Magic(const char (&magic)[4]) {
        if (bytes_.size() - at_ < 4 || std::memcmp(bytes_.data() + at_, magic, 4) != 0) return false;
        at_ += 4;
        return true;
    }
    bool U32(uint32_t* v) {
        if (bytes_.size() - at_ < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= uint32_t(uint8_t(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool Flag(bool* v) {
        // A byte other than 0 or 1 is refused, so a flag has one encoding for each value.
        if (at_ >= bytes_.size() || uint8_t(bytes_[at_]) > 1) return false;
        *v = bytes_[at_++] == 1;
        return true;
    }
    bool String(std::string* s, size_t most) {
        uint32_t n = 0;
        // Both bounds are checked before the string is filled, and n is compared with what remains
        // rather than added to at_, so a huge length cannot overflow.
        if (!U32(&n) || n > most || n > bytes_.size() - at_) return false;
        s->assign(bytes_, at_, n);
        at_ += n;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    // The magic, then the length of the rest, which must be what remains.
    bool Head(const char (&magic)[4]) {
        uint32_t n = 0;
        return Magic(magic) && U32(&n) && n == bytes_.size() - at_;
    }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// Puts the length of the rest after the magic.
std::string Framed(std::string out) {
    std::string length;
    // out must already open with its four-byte magic. A request with empty strings is 4 + 1 + 4 +
    // 4 = 13 bytes, so the length says 9 and the framed message has 17, the 8 + 9 that LengthOf
    // gives.
    PutU32(&length, uint32_t(out.size() - 4));
    out.insert(4, length);
    return out;
}

size_t LengthOf(const char* head, const char (&magic)[4]) {
    const std::string bytes(head, kShaderWireHead);
    Reader r(bytes);
    uint32_t n = 0;
    return r.Magic(magic) && r.U32(&n) ? kShaderWireHead + size_t(n) : 0;
}

// A constant's registers lie inside its file; its shape is one OpenGL has.
bool ConstantFits(const ShimConstant& k) {
    // Ordered by the D3DXRS_ values: bool, int4, float4, sampler.
    static const uint32_t kFiles[4] = {SHIM_BOOL_REGISTERS, SHIM_INT_REGISTERS, SHIM_FLOAT_REGISTERS, SHIM_SAMPLERS};
    const D3DXCONSTANT_DESC& d = k.desc;
    // The index is checked first so that the subtraction cannot wrap; an index equal to the file's
    // size passes with a count of 0 alone.
    return d.RegisterSet < 4 && d.RegisterIndex <= kFiles[d.RegisterSet] &&
           d.RegisterCount <= kFiles[d.RegisterSet] - d.RegisterIndex && d.Class <= D3DXPC_STRUCT &&
           k.glColumns >= 1 && k.glColumns <= 4 && k.glRows >= 1 && k.glRows <= 4;
}

}  // namespace

size_t ShaderWire_RequestLength(const char* head) { return LengthOf(head, kRequestMagic); }
size_t ShaderWire_ReplyLength(const char* head) { return LengthOf(head, kReplyMagic); }

std::string ShaderWire_EncodeRequest(const ShaderRequest& request) {
    std::string out(kRequestMagic, 4);
    out.push_back(request.vertex ? 1 : 0);
    PutString(&out, request.entry);
    PutString(&out, request.source);
    return Framed(std::move(out));
}

bool ShaderWire_DecodeRequest(const std::string& bytes, ShaderRequest* request) {
    Reader r(bytes);
    // The order of these calls is the wire order, and the first failure stops the rest, leaving in
    // request whatever was read before it.
    return bytes.size() <= kShaderWireMaxRequest && r.Head(kRequestMagic) && r.Flag(&request->vertex) &&
           r.String(&request->entry, kShaderWireMaxEntry) && r.String(&request->source, kShaderWireMaxSource) &&
           r.AtEnd();
}

std::string ShaderWire_EncodeReply(const HlslResult& result) {
    std::string out(kReplyMagic, 4);
    out.push_back(result.ok ? 1 : 0);
    PutString(&out, result.messages);
    PutString(&out, result.glsl);
    PutU32(&out, uint32_t(result.constants.size()));
    for (const ShimConstant& k : result.constants) {
        PutString(&out, k.name);
        PutString(&out, k.glName);
        const D3DXCONSTANT_DESC& d = k.desc;
        for (uint32_t v : {d.RegisterSet, d.RegisterIndex, d.RegisterCount, d.Class, d.Type, d.Rows, d.Columns,
                           d.Elements, d.StructMembers, d.Bytes, k.glColumns, k.glRows})
            PutU32(&out, v);
        out.push_back(k.glRowMajor ? 1 : 0);
        out.push_back(k.glUnsigned ? 1 : 0);
    }
    return Framed(std::move(out));
}

bool ShaderWire_DecodeReply(const std::string& bytes, HlslResult* result) {
    *result = HlslResult{};
    Reader r(bytes);
    uint32_t count = 0;
    if (bytes.size() > kShaderWireMaxReply || !r.Head(kReplyMagic) || !r.Flag(&result->ok) ||
        !r.String(&result->messages, kShaderWireMaxReply) || !r.String(&result->glsl, kShaderWireMaxReply) ||
        !r.U32(&count) || count > kShaderWireMaxConstants)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ShimConstant k;
        D3DXCONSTANT_DESC& d = k.desc;
        if (!r.String(&k.name, kShaderWireMaxReply) || !r.String(&k.glName, kShaderWireMaxReply)) return false;
        for (uint32_t* v : {&d.RegisterSet, &d.RegisterIndex, &d.RegisterCount, &d.Class, &d.Type, &d.Rows,
                            &d.Columns, &d.Elements, &d.StructMembers, &d.Bytes, &k.glColumns, &k.glRows})
            if (!r.U32(v)) return false;
        if (!r.Flag(&k.glRowMajor) || !r.Flag(&k.glUnsigned) || !ConstantFits(k)) return false;
        result->constants.push_back(std::move(k));
    }
    // A successful compile has a program; a failed one says why.
    if (!r.AtEnd() || (result->ok ? result->glsl.empty() : result->messages.empty())) return false;
    return true;
}
