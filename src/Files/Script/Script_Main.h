// Scripts: the named pieces of game code read from the package, their code
// objects, and running one with its arguments.
#pragma once

#include <cstdint>

class CCode;

class CScript {
public:
    CScript() = default;
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads a script entry; false when it does not lie inside the package.
    bool LoadFromChunk(uint32_t entry, uint8_t* package);
    // The source text, or a new empty text; the caller frees it.
    char* GetSource() const;
    CCode* GetCode() const { return m_pCode; }

    CCode* m_pCode = nullptr;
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
