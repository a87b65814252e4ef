/*
 * Turns assembly text into a bytecode buffer in two passes over different data. The first reads
 * the text line by line, cuts it into tokens, splits the leading token at its dots into mnemonic
 * and type letters, and appends the encoded words. Branches go out with a zero offset and are
 * noted along with the label they name, since that label may come later. The second pass runs once
 * the text is used up and patches those words in place. An error in either pass ends the run with
 * null and a message carrying the line number.
 */
#include "VMAssembler.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "Files/Code/VMBytecode.h"

namespace vmasm {
namespace {

struct Mnemonic {
    const char* name;
    uint8_t opcode;
};
// Searched by exact name. "word" has no entry because Assemble handles it before the lookup.
constexpr Mnemonic kMnemonics[] = {
    {"conv", OP_CONV}, {"mul", OP_MUL}, {"div", OP_DIV}, {"rem", OP_REM}, {"mod", OP_MOD}, {"add", OP_ADD},
    {"sub", OP_SUB}, {"and", OP_AND}, {"or", OP_OR}, {"xor", OP_XOR}, {"neg", OP_NEG}, {"not", OP_NOT},
    {"shl", OP_SHL}, {"shr", OP_SHR}, {"slt", OP_SLT}, {"sle", OP_SLE}, {"seq", OP_SEQ}, {"sne", OP_SNE},
    {"sge", OP_SGE}, {"sgt", OP_SGT}, {"pop", OP_POP}, {"dup", OP_DUP}, {"ret", OP_RET}, {"exit", OP_EXIT},
    {"popz", OP_POPZ}, {"b", OP_B}, {"bt", OP_BT}, {"bf", OP_BF}, {"pushenv", OP_PUSHENV},
    {"popenv", OP_POPENV}, {"push", OP_PUSH}, {"call", OP_CALL}, {"break", OP_BREAK},
};

// On failure *out is left as it was, so callers preset it; an empty string fails too.
bool TypeCode(const std::string& s, uint8_t* out) {
    static const std::map<std::string, uint8_t> letters = {{"d", 0}, {"f", 1}, {"i", 2}, {"l", 3}, {"b", 4},
                                                           {"v", 5}, {"s", 6}, {"e", 15}};
    auto it = letters.find(s);
    if (it != letters.end()) {
        *out = it->second;
        return true;
    }
    // Decimal numbers reach type codes that have no letter. Only the low four bits are kept, the
    // width of a type nibble: "7" gives 7, "18" gives 2.
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) {
        *out = uint8_t(std::atoi(s.c_str()) & 0xF);
        return true;
    }
    return false;
}

// The result has at least one part, even for an empty string, so callers may read parts[0]
// unchecked. Empty parts are kept: "push." gives "push" and "", and the empty type is then refused
// by TypeCode.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : s) {
        if (ch == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    parts.push_back(cur);
    return parts;
}

// Tokens separated by blanks; a double-quoted token keeps its blanks.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A comment starts only where a token could start; a ';' inside a token or a quoted string
        // is ordinary text.
        if (line[i] == ';') break;
        std::string tok;
        if (line[i] == '"') {
            // The opening quote stays in the token as a marker, so push.s can tell literal text
            // from a #index; the closing one is dropped.
            tok += '"';
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    tok += line[i] == 'n' ? '\n' : line[i];
                } else {
                    tok += line[i];
                }
                ++i;
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') tok += line[i++];
        }
        out.push_back(tok);
    }
    return out;
}

// A branch word waiting for its label: at is the word's byte position in the buffer, and line is
// kept for the error message.
struct Fixup {
    int32_t at;
    std::string label;
    int line;
};

}  // namespace

std::unique_ptr<VMWriteBuffer> Assemble(const std::string& text, std::string* error) {
    auto buf = std::make_unique<VMWriteBuffer>(64);
    std::map<std::string, int32_t> labels;
    std::vector<Fixup> fixups;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // Reads lineNo by reference, so the message names whichever line it holds at the time of the
    // call.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return nullptr;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> tok = Tokens(line);
        if (tok.empty()) continue;
        // Tokens never yields an empty token, so back() has a character to read. An instruction
        // may follow its label on the same line.
        if (tok[0].back() == ':') {
            labels[tok[0].substr(0, tok[0].size() - 1)] = buf->Position();
            tok.erase(tok.begin());
            if (tok.empty()) continue;
        }
        std::vector<std::string> parts = Split(tok[0], '.');
        const std::string& name = parts[0];
        // A missing operand reads as an empty string, which the number parsers below turn into 0.
        auto arg = [&](size_t i) -> std::string { return i < tok.size() ? tok[i] : std::string(); };
        if (name == "word") {
            buf->AddWord(uint32_t(std::strtoul(arg(1).c_str(), nullptr, 0)));
            continue;
        }
        uint8_t opcode = 0;
        bool known = false;
        for (const auto& m : kMnemonics)
            if (name == m.name) {
                opcode = m.opcode;
                known = true;
            }
        if (!known) return fail("unknown mnemonic " + name);
        uint8_t t1 = 0, t2 = 0;
        // "leave" stands where a type would but is not one, so it must bypass TypeCode.
        if (parts.size() > 1 && !(name == "popenv" && parts[1] == "leave") && !TypeCode(parts[1], &t1))
            return fail("bad type " + parts[1]);
        if (parts.size() > 2 && !TypeCode(parts[2], &t2)) return fail("bad type " + parts[2]);
        bool branch = opcode == OP_B || opcode == OP_BT || opcode == OP_BF || opcode == OP_PUSHENV || opcode == OP_POPENV;
        if (branch) {
            if (name == "popenv" && parts.size() > 1 && parts[1] == "leave") {
                buf->AddWord(VM_WORD_POPENV_LEAVE);
                continue;
            }
            // Recorded before the word is added, so the position is that of the branch word
            // itself.
            fixups.push_back({buf->Position(), arg(1), lineNo});
            buf->AddWord(VM_BranchWord(opcode, 0));
            continue;
        }
        switch (opcode) {
            case OP_PUSH: {
                std::string a = arg(1);
                // The value travels in the word's low 16 bits with no operand after it; -1 is
                // stored as 0xFFFF.
                if (t1 == VT_IMMEDIATE) {
                    buf->AddWord(VM_Word(opcode, t1, 0, uint16_t(std::atoi(a.c_str()))));
                } else if (t1 == VT_VARIABLE) {
                    std::string inst = arg(1);
                    uint32_t ref = uint32_t(std::strtol(arg(2).c_str(), nullptr, 0)) & VMREF_ID_MASK;
                    uint16_t imm = 0;
                    // Without "[]" the reference is marked as having no array index to take from
                    // the stack.
                    if (arg(3) != "[]") ref |= VMREF_NO_INDEX;
                    if (inst != "*") {
                        long code = std::strtol(inst.c_str(), nullptr, 0);
                        ref |= VMREF_INSTANCE_IMMEDIATE;
                        // Codes from the base upwards are instance ids: they are flagged and
                        // stored relative to the base so that they fit the 16-bit immediate.
                        if (code >= VM_INSTANCE_ID_BASE) {
                            ref |= VMREF_INSTANCE_ID;
                            code -= VM_INSTANCE_ID_BASE;
                        }
                        imm = uint16_t(code);
                    }
                    buf->AddWord(VM_Word(opcode, t1, 0, imm));
                    buf->AddWord(ref);
                } else {
                    buf->AddWord(VM_Word(opcode, t1, 0, 0));
                    switch (t1) {
                        case VT_DOUBLE: buf->AddDouble(std::strtod(a.c_str(), nullptr)); break;
                        case VT_INT64: buf->AddInt64(std::strtoll(a.c_str(), nullptr, 0)); break;
                        case VT_FLOAT: buf->AddFloat(std::strtof(a.c_str(), nullptr)); break;
                        case VT_STRING:
                            // Literal text is added to the buffer's own strings and the index it
                            // gets becomes the operand; a # number is written unchanged.
                            if (!a.empty() && a[0] == '"') buf->AddInt32(buf->AddString(a.substr(1).c_str()));
                            else if (!a.empty() && a[0] == '#') buf->AddInt32(std::atoi(a.c_str() + 1));
                            else return fail("string operand expected");
                            break;
                        default: buf->AddInt32(int32_t(std::strtol(a.c_str(), nullptr, 0))); break;
                    }
                }
                break;
            }
            case OP_POP: {
                if (t1 == VT_IMMEDIATE) {
                    int a = std::atoi(arg(1).c_str()), b = std::atoi(arg(2).c_str());
                    // The first operand goes in the low byte and the second in the high byte:
                    // "pop.e.v 4 8" gives 0x0804.
                    buf->AddWord(VM_Word(opcode, t1, t2, uint16_t((uint8_t(b) << 8) | uint8_t(a))));
                    break;
                }
                std::string inst = arg(1);
                uint32_t ref = uint32_t(std::strtol(arg(2).c_str(), nullptr, 0)) & VMREF_ID_MASK;
                uint16_t imm = 0;
                if (arg(3) != "[]") ref |= VMREF_NO_INDEX;
                if (inst != "*") {
                    long code = std::strtol(inst.c_str(), nullptr, 0);
                    ref |= VMREF_INSTANCE_IMMEDIATE;
                    if (code >= VM_INSTANCE_ID_BASE) {
                        ref |= VMREF_INSTANCE_ID;
                        code -= VM_INSTANCE_ID_BASE;
                    }
                    imm = uint16_t(code);
                }
                buf->AddWord(VM_Word(opcode, t1, t2, imm));
                buf->AddWord(ref);
                break;
            }
            case OP_CALL:
                // The text order is reversed here: for "call.i 100000 2" the argument count 2 goes
                // into the word and the id 100000 into the int32 after it.
                buf->AddWord(VM_Word(opcode, t1, 0, uint16_t(std::atoi(arg(2).c_str()))));
                buf->AddInt32(std::atoi(arg(1).c_str()));
                break;
            case OP_DUP:
                buf->AddWord(VM_Word(opcode, t1, t2, uint16_t(std::strtol(arg(1).c_str(), nullptr, 0))));
                break;
            case OP_BREAK:
                // Both type nibbles 15: the word carries no operand.
                buf->AddWord(VM_Word(opcode, VT_IMMEDIATE, VT_IMMEDIATE, uint16_t(std::strtol(arg(1).c_str(), nullptr, 0))));
                break;
            default:
                buf->AddWord(VM_Word(opcode, t1, t2, 0));
                break;
        }
    }
    for (const Fixup& f : fixups) {
        auto it = labels.find(f.label);
        if (it == labels.end()) {
            // lineNo stands at the last line by now, so it is set back to the branch's own line
            // for the message.
            lineNo = f.line;
            return fail("unknown label " + f.label);
        }
        uint32_t word;
        std::memcpy(&word, buf->m_pBuffer + f.at, 4);
        // Offsets count 4-byte words from the branch word itself: a branch at byte 8 to a label at
        // byte 20 gets 3, and the reverse gets -3. The opcode is read back from the placeholder
        // word.
        buf->PatchWord(f.at, VM_BranchWord(VM_Opcode(word), (it->second - f.at) / 4));
    }
    buf->Finish();
    return buf;
}

}  // namespace vmasm
