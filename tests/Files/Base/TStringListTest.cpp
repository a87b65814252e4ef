/*
 * Checks that entries are found by position from the first one, that an index below 0 or past the
 * end gives null, and that a cleared list can be filled again.
 */
#include "Files/Base/TStringList.h"

#include <gtest/gtest.h>

namespace {

TEST(TStringList, GetWalksFromTheFirstAndGivesZeroPastTheEnd) {
    TStringList<const char*> list;
    list.Add("one");
    list.Add("two");
    list.Add("three");
    EXPECT_STREQ(list.Get(0), "one");
    EXPECT_STREQ(list.Get(2), "three");
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
    list.Add("again");
    EXPECT_STREQ(list.Get(0), "again");
}

}  // namespace
