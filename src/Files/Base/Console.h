// The two log consoles (debug and output) and their sinks: the debug-window
// list, the remote debugger's output buffer and the "-debugoutput"/"-output"
// log files.
#pragma once

#include <cstdarg>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Unused(int, int) { return true; }
    virtual void Output(const char* format, ...) = 0;
};

class TConsole : public tagIConsole {
public:
    constexpr explicit TConsole(bool isDebug) : m_isDebug(isDebug) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // echo false keeps the line off stdout (the file, window and debugger sinks still take it).
    void OutputV(const char* format, va_list args, bool echo = true);
    bool IsDebug() const { return m_isDebug; }
    // No sink takes a line now: Output would drop it unformatted.
    bool TakesNothing() const;

private:
    int m_unused = 0;
    bool m_isDebug;
};

extern tagIConsole* DebugConsole;
extern tagIConsole* OutputConsole;
// Whether the console drops every line at present (one of ours with no
// sink): a loop logging one line per record may skip the calls.
bool Console_DropsLines(tagIConsole* console);

// Sink switches, set by the command line, the debugger server and the debug form.
struct ConsoleSinks {
    bool debugOutputFile = false;
    char debugOutputName[1024] = {};
    bool outputFile = false;
    char outputName[1024] = {};
    // Set while the in-game debug form exists / once the debugger server started.
    void (*debugFormAddMessage)(const char* text) = nullptr;
    void (*debuggerAppendOutput)(const char* text) = nullptr;
    // Not in the original set of sinks: Linux users expect the output console
    // on stdout and error reports on stderr. The executable sets both.
    bool echoToStdout = false;
    bool errorsToStderr = false;
};
extern ConsoleSinks g_ConsoleSinks;

// Formats into DebugConsole; usable from units that must not include the class.
void Console_DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a run-time error report to stderr when that sink is on. A report
// the same as one already written is only counted there: its count follows
// once it has not come again for a while (Console_EndFrame) and at the end
// (Console_FlushRepeats). The consoles and log files still take every one.
void Console_ReportError(const char* text);
// One frame ended: reports not repeated for kConsoleQuietFrames frames are
// closed with their count.
constexpr int kConsoleQuietFrames = 60;
void Console_EndFrame();
// Writes every pending count and forgets the reports.
void Console_FlushRepeats();

// What the runtime tells a game that asks for something it does not get (a
// cap met, a service absent, a shader refused): a line on the debug console
// each time, and on stderr once per distinct text when that sink is on.
void Console_Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As Console_Notice, for a text that changes with each call (a request id):
// stderr hears of it once per key.
void Console_NoticeOnce(const char* key, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line for stderr alone, once per key, when that sink is on: the plain
// word to the player beside a debug line the caller writes in the system's
// own words.
void Console_TerminalOnce(const char* key, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Forgets which notices stderr has had (a test's clean slate).
void Console_ForgetNotices();
// Formats a line into the console as Output does, but keeps it off stdout
// while error reports go to stderr: the terminal has the report already.
void Console_OutputOffTerminal(tagIConsole* console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Shows a UTF-8 text in a top-most message box captioned with the window caption.
int ShowMessage(const char* text);
