// Collects what the consoles print while the capture lives.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "Files/Base/Console.h"

namespace testsupport {

// The terminal's view while it lives: the console's stderr sink is on, each
// notice is new to it, and what stderr receives goes to a temporary file.
// The sink, the notices and stderr are as before afterwards.
class TerminalCapture {
public:
    TerminalCapture() : m_file(std::tmpfile()), m_sink(g_ConsoleSinks.errorsToStderr) {
        std::fflush(stderr);
        m_saved = dup(fileno(stderr));
        dup2(fileno(m_file), fileno(stderr));
        g_ConsoleSinks.errorsToStderr = true;
        Console_ForgetNotices();
    }
    ~TerminalCapture() {
        Console_ForgetNotices();
        g_ConsoleSinks.errorsToStderr = m_sink;
        std::fflush(stderr);
        dup2(m_saved, fileno(stderr));
        close(m_saved);
        std::fclose(m_file);
    }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;
    std::string text() const {
        std::fflush(stderr);
        struct stat st {};
        fstat(fileno(m_file), &st);
        std::string out(size_t(st.st_size), '\0');
        const ssize_t got = pread(fileno(m_file), out.data(), out.size(), 0);
        out.resize(got > 0 ? size_t(got) : 0);
        return out;
    }

private:
    FILE* m_file;
    bool m_sink;
    int m_saved = -1;
};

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
