/*
 * Checks the saved form of script values by writing them to a growing buffer, comparing the bytes
 * with hand-built strings, and reading them back from a buffer that holds just those bytes. Arrays
 * go out as kind, row count, and then a cell count and the cells for each row, so nesting follows
 * from the cells. The later tests feed in cut, oversized and too deeply nested input and expect a
 * refusal. The fixture compares tracked block counts around each test, so values filled by a write
 * or a read must be freed before the test ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Value.h"

namespace {

class ValueBufferTest : public ::testing::Test {
protected:
    // The count is taken per test, so blocks that were in use earlier do not matter. A failed
    // ASSERT returns before the frees below it and so may report a leak as well.
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked"; }
    int64_t m_blocks = 0;
};

std::string Bytes(const VMValue* v) {
    // Starts at 8 bytes, less than one saved real takes (4 for the kind, 8 for the payload), so
    // growth is exercised too.
    Buffer_Standard b(8, eBuffer_Grow, 1);
    Value_WriteToBuffer(v, &b);
    return std::string(reinterpret_cast<const char*>(b.m_pData), static_cast<size_t>(b.m_Tell));
}

// Reads from exactly these bytes; *consumed is how many were taken.
bool ReadBack(const std::string& bytes, VMValue* out, int* consumed = nullptr) {
    // The buffer is as long as the input, so a read past the last byte has nothing to take.
    Buffer_Standard b(static_cast<int>(bytes.size()), eBuffer_Fixed, 1);
    if (!bytes.empty()) std::memcpy(b.m_pData, bytes.data(), bytes.size());
    bool ok = Value_ReadFromBuffer(out, &b);
    if (consumed != nullptr) *consumed = b.m_Tell;
    return ok;
}

// Copies the number's bytes as they lie in memory, so the expected strings follow the byte order
// of the machine.
std::string S32(int32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }
std::string F64(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }

VMValue Text(const char* s) {
    VMValue v = {};
    Value_SetString(&v, s);
    return v;
}

TEST_F(ValueBufferTest, LayoutOfEachKind) {
    VMValue real = {};
    real.real = 2.5;
    EXPECT_EQ(Bytes(&real), S32(0) + F64(2.5));

    VMValue text = Text("hi");
    EXPECT_EQ(Bytes(&text), S32(1) + std::string("hi\0", 3));
    Value_Free(&text);

    VMValue nullText = {};
    nullText.kind = VALUE_STRING;
    // A null text is saved as the byte 4 and a terminator, which keeps it distinct from an empty
    // text.
    EXPECT_EQ(Bytes(&nullText), S32(1) + std::string("\x04\0", 2));

    VMValue arr = {};
    VMValue one = {};
    one.real = 1;
    // Writing index 1 of a fresh array also creates cell 0 as real 0, hence one row, two cells, 0
    // and then 1.
    Array_SetElement(&arr, &one, 1);
    EXPECT_EQ(Bytes(&arr), S32(2) + S32(1) + S32(2) + S32(0) + F64(0) + S32(0) + F64(1));
    Value_Free(&arr);

    VMValue undefined = {};
    undefined.kind = VALUE_UNDEFINED;
    EXPECT_EQ(Bytes(&undefined), S32(5));

    VMValue map = {};
    map.real = 3;
    map.kind = VALUE_REAL | VALUE_MARK_MAP;
    EXPECT_EQ(Bytes(&map), S32(static_cast<int32_t>(0x80000000u)) + F64(3)) << "the handle is kept";
}

TEST_F(ValueBufferTest, EveryKindComesBackAsSaved) {
    VMValue values[9] = {};
    values[0].real = -7.25;
    values[1] = Text("caf\xC3\xA9");
    values[2].kind = VALUE_STRING;  // null text
    values[3] = Text("");
    values[4].v32 = -123456;
    values[4].kind = VALUE_INT32;
    values[5].v64 = -(int64_t{1} << 50) - 3;
    values[5].kind = VALUE_INT64;
    values[6].kind = VALUE_UNDEFINED;
    values[7].real = 12;
    values[7].kind = VALUE_REAL | VALUE_MARK_LIST;
    values[8].real = NAN;
    for (VMValue& v : values) {
        VMValue back = {};
        int consumed = 0;
        std::string bytes = Bytes(&v);
        ASSERT_TRUE(ReadBack(bytes, &back, &consumed));
        EXPECT_EQ(consumed, static_cast<int>(bytes.size()));
        EXPECT_EQ(back.kind, v.kind);
        if (Value_Kind(&v) == VALUE_STRING) {
            if (v.str == nullptr) {
                EXPECT_EQ(back.str, nullptr);
            } else {
                ASSERT_NE(back.str, nullptr);
                EXPECT_STREQ(back.str, v.str);
            }
        } else {
            // Compares the raw eight payload bytes, because NaN would fail a comparison by value.
            EXPECT_EQ(std::memcmp(&back, &v, 8), 0) << "payload of kind word " << v.kind;
        }
        Value_Free(&back);
        Value_Free(&v);
    }
}

TEST_F(ValueBufferTest, ArraysComeBackEqualAndOwnedByTheReader) {
    VMValue a = {}, inner = {};
    VMValue s = Text("x");
    Array_SetElement(&inner, &s, 0);
    // Row 1 is never written, so the saved form must also carry a row of no cells.
    Array_SetElement(&a, &s, 32000 * 2 + 1);  // a[2, 1]
    Array_SetElement(&a, &inner, 0);
    Value_Free(&s);
    std::string bytes = Bytes(&a);

    VMValue back = {};
    ASSERT_TRUE(ReadBack(bytes, &back));
    ASSERT_EQ(Value_Kind(&back), VALUE_ARRAY);
    EXPECT_EQ(back.arr->owner, &back);
    EXPECT_EQ(back.arr->refCount, 1);
    ASSERT_EQ(back.arr->rowCount, 3);
    EXPECT_EQ(back.arr->rows[1].length, 0);
    EXPECT_STREQ(back.arr->rows[2].cells[1].str, "x");
    EXPECT_STREQ(back.arr->rows[0].cells[0].arr->rows[0].cells[0].str, "x");
    EXPECT_EQ(Bytes(&back), bytes);
    Value_Free(&back);
    Value_Free(&a);
    Value_Free(&inner);
}

TEST_F(ValueBufferTest, RecordlessAndSelfHoldingArraysStayReadable) {
    VMValue none = {};
    none.kind = VALUE_ARRAY;
    VMValue back = {};
    ASSERT_TRUE(ReadBack(Bytes(&none), &back));
    EXPECT_EQ(Value_Kind(&back), VALUE_ARRAY);
    EXPECT_EQ(back.arr->rowCount, 0);
    Value_Free(&back);

    VMValue a = {};
    VMValue one = {};
    one.real = 1;
    Array_SetElement(&a, &one, 0);
    Array_SetElement(&a, &a, 1);  // a holds itself
    std::string bytes = Bytes(&a);
    ASSERT_TRUE(ReadBack(bytes, &back));
    EXPECT_EQ(back.arr->rows[0].cells[1].arr->rowCount, 0) << "the cycle is cut to an empty array";
    Value_Free(&back);
    // Overwriting the cell drops the array's reference to itself; otherwise freeing the variable
    // would leave the record held by its own cell.
    Array_SetElement(&a, &one, 1);
    Value_Free(&a);
}

TEST_F(ValueBufferTest, MalformedInputIsRefusedWithoutLeaks) {
    VMValue a = {};
    VMValue s = Text("some text");
    Array_SetElement(&a, &s, 32000 + 2);
    Value_Free(&s);
    std::string good = Bytes(&a);
    Value_Free(&a);
    // Every cut short of the whole is refused.
    for (size_t n = 0; n < good.size(); ++n) {
        // A refused read may already have built part of the value, so it is freed all the same.
        VMValue back = {};
        EXPECT_FALSE(ReadBack(good.substr(0, n), &back)) << n;
        Value_Free(&back);
    }
    // The row of 32001 cells comes with all its bytes, 12 zeros for each real, so it has to be
    // refused for its count and not for running out of input.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"huge row count", S32(2) + S32(0x7FFFFFFF)},
        {"negative row count", S32(2) + S32(-1)},
        {"huge cell count", S32(2) + S32(1) + S32(1 << 30)},
        {"cells beyond any index", S32(2) + S32(1) + S32(32001) + std::string(32001 * 12, '\0')},
        {"unknown kind", S32(9)},
    };
    for (const Case& c : cases) {
        VMValue back = {};
        EXPECT_FALSE(ReadBack(c.bytes, &back)) << c.what;
        Value_Free(&back);
    }
    std::string deep;
    // Each round opens an array of one row with one cell, whose content is the next round's array.
    // The real after the loop completes the input, leaving depth as the reason to refuse it.
    for (int d = 0; d < 300; ++d) deep += S32(2) + S32(1) + S32(1);
    deep += S32(0) + F64(1);
    VMValue back = {};
    EXPECT_FALSE(ReadBack(deep, &back)) << "nesting deeper than any saved game";
    Value_Free(&back);
}

}  // namespace
