#include "Files/Base/Globals.h"

#include <gtest/gtest.h>

#include "Files/Base/Common.h"

namespace {

TEST(Globals, ConstructionSeedsTheGameGeneratorWithZero) {
    Random_Seed(12345);
    Random_Next();
    Globals_Construct();
    EXPECT_EQ(Random_GetSeed(), 0u);
    EXPECT_EQ(Random_Next(), 667285549u);  // the first output after a seed of 0
    Globals_Destroy();
}

}  // namespace
