// Device-bound map files: the tag, a round trip through the save area, and
// files that another machine wrote, that were altered, or that only the game
// folder holds.
#include <gtest/gtest.h>

#include <string>

#include "Files/Function/Function_DS_Secure.h"
#include "Files/Function/Function_Data_Structures.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

// Runs each test on both engines. The file areas are declared before the harness, so they exist
// before it is built and outlast it.
class SecureMap : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { DS_FreeAllTables(); }
    testsupport::FileAreas areas;
    ScriptHarness h{{InitDSFunctions}};
};

// The tag is a pure function of the machine id: the same id gives the same tag, and ids that
// differ in the last digit give different ones. An empty id still gives the full 80 characters.
TEST(SecureMapTag, IsEightyHexDigitsThatDependOnTheMachine) {
    const std::string a = DS_SecureDeviceTag("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(a.size(), 80u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a, DS_SecureDeviceTag("0123456789abcdef0123456789abcdef"));
    EXPECT_NE(a, DS_SecureDeviceTag("0123456789abcdef0123456789abcdee"));
    EXPECT_EQ(DS_SecureDeviceTag("").size(), 80u);
}

TEST_P(SecureMap, RoundTripsOnThisMachineOnly) {
    ASSERT_TRUE(h.Run("m = ds_map_create(); ds_map_add(m, \"name\", \"Ada\"); ds_map_add(m, \"coins\", 12);"
                      "l = ds_list_create(); ds_list_add(l, 1, \"two\"); ds_map_add_list(m, \"items\", l);"
                      "ds_map_secure_save(m, \"s/secure.dat\"); ds_map_destroy(m); n = ds_map_secure_load(\"s/secure.dat\");"
                      "r0 = ds_map_find_value(n, \"name\"); r1 = ds_map_find_value(n, \"coins\");"
                      "r2 = ds_list_find_value(ds_map_find_value(n, \"items\"), 1)",
                      GetParam()))
        << h.error;
    EXPECT_EQ(h.Var("r0").text(), "Ada");
    EXPECT_EQ(h.Var("r1").real(), 12);
    EXPECT_EQ(h.Var("r2").text(), "two");
    // The tag takes the first 80 characters and the content follows. The length is asserted
    // because the substr(80) below throws on a shorter text.
    std::string file = testsupport::ReadFile(areas.save + "s/secure.dat");
    ASSERT_GT(file.size(), 80u);
    EXPECT_EQ(file.substr(0, 80), DS_SecureDeviceTag(DS_SecureMachineIdFromEtc()));

    // Another machine's tag, an altered tag, and a game-folder copy load as -1.
    std::string other = DS_SecureDeviceTag("another-machine") + file.substr(80);
    std::string altered = file;
    // One character of the tag is changed, always to another valid hex digit, so the format stays
    // right and only the match fails.
    altered[5] = altered[5] == 'a' ? 'b' : 'a';
    areas.PutSave("other.dat", other);
    areas.PutSave("altered.dat", altered);
    // This copy is byte for byte the file that loaded before, so only the folder it lies in can be
    // the reason for the -1.
    areas.PutGame("bundled.dat", file);
    for (const char* name : {"other.dat", "altered.dat", "bundled.dat", "missing.dat"})
        EXPECT_EQ(h.Eval(std::string("ds_map_secure_load(\"") + name + "\")", GetParam()).real(), -1) << name;

    // An unknown map gives a report, and the save must stop before a file is created.
    h.Run("ds_map_secure_save(99, \"none.dat\")", GetParam());
    EXPECT_EQ(h.error.substr(0, h.error.find('\n')), "Data structure with index does not exist.");
    EXPECT_FALSE(std::filesystem::exists(areas.save + "none.dat"));
}

INSTANTIATE_TEST_SUITE_P(Engines, SecureMap, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bytecode" : "Tree"; });

}  // namespace
