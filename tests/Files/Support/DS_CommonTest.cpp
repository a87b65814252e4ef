#include <cmath>
#include <string>

#include "DSTestUtil.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_Stream.h"

using dstest::DSFixture;
using dstest::Show;
using dstest::Val;

namespace {

class DSCompare : public DSFixture {};

TEST_F(DSCompare, RealsCompareAsFloatsWithinThePrecision) {
    struct Row {
        double a, b;
        int expected;
    } rows[] = {
        {16777216, 16777217, 0},    // the same float
        {1, 1.0000001, -1},         // one float step apart is more than 1e-08
        {0.1, 0.10000001, 0},       // floats 7.5e-09 apart
        {1000000, 1000001, -1},
        {100000000, 100000001, 0},
        {2, 1, 1},
        {-0.0, 0.0, 0},
        {1e300, -1e300, 1},         // beyond the float range: infinities, no undefined narrowing
        // The same float is equal although infinity minus infinity is no number.
        {INFINITY, INFINITY, 0},
        {-INFINITY, -INFINITY, 0},
        {1e300, 1e39, 0},           // both narrow to the float infinity
        {-INFINITY, INFINITY, -1},
        {NAN, NAN, 1},              // a NaN equals nothing, itself included
    };
    for (const Row& r : rows) {
        Val a(r.a), b(r.b);
        EXPECT_EQ(DS_CompareValues(a.p(), b.p()), r.expected) << r.a << " vs " << r.b;
    }
}

TEST_F(DSCompare, KindsOrderAndStrings) {
    Val five(5.0), abc("abc"), abd("abd"), upperB("B"), lowerA("a"), nullText(static_cast<const char*>(nullptr));
    VMValue arr{};
    arr.kind = VALUE_ARRAY;
    Val marked = Val::Marked(5, VALUE_MARK_LIST);
    struct Row {
        const VMValue* a;
        const VMValue* b;
        int expected;
    } rows[] = {
        {abc.p(), five.p(), 1},      {five.p(), abc.p(), -1},        {abc.p(), abd.p(), -1},
        {upperB.p(), lowerA.p(), -1}, {abc.p(), abc.p(), 0},          {nullText.p(), abc.p(), 1},
        {abc.p(), nullText.p(), 1},  {&arr, &arr, 1},                {marked.p(), five.p(), 1},
        {five.p(), marked.p(), -1},
    };
    for (const Row& r : rows) EXPECT_EQ(DS_CompareValues(r.a, r.b), r.expected) << Show(r.a) << " vs " << Show(r.b);
}

TEST_F(DSCompare, PrecisionIsTheAbsoluteValueGiven) {
    Val one(1), onePointFour(1.4);
    DS_SetPrecision(-0.5);
    EXPECT_EQ(DS_CompareValues(one.p(), onePointFour.p()), 0);
    DS_SetPrecision(0);
    // Only a difference of 0 is equal then: a real still equals itself.
    Val nearOne(1.0000001);
    EXPECT_EQ(DS_CompareValues(one.p(), one.p()), 0);
    EXPECT_EQ(DS_CompareValues(one.p(), nearOne.p()), -1);
    EXPECT_EQ(DS_CompareValues(nearOne.p(), one.p()), 1);
    Val infinity(INFINITY);
    EXPECT_EQ(DS_CompareValues(infinity.p(), infinity.p()), 0);
}

class DSValueOperation : public DSFixture {};

TEST_F(DSValueOperation, SetAddMultiplyByKinds) {
    struct Row {
        int op;
        Val target, source;
        std::string expected;
    };
    Row rows[] = {
        {DS_OP_SET, Val(1), Val("x"), "s:x"},
        {DS_OP_SET, Val("long old text"), Val("y"), "s:y"},
        {DS_OP_ADD, Val(2), Val(3), "r:5"},
        {DS_OP_ADD, Val("ab"), Val("cd"), "s:abcd"},
        {DS_OP_ADD, Val(2), Val("s"), "s:s"},      // other pairs set
        {DS_OP_ADD, Val("s"), Val(2), "r:2"},
        {DS_OP_MULTIPLY, Val(2), Val(3), "r:6"},
        {DS_OP_MULTIPLY, Val("s"), Val(3), "s:s"},  // other pairs unchanged
        {DS_OP_MULTIPLY, Val(2), Val("s"), "r:2"},
        {7, Val(2), Val(3), "r:2"},
    };
    for (Row& r : rows) {
        DS_ValueOperation(r.op, r.target.p(), r.source.p());
        EXPECT_EQ(Show(r.target.p()), r.expected) << "operation " << r.op;
    }
}

TEST_F(DSValueOperation, ConcatenationStopsAt1023BytesOnACharacterBoundary) {
    std::string a(1000, 'a'), b(100, 'b');
    Val target(a.c_str()), source(b.c_str());
    DS_ValueOperation(DS_OP_ADD, target.p(), source.p());
    EXPECT_EQ(std::strlen(target.v.str), 1023u);

    // A two-byte character straddling the limit is left out whole.
    std::string c(1022, 'c');
    Val t2(c.c_str()), s2("\xC3\xA9");
    DS_ValueOperation(DS_OP_ADD, t2.p(), s2.p());
    EXPECT_EQ(std::string(t2.v.str), c);
}

TEST_F(DSValueOperation, AddingAStringToItselfDoubles) {
    Val t("ab");
    DS_ValueOperation(DS_OP_ADD, t.p(), t.p());
    EXPECT_EQ(Show(t.p()), "s:abab");
    DS_ValueOperation(DS_OP_SET, t.p(), t.p());
    EXPECT_EQ(Show(t.p()), "s:abab");
}

class DSValueRecord : public DSFixture {
protected:
    static std::string Hex(const VMValue* v) {
        CStream s;
        DS_WriteValue(&s, v);
        return Take(DS_FinishRecord(&s));
    }
    static bool ReadHex(const char* hex, VMValue* out) {
        CStream s;
        s.ConvertFromHex(hex);
        return DS_ReadValue(out, &s);
    }
};

TEST_F(DSValueRecord, GoldenRecords) {
    Val one(1), text("ab"), empty(""), nullText(static_cast<const char*>(nullptr));
    Val marked = Val::Marked(3, VALUE_MARK_MAP);
    VMValue undef{};
    undef.kind = VALUE_UNDEFINED;
    EXPECT_EQ(Hex(one.p()), "00000000000000000000F03F");
    EXPECT_EQ(Hex(text.p()), "01000000020000006162");
    EXPECT_EQ(Hex(empty.p()), "0100000000000000");
    EXPECT_EQ(Hex(nullText.p()), "0100000000000000");
    EXPECT_EQ(Hex(marked.p()), "00000080");  // the kind word alone: the handle is not written
    EXPECT_EQ(Hex(&undef), "05000000");
}

TEST_F(DSValueRecord, ArraysRoundTripWithRowsOfDifferentLengths) {
    Val a;
    Val x(7), s("hi");
    Array_SetElement(a.p(), x.p(), 0);
    Array_SetElement(a.p(), s.p(), 2 * ARRAY_ROW_STRIDE + 1);
    std::string hex = Hex(a.p());
    EXPECT_EQ(hex,
              "02000000"                                    // array
              "03000000"                                    // three rows
              "01000000" "00000000" "0000000000001C40"      // row 0: 7
              "00000000"                                    // row 1: empty
              "02000000" "00000000" "0000000000000000"      // row 2: 0, "hi"
              "01000000" "02000000" "6869");
    Val back;
    ASSERT_TRUE(ReadHex(hex.c_str(), back.p()));
    EXPECT_EQ(Hex(back.p()), hex);
    EXPECT_EQ(back.v.arr->owner, back.p());
}

TEST_F(DSValueRecord, SelfHoldingArrayIsWrittenToABoundedDepth) {
    Val a;
    Val x(1);
    Array_SetElement(a.p(), x.p(), 0);
    Array_SetElement(a.p(), a.p(), 1);  // a[1] = a: the array now holds itself
    std::string hex = Hex(a.p());
    EXPECT_FALSE(hex.empty());
    Val back;
    EXPECT_TRUE(ReadHex(hex.c_str(), back.p()));
    // Break the cycle so the array can be released.
    Val zero(0);
    Array_PutElement(a.p(), zero.p(), 1);
}

TEST_F(DSValueRecord, MarkedValuesReadBackWithoutTheirMark) {
    Val back;
    ASSERT_TRUE(ReadHex("00000040", back.p()));
    EXPECT_EQ(back.v.kind, VALUE_REAL);
    EXPECT_EQ(back.v.real, 0.0);
}

TEST_F(DSValueRecord, MalformedRecordsFailWithoutLeaking) {
    const char* bad[] = {
        "",                                   // nothing
        "000000",                             // short kind word
        "00000000000000",                     // short real
        "01000000FFFFFFFF",                   // negative string length
        "0100000010000000414243",             // string longer than the record
        "02000000FFFFFF7F",                   // a row count no record can hold
        "020000000100000005000000010000004142",  // row longer than what follows
        "09000000",                           // no such kind
        "00000020",                           // unknown top bits
        "020000000100000002000000" "01000000024142",  // a cut inside the second cell
    };
    for (const char* hex : bad) {
        Val out;
        EXPECT_FALSE(ReadHex(hex, out.p())) << hex;
    }
}

TEST_F(DSValueRecord, DeeplyNestedArrayTextIsRefused) {
    std::string hex;
    for (int i = 0; i < 10000; ++i) hex += "0200000001000000" "01000000";
    hex += "0000000000000000000000000";
    Val out;
    EXPECT_FALSE(ReadHex(hex.c_str(), out.p()));
}

}  // namespace
