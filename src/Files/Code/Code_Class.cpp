#include "Files/Code/Code_Class.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Files/Option/CommandLine.h"
#include "Platform/MemoryManager.h"

CodeCompilerPasses g_CodeCompilerPasses;
CodePackageAccess g_CodePackage;
CCode* PackageCodeList = nullptr;
int32_t PackageCodeCount = 0;

uint32_t PackageCodeNextOrder = 0;

// The list is in order of making, which matches m_Order unless a code took a reserved place. If
// places 0, 1 and 2 are made in the order 0, 2, 1, the list reads 1, 2, 0 and is sorted to 2, 1,
// 0. Only the returned vector is reordered, not the links.
std::vector<const CCode*> Code_PackageCodesInOrder() {
    std::vector<const CCode*> codes;
    codes.reserve(size_t(PackageCodeCount));
    for (const CCode* code = PackageCodeList; code != nullptr; code = code->m_pNext) codes.push_back(code);
    const auto newer = [](const CCode* a, const CCode* b) { return a->m_Order > b->m_Order; };
    if (!std::is_sorted(codes.begin(), codes.end(), newer)) std::stable_sort(codes.begin(), codes.end(), newer);
    return codes;
}

namespace {
// Owns its codes; a slot is null where a reference gave no code.
CCode** g_codeList = nullptr;
int32_t g_codeListCount = 0;
int32_t g_codeListCapacity = 0;

bool IsWhite(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

// Turns white space in the copy into underscores, so "my code" becomes "my_code". The old text is
// freed before the copy is made, so name must not point into it.
void SetName(char** field, const char* name) {
    MemoryManager::Free(*field);
    *field = VMStringDup(name);
    if (*field)
        for (char* p = *field; *p; ++p)
            if (IsWhite(*p)) *p = '_';
}
}  // namespace

// Keeps just the pointer, so the text must stay alive at least until Compile has run.
CCode::CCode(const char* source, bool expression) {
    m_Kind = expression ? CODE_KIND_EXPRESSION : CODE_KIND_PROGRAM;
    m_pSource = source;
    m_CodeIndex = -1;
    m_FromText = 1;
}

namespace {
// A package code object and its two buffers side by side, so that many can
// share one block.
struct IndexRecord {
    // Raw aligned bytes: nothing here is constructed until placement new, and a buffer exists only
    // if the code's pointer to it is set.
    alignas(CCode) unsigned char code[sizeof(CCode)];
    alignas(VMBuffer) unsigned char bytecode[sizeof(VMBuffer)];
    alignas(VMBuffer) unsigned char pairs[sizeof(VMBuffer)];
};
}  // namespace

CCode* CCode::CCode_Index(int32_t codeIndex, bool expression) {
    return FillIndexed(new CCode(), nullptr, codeIndex, expression, Code_ReserveOrder());
}

CCode* CCode::CCode_IndexInRecord(void* record, int32_t codeIndex, bool expression) {
    return CCode_IndexInRecord(record, codeIndex, expression, Code_ReserveOrder());
}

// The record must be aligned for IndexRecord as well as large enough. m_InRecord later tells the
// destructor to end the buffers in place instead of deleting them.
CCode* CCode::CCode_IndexInRecord(void* record, int32_t codeIndex, bool expression, uint32_t order) {
    CCode* code = new (static_cast<IndexRecord*>(record)->code) CCode();
    code->m_InRecord = 1;
    return FillIndexed(code, record, codeIndex, expression, order);
}

size_t CCode::IndexRecordSize() { return sizeof(IndexRecord); }

// Runs the destructor alone, as the memory belongs to the caller; delete would hand the heap a
// block it did not give out.
void CCode::DestroyInRecord(CCode* code) { code->~CCode(); }

// A bad or unreadable index still gives an object: marked compiled, with no bytecode and an empty
// source, and listed if the index is not negative.
CCode* CCode::FillIndexed(CCode* code, void* record, int32_t codeIndex, bool expression, uint32_t order) {
    auto* r = static_cast<IndexRecord*>(record);
    code->m_Order = order;
    code->m_Kind = expression ? CODE_KIND_EXPRESSION : CODE_KIND_PROGRAM;
    code->m_Compiled = 1;
    code->m_FromText = 0;
    code->m_CodeIndex = codeIndex;
    const char* name = nullptr;
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (codeIndex >= 0 && codeIndex < g_CodePackage.codeCount && g_CodePackage.entry &&
        g_CodePackage.entry(codeIndex, &name, &bytes, &length)) {
        code->m_pVMCode = r ? new (r->bytecode) VMBuffer(bytes, length) : new VMBuffer(bytes, length);
        // Codes in a record point at the package's name, the others duplicate it. m_NameBorrowed
        // keeps the difference for the destructor and Compile.
        if (r != nullptr && name != nullptr) {
            code->m_pName = const_cast<char*>(name);
            code->m_NameBorrowed = 1;
        } else {
            code->m_pName = VMStringDup(name);
        }
        const uint8_t* pairs = nullptr;
        int32_t pairBytes = 0;
        const char* source = nullptr;
        if (g_CodePackage.debugInfo && g_CodePackage.debugInfo(codeIndex, &pairs, &pairBytes, &source)) {
            if (pairs) code->m_pDebugInfo = r ? new (r->pairs) VMBuffer(pairs, pairBytes) : new VMBuffer(pairs, pairBytes);
            code->m_pSource = source;
        }
    } else {
        code->m_pSource = "";
    }
    code->m_pSourceCopy = code->m_pSource;
    // Pushed at the head with m_pPrev left null, which is how the destructor recognises the head.
    if (codeIndex >= 0) {
        code->m_pNext = PackageCodeList;
        if (PackageCodeList != nullptr) PackageCodeList->m_pPrev = code;
        PackageCodeList = code;
        code->m_InPackageList = 1;
        ++PackageCodeCount;
    }
    return code;
}

CCode::~CCode() {
    // Both links: a game's end frees its codes oldest first, and a walk from
    // the head to each one made that cost the square of their number.
    if (m_InPackageList) {
        if (m_pPrev != nullptr) m_pPrev->m_pNext = m_pNext;
        else PackageCodeList = m_pNext;
        if (m_pNext != nullptr) m_pNext->m_pPrev = m_pPrev;
        --PackageCodeCount;
    }
    if (m_Compiled && m_pTree && g_CodeCompilerPasses.freeTree) g_CodeCompilerPasses.freeTree(this);
    Value_Free(&m_Constant);
    // The buffers are this object's own: package views own no bytes, and
    // generated code is freed with the code it belongs to.
    if (m_InRecord) {
        // Package code is never recompiled, so these are still the record's own.
        if (m_pVMCode) m_pVMCode->~VMBuffer();
        if (m_pDebugInfo) m_pDebugInfo->~VMBuffer();
    } else {
        delete m_pVMCode;
        delete m_pDebugInfo;
    }
    MemoryManager::Free(m_pOwnedSourceCopy);
    if (!m_NameBorrowed) MemoryManager::Free(m_pName);
}

// The name is set first, even if the code then turns out to be compiled already and is refused.
bool CCode::Compile(const char* name) {
    if (m_NameBorrowed) {
        m_pName = nullptr;  // the package's text is not ours to free
        m_NameBorrowed = 0;
    }
    SetName(&m_pName, name);
    if (m_Compiled) {
        Code_Error_Compile(this, 0, "Internal Error: Recompiling compiled code.");
        return false;
    }
    if (g_CodeCompilerPasses.parse == nullptr) {
        Code_Error_Compile(this, 0, "Internal Error: no compiler.");
        return false;
    }
    bool isConstant = false;
    VMValue constant{};
    if (!g_CodeCompilerPasses.parse(this, &isConstant, &constant)) {
        Value_Free(&constant);
        return false;
    }
    if (m_Kind == CODE_KIND_EXPRESSION && isConstant) {
        m_Kind = CODE_KIND_CONSTANT;
        Value_Free(&m_Constant);
        // Ownership moves with this plain assignment, so constant must not be freed on this path.
        m_Constant = constant;
    } else {
        Value_Free(&constant);
    }
    m_Compiled = 1;
    if (g_UseBytecode) {
        MemoryManager::Free(m_pOwnedSourceCopy);
        // m_pSource is not owned, so the text is copied to outlive it.
        m_pOwnedSourceCopy = VMStringDup(m_pSource);
        m_pSourceCopy = m_pOwnedSourceCopy;
        if (m_Kind != CODE_KIND_CONSTANT && g_CodeCompilerPasses.generate) {
            auto* bytecode = new VMWriteBuffer(16);
            auto* pairs = new VMWriteBuffer(16);
            g_CodeCompilerPasses.generate(this, bytecode, pairs);
            bytecode->Finish();
            pairs->Finish();
            delete m_pVMCode;
            delete m_pDebugInfo;
            // An empty result is stored as null, the mark for no bytecode; the pairs are kept even
            // when empty.
            if (bytecode->m_size == 0) {
                delete bytecode;
                bytecode = nullptr;
            }
            m_pVMCode = bytecode;
            m_pDebugInfo = pairs;
        }
    }
    return true;
}

// Returns the new slot's number. A slot is used up even when the reference gives no code, so
// numbers follow the order of calls.
int32_t Code_ListAdd(int64_t reference, bool expression) {
    if (g_codeListCount == 0) {
        // Slot 0 stays empty: index 0 means "no creation code" everywhere.
        g_codeListCount = 1;
    }
    if (g_codeListCount >= g_codeListCapacity) {
        // The first growth takes the package's code count, later ones add half: 10 becomes 15. The
        // floor below covers a code count of 0, where the first capacity becomes 2.
        int32_t cap = g_codeListCapacity == 0 ? g_CodePackage.codeCount : (g_codeListCapacity * 3 + 1) / 2;
        if (cap < g_codeListCount + 1) cap = g_codeListCount + 1;
        g_codeList = static_cast<CCode**>(MEM_REALLOC(g_codeList, sizeof(CCode*) * size_t(cap)));
        for (int32_t i = g_codeListCapacity; i < cap; ++i) g_codeList[i] = nullptr;
        g_codeListCapacity = cap;
    }
    CCode* code = nullptr;
    // With a CODE chunk the reference is a code index, so 0 is valid and a negative means none.
    // Without one it is a text offset, and 0 means none.
    if (g_CodePackage.hasCodeChunk) {
        if (reference >= 0) code = CCode::CCode_Index(int32_t(reference), expression);
    } else if (reference != 0 && g_CodePackage.textAt) {
        const char* text = g_CodePackage.textAt(uint32_t(reference));
        code = new CCode(text, expression);
    }
    g_codeList[g_codeListCount] = code;
    return g_codeListCount++;
}

CCode* Code_ListGet(int32_t index) {
    if (index <= 0 || index >= g_codeListCount) return nullptr;
    return g_codeList[index];
}

// Includes the empty slot 0, so one added code gives 2; before the first add it is 0.
int32_t Code_ListCount() { return g_codeListCount; }

void Code_ListFree() {
    for (int32_t i = g_codeListCount - 1; i >= 0; --i) delete g_codeList[i];  // newest first: unlinked at the list's head
    MemoryManager::Free(g_codeList);
    g_codeList = nullptr;
    g_codeListCount = 0;
    g_codeListCapacity = 0;
}
