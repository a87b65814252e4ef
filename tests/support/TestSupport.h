// Helpers shared by the tests: temporary folders, running the executable,
// replacing the message box and process exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A fresh folder under the system temp dir, removed (without following links) on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// An environment variable set (or, given null, unset) for a scope and put
// back as it was after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A JPEG of w x h pixels of 1 (grey) or 3 (RGB) components, rows from the top.
std::string EncodeJPEG(const uint8_t* pixels, int w, int h, int components, int quality);

// A w x h one-bit palette PNG of one colour: a large image in a small file.
std::string EncodeOneBitPNG(int w, int h);
// A w x h GIF of one colour (red, index 0 of a 2-colour map).
std::string EncodeOneColourGIF(int w, int h);

// Checks done() every `step` until it holds; its last answer. The limit only
// ends a broken run: a loaded machine (every sanitized test at once) may be
// many times slower than a quiet one, so no verdict hangs on a short wait.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds step = std::chrono::milliseconds(10),
               std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Bytes the process's allocator holds for the program now (the sanitizer's
// count under it): every library's blocks, the graphics driver's among them.
int64_t AllocatedBytes();

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a program with arguments (no shell) in a folder, with extra environment
// entries (an entry replaces one of the same name; a bare name removes it). whileRunning, when given,
// is called with the child's process id before the run is waited for.
RunResult Run(const std::vector<std::string>& argv, const std::string& workDir = "",
              const std::vector<std::string>& env = {}, const std::function<void(int pid)>& whileRunning = {});

}  // namespace testsupport
