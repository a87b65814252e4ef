// Code objects: every piece of game code (scripts, event code, creation code,
// time-line moments, debugger expressions) is one CCode, made from source text
// or from a package code index, plus the list of instance creation codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Files/Code/VMBuffer.h"
#include "Files/Code/Value.h"

struct CodeNode;

constexpr int32_t CODE_KIND_PROGRAM = 1;
constexpr int32_t CODE_KIND_EXPRESSION = 2;
constexpr int32_t CODE_KIND_CONSTANT = 3;

class CCode {
public:
    // A code object over source text (not owned), not yet compiled.
    CCode(const char* source, bool expression);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // A code object over the package's compiled code at that index.
    static CCode* CCode_Index(int32_t codeIndex, bool expression);
    // The same, made with its buffers inside a record of IndexRecordSize
    // bytes that the caller owns; such code is ended with DestroyInRecord.
    static CCode* CCode_IndexInRecord(void* record, int32_t codeIndex, bool expression);
    // The same, taking a place in the package's code order reserved earlier
    // (Code_ReserveOrder) instead of the next one.
    static CCode* CCode_IndexInRecord(void* record, int32_t codeIndex, bool expression, uint32_t order);
    static size_t IndexRecordSize();
    static void DestroyInRecord(CCode* code);
    bool InRecord() const { return m_InRecord != 0; }

    // Compiles source text; false (with the error recorded) when it fails.
    bool Compile(const char* name);

    CCode* m_pNext = nullptr;          // PackageCodeList links: the next older code,
    CCode* m_pPrev = nullptr;          // and the next newer, so ending any code is one step
    int32_t m_Kind = CODE_KIND_PROGRAM;
    uint8_t m_Compiled = 0;
    const char* m_pSource = nullptr;   // not owned
    CodeNode* m_pTree = nullptr;       // the syntax tree, owned through the compiler's passes
    VMValue m_Constant{};              // kind 3: the constant's value
    VMBuffer* m_pVMCode = nullptr;     // instruction words, null when none
    VMBuffer* m_pDebugInfo = nullptr;  // debug pairs, null when none
    const char* m_pSourceCopy = nullptr;  // the text errors and traces show
    char* m_pName = nullptr;           // owned
    int32_t m_CodeIndex = -1;
    uint32_t m_Order = 0;  // place among the package's codes, older lower
    uint8_t m_FromText = 1;

private:
    CCode() = default;
    static CCode* FillIndexed(CCode* code, void* record, int32_t codeIndex, bool expression, uint32_t order);
    char* m_pOwnedSourceCopy = nullptr;
    uint8_t m_InRecord = 0;      // the object and its buffers live in a caller's record
    uint8_t m_InPackageList = 0;  // linked into PackageCodeList
    uint8_t m_NameBorrowed = 0;  // m_pName points into the package, which outlives the code
};

// The compiler's passes, installed by the compiler: parse runs the lexer, the
// symbol pass, the parser and the checks and leaves the tree in m_pTree (the
// constant of a single-constant expression in *constant with true returned in
// *isConstant); generate writes bytecode and debug pairs; freeTree releases
// m_pTree. Null passes make every compile fail.
struct CodeCompilerPasses {
    bool (*parse)(CCode* code, bool* isConstant, VMValue* constant) = nullptr;
    void (*generate)(CCode* code, VMWriteBuffer* bytecode, VMWriteBuffer* debugPairs) = nullptr;
    void (*freeTree)(CCode* code) = nullptr;
};
extern CodeCompilerPasses g_CodeCompilerPasses;

// The package's compiled code and debug information, installed by the loader.
struct CodePackageAccess {
    int32_t codeCount = 0;
    // The entry of a code index: its name and bytecode (length in bytes). False when unreadable.
    bool (*entry)(int32_t index, const char** name, const uint8_t** bytes, int32_t* length) = nullptr;
    // From the debug file when loaded: the pairs (length in bytes) and the source text.
    bool (*debugInfo)(int32_t index, const uint8_t** pairs, int32_t* length, const char** source) = nullptr;
    // True when the package has a CODE chunk (else creation codes are source texts).
    bool hasCodeChunk = false;
    // The text at a package offset (0: none), for packages without a CODE chunk.
    const char* (*textAt)(uint32_t offset) = nullptr;
};
extern CodePackageAccess g_CodePackage;

// Every code object made from a package code index, most recently made first.
extern CCode* PackageCodeList;
extern int32_t PackageCodeCount;
// A place in the package's code order for a code object made later.
extern uint32_t PackageCodeNextOrder;
inline uint32_t Code_ReserveOrder() { return PackageCodeNextOrder++; }
// The package code list by code order, newest first: a code made later in a
// reserved place shows where it would have stood if made at once.
std::vector<const CCode*> Code_PackageCodesInOrder();

// Instance creation codes of rooms: slot 0 is always empty.
int32_t Code_ListAdd(int64_t reference, bool expression);
CCode* Code_ListGet(int32_t index);
int32_t Code_ListCount();
// Frees the list (process end, tests).
void Code_ListFree();
