// A writer-made game whose package carries a store application id, run
// in-process with the host folder (where "steam_appid.txt" goes and the
// client library is looked for) in the test's own folder: with the test
// client library copied there, or with none.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Function/Function_IAP.h"
#include "Files/Steam/Steam_Main.h"
#include "steamfake/FakeSteam.h"
#include "support/PackageGame.h"

class SteamGame : public testsupport::PackageGame {
protected:
    void SetUp() override {
        PackageGame::SetUp();
        m_host = m_dir.file("host");
        mkdir(m_host.c_str(), 0755);
        Steam_SetHostFolder(m_host.c_str());
        m_oldDebug = DebugConsole;
        DebugConsole = &m_log;
    }
    void TearDown() override {
        PackageGame::TearDown();
        Steam_SetHostFolder(nullptr);
        if (m_fake != nullptr) {
            reinterpret_cast<void (*)()>(dlsym(m_fake, "FakeSteam_Reset"))();
            dlclose(m_fake);
        }
        DebugConsole = m_oldDebug;
        IAP_Reset();
    }
    // Puts the test client library in the host folder and loads it, so its
    // state can be set before the game starts.
    FakeSteamState* InstallFake() {
        const std::string lib = m_host + "/steam_api.so";
        std::filesystem::copy_file(LARKSPIRE_STEAM_FAKE, lib);
        m_fake = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_fake == nullptr) return nullptr;
        return reinterpret_cast<FakeSteamState* (*)()>(dlsym(m_fake, "FakeSteam_Control"))();
    }
    void Fake(const char* name) { reinterpret_cast<void (*)()>(dlsym(m_fake, name))(); }
    void RaiseOverlay(bool active) {
        reinterpret_cast<void (*)(bool)>(dlsym(m_fake, "FakeSteam_RaiseOverlay"))(active);
    }
    // Runs frames until the game prints a line starting with the prefix
    // (at most n frames); every line printed on the way.
    Lines FramesUntil(const std::string& prefix, int n = 20) {
        Lines all;
        for (int i = 0; i < n; ++i) {
            for (const std::string& line : Frame()) all.push_back(line);
            for (const std::string& line : all)
                if (line.rfind(prefix, 0) == 0) return all;
        }
        return all;
    }

    std::string m_host;
    void* m_fake = nullptr;
    testsupport::CaptureConsole m_log;
    tagIConsole* m_oldDebug = nullptr;
};
