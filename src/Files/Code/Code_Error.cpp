#include "Files/Code/Code_Error.h"

#include "Files/Base/Console.h"

uint8_t SuppressErrorOutput = 0;
uint8_t CodeErrorFlag = 0;

// The least report: the console line and, for a fatal error, a message box.
void Code_Error_Report(const char* message, uint8_t fatal) {
    if (message == nullptr) message = "";
    DebugConsole->Output("%s\n", message);
    if (fatal != 0) ShowMessage(message);
}
