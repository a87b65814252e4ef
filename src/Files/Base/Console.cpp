#include "Files/Base/Console.h"

#include <cstdio>
#include <cstring>

#include "Shim/Win32/Win32Shim.h"

namespace {
// The consoles must work before any initialiser runs, so they are constant-
// initialised objects rather than heap objects built at start-up.
constinit TConsole g_debugConsole(true);
constinit TConsole g_outputConsole(false);

constexpr int kConsoleBuffer = 4096;

void AppendToFile(const char* name, const char* text) {
    FILE* f = std::fopen(name, "a+");
    if (f == nullptr) return;  // an unopenable log is skipped for this line
    std::fputs(text, f);       // written unchanged: the text is never a format
    std::fclose(f);
}
}  // namespace

tagIConsole* DebugConsole = &g_debugConsole;
tagIConsole* OutputConsole = &g_outputConsole;
ConsoleSinks g_ConsoleSinks;

void TConsole::OutputV(const char* format, va_list args, bool echo) {
    if (format == nullptr) return;
    // A line nothing takes is not formatted: the loader logs one per resource.
    if (TakesNothing()) return;
    char text[kConsoleBuffer];
    std::vsnprintf(text, sizeof text, format, args);  // cuts at 4095 bytes
    if (g_ConsoleSinks.debugFormAddMessage) g_ConsoleSinks.debugFormAddMessage(text);
    if (g_ConsoleSinks.debuggerAppendOutput) g_ConsoleSinks.debuggerAppendOutput(text);
    if (m_isDebug) {
        if (g_ConsoleSinks.debugOutputFile) AppendToFile(g_ConsoleSinks.debugOutputName, text);
    } else if (g_ConsoleSinks.outputFile) {
        AppendToFile(g_ConsoleSinks.outputName, text);
    }
    if (echo && g_ConsoleSinks.echoToStdout && !m_isDebug) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

bool TConsole::TakesNothing() const {
    const bool toFile = m_isDebug ? g_ConsoleSinks.debugOutputFile : g_ConsoleSinks.outputFile;
    return !g_ConsoleSinks.debugFormAddMessage && !g_ConsoleSinks.debuggerAppendOutput && !toFile &&
           !(g_ConsoleSinks.echoToStdout && !m_isDebug);
}

bool Console_DropsLines(tagIConsole* console) {
    const auto* own = dynamic_cast<const TConsole*>(console);
    return own != nullptr && own->TakesNothing();
}

void TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void Console_DebugOutput(const char* format, ...) {
    if (format == nullptr || DebugConsole == nullptr) return;
    va_list args;
    va_start(args, format);
    if (auto* console = dynamic_cast<TConsole*>(DebugConsole)) {
        console->OutputV(format, args);
    } else {
        // Another console (the error collector) takes the finished text, never as a format.
        char text[kConsoleBuffer];
        std::vsnprintf(text, sizeof text, format, args);
        DebugConsole->Output("%s", text);
    }
    va_end(args);
}

void Console_ReportError(const char* text) {
    if (!g_ConsoleSinks.errorsToStderr || text == nullptr) return;
    std::fputs(text, stderr);
    if (text[0] && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

void Console_OutputOffTerminal(tagIConsole* console, const char* format, ...) {
    if (format == nullptr || console == nullptr) return;
    va_list args;
    va_start(args, format);
    if (auto* own = dynamic_cast<TConsole*>(console)) {
        own->OutputV(format, args, !g_ConsoleSinks.errorsToStderr);
    } else {
        char text[kConsoleBuffer];
        std::vsnprintf(text, sizeof text, format, args);
        console->Output("%s", text);
    }
    va_end(args);
}

int ShowMessage(const char* text) {
    Shim_ShowMessageHook();
    return Shim_MessageBox(text, Shim_GetWindowCaption(), SHIM_MB_TOPMOST);
}
