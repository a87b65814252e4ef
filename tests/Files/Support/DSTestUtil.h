// Value makers and a fixture that checks every data-structure test leaves
// no memory-manager block behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Files/Code/Value.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_Common.h"
#include "Platform/MemoryManager.h"

namespace dstest {

// A value that releases itself.
struct Val {
    VMValue v{};
    Val() = default;
    explicit Val(double d) { v.real = d; }
    explicit Val(int i) { v.real = i; }
    explicit Val(const char* s) { Value_SetString(&v, s); }
    Val(const Val& o) { Value_Copy(&v, &o.v); }
    Val& operator=(const Val&) = delete;
    ~Val() { Value_Free(&v); }
    VMValue* p() { return &v; }
    const VMValue* p() const { return &v; }
    static Val Marked(double index, uint32_t mark) {
        Val r(index);
        r.v.kind |= mark;
        return r;
    }
};

// "r:1.5", "s:abc", "s:<null>", or "k:<kind word>" for the rest.
inline std::string Show(const VMValue* v) {
    if (v == nullptr) return "<none>";
    if (v->kind == VALUE_REAL) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "r:%g", v->real);
        return buf;
    }
    if (v->kind == VALUE_STRING) return v->str ? std::string("s:") + v->str : "s:<null>";
    return "k:" + std::to_string(v->kind);
}

class DSFixture : public ::testing::Test {
protected:
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override {
        DS_FreeAllTables();
        DS_SetPrecision(DS_DEFAULT_PRECISION);
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "memory-manager blocks left behind";
    }
    // Frees a text that a Write returned and gives its contents.
    static std::string Take(char* text) {
        std::string s = text ? text : "<null>";
        MemoryManager::Free(text);
        return s;
    }

private:
    int64_t m_blocks = 0;
};

}  // namespace dstest
