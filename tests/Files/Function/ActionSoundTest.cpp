// The action library's sound actions on the legacy sound system: play, the
// question, stop, the reports for missing sounds, and the CD actions on a
// machine without a disc.
#include <gtest/gtest.h>

#include <string>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/LegacyFixture.h"
#include "Shim/WinMM/CdDevice.h"
#include "support/ScriptHarness.h"

namespace {

class ActionSound : public audiotest::LegacyFixture {
protected:
    void TearDown() override {
        AudioEngineInUse = m_engine;
        LegacyFixture::TearDown();
    }
    double Eval(const std::string& expression, bool bytecode) {
        return h.Eval(expression, bytecode).real();
    }
    bool m_engine = AudioEngineInUse;
    testsupport::ScriptHarness h{{InitActionFunctions}};
};

TEST_F(ActionSound, PlayAskAndStopALegacySound) {
    StartLegacy({Tone("a.wav", 2.0)});
    for (bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode);
        EXPECT_EQ(Eval("action_if_sound(0)", bytecode), 0);
        ASSERT_TRUE(h.Run("action_sound(0, 1)", bytecode)) << h.error;
        EXPECT_EQ(Eval("action_if_sound(0)", bytecode), 1);
        ASSERT_TRUE(h.Run("action_end_sound(0)", bytecode)) << h.error;
        EXPECT_EQ(Eval("action_if_sound(0)", bytecode), 0);
        // A missing sound: reported, not fatal; the question answers 0 quietly.
        h.Run("action_sound(7, 0)", bytecode);
        EXPECT_NE(h.error.find("Trying to play non-existing sound."), std::string::npos) << h.error;
        EXPECT_FALSE(h.fatal);
        h.Run("action_end_sound(7)", bytecode);
        EXPECT_NE(h.error.find("Trying to stop non-existing sound."), std::string::npos) << h.error;
        h.error.clear();
        EXPECT_EQ(Eval("action_if_sound(7)", bytecode), 0);
        EXPECT_EQ(h.error, "");
        // No drive, whatever this machine has.
        Mci_SetCdDeviceOpener([] { return std::shared_ptr<CdDevice>(); });
        EXPECT_EQ(Eval("action_cd_present() + action_cd_playing()", bytecode), 0);
        ASSERT_TRUE(h.Run("action_cd_play(1, 2); action_cd_pause(); action_cd_resume(); action_cd_stop()", bytecode))
            << h.error;
        Mci_SetCdDeviceOpener(nullptr);
    }
}

}  // namespace
