#include "Files/Base/Console.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Shim/Win32/Win32Shim.h"

namespace {
// The consoles must work before any initialiser runs, so they are constant-
// initialised objects rather than heap objects built at start-up.
constinit TConsole g_debugConsole(true);
constinit TConsole g_outputConsole(false);

constexpr int kConsoleBuffer = 4096;

// Bytes to keep of the first keep bytes of text so that no UTF-8 character
// is left without its last bytes.
size_t WholeCharacters(const char* text, size_t keep) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    size_t lead = keep;
    while (lead > 0 && keep - lead < 4) {
        --lead;
        if ((t[lead] & 0xC0) != 0x80) break;
    }
    if (lead == keep) return keep;
    const unsigned char b = t[lead];
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return lead + length > keep ? lead : keep;
}

// Formats one line into the 4096-byte buffer; a longer one is cut to at most
// 4095 bytes. The cut keeps the line's end, or the next line would run on
// from it, and steps back out of a UTF-8 character rather than leave the
// sinks half of one.
void FormatLine(char (&text)[kConsoleBuffer], const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n >= kConsoleBuffer) {
        // A format ending in a line end ends the text with one; otherwise only
        // the whole text tells (a line that long is rare).
        const size_t f = std::strlen(format);
        bool lineEnd = f > 0 && format[f - 1] == '\n';
        if (!lineEnd) {
            std::string whole(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(whole.data(), whole.size(), format, again);
            lineEnd = whole[static_cast<size_t>(n) - 1] == '\n';
        }
        size_t keep = WholeCharacters(text, kConsoleBuffer - 1 - (lineEnd ? 1 : 0));
        // Kept text that already ends a line needs no second line end: that
        // would leave an empty line behind it.
        if (lineEnd && (keep == 0 || text[keep - 1] != '\n')) text[keep++] = '\n';
        text[keep] = '\0';
    }
    va_end(again);
}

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
    FormatLine(text, format, args);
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
        FormatLine(text, format, args);
        DebugConsole->Output("%s", text);
    }
    va_end(args);
}

namespace {
// What stderr has had: reports with their repeats since written, and notices.
struct Repeated {
    long count = 0;  // repeats not written
    int quiet = 0;   // frames ended since the last one
};
// Made on first use and never destroyed: a report may come before any
// initialiser has run or while the globals are being torn down.
struct Terminal {
    std::mutex lock;
    std::map<std::string, Repeated> reports;
    std::set<std::string> notices;
};
Terminal& TheTerminal() {
    static Terminal* terminal = new Terminal;
    return *terminal;
}
// Notices past this many texts are not remembered, nor written to stderr.
constexpr size_t kMaxNotices = 4096;

void WriteLine(const char* text) {
    std::fputs(text, stderr);
    if (text[0] && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The report's heading on one line: where it came from.
std::string Heading(const std::string& report) {
    std::string out;
    size_t at = 0;
    for (int lines = 0; at < report.size() && lines < 4;) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of("#_-\r ") == std::string::npos) {
            if (!out.empty() && line.empty()) break;  // the heading ends at its blank line
            continue;
        }
        out += (out.empty() ? "" : " ") + line;
        ++lines;
    }
    return out.size() > 160 ? out.substr(0, 160) + "..." : out;
}

void WriteCount(const std::string& report, long count) {
    if (count <= 0) return;
    std::fprintf(stderr, "larkspire: repeated %ld more time%s: %s\n", count, count == 1 ? "" : "s",
                 Heading(report).c_str());
    std::fflush(stderr);
}

// Every pending count, then a clean slate; the caller holds the lock.
void WriteAllCounts(Terminal& t) {
    for (const auto& [report, repeated] : t.reports) WriteCount(report, repeated.count);
    t.reports.clear();
}
}  // namespace

void Console_ReportError(const char* text) {
    if (!g_ConsoleSinks.errorsToStderr || text == nullptr) return;
    Terminal& t = TheTerminal();
    std::lock_guard<std::mutex> hold(t.lock);
    // Many different reports in one frame: the counts so far are written and the list starts again.
    if (t.reports.size() >= 256 && t.reports.find(text) == t.reports.end()) WriteAllCounts(t);
    auto [it, fresh] = t.reports.try_emplace(text);
    it->second.quiet = 0;
    if (!fresh) {
        ++it->second.count;
        return;
    }
    WriteLine(text);
}

void Console_EndFrame() {
    Terminal& t = TheTerminal();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto it = t.reports.begin(); it != t.reports.end();) {
        if (++it->second.quiet < kConsoleQuietFrames) {
            ++it;
            continue;
        }
        WriteCount(it->first, it->second.count);
        it = t.reports.erase(it);
    }
}

void Console_FlushRepeats() {
    Terminal& t = TheTerminal();
    std::lock_guard<std::mutex> hold(t.lock);
    WriteAllCounts(t);
}

namespace {
// key names the notice for stderr; null: the text itself does.
void NoticeV(const char* key, const char* format, va_list args) {
    char text[kConsoleBuffer];
    FormatLine(text, format, args);
    if (DebugConsole != nullptr) DebugConsole->Output("%s", text);
    if (!g_ConsoleSinks.errorsToStderr) return;
    Terminal& t = TheTerminal();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.notices.size() < kMaxNotices && t.notices.insert(key != nullptr ? key : text).second) WriteLine(text);
}
}  // namespace

void Console_Notice(const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    NoticeV(nullptr, format, args);
    va_end(args);
}

void Console_NoticeOnce(const char* key, const char* format, ...) {
    if (format == nullptr || key == nullptr) return;
    va_list args;
    va_start(args, format);
    NoticeV(key, format, args);
    va_end(args);
}

void Console_TerminalOnce(const char* key, const char* format, ...) {
    if (format == nullptr || key == nullptr || !g_ConsoleSinks.errorsToStderr) return;
    char text[kConsoleBuffer];
    va_list args;
    va_start(args, format);
    FormatLine(text, format, args);
    va_end(args);
    Terminal& t = TheTerminal();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.notices.size() < kMaxNotices && t.notices.insert(key).second) WriteLine(text);
}

void Console_ForgetNotices() {
    Terminal& t = TheTerminal();
    std::lock_guard<std::mutex> hold(t.lock);
    t.notices.clear();
}

void Console_OutputOffTerminal(tagIConsole* console, const char* format, ...) {
    if (format == nullptr || console == nullptr) return;
    va_list args;
    va_start(args, format);
    if (auto* own = dynamic_cast<TConsole*>(console)) {
        own->OutputV(format, args, !g_ConsoleSinks.errorsToStderr);
    } else {
        char text[kConsoleBuffer];
        FormatLine(text, format, args);
        console->Output("%s", text);
    }
    va_end(args);
}

int ShowMessage(const char* text) {
    Shim_ShowMessageHook();
    return Shim_MessageBox(text, Shim_GetWindowCaption(), SHIM_MB_TOPMOST);
}
