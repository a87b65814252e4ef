// The call stack and update body as a debugger sees them while the game is
// held at a breakpoint inside a called script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Files/Debug/DebugWireReader.h"
#include "Files/Debug/Debug_Views.h"
#include "support/HeldScriptFixture.h"

namespace {

using debugtest::Reader;
using debugtest::ReplyBuffer;

using DebugHeld = testsupport::HeldScriptTest;

TEST_F(DebugHeld, TheCallStackShowsTheScriptsArgumentsAndItsCaller) {
    auto main = Code("push.d 5\nconv.d.v\npush.d 7\nconv.d.v\ncall.i 100000 2\npopz.v\npush.d 1\nconv.d.v\n");
    auto body = Code("push.d 9\nconv.d.v\nret.v\n");
    m_script = std::make_unique<CCode>("", false);
    m_script->m_Compiled = 1;
    // The script takes over the code here. Its buffer starts with the script's first word, so the
    // breakpoint below stops the game before push.d 9 runs.
    m_script->m_pVMCode = body.release();
    m_script->m_pName = VMStringDup("script");
    VM_AddBreakpoint(reinterpret_cast<uint32_t*>(m_script->m_pVMCode->m_pBuffer));
    // Adding only records the address; this plants the breakpoint word in the code, so it has to
    // come before VMRunCode.
    VM_ApplyBreakpoints();

    std::vector<uint8_t> stack, update;
    // Runs while the game is held, when CurrentContext is still the script's. The replies are
    // copied out because both buffers end with this function.
    onPause = [&] {
        ReplyBuffer a, b;
        Debug_WriteCallStack(&a.buffer, CurrentContext);
        Debug_WriteUpdateBody(&b.buffer, false, nullptr, nullptr);
        stack = a.Bytes();
        update = b.Bytes();
    };
    VMValue result{};
    VMRunCode("main", nullptr, nullptr, main.get(), &result, nullptr, nullptr);
    Value_Free(&result);
    ASSERT_FALSE(stack.empty()) << "the breakpoint held the game";

    Reader r(stack);
    ASSERT_EQ(r.U32(), 2u);
    std::vector<double> args;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.U32(), VALUE_REAL);
        args.push_back(r.F64());
    }
    EXPECT_EQ(args, (std::vector<double>{7, 5})) << "argument0 is the last pushed";
    ASSERT_EQ(r.U32(), 1u) << "one caller";
    EXPECT_EQ(r.U64(), Debug_CodeAddress(-1, 0)) << "the caller has no package code";
    // Each push.d takes 12 bytes and each conv.d.v 4, so two pairs fill 32 and the 8-byte call
    // ends at 40.
    EXPECT_EQ(r.U32(), 40u) << "return position: after the 8-byte call";
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.U32(), 0u) << "the caller ran without arguments";
    EXPECT_EQ(r.U32(), 0u) << "nor locals";
    EXPECT_EQ(r.Left(), 0u);

    // The update body begins with the running code's position and ids.
    Reader u(update);
    // The script was built by hand and has no code index either, so its address equals the
    // caller's; the position sent next marks the place.
    EXPECT_EQ(u.U64(), Debug_CodeAddress(-1, 0));
    EXPECT_EQ(u.U32(), 0u) << "held before the script's first word";
    EXPECT_EQ(u.S32(), -1);
    EXPECT_EQ(u.S32(), -1);
}

}  // namespace
