// The game-structure dump: everything the debugger needs to show code and
// place breakpoints, read from the loaded game and changing nothing.
#include "Files/Debug/Debug_Dump.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Debug/Debug_Views.h"
#include "Files/Debug/Debug_Wire.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Script/Script_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "Files/timeline/Timeline_Main.h"

namespace {

// Writes the loaded game's code, objects, scripts, names, rooms and timelines into one buffer as a
// run of tagged sections. Debug_WriteGameStructure fixes the section order, and each section
// writer appends at the buffer's current position, the one thing they pass on to each other. Lists
// that are filtered while being written reserve a count word first and patch it afterwards; the
// others write their count up front. Code is mostly named by index and address token, and the
// bytecode itself travels only in the code section.
constexpr int kDumpedEventKinds = 11;  // the twelfth kind is not sent

// A null code gives -1, which goes out as 0xFFFFFFFF once cast to u32.
int32_t CodeIndexOf(const CCode* code) { return code ? code->m_CodeIndex : -1; }

// u32 code index, then its address token.
void WriteCodeRef(IBuffer* buffer, const CCode* code) {
    // A null code still writes both fields, so the entry keeps its width and the reader stays in
    // step.
    Debug_WriteU32(buffer, uint32_t(CodeIndexOf(code)));
    Debug_WriteU64(buffer, Debug_CodeAddress(code, 0));
}

void WriteObject(IBuffer* buffer, const CObject* object) {
    Debug_WriteU32(buffer, uint32_t(object->m_index));
    // The mask clears every other bit of m_flags, so the reader gets the three flags at their own
    // bit positions and nothing else.
    Debug_WriteU32(buffer, object->m_flags & (OBJECT_FLAG_SOLID | OBJECT_FLAG_VISIBLE | OBJECT_FLAG_PERSISTENT));
    Debug_WriteU32(buffer, uint32_t(object->m_spriteIndex));
    Debug_WriteU32(buffer, uint32_t(object->m_maskIndex));
    Debug_WriteU32(buffer, uint32_t(object->m_depth));
    Debug_WriteU32(buffer, uint32_t(object->m_parentIndex));
    Debug_WriteString(buffer, object->m_pName);
    // No kind number is sent: the position in the run tells the kind. A kind without events must
    // therefore still write its count of 0.
    for (int kind = 0; kind < kDumpedEventKinds; ++kind) {
        int32_t at = Debug_ReserveU32(buffer);
        uint32_t count = 0;
        // The number of filled slots is known only after the walk, so the count is raised once per
        // entry and patched into the reserved word.
        object->m_events[kind].ForEachFilled([&](int32_t number, const CEvent* event) {
            Debug_WriteU32(buffer, uint32_t(number));
            const CCode* code = event->Code();
            WriteCodeRef(buffer, code);
            // An event without code is still an entry: it sends its number, index 0xFFFFFFFF and a
            // null name, and it counts.
            Debug_WriteString(buffer, code ? code->m_pName : nullptr);
            ++count;
        });
        Debug_PatchU32(buffer, at, count);
    }
}

}  // namespace

// Appends at the current position and must not seek, because the reply header already stands in
// front. A tag goes directly before its section, so a new section needs both its tag and its
// writer call here, in the order the reader expects.
void Debug_WriteGameStructure(IBuffer* buffer) {
    Debug_WriteU32(buffer, DEBUG_TAG_VERSION);
    Debug_WriteU32(buffer, 4);
    Debug_WriteU32(buffer, 0);  // this build has no runner version number
    Debug_WriteU32(buffer, DEBUG_TAG_CODE);
    Debug_WriteCodeSection(buffer);
    Debug_WriteU32(buffer, DEBUG_TAG_OBJECTS);
    Debug_WriteObjectSection(buffer);
    Debug_WriteU32(buffer, DEBUG_TAG_SCRIPTS);
    Debug_WriteScriptSection(buffer);
    Debug_WriteU32(buffer, DEBUG_TAG_NAMES);
    Debug_WriteNameSection(buffer);
    Debug_WriteU32(buffer, DEBUG_TAG_ROOM_CODE);
    Debug_WriteRoomCodeSection(buffer);
    Debug_WriteU32(buffer, DEBUG_TAG_TIMELINES);
    Debug_WriteTimelineSection(buffer);
}

void Debug_WriteCodeSection(IBuffer* buffer) {
    // Event code not run yet is made now, in its place in the order.
    EventCode_MakeAllDeferred();
    // Reserved only after the deferred code is made, and patched when the walk over the package
    // codes ends.
    int32_t at = Debug_ReserveU32(buffer);
    uint32_t count = 0;
    for (const CCode* code : Code_PackageCodesInOrder()) {
        ++count;
        Debug_WriteU32(buffer, uint32_t(code->m_CodeIndex));
        Debug_WriteString(buffer, code->m_pName);
        const VMBuffer* bytes = code->m_pVMCode;
        // A code without a buffer, or with a size of zero or less, sends an empty blob and keeps
        // its entry. Testing the size before the cast keeps a negative one from turning into a
        // huge unsigned length.
        Debug_WriteBlob(buffer, bytes ? bytes->m_pBuffer : nullptr, bytes && bytes->m_size > 0 ? uint32_t(bytes->m_size) : 0);
    }
    Debug_PatchU32(buffer, at, count);
}

void Debug_WriteObjectSection(IBuffer* buffer) {
    int32_t at = Debug_ReserveU32(buffer);
    uint32_t count = 0;
    // Without an object table the section is still written, as a count of 0.
    if (g_ObjectHash != nullptr) {
        CHashIterator<CObject> it;
        // The count moves in the loop's step, after the object is written and the iterator has
        // advanced.
        for (CObject* object = g_ObjectHash->Begin(it); object != nullptr; object = it.Next(), ++count)
            WriteObject(buffer, object);
    }
    Debug_PatchU32(buffer, at, count);
}

void Debug_WriteScriptSection(IBuffer* buffer) {
    int32_t at = Debug_ReserveU32(buffer);
    uint32_t count = 0;
    for (int32_t i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_Get(i);
        // Skipped scripts leave no gap: of three slots with an empty one in the middle, two
        // entries are written and the count is 2. An entry is thus known by its code index, not by
        // its place in the list.
        if (script == nullptr || script->m_CodeIndex < 0) continue;
        Debug_WriteU32(buffer, uint32_t(script->m_CodeIndex));
        Debug_WriteU64(buffer, Debug_CodeAddress(script->m_CodeIndex, 0));
        Debug_WriteString(buffer, script->m_pName);
        ++count;
    }
    Debug_PatchU32(buffer, at, count);
}

// Four lists follow each other without tags: built-in functions, built-in variables, named
// variables and package strings. None is filtered, so each count is written before its entries.
void Debug_WriteNameSection(IBuffer* buffer) {
    Debug_WriteU32(buffer, uint32_t(BuiltinFunctionCount));
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i) Debug_WriteString(buffer, BuiltinFunctionTable[i].name);
    Debug_WriteU32(buffer, uint32_t(BuiltinVariableCount));
    for (int32_t i = 0; i < BuiltinVariableCount; ++i) Debug_WriteString(buffer, BuiltinVariableTable[i].name);
    int32_t named = Code_Variable_GetCount();
    Debug_WriteU32(buffer, uint32_t(named));
    for (int32_t i = 0; i < named; ++i) {
        // The id is sent with the name because these ids start at VARIABLE_ID_NAMED: the third
        // name has id VARIABLE_ID_NAMED + 2.
        Debug_WriteU32(buffer, uint32_t(VARIABLE_ID_NAMED + i));
        Debug_WriteString(buffer, Code_Variable_GetName(VARIABLE_ID_NAMED + i));
    }
    // The string table's address means nothing outside this process: no token stands for it.
    Debug_WriteU64(buffer, 0);
    int32_t strings = Package_StringCount();
    Debug_WriteU32(buffer, uint32_t(strings));
    for (int32_t i = 0; i < strings; ++i) Debug_WriteString(buffer, Package_String(i));
}

void Debug_WriteRoomCodeSection(IBuffer* buffer) {
    int32_t rooms = Room_GetCount();
    Debug_WriteU32(buffer, uint32_t(rooms));
    int32_t nameCounter = 0;  // runs over the instance codes of all rooms
    for (int32_t r = 0; r < rooms; ++r) {
        const char* name = Room_GetName(r);
        // An empty name is sent as null, so a nameless room looks the same whichever way its name
        // is missing.
        Debug_WriteString(buffer, name && *name ? name : nullptr);
        const CRoom* room = Room_Get(r);
        const CCode* creation = room ? room->m_pCreationCode : nullptr;
        // Unlike WriteCodeRef with a null code, a room without creation code sends the single word
        // 0xFFFFFFFF and no token. The reader has to test the index before it reads on.
        if (creation != nullptr && creation->m_CodeIndex >= 0) WriteCodeRef(buffer, creation);
        else Debug_WriteU32(buffer, 0xFFFFFFFF);

        int32_t at = Debug_ReserveU32(buffer);
        uint32_t count = 0;
        // A room that is not there, or has no room entry, still gets its instance count, which is
        // 0.
        if (room != nullptr && room->m_pRoomEntry != nullptr) {
            for (const RoomInstanceEntry& entry : room->m_pRoomEntry->instances) {
                if (entry.id < 0) continue;
                const CCode* code = Code_ListGet(entry.codeIndex);
                if (code == nullptr || code->m_CodeIndex == -1) continue;
                WriteCodeRef(buffer, code);
                // The counter moves only for entries that are written. If the first room writes
                // two instances they take names 0 and 1, and the next room goes on at 2.
                Debug_WriteString(buffer, DebugFile_InstanceName(nameCounter++));
                Debug_WriteU32(buffer, uint32_t(entry.id));
                ++count;
            }
        }
        Debug_PatchU32(buffer, at, count);
    }
}

void Debug_WriteTimelineSection(IBuffer* buffer) {
    int32_t slots = TimeLine_GetCount();
    // Every slot is written, empty ones with 0 moments, so the place in the list is the timeline's
    // index.
    Debug_WriteU32(buffer, uint32_t(slots));
    for (int32_t i = 0; i < slots; ++i) {
        Debug_WriteString(buffer, TimeLine_GetName(i));
        CTimeLine* timeline = TimeLine_Get(i);
        int32_t moments = timeline ? timeline->GetCount() : 0;
        Debug_WriteU32(buffer, uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            Debug_WriteU32(buffer, uint32_t(timeline->GetTime(m)));
            uintptr_t code = timeline->GetEvent(m);
            // A moment that names a script (low bit set) holds no event code.
            const CEvent* event = code != 0 && (code & 1) == 0 ? reinterpret_cast<const CEvent*>(code) : nullptr;
            // The count is already out, so each moment must write a reference, even a null one.
            WriteCodeRef(buffer, event ? event->Code() : nullptr);
        }
    }
}
