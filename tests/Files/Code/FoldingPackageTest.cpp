// A writer-made game folds constant operations to what its bytecode gives
// for the same values in variables: numbers past 2^31 and 2^53, halves,
// texts, truths and bitwise results, each printed both ways.
#include <gtest/gtest.h>

#include <string>

#include "support/PackageGame.h"

namespace {

// Operands stay as game source text, so this test does not round a large number before the game
// reads it.
struct FoldCase {
    const char* left;  // null for a unary operator
    const char* op;
    const char* right;
};

const FoldCase kCases[] = {
    {"5000000000", "div", "3"},  {"4294967296", "div", "2"},   {"2.7", "*", "'ab'"},
    {"-7", "div", "2"},          {"7.5", "mod", "2"},          {"100000000000000000000", "mod", "7"},
    {"4278190080", ">>", "24"},  {"1", "<<", "33"},            {"-8", ">>", "70"},
    {"3.5", "&", "7"},           {"4294967297", "|", "1"},     {"4294967297", "^", "1"},
    {"0.5", "&&", "1"},          {"0.5", "||", "0.4"},         {"0.5", "^^", "1"},
    {"1", "==", "1.000001"},     {"'abc'", "<", "'abd'"},      {"2147483648", ">", "-2147483649"},
    {"0", "*", "-3"},            {"7", "/", "2"},              {"9007199254740993", "-", "1"},
    {nullptr, "not", "0.5"},     {nullptr, "~", "4278190080"}, {nullptr, "-", "0"},
};

// Each case becomes two statements. For -7 div 2 they are a = (-7); b = (2); and a message that
// prints (-7) div (2) and a div b with a bar between them. The parentheses keep a minus sign with
// its operand. A unary case has no left text and sets a to 0, which its expression does not read.
std::string Game() {
    std::string events;
    for (const FoldCase& c : kCases) {
        const std::string l = c.left != nullptr ? std::string("(") + c.left + ")" : "";
        const std::string folded = l + " " + c.op + " (" + c.right + ")";
        const std::string variables = std::string(c.left != nullptr ? "a " : "") + c.op + " b";
        events += std::string("        a = ") + (c.left != nullptr ? l : "0") + "; b = (" + c.right + ");\n";
        events += "        show_debug_message(string_format(" + folded + ", 0, 20) + \"|\" + string_format(" +
                  variables + ", 0, 20));\n";
    }
    return "game \"Folding\"\nobject obj_probe\n    event step:\n        var a, b;\n" + events +
           "room rm_probe\n    instance obj_probe 0 0\n";
}

class FoldingPackage : public testsupport::PackageGame {};

TEST_F(FoldingPackage, ConstantsGiveWhatVariablesGive) {
    Start(Game().c_str());
    const Lines lines = Frame();
    // The loop indexes kCases by line number, and the fixed lines after it go up to index 7, so a
    // short or long frame must stop the test here.
    ASSERT_EQ(lines.size(), std::size(kCases));
    for (size_t i = 0; i < lines.size(); ++i) {
        // The printed results are numbers or letters, so the first bar is the separator, even for
        // the case whose operator is a bar.
        const size_t bar = lines[i].find('|');
        ASSERT_NE(bar, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(0, bar), lines[i].substr(bar + 1)) << "case " << i << ": " << kCases[i].op;
    }
    // The game reads what the cases mean.
    EXPECT_EQ(lines[0], "1666666666.00000000000000000000|1666666666.00000000000000000000");
    EXPECT_EQ(lines[1], "2147483648.00000000000000000000|2147483648.00000000000000000000");
    // The repeat count 2.7 is cut to 2.
    EXPECT_EQ(lines[2], "abab|abab");
    // 2 to the power 33, so the shift is not confined to 32 bits.
    EXPECT_EQ(lines[7], "8589934592.00000000000000000000|8589934592.00000000000000000000");
    // Two halves can agree and still both come from an error, so a report fails the test as well.
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

}  // namespace
