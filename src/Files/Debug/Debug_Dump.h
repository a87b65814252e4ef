// The game-structure dump the debugger reads to show code and place
// breakpoints: code objects with their bytecode, object events, scripts,
// names, room and instance creation code, and timelines.
#pragma once

#include <cstdint>

class IBuffer;

// The link writes the reply header (tag, length 0, type 2), then calls this
// for the body, then fills in the length. Code addresses are the tokens of
// Debug_CodeAddress (Debug_Views.h) with byte offset 0.
void Debug_WriteGameStructure(IBuffer* buffer);

// Section tags, as u32 values.
constexpr uint32_t DEBUG_TAG_VERSION = 0x5645525F;
constexpr uint32_t DEBUG_TAG_CODE = 0x434F4445;
constexpr uint32_t DEBUG_TAG_OBJECTS = 0x4F424A5F;
constexpr uint32_t DEBUG_TAG_SCRIPTS = 0x53435254;
constexpr uint32_t DEBUG_TAG_NAMES = 0x46554E43;
constexpr uint32_t DEBUG_TAG_ROOM_CODE = 0x43434F44;
constexpr uint32_t DEBUG_TAG_TIMELINES = 0x544D4C4E;

// Each writes its list after its tag.
void Debug_WriteCodeSection(IBuffer* buffer);
void Debug_WriteObjectSection(IBuffer* buffer);
void Debug_WriteScriptSection(IBuffer* buffer);
void Debug_WriteNameSection(IBuffer* buffer);
void Debug_WriteRoomCodeSection(IBuffer* buffer);
void Debug_WriteTimelineSection(IBuffer* buffer);
