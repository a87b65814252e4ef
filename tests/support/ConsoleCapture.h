// Collects what the consoles print while the capture lives.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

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

// A console object of its own that keeps what is written to it; tests put it
// in place of DebugConsole or OutputConsole to see one console alone.
class CaptureConsole : public tagIConsole {
public:
    CaptureConsole() = default;
    // Writes into another console's text instead, each output behind the mark.
    CaptureConsole(std::string* into, std::string mark) : m_into(into), m_mark(std::move(mark)) {}
    void Output(const char* format, ...) override {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        (m_into != nullptr ? *m_into : out) += m_mark + text;
    }
    std::string out;

private:
    std::string* m_into = nullptr;
    std::string m_mark;
};

// A capture standing in for DebugConsole while it lives.
class DebugConsoleCapture : public CaptureConsole {
public:
    DebugConsoleCapture() : m_saved(DebugConsole) { DebugConsole = this; }
    ~DebugConsoleCapture() override { DebugConsole = m_saved; }
    DebugConsoleCapture(const DebugConsoleCapture&) = delete;
    DebugConsoleCapture& operator=(const DebugConsoleCapture&) = delete;

private:
    tagIConsole* m_saved;
};

}  // namespace testsupport
