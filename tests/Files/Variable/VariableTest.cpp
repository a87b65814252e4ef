/*
 * Checks variable storage from the bottom up: the registry of built-in variables, the hashed list
 * that holds an instance's or the global variables, and the byte format in which lists are saved.
 * Small ids index the registry and run getter and setter functions, while ids from 100000 up are
 * looked up in a list. Registry, globals and recycled nodes are shared by the process, so the
 * fixture shuts the module down around each test and compares the number of tracked blocks. A test
 * that adds a permanent name must take that baseline again afterwards.
 */
#include "Files/Variable/Variable_Main.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "support/ConsoleCapture.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Object/Instance_Class.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

class VariableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever an earlier test left in the module is released first, or the baseline would
        // include it and the final comparison would be off.
        Variable_Shutdown();
        m_blocks = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        Variable_Shutdown();
        // The option is a process-wide switch; left on, it would make reads of missing variables
        // fail in later tests.
        Variable_UninitialisedIsError = false;
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked";
    }
    int64_t m_blocks = 0;
};

VMValue Real(double d) {
    VMValue v = {};
    v.real = d;
    return v;
}

// Also expects the read to succeed, so it cannot be used for reads that should fail. The default
// index -1 means the whole value, not an element.
double ReadReal(CVariableList& list, int32_t id, int32_t index = -1) {
    VMValue out = {};
    EXPECT_TRUE(list.Get(id, index, &out));
    double d = out.real;
    Value_Free(&out);
    return d;
}

using testsupport::CaptureConsole;

// --- registry ---------------------------------------------------------------

float g_x = 0;
bool GetX(CInstance*, int32_t, VMValue* out) {
    Value_SetReal(out, g_x);
    return true;
}
// Refuses an index above 0 so that a test can tell a setter's own failure from a missing setter;
// -1, meaning no index, is accepted.
bool SetX(CInstance*, int32_t index, VMValue* value) {
    if (index > 0) return false;
    g_x = static_cast<float>(value->real);
    return true;
}

// Ids are handed out in order of registration from 0, and names are matched with case, so "X" is
// not found. An entry counts as settable when it was added with a setter.
TEST_F(VariableTest, RegistryEntriesByIndex) {
    Variable_BuiltIn_Add("x", GetX, SetX);
    Variable_BuiltIn_Add("fps", GetX, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("fps"), 1);
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(1), "fps");
    EXPECT_STREQ(Variable_BuiltIn_GetName(2), "<unknown built-in variable>");
    EXPECT_EQ(BuiltinVariableTable[0].settable, 1);
    EXPECT_EQ(BuiltinVariableTable[1].settable, 0);

    VMValue five = Real(5), out = {};
    EXPECT_TRUE(Variable_SetValue(nullptr, 0, -1, &five));
    EXPECT_TRUE(Variable_GetValue(nullptr, 0, -1, &out));
    EXPECT_EQ(out.real, 5.0);
    EXPECT_FALSE(Variable_SetValue(nullptr, 1, -1, &five)) << "no setter: read-only";
    EXPECT_FALSE(Variable_SetValue(nullptr, 0, 3, &five)) << "the setter's own refusal";
    EXPECT_FALSE(Variable_SetValue(nullptr, 7, -1, &five)) << "an unregistered id";
    EXPECT_FALSE(Variable_GetValue(nullptr, 7, -1, &out));
}

// Leaves the output alone; it only serves to fill table slots and is not called here.
bool NoGetter(CInstance*, int32_t, VMValue*) { return true; }

TEST_F(VariableTest, FullRegistryRefusesWithAMessage) {
    std::string shown;
    // The hook takes the place of a real message box, which would wait for a user. It captures a
    // local string by reference, so it has to be removed before the test returns.
    Shim_SetMessageBoxHook([&](const std::string& t, const std::string&, unsigned) {
        shown = t;
        return SHIM_IDOK;
    });
    for (int i = 0; i < BUILTIN_VARIABLE_MAX; ++i) Variable_BuiltIn_Add(("v" + std::to_string(i)).c_str(), NoGetter, nullptr);
    // Filling the last slot is still silent; only the add after it reports, and it leaves both
    // count and table as they were.
    EXPECT_TRUE(shown.empty());
    Variable_BuiltIn_Add("one_too_many", NoGetter, nullptr);
    Shim_SetMessageBoxHook(nullptr);
    EXPECT_EQ(shown, "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(BuiltinVariableCount, BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
}

// --- variable lists ---------------------------------------------------------

TEST_F(VariableTest, UninitialisedReadFollowsTheOption) {
    CVariableList list;
    VMValue out = {};
    // With the option off, a missing variable reads as 0 and succeeds. With it on, the read fails
    // and the output holds the marker 12345678.9.
    EXPECT_TRUE(list.Get(100003, -1, &out));
    EXPECT_EQ(out.real, 0.0);
    Variable_UninitialisedIsError = true;
    EXPECT_FALSE(list.Get(100003, -1, &out));
    EXPECT_EQ(out.real, 12345678.9);
    EXPECT_EQ(list.m_count, 0) << "a read adds nothing";

    // Having no list at all must give the same failure and marker as a list without the variable.
    CInstance instance;  // no list of its own
    EXPECT_FALSE(Variable_GetValue(&instance, 100003, -1, &out));
    EXPECT_EQ(out.real, 12345678.9);
}

TEST_F(VariableTest, SetAndGetElementsAndTheIndexErrorFlag) {
    CVariableList list;
    VMValue seven = Real(7);
    // Writing element 2 first makes an array in which the lower elements exist and read 0. Element
    // 9 lies past its end, so that read fails and raises the flag.
    list.Set(100001, 2, &seven);
    EXPECT_EQ(ReadReal(list, 100001, 2), 7.0);
    EXPECT_EQ(ReadReal(list, 100001, 0), 0.0);

    VMValue out = {};
    EXPECT_FALSE(list.Get(100001, 9, &out));
    EXPECT_TRUE(ArrayIndexError.flag);
    EXPECT_EQ(ReadReal(list, 100001, 1), 0.0);
    EXPECT_FALSE(ArrayIndexError.flag) << "each access starts with a clear flag";

    list.Set(100001, -1, &seven);  // whole-value assignment replaces the array
    EXPECT_EQ(ReadReal(list, 100001), 7.0);
    EXPECT_EQ(list.m_count, 1);
}

// 100000 is 1562 * 64 + 32, hence bucket 32, and 100001 falls into bucket 33. New nodes go to the
// front of both their bucket and the overall list, so m_first is the last id added.
TEST_F(VariableTest, BucketsHoldTheMostRecentFirst) {
    CVariableList list;
    VMValue one = Real(1);
    list.Set(100000, -1, &one);
    list.Set(100064, -1, &one);
    list.Set(100001, -1, &one);
    // Bucket = id mod 64: 100000 and 100064 share bucket 32.
    ASSERT_NE(list.m_buckets[32], nullptr);
    EXPECT_EQ(list.m_buckets[32]->id, 100064);
    EXPECT_EQ(list.m_buckets[32]->nextInBucket->id, 100000);
    EXPECT_EQ(list.m_buckets[33]->id, 100001);
    EXPECT_EQ(list.m_first->id, 100001);
    EXPECT_EQ(list.m_count, 3);
}

TEST_F(VariableTest, ClearRecyclesNodesAndReleasesValues) {
    CVariableList list;
    VMValue text = {};
    Value_SetString(&text, "kept in a tracked block");
    for (int32_t id = 100000; id < 100010; ++id) list.Set(id, -1, &text);
    list.Set(100020, 4, &text);
    // The list keeps its own hold on the string, so the caller's value can be released at once.
    Value_Free(&text);
    int32_t freeBefore = Variable_FreeNodeCount();
    list.Clear();
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_first, nullptr);
    // Ten plain variables and one array variable make 11 nodes. Clearing returns them to the
    // shared free list rather than to the memory manager.
    EXPECT_EQ(Variable_FreeNodeCount(), freeBefore + 11);
    VMValue one = Real(1);
    list.Set(100005, -1, &one);
    EXPECT_EQ(Variable_FreeNodeCount(), freeBefore + 10) << "a new variable reuses a node";
    // The reused node may have held a string before, so its old value must not show through.
    EXPECT_EQ(ReadReal(list, 100005), 1.0);
}

TEST_F(VariableTest, AssignDeepCopiesInTheSameOrder) {
    CVariableList a, b;
    VMValue one = Real(1), two = Real(2);
    a.Set(100000, 0, &one);
    a.Set(100001, -1, &two);
    b.Set(100007, -1, &two);  // dropped by the assignment
    b.Assign(&a);
    EXPECT_EQ(b.m_count, 2);
    EXPECT_EQ(b.Find(100007), nullptr);
    // Both lists start with 100001, the last one set in a, so the copy keeps the order instead of
    // reversing it.
    EXPECT_EQ(b.m_first->id, 100001);
    VariableNode* arr = b.Find(100000);
    ASSERT_NE(arr, nullptr);
    EXPECT_NE(arr->value.arr, a.Find(100000)->value.arr) << "arrays are duplicated";
    // An array points back to the value that owns it. The copy must name its own node, not the one
    // in a.
    EXPECT_EQ(arr->value.arr->owner, &arr->value);
    b.Set(100000, 0, &two);
    EXPECT_EQ(ReadReal(a, 100000, 0), 1.0);
}

TEST_F(VariableTest, DumpWritesOneLinePerVariable) {
    int32_t id = Code_Variable_Add("dump_test_hp");
    // The new name stays allocated after shutdown, so without a fresh baseline it would be
    // reported as a leak.
    m_blocks = MemoryManager::BlocksInUse();  // the name table keeps its names
    CVariableList list;
    VMValue v = {};
    Value_SetString(&v, "ok");
    list.Set(id, -1, &v);
    Value_Free(&v);
    CaptureConsole console;
    list.Dump(&console);
    EXPECT_EQ(console.out, "dump_test_hp(" + std::to_string(id) + ") = \"ok\"\n");
}

// --- globals ----------------------------------------------------------------

TEST_F(VariableTest, DeclaredFlagsGrowInSteps) {
    Variable_Global_Init();
    // Flags are indexed by id minus 100000, so the first 10000 cover ids 100000 to 109999.
    EXPECT_EQ(GlobalDeclaredFlagCount, 10000);
    EXPECT_FALSE(Variable_Global_IsDeclared(100005));
    Variable_Global_Declare(100005);
    EXPECT_TRUE(Variable_Global_IsDeclared(100005));
    EXPECT_NE(GlobalVariables->Find(100005), nullptr) << "declaring adds the global";

    // Offset 10000 is one past the end, and the table grows by 1000 to 11000. Asking about 120000,
    // offset 20000, answers false without growing it.
    Variable_Global_Declare(100000 + 10000);  // the 10001st name
    EXPECT_EQ(GlobalDeclaredFlagCount, 11000);
    EXPECT_TRUE(Variable_Global_IsDeclared(110000));
    EXPECT_FALSE(Variable_Global_IsDeclared(120000));
    EXPECT_FALSE(Variable_Global_IsDeclared(50));
    Variable_Global_Declare(50);  // not a named id: nothing
    EXPECT_EQ(GlobalDeclaredFlagCount, 11000);

    VMValue three = Real(3);
    Variable_Global_Set(100005, -1, &three);
    VMValue out = {};
    EXPECT_TRUE(Variable_Global_Get(100005, -1, &out));
    EXPECT_EQ(out.real, 3.0);

    // A second Init must drop both the flags and the values of the run before.
    Variable_Global_Init();
    EXPECT_FALSE(Variable_Global_IsDeclared(100005)) << "a new run starts clean";
    EXPECT_EQ(GlobalVariables->m_count, 0);
}

TEST_F(VariableTest, InstanceVariablesLiveInTheInstanceList) {
    CInstance instance;
    CVariableList vars;
    instance.m_pVariables = &vars;
    VMValue nine = Real(9);
    EXPECT_TRUE(Variable_SetValue(&instance, 100002, -1, &nine));
    VMValue out = {};
    EXPECT_TRUE(Variable_GetValue(&instance, 100002, -1, &out));
    EXPECT_EQ(out.real, 9.0);
    CInstance bare;
    EXPECT_TRUE(Variable_SetValue(&bare, 100002, -1, &nine)) << "no list: nothing written, still a success";
}

}  // namespace

namespace {

// --- saved lists ------------------------------------------------------------

std::string S32(int32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }
// Both helpers copy the number's bytes as they lie in memory, so expected text can be compared
// with a saved buffer directly.
std::string F64(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }

// m_Tell is the write position, which gives the number of bytes saved; the growing buffer itself
// may be larger.
std::string Saved(const CVariableList& list) {
    Buffer_Standard b(8, eBuffer_Grow, 1);
    list.Save(&b);
    return std::string(reinterpret_cast<const char*>(b.m_pData), static_cast<size_t>(b.m_Tell));
}

// The buffer is exactly as long as the input, so a cut-off stream runs out instead of growing.
// Empty input skips the copy.
bool LoadInto(CVariableList& list, const std::string& bytes) {
    Buffer_Standard b(static_cast<int>(bytes.size()), eBuffer_Fixed, 1);
    if (!bytes.empty()) std::memcpy(b.m_pData, bytes.data(), bytes.size());
    return list.Load(&b);
}

// Names for ids 100000 + k*64 share a bucket; the table is process-wide, so
// the test finds or adds its own names and works with whatever ids they get.
TEST_F(VariableTest, SaveIsByteExactInBucketOrder) {
    int32_t a = Code_Variable_Add("save_test_a");
    int32_t b = Code_Variable_Add("save_test_b");
    m_blocks = MemoryManager::BlocksInUse();
    CVariableList list;
    VMValue one = Real(1), two = Real(2);
    list.Set(a, -1, &one);
    list.Set(b, -1, &two);
    // An entry is the name with its zero byte, a 4-byte kind, 0 for a real, and the 8-byte value.
    // The length 12 is 11 letters plus the zero; without it the string would stop before the zero.
    std::string first = std::string("save_test_a\0", 12) + S32(0) + F64(1);
    std::string second = std::string("save_test_b\0", 12) + S32(0) + F64(2);
    uint32_t ba = static_cast<uint32_t>(a) % 64, bb = static_cast<uint32_t>(b) % 64;
    // The stream starts with a 4-byte count, and the entry from the lower bucket comes first
    // whatever the order of the Set calls.
    std::string expected = S32(2) + (ba <= bb ? first + second : second + first);
    EXPECT_EQ(Saved(list), expected);

    // Same bucket: the most recently added comes first.
    CVariableList same;
    same.Add(a)->value = one;
    same.Add(a + 64)->value = two;
    std::string bytes = Saved(same);
    std::string name = Code_Variable_GetName(a + 64);
    // Skips the 4-byte count to compare the first name and its zero byte.
    EXPECT_EQ(bytes.substr(4, name.size() + 1), name + '\0');
}

TEST_F(VariableTest, LoadRestoresKnownNamesAndSkipsUnknownOnes) {
    int32_t hp = Code_Variable_Add("load_test_hp");
    int32_t items = Code_Variable_Add("load_test_items");
    m_blocks = MemoryManager::BlocksInUse();
    CVariableList list;
    VMValue ten = Real(10);
    list.Set(hp, -1, &ten);
    VMValue text = {};
    Value_SetString(&text, "sword");
    list.Set(items, 3, &text);
    Value_Free(&text);
    std::string bytes = Saved(list);
    // Replaces the count 2 with 3 and appends an unknown name with a string value. The loader has
    // to read past that value to skip it.
    std::string withStranger = S32(3) + bytes.substr(4) + std::string("load_test_never_used\0", 21) + S32(1) +
                               std::string("lost\0", 5);

    CVariableList back;
    VMValue stale = Real(99);
    back.Set(Code_Variable_Add("load_test_hp"), -1, &stale);
    ASSERT_TRUE(LoadInto(back, withStranger));
    EXPECT_EQ(back.m_count, 2) << "the list is cleared first and the stranger skipped";
    VMValue out = {};
    ASSERT_TRUE(back.Get(hp, -1, &out));
    EXPECT_EQ(out.real, 10.0);
    ASSERT_TRUE(back.Get(items, 3, &out));
    EXPECT_STREQ(out.str, "sword");
    Value_Free(&out);
    EXPECT_EQ(Code_Variable_FindExisting("load_test_never_used"), -1) << "loading creates no names";
    // Saving what was loaded gives the original bytes, without the skipped entry.
    EXPECT_EQ(Saved(back), bytes);

    // Tries each shorter prefix, from empty to one byte missing; a cut at any point must make the
    // load fail.
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(LoadInto(back, bytes.substr(0, n))) << n;
    // The count promises 1073741824 entries but no data follows, so the load has to fail on the
    // first one.
    EXPECT_FALSE(LoadInto(back, S32(1 << 30)));
}

TEST_F(VariableTest, GlobalsSaveTheirDeclaredFlags) {
    int32_t score = Code_Variable_Add("global_test_score");
    m_blocks = MemoryManager::BlocksInUse();
    Variable_Global_Init();
    Variable_Global_Declare(score);
    VMValue five = Real(5);
    Variable_Global_Set(score, -1, &five);
    Buffer_Standard b(8, eBuffer_Grow, 1);
    Variable_Global_Save(&b);
    std::string bytes(reinterpret_cast<const char*>(b.m_pData), static_cast<size_t>(b.m_Tell));
    // Count 4, name 17 letters plus zero, kind 4, value 8, then the number of flags in 4 bytes and
    // 10000 flags of 4 bytes each: 40038 in all.
    EXPECT_EQ(bytes.size(), 4 + 18 + 4 + 8 + 4 + 10000 * 4u);

    // Starts from empty globals, so the flag and the 5 checked below can only come from the loaded
    // bytes.
    Variable_Global_Init();
    Buffer_Standard in(static_cast<int>(bytes.size()), eBuffer_Fixed, 1);
    std::memcpy(in.m_pData, bytes.data(), bytes.size());
    ASSERT_TRUE(Variable_Global_Load(&in));
    EXPECT_TRUE(Variable_Global_IsDeclared(score));
    EXPECT_EQ(GlobalDeclaredFlagCount, 10000);
    VMValue out = {};
    ASSERT_TRUE(Variable_Global_Get(score, -1, &out));
    EXPECT_EQ(out.real, 5.0);
}

}  // namespace
