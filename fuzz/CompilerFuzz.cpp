// Feeds arbitrary text through the script compiler: lexer, symbol pass,
// parser, checks with folding and the bytecode generator. The first byte
// picks a program or an expression.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"

namespace {

void Nothing(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {}

bool Setup() {
    Code_Compiler_Install();
    Code_Function_Register("f", Nothing, -1);
    Code_Function_Register("g", Nothing, 2);
    Code_Constant_RegisterBuiltins();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CCode code(text.c_str(), (data[0] & 1) != 0);
    code.Compile("fuzz");
    CodeErrorFlag = 0;
    return 0;
}
