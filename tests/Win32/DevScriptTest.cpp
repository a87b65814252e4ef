// "./dev run" as a newcomer types it: it installs and builds only what the
// game and the demo need. The script runs in a folder of its own, with
// stand-ins for dpkg-query, cmake and the built game that log their calls.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

class DevRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(std::string(LARKSPIRE_SOURCE_DIR) + "/dev", m_dir.file("dev"));
        chmod(m_dir.file("dev").c_str(), 0755);
        std::filesystem::create_directories(m_dir.file("bin"));
        // Every package is installed; each query's packages are logged.
        WriteScript(m_dir.file("bin/dpkg-query"),
                    "shift 2\nfor p in \"$@\"; do echo \"$p\" >> \"$LOG/dpkg\"; echo \"$p install ok installed\"; done\n");
        // A configure writes the cache the way CMake does; a build logs its targets.
        WriteScript(m_dir.file("bin/cmake"),
                    "echo \"$*\" >> \"$LOG/cmake\"\n"
                    "if [ \"$1\" = -S ]; then mkdir -p build; : > build/build.ninja; : > build/CMakeCache.txt\n"
                    "  for a in \"$@\"; do case \"$a\" in -DLARKSPIRE_*=*) o=${a#-D}; "
                    "echo \"${o%%=*}:BOOL=${o#*=}\" >> build/CMakeCache.txt;; esac; done\n"
                    "  exit 0; fi\n"
                    "mkdir -p build/demo; : > build/demo/data.win\n"
                    "printf '#!/bin/sh\\necho \"$*\" >> \"$LOG/game\"\\n' > build/larkspire; chmod +x build/larkspire\n");
    }

    // Runs "./dev run" and returns its exit code.
    int RunDev() {
        const std::string path = m_dir.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        auto r = testsupport::Run({m_dir.file("dev"), "run"}, m_dir.path(), {"PATH=" + path, "LOG=" + m_dir.path()});
        m_err = r.err;
        return r.exitCode;
    }

    TempDir m_dir;
    std::string m_err;
};

TEST_F(DevRun, BuildsOnlyTheGameTheShaderHelperAndTheDemo) {
    ASSERT_EQ(RunDev(), 0) << m_err;
    const std::string cmake = ReadFile(m_dir.file("cmake"));
    EXPECT_NE(cmake.find("-DLARKSPIRE_TESTS=OFF"), std::string::npos) << cmake;
    EXPECT_NE(cmake.find("-DLARKSPIRE_BENCH=OFF"), std::string::npos) << cmake;
    EXPECT_NE(cmake.find("--build build -j"), std::string::npos) << cmake;
    EXPECT_NE(cmake.find("--target larkspire larkspire-shaderc demo\n"), std::string::npos) << cmake;
    EXPECT_EQ(ReadFile(m_dir.file("game")), "-game build/demo/data.win\n");
    // The packages the tests alone need are not asked about.
    const std::string dpkg = ReadFile(m_dir.file("dpkg"));
    EXPECT_NE(dpkg.find("libsdl2-dev\n"), std::string::npos) << dpkg;
    for (const char* testOnly : {"libgtest-dev", "libbenchmark-dev", "xvfb", "clang"})
        EXPECT_EQ(dpkg.find(std::string(testOnly) + "\n"), std::string::npos) << testOnly;
}

// Run again with nothing changed: no new configure, only the build's own check.
TEST_F(DevRun, AnUpToDateFolderIsNotConfiguredAgain) {
    ASSERT_EQ(RunDev(), 0) << m_err;
    std::filesystem::remove(m_dir.file("cmake"));
    ASSERT_EQ(RunDev(), 0) << m_err;
    const std::string cmake = ReadFile(m_dir.file("cmake"));
    EXPECT_EQ(cmake.find("-S"), std::string::npos) << cmake;
    EXPECT_NE(cmake.find("--target larkspire larkspire-shaderc demo"), std::string::npos) << cmake;
}

}  // namespace
