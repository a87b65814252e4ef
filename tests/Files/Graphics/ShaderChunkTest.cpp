// The "SHDR" chunk read into shader records without a device: ids skip empty
// slots, the data block is read only in its known version, and damaged
// offsets refuse the chunk. Nothing compiles here, so every record reports
// itself invalid and the built-ins answer for a shader that did not compile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_Shader.h"
#include "Files/Run/Run_Load.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"

namespace {

class ShaderChunkTest : public ::testing::Test {
protected:
    void TearDown() override {
        Shader_FreeAll();
        Package_Free();
    }
    static std::string Write(const std::vector<packwriter::Shader>& shaders) {
        packwriter::Project p;
        p.shaders = shaders;
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        return out.package;
    }
    static bool Load(const std::string& bytes) {
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        Package_HeaderPass(block, int(bytes.size()));
        return Package_MainPass(Package_Start(), Package_Size());
    }
};

packwriter::Shader Entry(const char* name) {
    packwriter::Shader s;
    s.name = name;
    s.vertex = "vs";
    s.pixel = "ps";
    return s;
}

TEST_F(ShaderChunkTest, EmptySlotsTakeNoIdAndTextsPointIntoThePackage) {
    packwriter::Shader hole = Entry("gone");
    hole.absent = true;
    packwriter::Shader second = Entry("sh_b");
    second.type = 3;
    second.attributes = {"in_Position", "in_Colour"};
    ASSERT_TRUE(Load(Write({Entry("sh_a"), hole, second})));
    ASSERT_EQ(Shader_Count(), 2);
    EXPECT_STREQ(Shader_Get(0)->name, "sh_a");
    EXPECT_EQ(Shader_Get(1)->index, 1);
    EXPECT_STREQ(Shader_Get(1)->name, "sh_b");
    EXPECT_EQ(Shader_Get(1)->type, 3);
    EXPECT_STREQ(Shader_Get(1)->sources[SHADER_SOURCE_VERTEX], "vs");
    EXPECT_STREQ(Shader_Get(1)->sources[SHADER_SOURCE_PIXEL], "ps");
    EXPECT_STREQ(Shader_Get(1)->sources[0], "");
    ASSERT_EQ(Shader_Get(1)->attributeCount, 2);
    EXPECT_STREQ(Shader_Get(1)->attributeNames[1], "in_Colour");
    // Without a device nothing compiles; the record says so and keeps its id.
    EXPECT_EQ(*Shader_Get(0)->error, "Invalid shader");
    EXPECT_FALSE(Shader_Exists(2));
    EXPECT_FALSE(Shader_Exists(-1));
}

TEST_F(ShaderChunkTest, DataBlockIsReadOnlyInVersionOne) {
    packwriter::Shader one = Entry("v1"), two = Entry("v2");
    one.blockVersion = 1;
    one.blobs = {"abcd", "", "xyz"};
    two.blockVersion = 2;
    two.blobs = {"abcd"};
    ASSERT_TRUE(Load(Write({one, two})));
    const ShaderRecord* r = Shader_Get(0);
    ASSERT_NE(r->blobs[0].data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->blobs[0].data), size_t(r->blobs[0].size)), "abcd");
    EXPECT_EQ(r->blobs[1].data, nullptr);
    EXPECT_EQ(r->blobs[2].size, 3);
    EXPECT_EQ(Shader_Get(1)->blobs[0].data, nullptr);
}

TEST_F(ShaderChunkTest, DamagedOffsetsRefuseTheChunk) {
    const std::string good = Write({Entry("sh_a")});
    const size_t chunk = good.find("SHDR");
    ASSERT_NE(chunk, std::string::npos);
    struct Case {
        const char* what;
        size_t word;      // word index in the chunk body
        uint32_t value;
    } cases[] = {
        {"count past the chunk", 0, 0x10000},
        {"entry outside the package", 1, 0x7FFFFFF0},
        {"name outside the package", 2, 0x7FFFFFF0},
        {"source text outside the package", 8, uint32_t(good.size())},
        {"attribute count past the end", 12, 0x40000000},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        uint32_t entry;
        std::memcpy(&entry, bytes.data() + chunk + 12, 4);
        // Word 0 is the count and word 1 the entry offset; the rest count from the entry.
        const size_t at = c.word < 2 ? chunk + 8 + 4 * c.word : entry + 4 * (c.word - 2);
        std::memcpy(bytes.data() + at, &c.value, 4);
        EXPECT_FALSE(Load(bytes)) << c.what;
        Shader_FreeAll();
        Package_Free();
    }
}

}  // namespace
