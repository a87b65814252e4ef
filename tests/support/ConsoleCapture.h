// Collects what the consoles print while the capture lives.
#pragma once

#include <string>

#include "Files/Base/Console.h"

namespace testsupport {

class ConsoleCapture {
public:
    ConsoleCapture() {
        Text().clear();
        g_ConsoleSinks.debugFormAddMessage = [](const char* text) { Text() += text; };
    }
    ~ConsoleCapture() { g_ConsoleSinks.debugFormAddMessage = nullptr; }
    const std::string& text() const { return Text(); }
    void clear() { Text().clear(); }

private:
    static std::string& Text() {
        static std::string captured;
        return captured;
    }
};

}  // namespace testsupport
