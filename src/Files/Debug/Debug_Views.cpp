// What the debugger sees of the running game: value encodings, variable
// lists, instances, the call stack, the update body, data-structure windows
// and setters, and the tokens that stand for code words and arrays.
#include "Files/Debug/Debug_Views.h"

#include <box2d/box2d.h>

#include <unordered_map>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Files/Debug/Debug_Wire.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Physics/PhysicsObject.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/DS_Grid.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Priority.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"

namespace {

// Turns the state of the running game into reply fields in an IBuffer and writes the debugger's
// edits back into the game. Debug_WriteUpdateBody chains the context, instance, call stack,
// globals and list writers into one update. The window writers send a slice of one data structure,
// and the setters take the same positions those windows use. Arrays travel as tokens from
// g_arrays, which exists only while Debug_TrackArrays is on. Code travels as index and offset,
// which Debug_ResolveCodeAddress turns back into a pointer. Fields carry no labels, so their order
// is the format.
constexpr uint32_t kMissing = 0xFFFFFFFF;
// Caps the elements in one window, and is also the largest size that a negative start sends whole.
constexpr int32_t kWindowLimit = 50;
// A 20 by 20 grid (400 cells) is still sent whole; 21 by 20 (420 cells) sends no columns unless
// one is asked for.
constexpr int32_t kWholeGridCells = 400;

// ---------------------------------------------------------------------------
// Array tokens: serial numbers, so a token of a freed array can never come to
// name a new array that happens to reuse its memory.

struct ArrayTokens {
    // Filled by ArrayLife as arrays are created, so an array made before tracking began is not in
    // it.
    std::unordered_map<const VMArray*, uint64_t> live;  // 0: no token handed out yet
    // Holds only arrays that have a token. An entry goes when its array is freed, so a lookup
    // never yields a freed array.
    std::unordered_map<uint64_t, VMArray*> byToken;
    // Starts at 1 because 0 means "no token" in live, in replies and in Debug_ResolveArray.
    uint64_t next = 1;
};
// Null while tracking is off. The token functions test for that, but ArrayLife does not.
ArrayTokens* g_arrays = nullptr;

// Installed as g_ArrayLifeHook. It uses g_arrays without a null test, so the hook may be set only
// while the table exists.
void ArrayLife(VMArray* array, bool created) {
    if (created) {
        // The address may have belonged to a freed array; starting again from 0 makes the new one
        // draw its own serial number.
        g_arrays->live[array] = 0;
        return;
    }
    // An array older than the tracking has no entry, and its release is ignored.
    auto it = g_arrays->live.find(array);
    if (it == g_arrays->live.end()) return;
    // The token is read through the iterator, so this must come before the erase from live, which
    // invalidates it.
    if (it->second) g_arrays->byToken.erase(it->second);
    g_arrays->live.erase(it);
}

// ---------------------------------------------------------------------------

void WriteCell(IBuffer* buffer, const VMValue* cell) {
    // A null cell is still written as a value, so the number of values matches the count already
    // sent.
    static const VMValue kZero{};
    Debug_WriteValue(cell ? cell : &kZero, buffer);
}

// A built-in variable's value as a float; 0 when it has no getter or the
// getter cannot deliver (no physics world). Errors stay quiet here.
float BuiltinFloat(CInstance* instance, const char* name) {
    int32_t id = Variable_BuiltIn_Find(name);
    // The id indexes the table directly, so both ends are checked before the getter is looked up.
    if (id < 0 || id >= BuiltinVariableCount || BuiltinVariableTable[id].getter == nullptr) return 0;
    // Both globals belong to the running game. They are put back below, so that a getter failing
    // for the debugger leaves no error behind in the game's own code.
    uint8_t savedSuppress = SuppressErrorOutput;
    uint8_t savedFlag = CodeErrorFlag;
    SuppressErrorOutput = 1;
    VMValue out{};
    bool ok = BuiltinVariableTable[id].getter(instance, ARRAY_WHOLE_VALUE, &out);
    float result = ok && !CodeErrorFlag && Value_Kind(&out) == VALUE_REAL ? float(out.real) : 0.0f;
    // The getter may have handed over a value that owns memory, so it is released once the float
    // has been taken from it.
    Value_Free(&out);
    SuppressErrorOutput = savedSuppress;
    CodeErrorFlag = savedFlag;
    return result;
}

// The divisor is pi as a float holds it: 1.5707964 radians gives 90.
float Degrees(float radians) { return radians * 180.0f / 3.1415927410125732f; }

// The block has 18 fields whether or not there is a body, which keeps the timeline fields after it
// at a fixed distance.
void WritePhysicsBlock(IBuffer* buffer, CInstance* instance) {
    b2Body* body = instance->m_pPhysicsObject ? instance->m_pPhysicsObject->m_pBody : nullptr;
    if (body == nullptr) {
        // One zero word for each of the 18 fields below; a float 0 has the same bits. A field
        // added below needs this count raised too.
        for (int i = 0; i < 18; ++i) Debug_WriteU32(buffer, 0);
        return;
    }
    Debug_WriteU32(buffer, body->IsEnabled() ? 1 : 0);
    Debug_WriteU32(buffer, body->IsFixedRotation() ? 1 : 0);
    Debug_WriteF32(buffer, Degrees(body->GetAngularVelocity()));
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_linear_velocity_x"));
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_linear_velocity_y"));
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_speed_x"));
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_speed_y"));
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_position_x"));
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_position_y"));
    Debug_WriteF32(buffer, Degrees(body->GetAngle()));
    Debug_WriteU32(buffer, body->IsBullet() ? 1 : 0);
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_com_x"));
    Debug_WriteF32(buffer, BuiltinFloat(instance, "phy_com_y"));
    // Two flags carry three body types: dynamic is 1 and 0, kinematic 0 and 1, static 0 and 0.
    Debug_WriteU32(buffer, body->GetType() == b2_dynamicBody ? 1 : 0);
    Debug_WriteU32(buffer, body->GetType() == b2_kinematicBody ? 1 : 0);
    b2Vec2 centre = body->GetLocalCenter();
    Debug_WriteF32(buffer, body->GetInertia() + body->GetMass() * b2Dot(centre, centre));
    Debug_WriteF32(buffer, body->GetMass());
    // Inverted on purpose of the field: 1 means the body is asleep.
    Debug_WriteU32(buffer, body->IsAwake() ? 0 : 1);
}

// The map's entries in its iteration order (bucket order, then chain order).
// Only values are changed through them; keys, which the map indexes, never.
std::vector<DSMapEntry*> MapEntries(const CDS_Map* map) {
    // The pointers still belong to the map, so the vector is good only until an entry is added or
    // removed.
    std::vector<DSMapEntry*> out;
    const CHash<DSMapEntry>* hash = map->GetHash();
    for (int b = 0; b < hash->GetBucketCount(); ++b)
        for (const CHash<DSMapEntry>::Node* n = hash->GetBucket(b).first; n != nullptr; n = n->next)
            out.push_back(n->value);
    return out;
}

// The map entry at an ordinal of its iteration order, or null.
DSMapEntry* MapEntryAt(const CDS_Map* map, int32_t position) {
    // Walks the whole map for one entry, in the order GetDSMap uses, so a position seen in a
    // window names the same entry here as long as the map's keys have not changed.
    const std::vector<DSMapEntry*> entries = MapEntries(map);
    return position >= 0 && size_t(position) < entries.size() ? entries[size_t(position)] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tokens

uint64_t Debug_CodeAddress(int32_t codeIndex, uint32_t byteOffset) {
    // Without a code index the upper half stays 0, which Debug_ResolveCodeAddress refuses.
    if (codeIndex < 0) return byteOffset;
    // The index is stored plus one so that code 0 differs from no code: index 0 with offset 8
    // gives 0x0000000100000008. The cast to unsigned comes before the addition, so the largest
    // index does not overflow.
    return (uint64_t(uint32_t(codeIndex) + 1) << 32) | byteOffset;
}

uint64_t Debug_CodeAddress(const CCode* code, uint32_t byteOffset) {
    return Debug_CodeAddress(code ? code->m_CodeIndex : -1, byteOffset);
}

// Undoes Debug_CodeAddress for a token that comes from the peer, so each part is checked before a
// pointer is formed. The result points at the live code word, and a write through it changes what
// the VM runs.
uint32_t* Debug_ResolveCodeAddress(uint64_t token) {
    uint64_t high = token >> 32;
    uint32_t offset = uint32_t(token);
    // The upper limit keeps high - 1 inside int32_t, and the offset must fall on a whole word.
    if (high == 0 || high > uint64_t(INT32_MAX) || offset % 4 != 0) return nullptr;
    int32_t index = int32_t(high - 1);
    const char* name = nullptr;
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (index >= g_CodePackage.codeCount || g_CodePackage.entry == nullptr ||
        !g_CodePackage.entry(index, &name, &bytes, &length) || bytes == nullptr)
        return nullptr;
    // A length under 4 must be ruled out first, as the unsigned subtraction would wrap to a huge
    // limit. With 12 bytes of code, offsets 0, 4 and 8 pass and 12 is refused.
    if (length < 4 || offset > uint32_t(length) - 4) return nullptr;
    // Package code lives in the loaded package block, which the VM runs in place.
    return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bytes) + offset);
}

// Repeating a call with the same value changes nothing. Switching off drops all tokens, and the
// next table knows only arrays created after it.
void Debug_TrackArrays(bool on) {
    if (on && g_arrays == nullptr) {
        // The table must exist before the hook is set, since the next array created goes straight
        // into it.
        g_arrays = new ArrayTokens();
        g_ArrayLifeHook = ArrayLife;
    } else if (!on && g_arrays) {
        // The reverse order of switching on: the hook is cleared first, so no array event reaches
        // the deleted table.
        g_ArrayLifeHook = nullptr;
        delete g_arrays;
        g_arrays = nullptr;
    }
}

// Gives an array its token the first time it is shown and the same one afterwards. The result is 0
// while tracking is off and for an array the table does not know.
uint64_t Debug_ArrayAddress(const VMArray* array) {
    if (array == nullptr || g_arrays == nullptr) return 0;
    auto it = g_arrays->live.find(array);
    if (it == g_arrays->live.end()) return 0;
    if (it->second == 0) {
        it->second = g_arrays->next++;
        // The const is dropped because Debug_ResolveArray returns the array for changing as well
        // as reading.
        g_arrays->byToken[it->second] = const_cast<VMArray*>(array);
    }
    return it->second;
}

VMArray* Debug_ResolveArray(uint64_t token) {
    if (g_arrays == nullptr || token == 0) return nullptr;
    // A token whose array has been freed is no longer in the map, so it gives null.
    auto it = g_arrays->byToken.find(token);
    return it == g_arrays->byToken.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Values, lists, instances

void Debug_WriteValue(const VMValue* value, IBuffer* buffer) {
    // The kind goes out whole, while the switch below ignores its top four bits. A kind with no
    // case there is sent as this word alone.
    Debug_WriteU32(buffer, value->kind);
    switch (value->kind & 0x0FFFFFFF) {
        case VALUE_REAL: Debug_WriteF64(buffer, value->real); break;
        case VALUE_STRING: Debug_WriteString(buffer, value->str); break;
        case VALUE_ARRAY: Debug_WriteU64(buffer, Debug_ArrayAddress(value->arr)); break;
        case VALUE_INT64: Debug_WriteU64(buffer, uint64_t(value->v64)); break;
        case VALUE_INT32: Debug_WriteS32(buffer, value->v32); break;
        // Widened to 64 bits so the field has the same size on 32-bit and 64-bit builds.
        case VALUE_PTR: Debug_WriteU64(buffer, uint64_t(reinterpret_cast<uintptr_t>(value->ptr))); break;
        default: break;
    }
}

void Debug_WriteVariableList(IBuffer* buffer, CVariableList* list) {
    // The count comes before the entries but is known only after the walk, so its place is held
    // here and patched at the end. A null list leaves the word as Debug_ReserveU32 wrote it.
    int32_t at = Debug_ReserveU32(buffer);
    if (list == nullptr) return;
    uint32_t count = 0;
    for (VariableNode* bucket : list->m_buckets)
        for (VariableNode* n = bucket; n != nullptr; n = n->nextInBucket, ++count) {
            Debug_WriteU32(buffer, uint32_t(n->id));
            Debug_WriteValue(&n->value, buffer);
        }
    Debug_PatchU32(buffer, at, count);
}

// A flat record with no field tags: moving, adding or dropping a write shifts all that the reader
// takes after it. The variable list, the one part whose length depends on the instance's
// variables, comes last.
void Debug_WriteInstance(IBuffer* buffer, CInstance* in) {
    Debug_WriteU32(buffer, uint32_t(in->i_id));
    Debug_WriteU32(buffer, uint32_t(in->i_objindex));
    for (float f : {in->i_x, in->i_y, in->i_direction, in->i_friction, in->i_gravity, in->i_gravitydir, in->i_hspeed,
                    in->i_vspeed, in->i_speed, in->i_xprevious, in->i_yprevious})
        Debug_WriteF32(buffer, f);
    Debug_WriteU32(buffer, uint32_t(in->i_spriteindex));
    Debug_WriteF32(buffer, in->i_imagealpha);
    Debug_WriteF32(buffer, in->i_imageangle);
    Debug_WriteU32(buffer, in->i_imageblend);
    Debug_WriteF32(buffer, in->i_imageindex);
    Debug_WriteU32(buffer, uint32_t(in->GetImageCount()));
    Debug_WriteF32(buffer, in->i_imagespeed);
    Debug_WriteF32(buffer, in->i_imagescalex);
    Debug_WriteF32(buffer, in->i_imagescaley);
    for (int i = 0; i < INSTANCE_ALARMS; ++i) Debug_WriteU32(buffer, uint32_t(in->GetAlarm(i)));
    Debug_WriteU32(buffer, uint32_t(in->i_pathindex));
    Debug_WriteF32(buffer, in->i_pathposition);
    Debug_WriteF32(buffer, in->i_pathpositionprevious);
    Debug_WriteU32(buffer, uint32_t(in->i_pathend));
    Debug_WriteF32(buffer, in->i_pathscale);
    Debug_WriteF32(buffer, in->i_pathspeed);
    Debug_WriteF32(buffer, in->i_pathorientation);
    WritePhysicsBlock(buffer, in);
    Debug_WriteU32(buffer, uint32_t(in->i_timelineindex));
    Debug_WriteU32(buffer, in->i_timelinerunning ? 1 : 0);
    Debug_WriteF32(buffer, in->i_timelinespeed);
    Debug_WriteF32(buffer, in->i_timelineposition);
    Debug_WriteU32(buffer, in->i_timelineloop ? 1 : 0);
    Debug_WriteVariableList(buffer, in->m_pVariables);
}

// Writes the current script arguments, then the caller frames. Without a context both counts are
// 0, so the two count words are still there.
void Debug_WriteCallStack(IBuffer* buffer, VMContext* context) {
    // The count is clamped to the argument slots before it is sent, so the number promised is the
    // number written.
    int32_t argc = context ? ScriptArgumentCount : 0;
    if (argc < 0) argc = 0;
    if (argc > VM_SCRIPT_ARGUMENT_SLOTS) argc = VM_SCRIPT_ARGUMENT_SLOTS;
    Debug_WriteU32(buffer, uint32_t(argc));
    for (int32_t i = 0; i < argc; ++i) Debug_WriteValue(&ScriptArguments[i], buffer);

    // Static to keep 256 frames off the stack. Calls share the array, so two of them must not
    // overlap.
    static VMFrameInfo frames[256];
    int32_t count = context ? VM_GetCallerFrames(context, frames, 256) : 0;
    int32_t at = Debug_ReserveU32(buffer);
    int32_t written = 0;
    // The first frame without a code buffer ends the list, so written can be less than count, and
    // written is what gets patched in.
    for (int32_t i = 0; i < count && frames[i].codeBuffer != nullptr; ++i, ++written) {
        const VMFrameInfo& f = frames[i];
        Debug_WriteU64(buffer, Debug_CodeAddress(f.codeIndex, 0));
        Debug_WriteU32(buffer, uint32_t(f.returnPc));
        // No instance is sent as -1, which reads as 0xFFFFFFFF in the unsigned field.
        Debug_WriteU32(buffer, uint32_t(f.self ? f.self->i_id : -1));
        Debug_WriteU32(buffer, uint32_t(f.other ? f.other->i_id : -1));
        int32_t n = f.argumentCount < 0 ? 0 : (f.argumentCount > VM_SCRIPT_ARGUMENT_SLOTS ? VM_SCRIPT_ARGUMENT_SLOTS
                                                                                           : f.argumentCount);
        Debug_WriteU32(buffer, uint32_t(n));
        for (int32_t a = 0; a < n; ++a) Debug_WriteValue(&f.arguments[a], buffer);
        Debug_WriteVariableList(buffer, f.locals);
    }
    Debug_PatchU32(buffer, at, uint32_t(written));
}

void Debug_WriteInstanceList(IBuffer* buffer, bool wanted) {
    // The count word is reserved even when the list is not wanted, so the error text that follows
    // it in the update keeps its place.
    int32_t at = Debug_ReserveU32(buffer);
    if (!wanted || g_Run_Room == nullptr) return;
    uint32_t count = 0;
    for (CInstance* in = g_Run_Room->m_Active.first; in != nullptr; in = in->m_pNext, ++count) {
        Debug_WriteU32(buffer, uint32_t(in->i_id));
        Debug_WriteU32(buffer, uint32_t(in->i_objindex));
    }
    Debug_PatchU32(buffer, at, count);
}

void Debug_WriteDataStructureCounts(IBuffer* buffer) {
    // The order is list, stack, map, queue, priority, grid, and only the order tells the reader
    // which count is which.
    for (int32_t n : {DS_ListTable.count, DS_StackTable.count, DS_MapTable.count, DS_QueueTable.count,
                      DS_PriorityTable.count, DS_GridTable.count})
        Debug_WriteU32(buffer, uint32_t(n));
}

void Debug_WriteUpdateBody(IBuffer* buffer, bool instanceListWanted, void (*writeOutput)(IBuffer*),
                           void (*writeErrorText)(IBuffer*)) {
    // Null when no code is running; the update then skips position, locals, instance and call
    // stack together.
    VMContext* c = CurrentContext;
    if (c != nullptr) {
        Debug_WriteU64(buffer, Debug_CodeAddress(c->codeIndex, 0));
        Debug_WriteU32(buffer, uint32_t(c->pc));
        Debug_WriteU32(buffer, uint32_t(c->self ? c->self->i_id : -1));
        Debug_WriteU32(buffer, uint32_t(c->other ? c->other->i_id : -1));
        Debug_WriteVariableList(buffer, c->locals);
        if (c->self != nullptr) {
            Debug_WriteInstance(buffer, c->self);
        } else {
            // Code run without an instance still shows one, as a bare record.
            CInstance bare;
            Debug_WriteInstance(buffer, &bare);
        }
        Debug_WriteCallStack(buffer, c);
    } else {
        // All ones stands for no context and tells the reader that the globals come next. No code
        // token can equal it, as their upper half goes no higher than 0x80000000.
        Debug_WriteU64(buffer, ~uint64_t(0));
    }
    Debug_WriteVariableList(buffer, GlobalVariables);
    // Without a writer an empty string takes the field's place, so the counts after it are still
    // found.
    if (writeOutput) writeOutput(buffer);
    else Debug_WriteString(buffer, "");
    Debug_WriteDataStructureCounts(buffer);
    Debug_WriteInstanceList(buffer, instanceListWanted);
    if (writeErrorText) writeErrorText(buffer);
    else Debug_WriteString(buffer, "");
}

// ---------------------------------------------------------------------------
// Windows

int32_t Debug_WriteWindow(IBuffer* buffer, int32_t size, int32_t* start) {
    // Writes size and count, and returns the count the caller must then write. A negative start
    // asks for the whole structure and is changed to 0, so callers can index from it directly.
    int32_t count;
    if (*start < 0) {
        *start = 0;
        // All or nothing: size 50 sends 50 elements, size 51 sends none but still reports its
        // size, so that a window can be asked for.
        count = size <= kWindowLimit ? size : 0;
    } else {
        // With size 120, start 30 leaves 90 and is cut to 50, start 100 gives 20, and start 130
        // gives -10, which becomes 0.
        count = size - *start;
        if (count < 0) count = 0;
        if (count > kWindowLimit) count = kWindowLimit;
    }
    Debug_WriteU32(buffer, uint32_t(size));
    Debug_WriteU32(buffer, uint32_t(count));
    return count;
}

void Debug_WriteList(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_List* list = DS_ListTable.Get(index);
    // For a structure that does not exist, this one word stands where the size would be and
    // nothing follows it. The other window writers do the same.
    if (list == nullptr) return Debug_WriteU32(buffer, kMissing);
    int32_t count = Debug_WriteWindow(buffer, list->Size(), &start);
    for (int32_t i = 0; i < count; ++i) WriteCell(buffer, list->Get(start + i));
}

void GetDSMap(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Map* map = DS_MapTable.Get(index);
    if (map == nullptr) return Debug_WriteU32(buffer, kMissing);
    int32_t size = map->Size();
    int32_t count = Debug_WriteWindow(buffer, size, &start);
    // The entries are gathered from the first bucket on each call, since the hash offers no access
    // by position.
    const std::vector<DSMapEntry*> entries = MapEntries(map);
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = size_t(start) + size_t(i);
        if (at >= entries.size()) {
            DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, count);
            continue;
        }
        Debug_WriteValue(&entries[at]->key, buffer);
        Debug_WriteValue(&entries[at]->value, buffer);
    }
}

void Debug_WriteStack(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Stack* stack = DS_StackTable.Get(index);
    if (stack == nullptr) return Debug_WriteU32(buffer, kMissing);
    int32_t size = stack->Size();
    int32_t count = Debug_WriteWindow(buffer, size, &start);
    const VMValue* values = stack->GetValues();
    // Position 0 is the top, the last pushed.
    for (int32_t i = 0; i < count; ++i) WriteCell(buffer, &values[size - 1 - (start + i)]);
}

void Debug_WriteQueue(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Queue* queue = DS_QueueTable.Get(index);
    if (queue == nullptr) return Debug_WriteU32(buffer, kMissing);
    // Only the part from head to tail is in the queue: head 3 and tail 10 give size 7, and
    // position 2 is values[5].
    int32_t count = Debug_WriteWindow(buffer, queue->GetTailIndex() - queue->GetHeadIndex(), &start);
    const VMValue* values = queue->GetValues();
    for (int32_t i = 0; i < count; ++i) WriteCell(buffer, &values[queue->GetHeadIndex() + start + i]);
}

void Debug_WritePriority(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Priority* queue = DS_PriorityTable.Get(index);
    if (queue == nullptr) return Debug_WriteU32(buffer, kMissing);
    int32_t count = Debug_WriteWindow(buffer, queue->Size(), &start);
    // Values and priorities are parallel arrays sent in storage order, not sorted by priority.
    const VMValue* values = queue->GetValues();
    const VMValue* priorities = queue->GetPriorities();
    for (int32_t i = 0; i < count; ++i) {
        WriteCell(buffer, &values[start + i]);
        const VMValue& p = priorities[start + i];
        // The priority goes out as a bare double without a kind word, so one that is not a real is
        // sent as 0.
        Debug_WriteF64(buffer, Value_Kind(&p) == VALUE_REAL ? p.real : 0.0);
    }
}

// Here start is a column, not an element. A negative one asks for the whole grid, any other for
// that single column at full height, which kWindowLimit does not cut.
void Debug_WriteGrid(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Grid* grid = DS_GridTable.Get(index);
    if (grid == nullptr) return Debug_WriteU32(buffer, kMissing);
    int32_t width = grid->GetWidth();
    int32_t height = grid->GetHeight();
    int32_t first = 0;
    int32_t columns = 0;
    if (start < 0) {
        // Multiplied in 64 bits, as the product of a large width and height could overflow an int.
        columns = int64_t(width) * height <= kWholeGridCells ? width : 0;
    } else if (start < width) {
        // A column past the grid's edge is sent as no column at all.
        first = start;
        columns = 1;
    }
    Debug_WriteU32(buffer, uint32_t(width));
    Debug_WriteU32(buffer, uint32_t(height));
    Debug_WriteU32(buffer, uint32_t(columns));
    // Cells go column by column, each from top to bottom, so the reader must place them by x first
    // and then y.
    for (int32_t x = first; x < first + columns; ++x)
        for (int32_t y = 0; y < height; ++y) WriteCell(buffer, grid->Get(x, y));
}

void Debug_WriteStructureWindow(IBuffer* buffer, int32_t kind, int32_t index, int32_t start) {
    switch (kind) {
        case DEBUG_DS_LIST: Debug_WriteList(buffer, index, start); break;
        case DEBUG_DS_MAP: GetDSMap(buffer, index, start); break;
        case DEBUG_DS_STACK: Debug_WriteStack(buffer, index, start); break;
        case DEBUG_DS_QUEUE: Debug_WriteQueue(buffer, index, start); break;
        case DEBUG_DS_PRIORITY: Debug_WritePriority(buffer, index, start); break;
        case DEBUG_DS_GRID: Debug_WriteGrid(buffer, index, start); break;
        // An unknown kind writes nothing at all, not even the missing mark.
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Setters

bool Debug_SetListValue(int32_t index, int32_t position, const VMValue* value) {
    CDS_List* list = DS_ListTable.Get(index);
    // Index and position come from outside, so a structure that is gone or has shrunk since it was
    // shown gives false and changes nothing.
    if (list == nullptr || position < 0 || position >= list->Size()) return false;
    DS_StoreValue(list->Get(position), value);
    return true;
}

bool Debug_SetMapValue(int32_t index, int32_t position, const VMValue* value) {
    CDS_Map* map = DS_MapTable.Get(index);
    if (map == nullptr || position < 0 || position >= map->Size()) return false;
    DSMapEntry* e = MapEntryAt(map, position);
    if (e == nullptr) return false;
    // Only the value is replaced; a changed key would no longer match the bucket it is filed
    // under.
    DS_StoreValue(&e->value, value);
    return true;
}

bool Debug_SetStackValue(int32_t index, int32_t position, const VMValue* value) {
    CDS_Stack* stack = DS_StackTable.Get(index);
    if (stack == nullptr || position < 0 || position >= stack->Size()) return false;
    // Counts from the top as Debug_WriteStack does: with 5 values, position 0 is element 4.
    DS_StoreValue(const_cast<VMValue*>(&stack->GetValues()[stack->Size() - 1 - position]), value);
    return true;
}

bool Debug_SetQueueValue(int32_t index, int32_t position, const VMValue* value) {
    CDS_Queue* queue = DS_QueueTable.Get(index);
    if (queue == nullptr || position < 0 || position >= queue->GetTailIndex() - queue->GetHeadIndex()) return false;
    // The position counts from the head, so the head index is added just as in Debug_WriteQueue.
    DS_StoreValue(const_cast<VMValue*>(&queue->GetValues()[queue->GetHeadIndex() + position]), value);
    return true;
}

bool Debug_SetPriorityValue(int32_t index, int32_t position, const VMValue* value) {
    CDS_Priority* queue = DS_PriorityTable.Get(index);
    if (queue == nullptr || position < 0 || position >= queue->Size()) return false;
    // Changes the value alone; the priority stored beside it stays as it was.
    DS_StoreValue(const_cast<VMValue*>(&queue->GetValues()[position]), value);
    return true;
}

bool Debug_SetGridValue(int32_t index, int32_t x, int32_t y, const VMValue* value) {
    CDS_Grid* grid = DS_GridTable.Get(index);
    if (grid == nullptr || x < 0 || x >= grid->GetWidth() || y < 0 || y >= grid->GetHeight()) return false;
    // Goes through the grid's own set operation instead of storing into the cell directly as the
    // other setters do.
    grid->CellOperation(index, DS_OP_SET, x, y, value);
    return true;
}

// Picks the setter by kind and returns its result; false means nothing was stored. Only grids use
// y, with position as the column.
bool Debug_SetDataStructureValue(int32_t kind, int32_t index, int32_t position, int32_t y, const VMValue* value) {
    switch (kind) {
        case DEBUG_DS_LIST: return Debug_SetListValue(index, position, value);
        case DEBUG_DS_MAP: return Debug_SetMapValue(index, position, value);
        case DEBUG_DS_STACK: return Debug_SetStackValue(index, position, value);
        case DEBUG_DS_QUEUE: return Debug_SetQueueValue(index, position, value);
        case DEBUG_DS_PRIORITY: return Debug_SetPriorityValue(index, position, value);
        case DEBUG_DS_GRID: return Debug_SetGridValue(index, position, y, value);
        default: return false;
    }
}
