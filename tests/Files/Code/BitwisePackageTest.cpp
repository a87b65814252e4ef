// A writer-made game reads a colour's bytes with the bitwise operators: in
// the package's bytecode a real keeps its high bits, as the instructions
// truncate reals to 64-bit integers; a constant 1 << 33 as a variable's 1.
#include <gtest/gtest.h>

#include "support/PackageGame.h"

namespace {

const char* kGame = R"(game "Bits"
object obj_probe
    event step:
        var c;
        c = 4278190080 + 65280;
        show_debug_message(string(c >> 24) + " " + string((c >> 8) & 255) + " " + string(c & 255));
        show_debug_message(string(~c) + " " + string(c | 1) + " " + string(c ^ c));
        show_debug_message(string(4278190080 >> 24) + " " + string(1 << 33) + " " + string(c << 8));
room rm_probe
    instance obj_probe 0 0
)";

class BitwisePackage : public testsupport::PackageGame {};

TEST_F(BitwisePackage, ColourBytesReadWholeAboveTwoToThe31) {
    Start(kGame);
    EXPECT_EQ(Frame(), (Lines{"255 255 0", "-4278255361 4278255361 0", "255 8589934592 1095233372160"}));
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

}  // namespace
