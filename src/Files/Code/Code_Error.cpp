/*
 * Turns failures of game code into text and decides whether the game goes on. A compile error is
 * only stored, as a flag and a text, for the caller to report. A run-time error goes through
 * Code_Error_Report, which gathers the event, place and call stack from the current context and
 * the installed services, and on to Code_Error_Show, which logs it, may ask the user and may end
 * the game. Once ErrorQuitting is set, both return at once. The stored texts are malloc blocks,
 * while the dialog and console texts come from the memory manager, so each kind needs its own
 * release call.
 */
#include "Files/Code/Code_Error.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Files/Code/Code_Class.h"
#include "Files/Code/VM.h"
#include "Files/Code/VMDebug.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/Timing.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Win32/LarkspireM.h"

uint8_t CodeErrorFlag = 0;
char* CodeErrorText = nullptr;
char* LastErrorText = nullptr;
uint8_t ErrorOccurred = 0;
uint8_t ErrorQuitting = 0;
uint8_t SuppressErrorOutput = 0;
uint8_t AbortOnAllErrors = 0;
ErrorFormRecord* ErrorForm = nullptr;
CodeErrorServices g_CodeErrorServices;

namespace {
// Width of the rules in characters. The line buffers add two bytes for the newline and the
// terminator.
constexpr int kRule = 92;
// One buffer shared by the Output calls of every TErrStreamConsole: a single call adds at most
// 16383 characters, and two calls must not overlap.
char g_scratch[16384];

void ShowWindowed() {
    if (g_CodeErrorServices.showWindowed) g_CodeErrorServices.showWindowed();
}

// Where running code stands: its "#line" file name (owned) and line, when
// the code has debug pairs.
struct CodePlace {
    const VMDebugPair* pair = nullptr;
    char* fileName = nullptr;
    // Stays -1 when the code has no debug pairs.
    int32_t line = -1;
    // Falls back from the "#line" name to the context's name, then to an empty text. The result is
    // borrowed, so it must not be used after fileName is freed.
    const char* Where(const VMContext* context) const {
        return fileName ? fileName : (context && context->name ? context->name : "");
    }
};

// CodePlace has no destructor, so whoever receives the place frees fileName after the last use of
// Where or PlaceLine.
CodePlace PlaceOf(const VMContext* context) {
    CodePlace place;
    if (context && context->debugPairs) {
        // pc is already past the instruction that failed, which may end its line.
        place.pair = VMFindDebugEntry(context->debugPairs, context->instruction);
        place.line = VMGetLineNumber(place.pair, context->source, &place.fileName);
    }
    return place;
}

// Needs a context that is not null. The source text is shown only with debug pairs, and the whole
// line is cut at 1023 characters.
std::string PlaceLine(const VMContext* context, const CodePlace& place) {
    char text[1024];
    if (context->debugPairs)
        std::snprintf(text, sizeof text, " at %s (line %d) - %s\n", place.Where(context), place.line,
                      VMGetSourceLine(place.pair, context->source));
    else std::snprintf(text, sizeof text, "at %s\n", context->name ? context->name : "");
    return text;
}

// A connected debugger takes the error in place of the dialog.
bool ErrorDialogSeen() {
    if (g_CodeErrorServices.debuggerConnected && g_CodeErrorServices.debuggerConnected()) return true;
    return Shim_ErrorDialogShown();
}

// Assigns a text to an owned field, reusing the block when it is large enough.
// Error texts live outside the tracked heap: they outlast the code that failed.
void AssignText(char** field, const char* text) {
    // A null text releases the block and leaves the field null, so the field again means "no
    // text".
    if (text == nullptr) {
        std::free(*field);
        *field = nullptr;
        return;
    }
    size_t n = std::strlen(text) + 1;
    char* block = static_cast<char*>(std::realloc(*field, n));
    if (block == nullptr) OutOfMemoryHandler();
    std::memmove(block, text, n);
    *field = block;
}

// The action number of an object's event code is the number its "#line" name ends with.
bool ActionFromName(const char* name, int32_t* action) {
    // Any other name leaves *action untouched, so the number the caller put there stays.
    if (name == nullptr || std::strncmp(name, "zqk_Object", 10) != 0) return false;
    size_t n = std::strlen(name);
    // Walks back over the trailing digits: a name ending in "_12" gives 12, and one without digits
    // at its end gives 0.
    size_t i = n;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    *action = i == n ? 0 : std::atoi(name + i);
    return true;
}

void Rule(TErrStreamConsole& console, char ch) {
    char line[kRule + 2];
    std::memset(line, ch, kRule);
    line[kRule] = '\n';
    line[kRule + 1] = 0;
    console.Output("%s", line);
}

// A missing or empty list prints nothing, not even its title. The dump goes to OutputConsole alone
// and is no part of the dialog's text or of LastErrorText.
void DumpList(const char* title, CVariableList* list) {
    if (list == nullptr || list->m_count <= 0) return;
    char line[kRule + 2];
    std::memset(line, '-', kRule);
    line[kRule] = '\n';
    line[kRule + 1] = 0;
    OutputConsole->Output("%s", line);
    OutputConsole->Output("%s", title);
    list->Dump(OutputConsole);
}

}  // namespace

TErrStreamConsole::TErrStreamConsole() {
    m_capacity = 102400;
    m_text = static_cast<char*>(MEM_ALLOC(size_t(m_capacity)));
    // Output finds the end of the text with strlen, so the block must hold a terminated text from
    // the start.
    m_text[0] = 0;
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(m_text); }

void TErrStreamConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_scratch, sizeof g_scratch, format, args);
    va_end(args);
    int32_t add = int32_t(std::strlen(g_scratch));
    int32_t used = int32_t(std::strlen(m_text));
    // Grows by the new piece plus 1024 bytes of slack. With 102300 characters used and 200 to add,
    // 102502 passes the capacity of 102400, which becomes 103624.
    if (add + used + 2 >= m_capacity) {
        m_capacity += add + 1024;
        m_text = static_cast<char*>(MEM_REALLOC(m_text, size_t(m_capacity)));
    }
    // The extra byte copies the terminator, which the next call relies on.
    std::memcpy(m_text + used, g_scratch, size_t(add) + 1);
}

void ErrorForm_Init() {
    // Made once and kept. Both ErrorForm_Show and Code_Error_ShowForm call this, so either may
    // come first.
    if (ErrorForm == nullptr) ErrorForm = new ErrorFormRecord{nullptr, 0};
}

namespace {
void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
ErrorFormSleepFn g_errorFormSleep = SleepMilliseconds;
}  // namespace

// Null brings the real sleep back.
void ErrorForm_SetSleep(ErrorFormSleepFn sleep) { g_errorFormSleep = sleep ? sleep : SleepMilliseconds; }

// The pauses let the window settle (a full-screen switch, a pending paint)
// before the modal dialog takes over.
int ErrorForm_Show() {
    ErrorForm_Init();
    g_errorFormSleep(100);
    ProcessMessages();
    g_errorFormSleep(100);
    ProcessMessages();
    return Shim_ErrorDialog(ErrorForm->text, ErrorForm->allowIgnore != 0);
}

void Code_Error_Compile(CCode* code, int32_t position, const char* message) {
    ShowWindowed();
    // The first error wins until someone clears the flag, so a failure that follows from it cannot
    // replace its text.
    if (CodeErrorFlag == 1) return;
    CodeErrorFlag = 1;
    std::free(CodeErrorText);
    CodeErrorText = nullptr;
    const char* source = (code && code->m_pSource) ? code->m_pSource : "";
    int32_t length = int32_t(std::strlen(source));
    // A position outside the source is moved to its nearest end, which keeps the scan below inside
    // the text.
    if (position > length) position = length;
    if (position < 0) position = 0;
    int32_t line = 1, column = 0, lineStart = 0;
    for (int32_t i = 0; i < position; ++i) {
        if (source[i] == '\n') {
            ++line;
            column = 0;
            lineStart = i + 1;
        } else if (source[i] != '\r') {
            ++column;
        }
    }
    int32_t lineEnd = lineStart;
    while (source[lineEnd] && source[lineEnd] != '\n') ++lineEnd;
    std::string lineText(source + lineStart, size_t(lineEnd - lineStart));
    const char* msg = message ? message : "";
    // Each message is formatted twice, first without a buffer to learn its length and then into a
    // block of that size. Both calls must keep the same format and arguments.
    int needed;
    char* text;
    // Only a program gets a line number and the text of its line. Anything else, a null code
    // included, is shown whole as an expression.
    if (code && code->m_Kind == CODE_KIND_PROGRAM) {
        needed = std::snprintf(nullptr, 0, "Error in code at line %d:\n   %s\n\nat position %d: %s", line,
                               lineText.c_str(), column + 1, msg);
        text = static_cast<char*>(std::malloc(size_t(needed) + 1));
        if (text == nullptr) OutOfMemoryHandler();
        std::snprintf(text, size_t(needed) + 1, "Error in code at line %d:\n   %s\n\nat position %d: %s", line,
                      lineText.c_str(), column + 1, msg);
    } else {
        needed = std::snprintf(nullptr, 0, "Error in expression: %s\n position %d: %s", source, column + 1, msg);
        text = static_cast<char*>(std::malloc(size_t(needed) + 1));
        if (text == nullptr) OutOfMemoryHandler();
        std::snprintf(text, size_t(needed) + 1, "Error in expression: %s\n position %d: %s", source, column + 1, msg);
    }
    CodeErrorText = text;
}

void Code_Error_Report(const char* message, uint8_t fatal) {
    // After an error ended the game nothing more is shown: no report, and no
    // second dump of the same variables.
    if (ErrorQuitting) return;
    if (message == nullptr) message = "";
    static char head[32768];
    std::memset(head, 0, sizeof head);
    const char* prefix = fatal == 1 ? "FATAL " : "";
    // Null when the error happened outside running code; the place, the stack and the local and
    // self variables are then left out.
    VMContext* context = CurrentContext;
    int32_t eventType = 0, eventNumber = 0, eventObject = 0, eventAction = 0;
    if (g_CodeErrorServices.currentEvent)
        g_CodeErrorServices.currentEvent(&eventType, &eventNumber, &eventObject, &eventAction);
    // Actions count from 0 but are shown from 1. A number found in a "#line" name replaces this
    // one as it is, without adding 1.
    int32_t action = eventAction + 1;

    CodePlace place = PlaceOf(context);
    ActionFromName(place.fileName, &action);
    const char* where = place.Where(context);
    const int32_t line = place.line;

    TErrStreamConsole stack;
    if (context && context->callDepth > 0) {
        char ruleLine[kRule + 1];
        std::memset(ruleLine, '-', kRule);
        ruleLine[kRule] = 0;
        stack.Output("%s\n", ruleLine);
        stack.Output("stack frame is\n%s (line %d)\n", where, line);
        VMFrameInfo frames[256];
        int32_t count = VM_GetCallerFrames(context, frames, 256);
        for (int32_t i = 0; i < count; ++i) {
            const VMFrameInfo& f = frames[i];
            // A frame with neither a name nor debug pairs ends the list.
            if (f.name == nullptr && f.debugPairs == nullptr) break;
            if (f.debugPairs) {
                // The call lies just before the place it returns to.
                const VMDebugPair* p = VMFindDebugEntry(f.debugPairs, f.returnPc > 0 ? f.returnPc - 1 : 0);
                char* frameFile = nullptr;
                int32_t frameLine = VMGetLineNumber(p, f.source, &frameFile);
                // The last listed frame with an object's event code name decides the action
                // number, so an error deep in a script is reported under the action that led to
                // it.
                ActionFromName(frameFile, &action);
                stack.Output("called from - %s (line %d) - %s\n", frameFile ? frameFile : (f.name ? f.name : ""),
                             frameLine, VMGetSourceLine(p, f.source));
                std::free(frameFile);
            } else {
                stack.Output("%s\n", f.name ? f.name : "");
            }
        }
    }

    // A shader error has no action or object, and its heading says FATAL whatever the fatal
    // argument is.
    if (eventType == -1) {
        const char* shaderName = "";
        bool fragment = false;
        if (g_CodeErrorServices.shaderInfo) g_CodeErrorServices.shaderInfo(&shaderName, &fragment);
        std::snprintf(head, sizeof head, "%s%s\n\n\n%s\n",
                      fragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                               : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      shaderName ? shaderName : "", message);
    } else if (eventType == 100000) {
        // For a time line, eventObject is the index of the time line and eventNumber the step.
        const char* timeLine = g_CodeErrorServices.timeLineName ? g_CodeErrorServices.timeLineName(eventObject) : "";
        std::snprintf(head, sizeof head, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix,
                      action, eventNumber, timeLine ? timeLine : "", message);
    } else {
        const char* eventName =
            g_CodeErrorServices.eventName ? g_CodeErrorServices.eventName(eventType, eventNumber) : "";
        const char* objectName = g_CodeErrorServices.objectName ? g_CodeErrorServices.objectName(eventObject) : "";
        std::snprintf(head, sizeof head, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, action,
                      eventName ? eventName : "", objectName ? objectName : "", message);
    }

    TErrStreamConsole report;
    Rule(report, '#');
    report.Output("%s\n", head);
    if (context) report.Output("%s", PlaceLine(context, place).c_str());
    Rule(report, '#');
    report.Output("%s", stack.Text());
    // The place is printed for the last time above, so its name can go now.
    std::free(place.fileName);

    // Read before the dialog runs, so the dumps below use the lists the context named when the
    // error was reported.
    CVariableList* locals = context ? context->locals : nullptr;
    CInstance* self = context ? context->self : nullptr;
    Code_Error_Show(report.Text(), fatal);

    if (context) DumpList("Local Variables : \n", locals);
    if (context && self && g_CodeErrorServices.instanceVariables)
        DumpList("Self Variables : \n", g_CodeErrorServices.instanceVariables(self));
    DumpList("Global Variables : \n", GlobalVariables);
}

void Code_Error_Show(const char* text, uint8_t abort) {
    if (ErrorQuitting) return;
    if (AbortOnAllErrors) abort = 1;
    ShowWindowed();
    if (g_CodeErrorServices.debugFormUpdate) g_CodeErrorServices.debugFormUpdate();
    // The terminal has the report while a dialog holds the game, and keeps it
    // if the process is ended meanwhile.
    if (!SuppressErrorOutput) Console_ReportError(text);
    // A dialog nobody can see is no dialog: the error is only logged.
    if (g_ErrorDialogs && ErrorDialogSeen()) {
        if (abort) Code_Error_ShowForm(text, false);
        else abort = Code_Error_ShowForm(text, true) ? 1 : 0;
    }
    if (g_CodeErrorServices.ioClear) g_CodeErrorServices.ioClear();
    // Keeps a copy, because the caller's report text goes away with its console.
    AssignText(&LastErrorText, text);
    // Leaves the terminal out, which already received the report above.
    if (!SuppressErrorOutput) Console_OutputOffTerminal(OutputConsole, "ERROR!!! :: %s\n", text ? text : "");
    ErrorOccurred = 1;
    if (abort) {
        // The process may end straight after this report.
        Console_FlushRepeats();
        // Set before the game is told to end, so errors raised while it shuts down are dropped.
        ErrorQuitting = 1;
        Runner_SetExitCode(kExitGameError);
        if (g_CodeErrorServices.endGame) g_CodeErrorServices.endGame();
        else g_Run_Running = false;
    }
}

char* Code_Error_FormatForDialog(const char* text) {
    const char* t = text ? text : "";
    // A line break can double in length, and the 256 extra bytes cover the 47 characters of the
    // heading. Tabs grow sevenfold and may not fit: 100 tabs would need 747 characters, but the
    // capacity is 456, so put stops at 455. The caller frees the block with MemoryManager::Free.
    size_t capacity = std::strlen(t) * 2 + 256;
    char* out = static_cast<char*>(MEM_ALLOC(capacity));
    size_t used = 0;
    auto put = [&](const char* s, size_t n) {
        if (used + n >= capacity) n = capacity - 1 - used;  // longer results are cut
        std::memcpy(out + used, s, n);
        used += n;
        out[used] = 0;
    };
    put("\r\n", 2);
    std::string rule(43, '_');
    put(rule.data(), rule.size());
    put("\r\n", 2);
    const char* p = t;
    while (*p) {
        char ch = *p;
        if (ch == '\r' || ch == '\n') {
            put("\r\n", 2);
            ++p;
            if (*p == '\r' || *p == '\n') ++p;  // CR LF (or LF LF) is one break
        } else if (ch == '\t') {
            put("       ", 7);
            ++p;
        } else {
            put(p, 1);
            ++p;
        }
    }
    return out;
}

bool Code_Error_ShowForm(const char* text, bool allowIgnore) {
    ShowWindowed();
    char* formatted = Code_Error_FormatForDialog(text);
    ErrorForm_Init();
    ErrorForm->text = formatted;
    ErrorForm->allowIgnore = allowIgnore ? 1 : 0;
    bool abort;
    // With a debugger the error is handed over, the game waits while it is paused, and the pending
    // text is withdrawn before its block is freed. This way never asks for an abort.
    if (g_CodeErrorServices.debuggerConnected && g_CodeErrorServices.debuggerConnected()) {
        if (g_CodeErrorServices.debuggerSetPendingError) g_CodeErrorServices.debuggerSetPendingError(formatted);
        if (g_CodeErrorServices.debugWaitWhilePaused) g_CodeErrorServices.debugWaitWhilePaused();
        if (g_CodeErrorServices.debuggerSetPendingError) g_CodeErrorServices.debuggerSetPendingError(nullptr);
        abort = false;
    } else {
        abort = ErrorForm_Show() == 1;
    }
    // Cleared first, so the record does not keep pointing at a freed block.
    ErrorForm->text = nullptr;
    MemoryManager::Free(formatted);
    return abort;
}

std::string Code_Error_PlaceLine(const VMContext* context) {
    if (context == nullptr) return {};
    CodePlace place = PlaceOf(context);
    std::string line = PlaceLine(context, place);
    std::free(place.fileName);
    return line;
}

void Code_Error_Prefix(const char* prefix) {
    // Joined before the old text is freed, since it is read here. The prefix must not be null.
    const std::string text = std::string(prefix) + (CodeErrorText != nullptr ? CodeErrorText : "");
    // The error text belongs to the error reporter, which allocates it with malloc.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    // If the block cannot be had, the old text stays, and the flag is raised all the same.
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
        std::free(CodeErrorText);
        CodeErrorText = copy;
    }
    CodeErrorFlag = 1;
}
