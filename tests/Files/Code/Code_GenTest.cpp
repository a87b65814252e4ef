/*
 * Compiles short programs and checks the bytecode produced for them, without running it. Most
 * tests pass the buffer through Disassemble, which turns each instruction into a line of text, and
 * Join, which makes one string to compare with the expected listing. Branch targets appear as
 * instruction numbers, so listings do not depend on instruction sizes. Other tests look for a
 * pattern in the listing, read the raw buffer, or check that no buffer was made.
 */
#include "Files/Code/Code_Gen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Files/Code/VMBytecode.h"

using compilertest::Compile;

namespace {

// An unknown opcode becomes "?", so it shows up as a mismatch in the listing.
const char* Mnemonic(uint8_t opcode) {
    switch (opcode) {
        case OP_CONV: return "conv";   case OP_MUL: return "mul";     case OP_DIV: return "div";
        case OP_REM: return "rem";     case OP_MOD: return "mod";     case OP_ADD: return "add";
        case OP_SUB: return "sub";     case OP_AND: return "and";     case OP_OR: return "or";
        case OP_XOR: return "xor";     case OP_NEG: return "neg";     case OP_NOT: return "not";
        case OP_SHL: return "shl";     case OP_SHR: return "shr";     case OP_SLT: return "slt";
        case OP_SLE: return "sle";     case OP_SEQ: return "seq";     case OP_SNE: return "sne";
        case OP_SGE: return "sge";     case OP_SGT: return "sgt";     case OP_POP: return "pop";
        case OP_DUP: return "dup";     case OP_RET: return "ret";     case OP_EXIT: return "exit";
        case OP_POPZ: return "popz";   case OP_B: return "b";         case OP_BT: return "bt";
        case OP_BF: return "bf";       case OP_PUSHENV: return "pushenv"; case OP_POPENV: return "popenv";
        case OP_PUSH: return "push";   case OP_CALL: return "call";   default: return "?";
    }
}

std::string TypeLetter(uint8_t t) {
    static const char* letters[16] = {"d", "f", "i", "l", "b", "v", "s", "7", "8", "9", "10", "11", "12", "13", "14", "e"};
    // The mask keeps the index within the sixteen entries whatever value is passed.
    return letters[t & 15];
}

// One line per instruction: name, type letters (t1 first), then operands;
// branches show their target as an instruction number.
std::vector<std::string> Disassemble(const VMBuffer* buffer) {
    std::vector<std::string> lines;
    // Programs that generate nothing have a null buffer, which gives an empty listing.
    if (buffer == nullptr) return lines;
    std::vector<int32_t> starts;
    auto word = [&](int32_t at) {
        uint32_t w;
        // Copying the bytes avoids reading a word through a pointer that may not be aligned for
        // it.
        std::memcpy(&w, buffer->m_pBuffer + at, 4);
        return w;
    };
    // The first pass only records where each instruction starts. Branches can point forward, so
    // all the starts must be known before a target can be turned into a number.
    for (int32_t pc = 0; pc < buffer->m_size;) {
        starts.push_back(pc);
        uint32_t w = word(pc);
        pc += 4;
        // The type of the first operand decides how many bytes follow the instruction word. A
        // wrong size here would shift every later instruction.
        if (VM_HasOperand(w)) pc += VMOperandSize[VM_T1(w)];
    }
    for (size_t n = 0; n < starts.size(); ++n) {
        int32_t pc = starts[n];
        uint32_t w = word(pc);
        uint8_t op = VM_Opcode(w);
        std::string line = Mnemonic(op);
        // Compared as a whole word and ahead of the branch test, because this form of popenv has
        // no target to look up.
        if (w == VM_WORD_POPENV_LEAVE) {
            lines.push_back("popenv.e");
            continue;
        }
        // Opcodes with both of these bits set carry a branch offset where others carry types, so
        // they must not reach the type letters below.
        if ((op & 0xA0) == 0xA0) {
            // The offset counts four-byte words from the start of the branch itself: an offset of
            // 5 on a branch at byte 12 leads to byte 32.
            int32_t target = pc + 4 * VM_BranchOffset(w);
            // A target at the end of the code yields one more than the last number. In "while a b
            // = 1" the instructions are 0 to 5, and bf @6 leaves the loop. A target inside an
            // instruction would print the same number.
            size_t index = 0;
            while (index < starts.size() && starts[index] != target) ++index;
            lines.push_back(line + " @" + std::to_string(index));
            continue;
        }
        line += "." + TypeLetter(VM_T1(w));
        // Opcodes with the high bit set, and neg and not, work with a single type, so no second
        // letter is printed.
        if ((op & 0x80) == 0 && op != OP_NEG && op != OP_NOT) line += "." + TypeLetter(VM_T2(w));
        if (op == OP_PUSH && VM_T1(w) == VT_IMMEDIATE) line += " " + std::to_string(VM_ImmediateSigned(w));
        if (op == OP_DUP && VM_Immediate(w) != 0) line += " " + std::to_string(VM_Immediate(w));
        // Printed as function id, then argument count: the id is in the operand word and the count
        // in the instruction word, so 0/2 is function 0 with two arguments.
        if (op == OP_CALL) line += " " + std::to_string(word(pc + 4)) + "/" + std::to_string(VM_Immediate(w));
        if (op == OP_PUSH && VM_T1(w) == VT_INT32) line += " " + std::to_string(static_cast<int32_t>(word(pc + 4)));
        if (op == OP_PUSH && VM_T1(w) == VT_INT64) {
            int64_t v;
            std::memcpy(&v, buffer->m_pBuffer + pc + 4, 8);
            line += " " + std::to_string(v);
        }
        if (op == OP_PUSH && VM_T1(w) == VT_DOUBLE) {
            double v;
            std::memcpy(&v, buffer->m_pBuffer + pc + 4, 8);
            char text[32];
            std::snprintf(text, sizeof text, " %g", v);
            line += text;
        }
        // The operand is an index into the buffer's own string table. Code compiled with a string
        // resolver set keeps its strings elsewhere and cannot be listed here.
        if (op == OP_PUSH && VM_T1(w) == VT_STRING) line += " '" + std::string(buffer->m_strings[word(pc + 4)]) + "'";
        if ((op == OP_PUSH && VM_T1(w) == VT_VARIABLE) || op == OP_POP) {
            // The reference word holds the variable id in its low bits and flags above it.
            uint32_t ref = word(pc + 4);
            line += " " + std::string(Code_Variable_GetName(static_cast<int32_t>(ref & VMREF_ID_MASK)));
            if (ref & VMREF_INSTANCE_IMMEDIATE) {
                // Instance ids are stored less 100000 so that they fit the immediate: 100001 is
                // kept as 1 and printed as @100001. Without the flag the immediate is used as it
                // is, as with -6.
                int32_t instance = VM_ImmediateSigned(w) + ((ref & VMREF_INSTANCE_ID) ? 100000 : 0);
                line += "@" + std::to_string(instance);
            }
            // Without the no-index flag the instruction takes its array index from the stack,
            // which the brackets mark.
            if ((ref & VMREF_NO_INDEX) == 0) line += "[]";
        }
        lines.push_back(line);
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += (s.empty() ? "" : "; ") + l;
    return s;
}

class Generator : public compilertest::CompilerTest {};

// One row: a program and the full listing expected for it, with instructions separated by "; ".
struct GenCase {
    const char* text;
    const char* code;
};

// Some shapes are easier to read with their reasons. Call arguments are pushed last to first, so
// 'x' precedes 1. For a[1, 2] the two indices are folded into one, 1 * 32000 + 2 = 32002, by
// instructions at run time. A repeat keeps its counter on the stack: it is tested once against 0,
// lowered after each pass, and dropped by popz at the end.
TEST_F(Generator, InstructionShapes) {
    const GenCase cases[] = {
        {"a = 5", "push.e 5; pop.v.i a@-6"},
        {"a = 40000", "push.i 40000; pop.v.i a@-6"},
        {"a = 10000000000", "push.l 10000000000; pop.v.l a@-6"},
        {"a = 0.5", "push.d 0.5; pop.v.d a@-6"},
        {"a = 'hi'", "push.s 'hi'; pop.v.s a@-6"},
        {"a = b + 2", "push.v b@-6; push.e 2; add.i.v; pop.v.v a@-6"},
        {"a = b and 1", "push.v b@-6; conv.v.b; push.e 1; conv.i.b; and.b.b; pop.v.b a@-6"},
        {"a = (b > 1) + 1", "push.v b@-6; push.e 1; sgt.i.v; conv.b.i; push.e 1; add.i.i; pop.v.i a@-6"},
        // Bitwise operands keep a real's high bits in an int64; a shift count is an int32.
        {"a = b | 1.5", "push.v b@-6; conv.v.l; push.d 1.5; conv.d.l; or.l.l; pop.v.l a@-6"},
        {"a = b >> c", "push.v b@-6; conv.v.l; push.v c@-6; conv.v.i; shr.i.l; pop.v.l a@-6"},
        {"a = 1 << (b > 1)", "push.e 1; push.v b@-6; push.e 1; sgt.i.v; conv.b.i; shl.i.i; pop.v.i a@-6"},
        {"a = not b", "push.v b@-6; conv.v.b; not.b; pop.v.b a@-6"},
        {"a = ~b", "push.v b@-6; conv.v.l; not.l; pop.v.l a@-6"},
        {"a = -b", "push.v b@-6; neg.v; pop.v.v a@-6"},
        {"a = f(1, 'x')", "push.s 'x'; conv.s.v; push.e 1; conv.i.v; call.i 0/2; pop.v.v a@-6"},
        {"a = (100001).b", "push.v b@100001; pop.v.v a@-6"},
        // An instance code beyond the 16-bit immediate travels on the stack.
        {"a = (200000).b", "push.i 200000; push.v b; pop.v.v a@-6"},
        {"a[1, 2] = 3",
         "push.e 3; push.e -6; push.e 1; push.i 32000; mul.i.i; push.e 2; add.i.i; pop.v.i a[]"},
        {"c.a = 1", "push.e 1; push.v c@-6; conv.v.i; pop.v.i a"},
        {"a += 1", "push.v a@-6; push.e 1; add.i.v; pop.v.v a@-6"},
        {"a |= 1.5", "push.v a@-6; push.d 1.5; conv.d.l; or.l.v; pop.v.v a@-6"},
        {"f()", "call.i 0/0; popz.v"},
        {"exit", "exit.i"},
        {"return 1", "push.e 1; conv.i.v; ret.v"},
        {"var v; v = 1", "push.e 1; pop.v.i v@-7"},
        {"if a b = 1 else b = 2",
         "push.v a@-6; conv.v.b; bf @6; push.e 1; pop.v.i b@-6; b @8; push.e 2; pop.v.i b@-6"},
        {"while a b = 1", "push.v a@-6; conv.v.b; bf @6; push.e 1; pop.v.i b@-6; b @0"},
        {"do b = 1 until a", "push.e 1; pop.v.i b@-6; push.v a@-6; conv.v.b; bf @0"},
        {"repeat 3 b = 1",
         "push.e 3; dup.i; push.i 0; sle.i.i; bt @12; push.e 1; pop.v.i b@-6; push.i 1; sub.i.i; dup.i; "
         "conv.i.b; bt @5; popz.i"},
        {"with a b = 1", "push.v a@-6; conv.v.i; pushenv @5; push.e 1; pop.v.i b@-6; popenv @3"},
        {"with a break", "push.v a@-6; conv.v.i; pushenv @4; b @6; popenv @3; b @7; popenv.e"},
        {"switch a { case 1: b = 1 default: b = 2 }",
         "push.v a@-6; dup.v; push.e 1; seq.i.v; bt @7; b @9; b @11; push.e 1; pop.v.i b@-6; push.e 2; "
         "pop.v.i b@-6; popz.v"},
        // A break outside any loop or switch generates nothing.
        {"a = 1; break; a = 2", "push.e 1; pop.v.i a@-6; push.e 2; pop.v.i a@-6"},
    };
    for (const GenCase& c : cases) {
        auto compiled = Compile(c.text);
        // A failed compile ends the whole test, so the rows after it are not checked.
        ASSERT_TRUE(compiled->ok) << c.text << ": " << compiled->error;
        EXPECT_EQ(Join(Disassemble(compiled->code->m_pVMCode)), c.code) << c.text;
    }
}

TEST_F(Generator, ConversionsNeverAskForTheTypeAlreadyHeld) {
    // Variables hold reals and texts: a conversion of one to double or to
    // string, or of any entry to its own type, would stop the run.
    const char* programs[] = {
        "a = b[c, d] + e[1.5] - -f * ~g / (h div 2) mod 3",
        "a = (b | c) & (d ^ 1.5) << e >> (f < g) << 2.5",
        "a = not b and c or d xor (e == 'x') && !1.5 || 0",
        "a = 'x' + b + f(c) + 3 * 'y'; a += b; a |= c; a ^= 2.5; a *= -b",
        "repeat b { with c { if d > e.f exit } }; while not a { a = b[0] }",
        "for (i = 0.5; i < b; i += 1) { switch i { case 'x': case 1.5: break } }",
        "a = (1 << 40) | b; a = 5000000000 + b; a = (b > 1) + (c < 2) * 1.5; a[b > 1] = ~(c > 1)",
        "return f(b, 1 > 0, 2.5, 'x', 10000000000)",
    };
    for (const char* text : programs) {
        auto compiled = Compile(text);
        ASSERT_TRUE(compiled->ok) << text << ": " << compiled->error;
        for (const std::string& line : Disassemble(compiled->code->m_pVMCode)) {
            // Only lines that begin with "conv." are examined.
            if (line.rfind("conv.", 0) != 0) continue;
            // Splits the two type letters apart: in "conv.v.b" the next dot after index 5 is at 6,
            // giving from = "v" and to = "b".
            const std::string from = line.substr(5, line.find('.', 5) - 5), to = line.substr(line.find('.', 5) + 1);
            EXPECT_NE(from, to) << text << ": " << line;
            EXPECT_FALSE(from == "v" && (to == "d" || to == "s")) << text << ": " << line;
        }
    }
}

TEST_F(Generator, ExpressionsEndWithAFullValue) {
    auto compiled = Compile("a + 1", true);
    ASSERT_TRUE(compiled->ok);
    EXPECT_EQ(Join(Disassemble(compiled->code->m_pVMCode)), "push.v a@-6; push.e 1; add.i.v");
    auto compare = Compile("a < 1", true);
    // The comparison leaves a bool, which needs a final conversion. The addition above already
    // ends in a variable value and gets none.
    EXPECT_EQ(Join(Disassemble(compare->code->m_pVMCode)), "push.v a@-6; push.e 1; slt.i.v; conv.b.v");
    // A constant expression needs no bytecode at all.
    auto constant = Compile("2 * 3", true);
    EXPECT_EQ(constant->code->m_pVMCode, nullptr);
}

// The element is read and then written, and the index is worked out for each, so a call inside the
// index happens twice.
TEST_F(Generator, CompoundAssignmentEvaluatesTheIndexTwice) {
    auto compiled = Compile("a[f()] += 1");
    ASSERT_TRUE(compiled->ok) << compiled->error;
    std::string code = Join(Disassemble(compiled->code->m_pVMCode));
    size_t first = code.find("call.i 0/0");
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first match makes sure a second call is found and not the same
    // one again.
    EXPECT_NE(code.find("call.i 0/0", first + 1), std::string::npos) << code;
}

TEST_F(Generator, ContinueInsideASwitchDropsTheSwitchValues) {
    auto compiled = Compile("while a { switch b { case 1: switch c { case 2: continue } } }");
    ASSERT_TRUE(compiled->ok) << compiled->error;
    std::string code = Join(Disassemble(compiled->code->m_pVMCode));
    // Each open switch keeps its tested value on the stack. Jumping out of two of them takes two
    // popz.v before the branch, or the stack would grow with every pass of the loop.
    EXPECT_NE(code.find("popz.v; popz.v; b @0"), std::string::npos) << code;
}

TEST_F(Generator, StringsCanMapIntoAnOuterTable) {
    static std::vector<std::string> table;
    // The entry already present makes the first new string number 1, which separates an index in
    // this table from one in a fresh table starting at 0.
    table = {"zero"};
    g_CodeGenStringResolver = [](const char* text, void*) {
        table.push_back(text);
        return static_cast<int32_t>(table.size() - 1);
    };
    auto compiled = Compile("a = 'one'; b = 'two'");
    // Cleared before the first assertion, since a failing ASSERT leaves the test at once and the
    // hook would stay set for later ones.
    g_CodeGenStringResolver = nullptr;
    ASSERT_TRUE(compiled->ok);
    const VMBuffer* code = compiled->code->m_pVMCode;
    EXPECT_EQ(code->m_stringCount, 0);
    uint32_t operand = 0;
    // The code starts with the push of 'one', so its operand follows the four-byte instruction
    // word.
    std::memcpy(&operand, code->m_pBuffer + 4, 4);
    EXPECT_EQ(operand, 1u);
    EXPECT_EQ(table, (std::vector<std::string>{"zero", "one", "two"}));
}

TEST_F(Generator, EmptyProgramHasNoBytecode) {
    EXPECT_EQ(Compile("")->code->m_pVMCode, nullptr);
    // A declaration alone generates no instructions, so it counts as empty too.
    EXPECT_EQ(Compile("var a;")->code->m_pVMCode, nullptr);
}

TEST_F(Generator, DeepExpressionsGrowTheTypeStack) {
    // Right-nested: every level keeps one value pending.
    std::string text = "a = ";
    // Each b waits for the bracket to its right, so 400 values are pending when the innermost 1 is
    // reached.
    for (int i = 0; i < 400; ++i) text += "b + (";
    text += "1" + std::string(400, ')');
    std::string args;
    for (int i = 0; i < 15; ++i) args += "b, ";
    std::string calls = "a = ";
    // Every call gets sixteen arguments: fifteen times b, then the next call, with 1 in the
    // innermost.
    for (int i = 0; i < 100; ++i) calls += "f(" + args;
    calls += "1" + std::string(100, ')');
    for (const std::string& t : {text, calls}) {
        auto compiled = Compile(t);
        // The message is cut to 200 characters because it may quote these very long programs.
        ASSERT_TRUE(compiled->ok) << compiled->error.substr(0, 200);
        EXPECT_NE(compiled->code->m_pVMCode, nullptr);
    }
}

}  // namespace
