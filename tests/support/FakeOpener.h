// A stand-in for the desktop's opener, found first on PATH while it lives:
// documents and addresses handed on are written to a log, one per line, and
// no desktop program starts.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

class FakeOpener {
public:
    FakeOpener() : m_path(MakePath()) {}
    // What was handed on, once `count` names have arrived (or, in a broken
    // run, after two minutes, with what there is).
    std::vector<std::string> Opened(size_t count) const {
        std::vector<std::string> lines;
        for (int i = 0; i < 6000; ++i) {
            lines = Lines();
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(m_dir.file("opened")));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    std::string MakePath() {
        WriteFile(m_dir.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_dir.file("opened") + "'\n");
        chmod(m_dir.file("xdg-open").c_str(), 0755);
        const char* old = std::getenv("PATH");
        return m_dir.path() + ":" + (old ? old : "/usr/bin:/bin");
    }
    TempDir m_dir;
    std::string m_path;
    ScopedEnv m_env{"PATH", m_path.c_str()};
};

}  // namespace testsupport
