/*
 * Checks what Globals_Construct sets up and Globals_Destroy takes down: the game generator's seed,
 * the instance hash and the flags of declared globals. Each test pairs the two calls, since they
 * work on global state.
 */
#include "Files/Base/Globals.h"

#include <gtest/gtest.h>

#include "Files/Base/Common.h"

namespace {

TEST(Globals, ConstructionSeedsTheGameGeneratorWithZero) {
    // Moves the generator off 0 first, so a seed of 0 afterwards can only come from the
    // construction.
    Random_Seed(12345);
    Random_Next();
    Globals_Construct();
    EXPECT_EQ(Random_GetSeed(), 0u);
    EXPECT_EQ(Random_Next(), 667285549u);  // the first output after a seed of 0
    Globals_Destroy();
}

}  // namespace

#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

TEST(Globals, TablesExistAfterConstructionAndAreReleasedAfterDestruction) {
    const int64_t blocks = MemoryManager::BlocksInUse();
    Globals_Construct();
    ASSERT_NE(g_InstanceHash, nullptr);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    Variable_Global_Declare(100003);
    EXPECT_TRUE(Variable_Global_IsDeclared(100003));
    Globals_Destroy();
    EXPECT_EQ(g_InstanceHash, nullptr);
    EXPECT_EQ(GlobalDeclaredFlags, nullptr);
    EXPECT_EQ(GlobalDeclaredFlagCount, 0);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

}  // namespace
