// One code run for instance after instance with the set-up made once: each
// run is the single run for its instance, on either interpreter, and the
// profiler sees one node per run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptFixture.h"

namespace {

using testsupport::ScriptFixture;

class CodeRunPassTest : public ScriptFixture {
protected:
    // Names made before the fixture counts its blocks.
    CodeRunPassTest() { Code_Variable_Find("k"); }
    void SetUp() override {
        ScriptFixture::SetUp();
        m_services = g_VMServices;
        s_nodes.clear();
    }
    void TearDown() override {
        g_VMServices = m_services;
        ScriptFixture::TearDown();
    }
    std::string Get(CInstance* inst, const char* name) {
        VMValue v{};
        if (!Variable_GetValue(inst, Code_Variable_Find(name), ARRAY_WHOLE_VALUE, &v)) return "unset";
        std::string out = Value_Kind(&v) == VALUE_STRING ? std::string(v.str != nullptr ? v.str : "") : Num(v.real);
        Value_Free(&v);
        return out;
    }

    // Profiler nodes opened (the code index) and closed (-1), in order.
    static inline std::vector<int32_t> s_nodes;

private:
    VMServices m_services;
};

// Each instance's run sees its own self and the slots the run before it
// left; the strings it makes are let go.
TEST_F(CodeRunPassTest, EachRunIsTheSingleRunForItsInstance) {
    for (const bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode ? "bytecode" : "tree");
        g_UseBytecode = bytecode;
        CCode code("var k; k = x * 2 + argument1; r = k; argument1 = x; if (x == 3) s = 'la' + 'st';", false);
        ASSERT_TRUE(code.Compile("pass")) << (CodeErrorText != nullptr ? CodeErrorText : "");
        std::vector<CInstance*> instances;
        for (float x : {1.0f, 2.0f, 3.0f}) instances.push_back(Instance(m_object, x, 0));
        {
            CodeRunPass pass(&code);
            for (CInstance* inst : instances) EXPECT_TRUE(pass.Run(inst, inst));
        }
        EXPECT_EQ(Get(instances[0], "r"), "2");
        EXPECT_EQ(Get(instances[1], "r"), "5") << "the slot the run before wrote";
        EXPECT_EQ(Get(instances[2], "r"), "8");
        EXPECT_EQ(Get(instances[2], "s"), "last");
        EXPECT_DOUBLE_EQ(ScriptArguments[1].real, 3);
        Value_SetReal(&ScriptArguments[1], 0);
        EXPECT_FALSE(s_exited) << LastErrorText;
    }
}

TEST_F(CodeRunPassTest, TheProfilerSeesOneCodeNodePerRun) {
    g_VMServices.profilerOn = [] { return true; };
    g_VMServices.profilerPush = [](int32_t kind, int32_t id) { s_nodes.push_back(kind == 1 ? id : -2); };
    g_VMServices.profilerPop = [] { s_nodes.push_back(-1); };
    CCode code("r = x;", false);
    ASSERT_TRUE(code.Compile("pass"));
    code.m_CodeIndex = 7;
    CInstance* other = Instance(m_object, 5, 0);
    {
        CodeRunPass pass(&code);
        pass.Run(self, self);
        pass.Run(other, other);
    }
    EXPECT_EQ(s_nodes, (std::vector<int32_t>{7, -1, 7, -1}));
    EXPECT_EQ(Get(other, "r"), "5");
}

}  // namespace
