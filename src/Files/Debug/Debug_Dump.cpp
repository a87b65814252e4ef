// Placeholder bodies until the views are filled in; each says so.
#include "Files/Debug/Debug_Dump.h"

#include "Files/Base/Console.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

void Debug_WriteGameStructure(IBuffer* buffer) {
    DebugConsole->Output("Debug_WriteGameStructure: not available yet\n");
}

void Debug_WriteCodeSection(IBuffer* buffer) {
    DebugConsole->Output("Debug_WriteCodeSection: not available yet\n");
}

void Debug_WriteObjectSection(IBuffer* buffer) {
    DebugConsole->Output("Debug_WriteObjectSection: not available yet\n");
}

void Debug_WriteScriptSection(IBuffer* buffer) {
    DebugConsole->Output("Debug_WriteScriptSection: not available yet\n");
}

void Debug_WriteNameSection(IBuffer* buffer) {
    DebugConsole->Output("Debug_WriteNameSection: not available yet\n");
}

void Debug_WriteRoomCodeSection(IBuffer* buffer) {
    DebugConsole->Output("Debug_WriteRoomCodeSection: not available yet\n");
}

void Debug_WriteTimelineSection(IBuffer* buffer) {
    DebugConsole->Output("Debug_WriteTimelineSection: not available yet\n");
}

