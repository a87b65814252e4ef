#include "Files/Code/VM.h"

#include <cstdarg>
#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Shim/Win32/Win32Shim.h"

void VMErrorNoContext(const char* format, ...) {
    if (SuppressErrorOutput) {
        CodeErrorFlag = 1;
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Code_Error_Report(text, 1);
    Shim_ExitProcess(0);
}
