/*
 * Follows code objects from creation to release: compiled from source text, viewed through a
 * package entry, or held in the creation-code and event-code lists. A fake package is plugged into
 * g_CodePackage through function pointers, and the fixture puts the saved access back after each
 * test. The package list and its count are global, so the tests measure against the count they
 * found at the start and expect to return to it once their codes are freed.
 */
#include "Files/Code/Code_Class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Object/Event_Code.h"

namespace {

// A package of three code entries and debug information for entry 1.
struct FakePackage {
    // One row per entry, two 32-bit words each, which is where the length of 8 bytes comes from.
    // The third row is handed out with length 0.
    static inline const uint32_t words[3][2] = {{0xC00F0001u, 0x9F020000u}, {0xC00F0002u, 0x9F020000u}, {0, 0}};
    static inline const uint32_t pairs[2] = {0, 3};
    // The index is not checked here, so it must lie within 0 to 2; a larger one would read past
    // both tables.
    static bool Entry(int32_t index, const char** name, const uint8_t** bytes, int32_t* length) {
        static const char* names[3] = {"first", "second", "third"};
        *name = names[index];
        *bytes = reinterpret_cast<const uint8_t*>(words[index]);
        *length = index == 2 ? 0 : 8;
        return true;
    }
    // Only entry 1 has debug information. For the others the outputs stay unwritten, so a caller
    // must look at the result first.
    static bool Debug(int32_t index, const uint8_t** p, int32_t* length, const char** source) {
        if (index != 1) return false;
        *p = reinterpret_cast<const uint8_t*>(pairs);
        *length = 8;
        *source = "a = 2;";
        return true;
    }
    static const char* Text(uint32_t offset) { return offset == 40 ? "b = 1;" : nullptr; }
};

class CodeObjects : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = g_CodePackage;
        CodeErrorFlag = 0;
    }
    // The listed codes were made through the fake package, so they are freed while it is still
    // installed, before the saved access returns.
    void TearDown() override {
        Code_ListFree();
        g_CodePackage = m_saved;
        CodeErrorFlag = 0;
    }
    // Starts from a default access so that no callback of the saved package remains. The flag
    // decides how a reference is read: as an entry index when true, as a source text offset when
    // false.
    void UsePackage(bool bytecode) {
        g_CodePackage = CodePackageAccess{};
        g_CodePackage.codeCount = 3;
        g_CodePackage.entry = FakePackage::Entry;
        g_CodePackage.debugInfo = FakePackage::Debug;
        g_CodePackage.hasCodeChunk = bytecode;
        g_CodePackage.textAt = FakePackage::Text;
    }
    CodePackageAccess m_saved;
};

TEST_F(CodeObjects, CompilingNamesKindsAndTheRecompileRefusal) {
    CCode program("x = 1;", false);
    ASSERT_TRUE(program.Compile("Object two\twords"));
    // The space and the tab each become an underscore.
    EXPECT_STREQ(program.m_pName, "Object_two_words");
    EXPECT_NE(program.m_pVMCode, nullptr);
    EXPECT_FALSE(program.Compile("again"));
    EXPECT_NE(std::string(CodeErrorText).find("Internal Error: Recompiling compiled code."), std::string::npos);

    CCode constant("5", true);
    ASSERT_TRUE(constant.Compile("c"));
    EXPECT_EQ(constant.m_Kind, CODE_KIND_CONSTANT);
    EXPECT_EQ(constant.m_pVMCode, nullptr);
    VMValue result{};
    // No instance is needed: the result comes from the stored constant, as there is no bytecode to
    // run.
    ASSERT_TRUE(Code_Execute(nullptr, nullptr, &constant, &result));
    EXPECT_DOUBLE_EQ(result.real, 5);

    CCode empty("", false);
    ASSERT_TRUE(empty.Compile("empty"));
    EXPECT_EQ(empty.m_pVMCode, nullptr) << "empty bytecode is dropped";
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &empty, &result));
    Value_Free(&result);
}

TEST_F(CodeObjects, PackageCodeIsAViewOfItsEntryAndJoinsThePackageList) {
    UsePackage(true);
    const int32_t before = PackageCodeCount;
    CCode* a = CCode::CCode_Index(0, false);
    CCode* b = CCode::CCode_Index(1, true);
    // Index 7 is past the three entries, yet it still gives an object that joins the list, with no
    // bytecode and an empty, non-null source.
    CCode* outside = CCode::CCode_Index(7, false);
    CCode* none = CCode::CCode_Index(-1, false);
    EXPECT_EQ(PackageCodeList, outside) << "newest first";
    EXPECT_EQ(PackageCodeCount, before + 3) << "index -1 stays out of the list";

    EXPECT_TRUE(a->m_Compiled);
    EXPECT_STREQ(a->m_pName, "first");
    ASSERT_NE(a->m_pVMCode, nullptr);
    EXPECT_EQ(a->m_pVMCode->m_size, 8);
    EXPECT_EQ(a->m_pDebugInfo, nullptr);
    EXPECT_EQ(b->m_Kind, CODE_KIND_EXPRESSION);
    ASSERT_NE(b->m_pDebugInfo, nullptr);
    EXPECT_STREQ(b->m_pSourceCopy, "a = 2;");
    EXPECT_EQ(outside->m_pVMCode, nullptr);
    EXPECT_STREQ(outside->m_pSource, "");

    // The list runs outside, b, a, so this takes out a middle element and the walk below checks
    // that its neighbours were joined up.
    delete b;
    EXPECT_EQ(PackageCodeCount, before + 2);
    for (CCode* c = PackageCodeList; c; c = c->m_pNext) EXPECT_NE(c, b);
    delete a;
    delete outside;
    delete none;
    EXPECT_EQ(PackageCodeCount, before);
}

TEST_F(CodeObjects, CreationCodeListKeepsSlotZeroEmpty) {
    UsePackage(true);
    EXPECT_EQ(Code_ListAdd(0, false), 1) << "the first code gets index 1";
    EXPECT_EQ(Code_ListAdd(-1, false), 2) << "no code still takes a slot";
    // Slots 1 and 2 are taken, so these ten fill 3 to 12 and the count, which includes empty slot
    // 0, becomes 13.
    for (int i = 0; i < 10; ++i) Code_ListAdd(1, false);  // grows past the code count
    EXPECT_EQ(Code_ListCount(), 13);
    EXPECT_STREQ(Code_ListGet(1)->m_pName, "first");
    // Slot 0 is reserved, slot 2 was added without code, and -1 and 13 lie just outside the list.
    for (int32_t index : {0, 2, -1, 13}) EXPECT_EQ(Code_ListGet(index), nullptr) << index;
    // Emptying the list makes numbering start again at 1 for the second half.
    Code_ListFree();

    // Without a code chunk the references are offsets of source texts.
    UsePackage(false);
    EXPECT_EQ(Code_ListAdd(40, false), 1);
    // The fake package has no text at offset 0, but the slot is still used up, so later indices do
    // not shift.
    EXPECT_EQ(Code_ListAdd(0, false), 2);
    ASSERT_NE(Code_ListGet(1), nullptr);
    EXPECT_STREQ(Code_ListGet(1)->m_pSource, "b = 1;");
    EXPECT_FALSE(Code_ListGet(1)->m_Compiled);
    EXPECT_EQ(Code_ListGet(2), nullptr);
}

// Event code shares blocks of records; each code is still a view of its own
// entry with its own buffers, and freeing the event codes takes them all out
// of the package list.
TEST_F(CodeObjects, EventCodeOverManyEntriesKeepsEachViewAndGoesAsAWhole) {
    UsePackage(true);
    ASSERT_EQ(EventCode_Count(), 0);
    const int32_t before = PackageCodeCount;
    std::vector<CCode*> codes;
    for (int i = 0; i < 500; ++i) codes.push_back(EventCode_FromIndex(i % 3));
    EXPECT_EQ(PackageCodeCount, before + 500);
    static const char* const names[3] = {"first", "second", "third"};
    for (size_t i = 0; i < codes.size(); ++i) {
        const CCode* c = codes[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(c->m_pName, names[i % 3]);
        // Holds for the third entry too: a package entry of length 0 keeps its bytecode object,
        // whereas an empty source text compiled to none.
        ASSERT_NE(c->m_pVMCode, nullptr);
        // Comparing addresses, not contents, shows that the package's bytes are viewed in place
        // and not copied.
        EXPECT_EQ(c->m_pVMCode->m_pBuffer, reinterpret_cast<const uint8_t*>(FakePackage::words[i % 3]));
        EXPECT_EQ(c->m_pDebugInfo != nullptr, i % 3 == 1);
        if (i > 0) {
            EXPECT_NE(c->m_pVMCode, codes[i - 1]->m_pVMCode);
        }
    }
    // A refused recompile still renames the code, and leaves the package's own text alone.
    EXPECT_FALSE(codes[0]->Compile("re named"));
    EXPECT_STREQ(codes[0]->m_pName, "re_named");
    // Code 3 views the same entry as code 0, since 3 % 3 is 0, so a rename written into the shared
    // name would show up here.
    EXPECT_STREQ(codes[3]->m_pName, "first");
    // The pointers in codes dangle from here on and must not be followed.
    EventCode_FreeAll();
    EXPECT_EQ(PackageCodeCount, before) << "every event code left the package list";
    EXPECT_EQ(EventCode_Count(), 0);
}

// Event code deferred at load is made once, on first ask, and the package's
// code list in order reads as if every code had been made at once.
TEST_F(CodeObjects, DeferredEventCodeIsMadeOnceOnFirstAskInItsPlace) {
    UsePackage(true);
    ASSERT_EQ(EventCode_Count(), 0);
    const int32_t before = PackageCodeCount;
    // Deferring returns a ticket, which is later passed to EventCode_Deferred to get the code
    // itself.
    const int32_t early = EventCode_Defer(0);
    CCode* middle = EventCode_FromIndex(1);
    const int32_t late = EventCode_Defer(2);
    EXPECT_EQ(PackageCodeCount, before + 1) << "deferred codes are not made at once";

    CCode* lateCode = EventCode_Deferred(late);
    ASSERT_NE(lateCode, nullptr);
    EXPECT_STREQ(lateCode->m_pName, "third");
    EXPECT_EQ(EventCode_Deferred(late), lateCode) << "made once";
    for (int32_t unknown : {-1, late + 1}) EXPECT_EQ(EventCode_Deferred(unknown), nullptr) << unknown;

    // Made in another order than reserved: the ordered list puts each where it was reserved.
    EventCode_MakeAllDeferred();
    // Only the early code was still to be made; the late one already existed and is not made a
    // second time.
    EXPECT_EQ(PackageCodeCount, before + 3);
    const CCode* earlyCode = EventCode_Deferred(early);
    ASSERT_NE(earlyCode, nullptr);
    EXPECT_STREQ(earlyCode->m_pName, "first");
    ASSERT_NE(earlyCode->m_pVMCode, nullptr);
    EXPECT_EQ(earlyCode->m_pVMCode->m_pBuffer, reinterpret_cast<const uint8_t*>(FakePackage::words[0]));
    std::vector<const CCode*> ours;
    // The global list may hold codes from elsewhere, so only these three are kept, in the order
    // they come.
    for (const CCode* c : Code_PackageCodesInOrder())
        if (c == earlyCode || c == middle || c == lateCode) ours.push_back(c);
    // Places were reserved as early, middle, late, but the codes were made as middle, late, early.
    // Ordering by creation, newest first, would give early, late, middle instead.
    EXPECT_EQ(ours, (std::vector<const CCode*>{lateCode, middle, earlyCode})) << "newest reserved place first";

    EventCode_FreeAll();
    EXPECT_EQ(PackageCodeCount, before);
    EXPECT_EQ(EventCode_Deferred(early), nullptr) << "tickets go with the codes";
}

}  // namespace
