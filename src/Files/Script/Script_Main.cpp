/*
 * Keeps the game's scripts in a table by index, loads them from a package chunk, compiles them and
 * runs them. Script_Load fills the table, Script_Prepare then gives each script its code, and
 * Script_Perform executes that code. Arguments travel through the global ScriptArguments slots, so
 * each call saves and restores them around the run.
 */
#include "Files/Script/Script_Main.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Base/NamedTable.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/VM.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"

namespace {

NamedTable<CScript> g_scripts;

char* CopyText(const char* text) {
    const size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MEM_ALLOC(length));
    std::memcpy(copy, text, length);
    return copy;
}

}  // namespace

// The code and the source copy belong to the script; m_pName comes from Package_Text and is not
// freed here.
CScript::~CScript() {
    delete m_pCode;
    MemoryManager::Free(m_pSource);
}

// An entry is two words: a name offset, then a code index in a bytecode package or a source offset
// otherwise. A source offset of 0 means an empty script. The limit on entry keeps entry + 4 from
// wrapping round to a low offset.
bool CScript::LoadFromChunk(uint32_t entry, uint8_t*) {
    uint32_t nameOffset = 0, second = 0;
    if (!Package_ReadU32(entry, &nameOffset) || entry > UINT32_MAX - 4 || !Package_ReadU32(entry + 4, &second))
        return false;
    m_pName = Package_Text(nameOffset);
    if (m_pName == nullptr) return false;
    if (Package_HasBytecode()) {
        m_CodeIndex = int32_t(second);
    } else {
        const char* source = second ? Package_Text(second) : "";
        if (source == nullptr) return false;
        m_pSource = CopyText(source);
    }
    return true;
}

// Returns a fresh copy even when there is no source, so the caller has to free it.
char* CScript::GetSource() const { return CopyText(m_pSource ? m_pSource : ""); }

bool CScript::Compile() {
    delete m_pCode;
    VM_NoteScriptsChanged();
    if (Package_HasBytecode()) {
        m_pCode = CCode::CCode_Index(m_CodeIndex, false);
        return true;
    }
    m_pCode = new CCode(m_pSource ? m_pSource : "", false);
    const std::string name = std::string("Script.") + (m_pName ? m_pName : "");
    return m_pCode->Compile(name.c_str());
}

// Stops at the first script that fails to compile and shows its error; empty places are skipped.
bool Script_Prepare() {
    for (int32_t i = 0; i < g_scripts.Count(); ++i) {
        if (!g_scripts.Exists(i) || g_scripts.Get(i)->Compile()) continue;
        char* message = String_Concat(nullptr, "COMPILATION ERROR in Script: ", Script_GetName(i), "\n",
                                      CodeErrorText ? CodeErrorText : "");
        Code_Error_Show(message, 1);
        MemoryManager::Free(message);
        return false;
    }
    return true;
}

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, VMValue* result, VMValue* args) {
    CScript* script = Script_Get(index);
    if (script == nullptr) return false;
    if (argc < 0 || args == nullptr) argc = 0;
    // Extra arguments beyond the slots are dropped.
    if (argc > VM_SCRIPT_ARGUMENT_SLOTS) argc = VM_SCRIPT_ARGUMENT_SLOTS;
    VMValue saved[VM_SCRIPT_ARGUMENT_SLOTS] = {};
    // Nested calls share the same slots, so the caller's values are copied aside before they are
    // overwritten.
    for (int32_t i = 0; i < VM_SCRIPT_ARGUMENT_SLOTS; ++i) Value_Copy(&saved[i], &ScriptArguments[i]);
    for (int32_t i = 0; i < VM_SCRIPT_ARGUMENT_SLOTS; ++i) {
        Value_Free(&ScriptArguments[i]);
        // Slots past argc read as real 0: with two arguments, slots 0 and 1 are copied and the
        // rest are zeroed.
        if (i < argc) Value_Copy(&ScriptArguments[i], &args[i]);
        else Value_SetReal(&ScriptArguments[i], 0.0);
    }
    // argument_count reads the count of the running script, not its caller's.
    const int32_t savedCount = ScriptArgumentCount;
    ScriptArgumentCount = argc;
    const bool ok = Code_ExecuteForValue(self, other, script->GetCode(), result);
    if (!ok) {
        Code_Error_Prefix((std::string("In script ") + Script_GetName(index) + ":\n").c_str());
    }
    ScriptArgumentCount = savedCount;
    for (int32_t i = 0; i < VM_SCRIPT_ARGUMENT_SLOTS; ++i) {
        Value_Free(&ScriptArguments[i]);
        // The saved value moves back by plain assignment, so the slot takes over its contents and
        // saved must not be freed as well.
        ScriptArguments[i] = saved[i];
    }
    return ok;
}

// Call sites that resolved a script forget it whenever the table changes.
void Script_Clear() {
    g_scripts.Clear();
    VM_NoteScriptsChanged();
}
void Script_Shutdown() { Script_Clear(); }

bool Script_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    if (size < 4) return false;
    ChunkList list;
    if (!list.Open(data, size)) {
        DebugConsole->Output("Damaged game package: the script table does not fit its chunk.\n");
        return false;
    }
    const uint32_t count = list.count;
    // The old table goes only once the chunk has opened, so a chunk that does not fit leaves it in
    // place.
    Script_Clear();
    g_scripts.Resize(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = list.Entry(i);
        // A zero entry leaves its place empty, so later scripts keep their index.
        if (entry == 0) continue;
        auto* script = new CScript();
        if (!script->LoadFromChunk(entry, package)) {
            delete script;
            DebugConsole->Output("Damaged game package: script entry %u lies outside the package.\n", i);
            return false;
        }
        g_scripts.Slot(int32_t(i)) = script;
        g_scripts.SetName(int32_t(i), script->m_pName);
    }
    return true;
}

bool Script_Exists(int32_t index) { return g_scripts.Exists(index); }
const char* Script_GetName(int32_t index) { return g_scripts.GetName(index); }
int Script_Find(const char* name) { return g_scripts.Find(name); }
CScript* Script_Get(int32_t index) { return g_scripts.Get(index); }
int32_t Script_Count() { return g_scripts.Count(); }
