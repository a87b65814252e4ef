// The 3D family as game code calls it, on the recording device: mode and
// render switches, camera, world stack, lights, matrices and the frustum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../Graphics_API/Win32/RecordingFixture.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_D3D.h"
#include "Files/Function/Function_Math.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Support/Support_Matrix.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"

namespace {

// Fixture that runs short game scripts through a script harness against a recording device, then
// checks the returned value, the global render, light and matrix state, or the calls the device
// logged. The 3D state lives in globals that outlast a test, so SetUp saves the lights and frustum
// planes, and TearDown puts them back.
class D3DFunctions : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        dev = Start();
        m_savedLights = g_LightState;
        // The six planes of four floats are copied as one flat run of 24 values; TearDown copies
        // them back the same way.
        std::copy(&g_FrustumPlanes[0][0], &g_FrustumPlanes[0][0] + 24, &m_savedPlanes[0][0]);
    }
    void TearDown() override {
        // Mode and world stack are reset by calls rather than from a saved copy, while the base
        // fixture, which SetUp started first, is still up.
        GR_3D_Set_Mode(false);
        GR_3D_Transform_Stack_Clear();
        g_LightState = m_savedLights;
        std::copy(&m_savedPlanes[0][0], &m_savedPlanes[0][0] + 24, &g_FrustumPlanes[0][0]);
        ErrorQuitting = 0;
        RecordingTest::TearDown();
    }
    // Evaluates one expression and expects a real result. A string result or a script error fails
    // the test with the harness's run and compile messages attached, but the test carries on.
    double Eval(const std::string& expression) {
        auto v = h.Eval(expression, true);
        EXPECT_EQ(v.kind(), uint32_t(VALUE_REAL)) << expression << ": " << h.error << h.compileError;
        return v.real();
    }
    // The elements of an array result, joined with commas and rounded to 4 places.
    std::string Elements(const std::string& call) {
        // The script itself builds the joined text, so a whole matrix can be compared as one
        // string. Rounding hides float noise, such as a cosine of 90 degrees that is not quite
        // zero.
        EXPECT_TRUE(h.Run("a = " + call +
                              "; s = \"\"; for (i = 0; i < array_length_1d(a); i += 1) "
                              "{ if (i > 0) s += \",\"; s += string(round(a[i] * 10000) / 10000); }",
                          true))
            << call << ": " << h.error << h.compileError;
        return h.Var("s").text();
    }
    // The message a program stopped with ("" when it ran through) and whether it was fatal.
    std::string Error(const std::string& program, bool* fatal = nullptr) {
        // The old message is cleared first, so an empty result really means this program ran
        // through. ErrorQuitting is reset afterwards so that one stopped program does not affect
        // the next.
        h.error.clear();
        h.Run(program, true);
        if (fatal != nullptr) *fatal = h.fatal;
        ErrorQuitting = 0;
        return h.error;
    }

    RecordingDevice* dev = nullptr;
    LightState m_savedLights;
    float m_savedPlanes[6][4];
    testsupport::ScriptHarness h{{InitMathFunctions, InitD3DFunctions}};
};

}  // namespace

TEST_F(D3DFunctions, ModeSwitchesAndDepth) {
    EXPECT_EQ(Eval("d3d_start()"), 1);
    EXPECT_TRUE(GR_3D_Get_Mode());
    // With 3D mode on, 20000 is cut to 16000. After d3d_end, setting 300 leaves the depth at 0.
    EXPECT_EQ(Eval("d3d_set_depth(20000)"), 0);
    EXPECT_EQ(GR_3D_Get_Depth(), 16000.0f);
    EXPECT_EQ(Eval("d3d_end()"), 1);
    EXPECT_FALSE(GR_3D_Get_Mode());
    Eval("d3d_set_depth(300)");
    EXPECT_EQ(GR_3D_Get_Depth(), 0.0f);

    // Each row names the setting it checks through a member pointer, so one loop covers them all.
    // The two culling rows fix the threshold: 0.5 counts as true and 0.49 as false.
    struct Case {
        const char* call;
        bool GraphicsSettings::*flag;
        bool expected;
    } cases[] = {
        {"d3d_set_culling(0.5)", &GraphicsSettings::culling, true},
        {"d3d_set_culling(0.49)", &GraphicsSettings::culling, false},
        {"d3d_set_zwriteenable(0)", &GraphicsSettings::zWrite, false},
        {"d3d_set_shading(0)", &GraphicsSettings::smoothShading, false},
        {"d3d_set_perspective(1)", &GraphicsSettings::perspective, true},
        {"d3d_set_lighting(1)", &GraphicsSettings::lighting, true},
    };
    for (const Case& c : cases) {
        Eval(c.call);
        EXPECT_EQ(g_GraphicsSettings.*(c.flag), c.expected) << c.call;
    }
    // Follows from the last row: d3d_set_lighting also has to switch on the light state, not just
    // the graphics setting.
    EXPECT_TRUE(g_LightState.enabled);
}

TEST_F(D3DFunctions, FogKeepsItsRangeAs16BitNumbers) {
    // The start 0.9 is truncated to 0. The end 40000 does not fit a signed 16-bit number and wraps
    // to 40000 - 65536 = -25536.
    Eval("d3d_set_fog(1, c_red, 0.9, 40000)");
    EXPECT_TRUE(g_GraphicsSettings.fog);
    EXPECT_EQ(g_GraphicsSettings.fogStart, 0.0f);
    EXPECT_EQ(g_GraphicsSettings.fogEnd, float(40000 - 65536));
    EXPECT_EQ(g_GraphicsSettings.fogColourGame, 255);
}

TEST_F(D3DFunctions, AlphaBlendChecksItsArgument) {
    EXPECT_EQ(Error("draw_enable_alphablend(\"yes\")"), "Illegal argument type: true/false expected");
    // Here 0.9 gives 0, unlike d3d_set_culling, where 0.5 is already enough to count as true.
    Eval("draw_enable_alphablend(0.9)");
    EXPECT_EQ(g_RenderStateManager.GetRenderState(12), 0);
    Eval("Ulox_EnableAlphaBlend(1)");
    EXPECT_EQ(g_RenderStateManager.GetRenderState(12), 1);
}

TEST_F(D3DFunctions, OrthoCameraLooksDownAtTheRectangleCentre) {
    Eval("d3d_set_projection_ortho(0, 0, 640, 480, 0)");
    float view[16];
    // Vectors are rows multiplied from the left, so the translation sits in elements 12 to 14. The
    // checks below multiply the eye out by hand; the 1e-2 tolerance allows for float rounding at
    // coordinates as large as 16000.
    D3D_GetMatrix(MATRIX_VIEW, view);
    // The eye at (320, 240, -16000) maps to the view-space origin.
    const float ex = 320, ey = 240, ez = -16000;
    EXPECT_NEAR(ex * view[0] + ey * view[4] + ez * view[8] + view[12], 0, 1e-2);
    EXPECT_NEAR(ex * view[1] + ey * view[5] + ez * view[9] + view[13], 0, 1e-2);
    EXPECT_NEAR(ex * view[2] + ey * view[6] + ez * view[10] + view[14], 0, 1e-2);
    // With angle 90 the screen's up is room -x.
    Eval("d3d_set_projection_ortho(0, 0, 640, 480, 90)");
    D3D_GetMatrix(MATRIX_VIEW, view);
    // A direction has no position, so the translation is left out: the view-space y of (-1, 0, 0)
    // is just -1 times view[1].
    EXPECT_NEAR(view[1] * -1, 1, 1e-5);  // (-1, 0, 0) is view-space up
}

TEST_F(D3DFunctions, WorldStackHolds51) {
    Eval("d3d_transform_set_translation(1, 2, 3)");
    EXPECT_EQ(Eval("d3d_transform_stack_empty()"), 1);
    // All 51 entries hold the translation (1, 2, 3). The 52nd push must return 0 and leave the
    // stack usable for the steps below.
    for (int i = 0; i < 51; ++i) ASSERT_EQ(Eval("d3d_transform_stack_push()"), 1) << i;
    EXPECT_EQ(Eval("d3d_transform_stack_push()"), 0);
    Eval("d3d_transform_set_identity()");
    // Top copies the entry into the world matrix and keeps it, discard drops an entry without
    // touching the world matrix, and pop does both. Resetting to identity in between shows which
    // call changed the world.
    EXPECT_EQ(Eval("d3d_transform_stack_top()"), 1);
    EXPECT_EQ(Elements("d3d_transform_vertex(0, 0, 0)"), "1,2,3");
    Eval("d3d_transform_set_identity()");
    EXPECT_EQ(Eval("d3d_transform_stack_discard()"), 1);
    EXPECT_EQ(Elements("d3d_transform_vertex(0, 0, 0)"), "0,0,0");
    EXPECT_EQ(Eval("d3d_transform_stack_pop()"), 1);
    EXPECT_EQ(Elements("d3d_transform_vertex(1, 1, 1)"), "2,3,4");
    Eval("d3d_transform_stack_clear()");
    EXPECT_EQ(Eval("d3d_transform_stack_pop()"), 0);
    EXPECT_EQ(Eval("d3d_transform_stack_top()"), 0);
    EXPECT_EQ(Eval("d3d_transform_stack_discard()"), 0);
}

TEST_F(D3DFunctions, TransformsComposeInCallOrder) {
    Eval("d3d_transform_set_scaling(2, 2, 2)");
    Eval("d3d_transform_add_translation(10, 0, 0)");
    // Scaling comes first: 1 * 2 + 10 = 12. In the opposite order the result would be (1 + 10) * 2
    // = 22.
    EXPECT_EQ(Elements("d3d_transform_vertex(1, 0, 0)"), "12,0,0");
    Eval("d3d_transform_set_rotation_z(90)");
    EXPECT_EQ(Elements("d3d_transform_vertex(1, 0, 0)"), "0,-1,0");
    Eval("d3d_transform_set_rotation_axis(0, 0, 5, 90)");  // the axis is normalised first
    EXPECT_EQ(Elements("d3d_transform_vertex(1, 0, 0)"), "0,-1,0");
    // Starts as the opposite of the expected value, so the check cannot pass unless Error really
    // wrote it.
    bool fatal = false;
    EXPECT_EQ(Error("d3d_transform_vertex(1, \"2\", 3)", &fatal), "Illegal argument type");
    EXPECT_TRUE(fatal);
}

TEST_F(D3DFunctions, LightsKeepShaderStateAndCheckTheIndex) {
    // Index 7.9 is truncated to 7. The direction (0, 0, 2) is stored normalised and reversed as
    // (0, 0, -1), with 1 in the fourth place.
    EXPECT_EQ(Eval("d3d_light_define_direction(7.9, 0, 0, 2, c_white)"), -1);
    const float* d = g_LightState.direction[7];
    EXPECT_EQ(d[0] == 0 && d[1] == 0 && d[2] == -1 && d[3] == 1, true);
    EXPECT_EQ(g_LightState.colour[7][0], 1.0f);
    ASSERT_EQ(dev->Count("SetLight"), 1u);
    EXPECT_EQ(dev->Named("SetLight")[0].args[0], 7u);

    // Indexes just outside both ends report an error without stopping the program. The call counts
    // after the loop show that neither reached the device.
    for (const char* call : {"d3d_light_define_point(8, 0, 0, 0, 10, c_red)", "d3d_light_enable(-1, 1)"}) {
        bool fatal = true;
        EXPECT_EQ(Error(call, &fatal), "Light index out of range - must be between 0 and 7 (inclusive)") << call;
        EXPECT_FALSE(fatal);
    }
    EXPECT_EQ(dev->Count("SetLight"), 1u);
    EXPECT_EQ(dev->Count("LightEnable"), 0u);

    // The low byte of the colour is red, so $0000FF gives red 1 and blue 0. The range 100 is kept
    // as the fourth value beside the position.
    Eval("d3d_light_define_point(2, 5, 6, 7, 100, $0000FF)");
    EXPECT_EQ(g_LightState.posRange[2][3], 100.0f);
    EXPECT_EQ(g_LightState.colour[2][0], 1.0f);
    EXPECT_EQ(g_LightState.colour[2][2], 0.0f);
    Eval("d3d_light_enable(2, 1)");
    EXPECT_EQ(g_LightState.on[2], 1.0f);
    // A non-number argument stores 0xFFFFFFFF instead of raising an error, while a fractional
    // number is truncated.
    Eval("d3d_light_define_ambient(\"x\")");
    EXPECT_EQ(g_LightState.ambient, 0xFFFFFFFFu);
    Eval("d3d_light_define_ambient(4210752.7)");
    EXPECT_EQ(g_LightState.ambient, 4210752u);
}

TEST_F(D3DFunctions, MatricesReadWriteBuildAndMultiply) {
    Eval("d3d_transform_set_identity()");
    // 2.9 is truncated to 2, the world matrix, which the line above has just set to identity.
    EXPECT_EQ(Elements("matrix_get(2.9)"), "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1");
    EXPECT_EQ(Elements("matrix_build(10, 20, 30, 0, 0, 0, 1, 1, 1)"), "1,0,0,0,0,1,0,0,0,0,1,0,10,20,30,1");
    EXPECT_EQ(Elements("matrix_build(0, 0, 0, 0, 0, 90, 1, 1, 1)"), "0,-1,0,0,1,0,0,0,0,0,1,0,0,0,0,1");
    // Hand-worked: rotation 90 about x then scale 2, 3, 4.
    EXPECT_EQ(Elements("matrix_build(0, 0, 0, 90, 0, 0, 2, 3, 4)"), "2,0,0,0,0,0,-4,0,0,3,0,0,0,0,0,1");
    // A translation then a scaling: the translation is scaled too.
    EXPECT_EQ(Elements("matrix_multiply(matrix_build(1, 2, 3, 0, 0, 0, 1, 1, 1), "
                       "matrix_build(0, 0, 0, 0, 0, 0, 2, 2, 2))"),
              "2,0,0,0,0,2,0,0,0,0,2,0,2,4,6,1");
    // Writing matrix 2 changes the same world matrix that d3d_transform_vertex uses, so the origin
    // lands on the translation.
    Eval("matrix_set(2, matrix_build(5, 6, 7, 0, 0, 0, 1, 1, 1))");
    EXPECT_EQ(Elements("d3d_transform_vertex(0, 0, 0)"), "5,6,7");
}

TEST_F(D3DFunctions, MatrixRoutinesStopOnBadArguments) {
    // Writing a[14] makes an array of 15 elements and a[16] one of 17; both give "Illegal matrix"
    // because 16 are needed. A non-array gives the type message instead, and the numeric string
    // "1" is not converted.
    const struct {
        const char* program;
        const char* message;
    } cases[] = {
        {"matrix_get(3)", "Illegal matrix type"},
        {"matrix_get(-1)", "Illegal matrix type"},
        {"matrix_get(\"a\")", "Illegal argument type"},
        {"a[14] = 0; matrix_set(2, a)", "Illegal matrix"},
        {"matrix_set(2, 5)", "Illegal argument type"},
        {"a[15] = 0; matrix_multiply(a, 3)", "Illegal argument type"},
        {"a[16] = 0; matrix_multiply(a, a)", "Illegal matrix"},
        {"matrix_build(0, 0, 0, 0, 0, 0, 1, 1, \"1\")", "Illegal argument type"},
        {"frustum_test_sphere(\"x\", 0, 0, 0)", "Illegal argument type"},
    };
    for (const auto& c : cases) {
        bool fatal = false;
        EXPECT_EQ(Error(c.program, &fatal), c.message) << c.program;
        EXPECT_TRUE(fatal) << c.program;
    }
}

TEST_F(D3DFunctions, FrustumCullsSpheresOutsideTheView) {
    for (auto& plane : g_FrustumPlanes)
        for (float& v : plane) v = 0;
    // With all planes zero, every plane distance is 0, so even a far sphere of radius 0 counts as
    // visible.
    EXPECT_EQ(Eval("frustum_test_sphere(1000000, 0, 0, 0)"), 1);
    // Camera at the origin looking down +z, 90 degrees wide, square.
    Eval("d3d_set_projection_ext(0, 0, 0, 0, 0, 1, 0, 1, 0, 90, 1, 1, 100)");
    // The planes are rebuilt from the camera set just above, so the projection call has to come
    // first.
    Eval("frustum_build()");
    // At 90 degrees the view is 50 wide to either side at z = 50. A centre at x = -60 lies 10 /
    // sqrt(2), about 7.07, outside the left plane, beyond radius 1; at x = -51 the distance is
    // about 0.71, so the sphere still touches the view.
    const struct {
        const char* sphere;
        double inside;
    } cases[] = {
        {"0, 0, 50, 1", 1},
        {"0, 0, -5, 1", 0},     // behind the eye
        {"0, 0, 98, 1", 1},     // near the far plane
        {"0, 0, 200, 1", 0},    // past the far plane
        {"-60, 0, 50, 1", 0},   // left of the view
        {"-51, 0, 50, 1", 1},   // centre just outside the left plane, within its radius
        {"0, 60, 50, 1", 0},    // above
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(std::string("frustum_test_sphere(") + c.sphere + ")"), c.inside) << c.sphere;
}

TEST_F(D3DFunctions, ModelsAreBuiltByGameCodeAndSavedInTheSaveArea) {
    testsupport::FileAreas areas;
    ASSERT_TRUE(h.Run("m = d3d_model_create(); d3d_model_block(m, 0, 0, 0, 1, 1, 1, 1, 1);"
                      "d3d_model_cylinder(m, 0, 0, 0, 1, 1, 1, 1, 1, 0.5, 24.4);",
                      true));
    EXPECT_EQ(h.Var("m").real(), 0);
    // Fresh variables each run: the model is 0 from here on.
    EXPECT_EQ(Eval("d3d_model_save(0, \"models/one.d3d\")"), 1);
    const std::string text = testsupport::ReadFile(areas.save + "models/one.d3d");
    EXPECT_EQ(text.substr(0, 8), "100\r\n2\r\n");
    // The cylinder's closed flag 0.5 is saved as 1 and its step count 24.4 as 24.
    EXPECT_NE(text.find("    1.0000    24.0000\r\n"), std::string::npos) << text;
    // Wrong argument types return -1, while a path leading out of the save area or an unknown
    // model returns 0.
    EXPECT_EQ(Eval("d3d_model_save(0, 5)"), -1);
    EXPECT_EQ(Eval("d3d_model_save(\"0\", \"x\")"), -1);
    EXPECT_EQ(Eval("d3d_model_save(0, \"../outside.d3d\")"), 0);
    EXPECT_EQ(Eval("d3d_model_save(7, \"seven.d3d\")"), 0);
    EXPECT_EQ(Eval("d3d_model_draw(0, 0, 0, 0, -1)"), 0);
    EXPECT_EQ(GR_3D_Model_Recording_Count(0), 1);
    // Models outlast the script that created them. They are freed here because the next model test
    // expects d3d_model_create to return 0 again.
    GR_3D_Model_Free_All();
}

TEST_F(D3DFunctions, ModelLoadLooksInTheSaveAreaFirst) {
    testsupport::FileAreas areas;
    testsupport::ConsoleCapture console;
    const std::string one = "100\n1\n1 0 0 0 0 0 0 0 0 0 0\n";
    const std::string two = "100\n2\n1 0 0 0 0 0 0 0 0 0 0\n1 0 0 0 0 0 0 0 0 0 0\n";
    areas.PutGame("both.d3d", one);
    areas.PutSave("both.d3d", two);
    areas.PutGame("game.d3d", one);
    areas.PutGame("broken.d3d", "100\n3\n1 0\n");
    EXPECT_EQ(Eval("d3d_model_create()"), 0);
    // The rows run in order on model 0, and commands is its count after each call. A good load
    // replaces the old content (2, then 1), a missing file or wrong argument type leaves it alone,
    // and the broken file, which promises 3 commands but holds part of one, leaves it empty.
    const struct {
        const char* call;
        double result;
        int commands;
    } cases[] = {
        {"d3d_model_load(0, \"both.d3d\")", 1, 2},
        {"d3d_model_load(0, \"game.d3d\")", 1, 1},
        {"d3d_model_load(0, \"absent.d3d\")", 0, 1},
        {"d3d_model_load(0, 5)", -1, 1},
        {"d3d_model_load(0, \"broken.d3d\")", 0, 0},
        // A file that exists answers 1 even for a model that does not: nothing is loaded.
        {"d3d_model_load(7, \"game.d3d\")", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
        EXPECT_EQ(GR_3D_Model_Command_Count(0), c.commands) << c.call;
    }
    EXPECT_NE(console.text().find("d3d_model_load - unable to find file absent.d3d\n"), std::string::npos);
    EXPECT_NE(console.text().find("broken.d3d"), std::string::npos);
    // Loading game.d3d into the unknown model 7 is silent, so the console must not mention that
    // file.
    EXPECT_EQ(console.text().find("game.d3d"), std::string::npos) << console.text();
    EXPECT_EQ(GR_3D_Model_Command_Count(7), -1);
    GR_3D_Model_Free_All();
}
