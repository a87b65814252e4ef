/*
 * Checks the mapping between variable names and ids in both directions: a built-in name resolves
 * to its own index below VARIABLE_ID_NAMED, any other name to VARIABLE_ID_NAMED plus its position
 * in the name table.
 */
#include "Files/Code/Code_Variable.h"

#include <gtest/gtest.h>

#include "Files/Variable/Variable_Main.h"

namespace {

bool NoGetter(CInstance*, int32_t, VMValue*) { return true; }

// The name table lives for the process, so each test uses names of its own.
TEST(VariableNames, BuiltinsKeepTheirIndexAndNewNamesGetStableIds) {
    Variable_BuiltIn_Add("x", NoGetter, nullptr);
    // Names added by earlier tests stay in the table, so the checks compare against this count and
    // not a fixed number.
    int32_t before = Code_Variable_GetCount();
    EXPECT_EQ(Code_Variable_Find("x"), Variable_BuiltIn_Find("x"));
    EXPECT_LT(Code_Variable_Find("x"), VARIABLE_ID_NAMED);
    EXPECT_EQ(Code_Variable_GetCount(), before) << "a built-in name adds nothing";

    int32_t id = Code_Variable_Find("names_test_speedy");
    // With 5 names present, the next new one gets VARIABLE_ID_NAMED + 5.
    EXPECT_EQ(id, VARIABLE_ID_NAMED + before);
    EXPECT_EQ(Code_Variable_Find("names_test_speedy"), id);
    EXPECT_EQ(Code_Variable_Add("names_test_speedy"), id);
    EXPECT_NE(Code_Variable_Find("Names_Test_Speedy"), id) << "letter case matters";
    EXPECT_STREQ(Code_Variable_GetName(id), "names_test_speedy");
    Variable_Shutdown();
}

TEST(VariableNames, FindExistingNeverAdds) {
    int32_t before = Code_Variable_GetCount();
    EXPECT_EQ(Code_Variable_FindExisting("names_test_never_seen"), -1);
    EXPECT_EQ(Code_Variable_GetCount(), before);
    int32_t id = Code_Variable_Add("names_test_seen");
    EXPECT_EQ(Code_Variable_FindExisting("names_test_seen"), id);
}

TEST(VariableNames, UnknownIdsAnswerFixedTexts) {
    EXPECT_STREQ(Code_Variable_GetName(99999), "<unknown built-in variable>");
    EXPECT_STREQ(Code_Variable_GetName(-3), "<unknown built-in variable>");
    // The last id in use is VARIABLE_ID_NAMED + count - 1, so this is the first one past the end.
    EXPECT_STREQ(Code_Variable_GetName(VARIABLE_ID_NAMED + Code_Variable_GetCount()), "<unknown variable>");
}

}  // namespace
