// The bytecode format shared by the generator, the package loader and the
// interpreter: instruction words, type codes, opcodes, variable references
// and the fixed words planted by the debugger.
#pragma once

#include <cstdint>

// Type codes (the t1 and t2 nibbles of an instruction word).
enum VMType : uint8_t {
    VT_DOUBLE = 0,       // .d  8-byte operand, 8-byte stack entry
    VT_FLOAT = 1,        // .f  4 / 4
    VT_INT32 = 2,        // .i  4 / 4
    VT_INT64 = 3,        // .l  8 / 8
    VT_BOOL = 4,         // .b  4 / 4 (int32 0 or 1)
    VT_VARIABLE = 5,     // .v  variable reference operand; a full VMValue (16 bytes) on the stack
    VT_STRING = 6,       // .s  string index operand; a 4-byte string slot on the stack
    VT_DEBUGSTRING = 7,  //     push only: index into the debugger's string table
    VT_IMMEDIATE = 15,   // .e  push only: the 16-bit immediate; "unknown" in the generator's type stack
};

// Opcode bytes (bits 24-31). Bit 0x40: an inline operand follows; the low
// five bits select the handler.
enum VMOpcode : uint8_t {
    OP_CONV = 0x03,
    OP_MUL = 0x04,
    OP_DIV = 0x05,
    OP_REM = 0x06,
    OP_MOD = 0x07,
    OP_ADD = 0x08,
    OP_SUB = 0x09,
    OP_AND = 0x0A,
    OP_OR = 0x0B,
    OP_XOR = 0x0C,
    OP_NEG = 0x0D,
    OP_NOT = 0x0E,
    OP_SHL = 0x0F,
    OP_SHR = 0x10,
    OP_SLT = 0x11,
    OP_SLE = 0x12,
    OP_SEQ = 0x13,
    OP_SNE = 0x14,
    OP_SGE = 0x15,
    OP_SGT = 0x16,
    OP_POP = 0x41,
    OP_DUP = 0x82,
    OP_RET = 0x9D,
    OP_EXIT = 0x9E,
    OP_POPZ = 0x9F,
    OP_B = 0xB7,
    OP_BT = 0xB8,
    OP_BF = 0xB9,
    OP_PUSHENV = 0xBB,
    OP_POPENV = 0xBC,
    OP_PUSH = 0xC0,
    OP_CALL = 0xDA,
    OP_BREAK = 0xFF,
};

// Handler numbers (the opcode byte's low five bits).
enum VMHandler : uint8_t {
    VMH_PUSH = 0, VMH_POP = 1, VMH_DUP = 2, VMH_CONV = 3, VMH_MUL = 4, VMH_DIV = 5, VMH_REM = 6,
    VMH_MOD = 7, VMH_ADD = 8, VMH_SUB = 9, VMH_AND = 10, VMH_OR = 11, VMH_XOR = 12, VMH_NEG = 13,
    VMH_NOT = 14, VMH_SHL = 15, VMH_SHR = 16, VMH_SLT = 17, VMH_SLE = 18, VMH_SEQ = 19, VMH_SNE = 20,
    VMH_SGE = 21, VMH_SGT = 22, VMH_B = 23, VMH_BT = 24, VMH_BF = 25, VMH_CALL = 26, VMH_PUSHENV = 27,
    VMH_POPENV = 28, VMH_RET = 29, VMH_EXIT = 30, VMH_POPZ_BREAK = 31,
};

constexpr uint8_t VM_OPCODE_HAS_OPERAND = 0x40;

// Words the system plants or recognises.
constexpr uint32_t VM_WORD_DEBUG_STOP = 0xFF0F0000u;   // break 0: stop for the debugger
constexpr uint32_t VM_WORD_BREAKPOINT = 0xFFFF0000u;   // planted at a breakpoint address
constexpr uint32_t VM_WORD_POPENV_LEAVE = 0xBCF00000u; // leave a with block early
constexpr uint32_t VM_WORD_BREAK_MIN = 0xFF000000u;    // handler 31 below this is popz
constexpr uint16_t VM_BREAK_ARRAY_CHECK = 0xFFFF;      // break immediate: check the array index on top
constexpr int32_t VM_ARRAY_INDEX_LIMIT = 32000;

// Variable reference operand of push.v and pop.
constexpr uint32_t VMREF_ID_MASK = 0x1FFFFFFFu;       // variable id
constexpr uint32_t VMREF_INSTANCE_IMMEDIATE = 1u << 29; // instance code in the immediate, not on the stack
constexpr uint32_t VMREF_INSTANCE_ID = 1u << 30;       // add 100000 to the immediate instance code
constexpr uint32_t VMREF_NO_INDEX = 1u << 31;          // no array index on the stack

// Instance codes of variable references, with blocks and the instance argument.
constexpr int32_t VM_INSTANCE_SELF = -1;
constexpr int32_t VM_INSTANCE_OTHER = -2;
constexpr int32_t VM_INSTANCE_ALL = -3;
constexpr int32_t VM_INSTANCE_NOONE = -4;
constexpr int32_t VM_INSTANCE_GLOBAL = -5;
constexpr int32_t VM_INSTANCE_BUILTIN_GLOBAL = -6;  // global when declared with globalvar, else self
constexpr int32_t VM_INSTANCE_LOCAL = -7;
constexpr int32_t VM_INSTANCE_ID_BASE = 100000;

// Function id spaces of the call operand.
constexpr int32_t VM_FUNCTION_SCRIPT_BASE = 100000;
constexpr int32_t VM_FUNCTION_EXTENSION_BASE = 500000;
constexpr int32_t VM_VARIABLE_NAMED_BASE = 100000;
constexpr int32_t VM_VARIABLE_BUILTIN_LIMIT = 10000;

// Most arguments a script call can pass (the argument slots).
constexpr int VM_SCRIPT_ARGUMENT_SLOTS = 16;

// Bytes an inline operand of each type code occupies, as the dispatcher steps them.
constexpr int VMOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
// Bytes a stack entry of each type code occupies (exchange form of pop, ret).
constexpr int VMStackSize[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Instruction word fields.
constexpr uint8_t VM_Opcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
constexpr uint8_t VM_Handler(uint32_t word) { return static_cast<uint8_t>((word >> 24) & 0x1F); }
constexpr uint8_t VM_T1(uint32_t word) { return static_cast<uint8_t>((word >> 16) & 0xF); }
constexpr uint8_t VM_T2(uint32_t word) { return static_cast<uint8_t>((word >> 20) & 0xF); }
constexpr uint16_t VM_Immediate(uint32_t word) { return static_cast<uint16_t>(word & 0xFFFF); }
constexpr int32_t VM_ImmediateSigned(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
constexpr bool VM_HasOperand(uint32_t word) { return (word >> 24) & VM_OPCODE_HAS_OPERAND; }
// Branch form: a signed 24-bit offset in words from the branch word itself.
constexpr int32_t VM_BranchOffset(uint32_t word) {
    return static_cast<int32_t>(word << 8) >> 8;
}

// Builds a two-type or one-type word: t1 is the top entry's (or the operand's) type.
constexpr uint32_t VM_Word(uint8_t opcode, uint8_t t1 = 0, uint8_t t2 = 0, uint16_t immediate = 0) {
    return (uint32_t(opcode) << 24) | (uint32_t(t2 & 0xF) << 20) | (uint32_t(t1 & 0xF) << 16) | immediate;
}
// Builds a branch word with an offset in words relative to the branch word.
constexpr uint32_t VM_BranchWord(uint8_t opcode, int32_t offsetWords) {
    return (uint32_t(opcode) << 24) | (uint32_t(offsetWords) & 0xFFFFFFu);
}
