// Scripts: the named pieces of game code read from the package, their code
// objects, and running one with its arguments.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
struct VMValue;

class CScript {
public:
    CScript() = default;
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads a script entry; false when it does not lie inside the package.
    bool LoadFromChunk(uint32_t entry, uint8_t* package);
    // Makes the code object: over the package's code index when the package
    // has bytecode, else compiled from the source text.
    bool Compile();
    // The source text, or a new empty text; the caller frees it.
    char* GetSource() const;
    CCode* GetCode() const { return m_pCode; }

    CCode* m_pCode = nullptr;  // owned
    int32_t m_CodeIndex = -1;  // with bytecode in the package
    char* m_pSource = nullptr; // without: an owned copy of the source text
    const char* m_pName = nullptr;  // inside the package
};

void Script_Clear();
bool Script_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Script_Prepare();
void Script_Shutdown();
bool Script_Exists(int32_t index);
const char* Script_GetName(int32_t index);
int Script_Find(const char* name);
CScript* Script_Get(int32_t index);
int32_t Script_Count();
// Runs script index with self and other; the 16 argument slots and the
// argument count hold the arguments for the run and are put back after it.
// False for an unknown index or a failed run (the error text then names the
// script).
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, VMValue* result, VMValue* args);
