// Assembled code run on the interpreter with a debugger connected: code may
// call one script (index 0, m_script), and every hold runs Paused.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Files/Code/Code_Class.h"
#include "Files/Code/VM.h"
#include "VMAssembler.h"

namespace testsupport {

class HeldScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        current = this;
        VMInit();
        g_VMServices = VMServices{};
        g_VMServices.debugWaitWhilePaused = [] { current->Paused(); };
        g_VMServices.scriptCode = [](int32_t index, CCode** code) {
            if (index != 0) return false;
            *code = current->m_script.get();
            return true;
        };
        VMDebuggerConnected = 1;
        StepRequest = VMStepRequest{};
        StopRequested = 0;
    }
    void TearDown() override {
        VMDebuggerConnected = 0;
        StepRequest = VMStepRequest{};
        StopRequested = 0;
        VMInit();
        g_VMServices = VMServices{};
        current = nullptr;
    }

    // What a hold does: onPause, when set.
    virtual void Paused() {
        if (onPause) onPause();
    }

    static std::unique_ptr<VMWriteBuffer> Code(const char* text) {
        std::string error;
        auto code = vmasm::Assemble(text, &error);
        EXPECT_NE(code, nullptr) << error;
        return code;
    }

    static inline HeldScriptTest* current = nullptr;
    std::function<void()> onPause;
    std::unique_ptr<CCode> m_script;
};

}  // namespace testsupport
