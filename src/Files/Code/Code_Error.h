// Where every error of game code ends up: compile errors with their line and
// position, the run-time report with the event, object, line and script call
// stack, and the error dialog that lets the player abort or ignore.
#pragma once

#include <cstdint>
#include <string>

#include "Files/Base/Console.h"

class CCode;
class CInstance;
class CVariableList;
struct VMContext;

// An error was recorded by Code_Error_Compile since the flag was last cleared.
extern uint8_t CodeErrorFlag;
// Error texts are plain-heap blocks (malloc/free), kept past the failed code.
extern char* CodeErrorText;
// Puts prefix in front of the pending error text and raises the error flag,
// so a failure inside called code says where the call came from.
void Code_Error_Prefix(const char* prefix);
// The last error shown (error_last) and whether one occurred (error_occurred).
extern char* LastErrorText;
extern uint8_t ErrorOccurred;
// Set once an error ended the game; later errors are ignored.
extern uint8_t ErrorQuitting;
// Set while the debugger evaluates a watch expression: errors stop only the running code.
extern uint8_t SuppressErrorOutput;
// The game option that makes every error fatal.
extern uint8_t AbortOnAllErrors;

// Collects console output into a memory-manager text.
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }

    int32_t m_capacity;
    char* m_text;
};

// The record the error dialog reads.
struct ErrorFormRecord {
    const char* text;     // not owned
    uint8_t allowIgnore;  // shows the Ignore button
};
extern ErrorFormRecord* ErrorForm;
void ErrorForm_Init();
// Runs the dialog: 1 for Abort, 0 for Ignore.
int ErrorForm_Show();
// The pause before each of the two message pumps that precede the dialog
// (100 ms each); tests replace it.
using ErrorFormSleepFn = void (*)(uint32_t milliseconds);
void ErrorForm_SetSleep(ErrorFormSleepFn sleep);

void Code_Error_Compile(CCode* code, int32_t position, const char* message);
void Code_Error_Report(const char* message, uint8_t fatal);
void Code_Error_Show(const char* text, uint8_t abort);
// Reformats the text for the dialog and shows it (or hands it to a connected
// debugger); true when the game is to be aborted.
bool Code_Error_ShowForm(const char* text, bool allowIgnore);
// The report's line naming where running code stands (" at name (line n) -
// source line", or "at name" without debug pairs); empty without code.
std::string Code_Error_PlaceLine(const VMContext* context);
// The text as the dialog shows it: a rule, CR LF line breaks, tabs as spaces.
char* Code_Error_FormatForDialog(const char* text);

// Services of the game model, the window and the debugger that the report
// reads. Each is null until its subsystem installs it.
struct CodeErrorServices {
    // The running event: type (100000 a time-line moment, -1 a shader
    // compilation), number, object (or time line) index and action index.
    void (*currentEvent)(int32_t* type, int32_t* number, int32_t* object, int32_t* action) = nullptr;
    const char* (*eventName)(int32_t type, int32_t number) = nullptr;
    const char* (*objectName)(int32_t index) = nullptr;
    const char* (*timeLineName)(int32_t index) = nullptr;
    // The shader being compiled and whether it is a fragment shader.
    void (*shaderInfo)(const char** name, bool* fragment) = nullptr;
    CVariableList* (*instanceVariables)(CInstance* instance) = nullptr;
    void (*showWindowed)() = nullptr;
    void (*debugFormUpdate)() = nullptr;
    void (*ioClear)() = nullptr;
    // Room request -400 and the quit message.
    void (*endGame)() = nullptr;
    bool (*debuggerConnected)() = nullptr;
    void (*debuggerSetPendingError)(const char* text) = nullptr;  // null clears it
    void (*debugWaitWhilePaused)() = nullptr;
};
extern CodeErrorServices g_CodeErrorServices;
