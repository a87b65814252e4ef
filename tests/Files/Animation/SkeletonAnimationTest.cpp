// Skeleton sprites in-process: the package form, frames turned into
// animation time, the instance box and collision tests, names and bones,
// the skeleton built-ins as game code calls them, and a skeleton drawn
// headless and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/DS_Map.h"
#include "PackageWriter.h"
#include "Shim/Skeleton/SkeletonFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"
#include "support/NoWindow.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// The package form: both texts scrambled, then the page image.
std::string PackageBytes(const std::string& png = "") {
    std::string json = skeletonfixture::kSkeleton, atlas = skeletonfixture::kAtlas;
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    return json + atlas + png;
}

bool Load(CSkeletonSprite* s, const std::string& bytes, const std::string& png = "") {
    return s->LoadFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           int32_t(std::strlen(skeletonfixture::kSkeleton)),
                           int32_t(std::strlen(skeletonfixture::kAtlas)), int32_t(png.size()), 16, 8, "spr_test");
}

float ArmRotation(const CSkeletonInstance& sk) {
    const skel::Skeleton* s = sk.GetSkeleton();
    return s->bones[size_t(s->data->FindBone("arm"))].rotation;
}

class SkeletonSprite : public ::testing::Test {
protected:
    void SetUp() override {
        m_room = g_Run_Room;
        g_Run_Room = nullptr;  // frames at 30 a second
        ASSERT_TRUE(Load(&m_sprite, PackageBytes()));
    }
    void TearDown() override { g_Run_Room = m_room; }
    CRoom* m_room = nullptr;
    CSkeletonSprite m_sprite;
};

TEST_F(SkeletonSprite, PackageTextsAreUnscrambledAndDamageIsRefused) {
    std::string text = "skeleton";
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    EXPECT_NE(text, "skeleton");
    SkeletonAnimation_Unscramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    EXPECT_EQ(text, "skeleton");
    EXPECT_TRUE(m_sprite.IsLoaded());

    const std::string bytes = PackageBytes();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t json = int32_t(std::strlen(skeletonfixture::kSkeleton));
    const int32_t atlas = int32_t(std::strlen(skeletonfixture::kAtlas));
    struct {
        int32_t json, atlas, page;
        size_t available;
    } cases[] = {
        {json, atlas, 1, bytes.size()},              // the page runs past the end
        {json + 5, atlas, 0, bytes.size()},          // texts misaligned
        {-1, atlas, 0, bytes.size()},                // negative length
        {json, atlas, INT32_MAX, bytes.size()},      // huge page
        {json, atlas, 0, bytes.size() - 1},          // cut short
    };
    for (const auto& c : cases) {
        CSkeletonSprite s;
        EXPECT_FALSE(s.LoadFromData(data, c.available, c.json, c.atlas, c.page, 16, 8, "spr_test")) << c.json << " " << c.page;
        EXPECT_FALSE(s.IsLoaded());
    }
    // Unscrambled texts in the package read as damage, not as a skeleton.
    const std::string plain = std::string(skeletonfixture::kSkeleton) + skeletonfixture::kAtlas;
    CSkeletonSprite s;
    EXPECT_FALSE(s.LoadFromData(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), json, atlas, 0, 16, 8, "spr_test"));
}

TEST_F(SkeletonSprite, JsonFilesLoadAsSkeletonsAndOthersFallBackToImages) {
    testsupport::FileAreas areas;
    areas.PutGame("art/hero.json", skeletonfixture::kSkeleton);
    areas.PutGame("art/hero.atlas", skeletonfixture::kAtlas);
    areas.PutSave("art/hero.json", "{ not a skeleton");  // the save area is read first
    areas.PutGame("bad.json", "{}");
    CSprite hero;
    hero.m_name = "spr_hero";
    EXPECT_FALSE(hero.LoadFromFile("art/hero.json", 1, false, false, false, true, 0, 0, true));
    std::filesystem::remove(areas.save + "art/hero.json");
    ASSERT_TRUE(hero.LoadFromFile("art/hero.json", 1, false, false, false, true, 0, 0, true));
    EXPECT_EQ(hero.m_kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(hero.m_numFrames, INT32_MAX);
    EXPECT_STREQ(hero.m_name, "spr_hero");
    ASSERT_NE(hero.m_skeleton, nullptr);
    EXPECT_NE(hero.m_skeleton->Data()->FindAnimation("hold"), nullptr);
    // A ".json" that is no skeleton is tried as an image, and fails as one.
    CSprite bad;
    EXPECT_FALSE(bad.LoadFromFile("bad.json", 1, false, false, false, true, 0, 0, true));
    EXPECT_EQ(bad.m_kind, SPRITE_KIND_BITMAP);
}

// The console names the sprite for what its file holds that is not applied
// (unknown sections, a constraint aimed at its own bone) and for a file that
// does not read, from a ".json" file and from the package form alike.
TEST_F(SkeletonSprite, ConsoleNamesTheSpriteForWhatIsLeftOutAndForBrokenFiles) {
    testsupport::CaptureConsole console;
    tagIConsole* const debug = DebugConsole;
    DebugConsole = &console;
    const std::string whole = skeletonfixture::kSkeleton;
    const std::string extra = R"({"physics": [{"name": "wobble"}], "ik": [{"name": "self", "bones": ["arm"],
        "target": "arm"}],)" + whole.substr(1);
    const std::string cut = whole.substr(0, whole.size() / 2);
    testsupport::FileAreas areas;
    for (const char* name : {"extra", "cut"}) areas.PutGame(std::string("art/") + name + ".atlas", skeletonfixture::kAtlas);
    areas.PutGame("art/extra.json", extra);
    areas.PutGame("art/cut.json", cut);
    CSprite added;
    added.m_name = "spr_extra";
    EXPECT_TRUE(added.LoadFromFile("art/extra.json", 1, false, false, false, true, 0, 0, true));
    CSprite broken;
    broken.m_name = "spr_cut";
    EXPECT_FALSE(broken.LoadFromFile("art/cut.json", 1, false, false, false, true, 0, 0, true));
    // A sprite added from a file that does not read is no sprite: the line
    // names the file, never the name the next sprite will take.
    areas.PutGame("art/gone.atlas", skeletonfixture::kAtlas);
    areas.PutGame("art/gone.json", cut);
    areas.PutGame("art/noatlas.json", whole);
    EXPECT_EQ(Sprite_Add("art/gone.json", 1, false, false, false, true, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("art/noatlas.json", 1, false, false, false, true, 0, 0), -1);
    std::string json = cut, atlas = skeletonfixture::kAtlas;
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    const std::string bytes = json + atlas;
    CSkeletonSprite packaged;
    EXPECT_FALSE(packaged.LoadFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                       int32_t(json.size()), int32_t(atlas.size()), 0, 16, 8, "spr_packaged"));
    DebugConsole = debug;
    const std::string lines[] = {
        "Skeleton sprite spr_extra: unknown section \"physics\" cannot be applied\n",
        "Skeleton sprite spr_extra: IK constraint \"self\" (its target is one of its own bones; it is left out) "
        "cannot be applied\n",
        "Error: skeleton file " + areas.game + "art/cut.json: the skeleton file ends early, before its JSON is complete\n",
        "Error: skeleton sprite spr_packaged: the skeleton file ends early, before its JSON is complete\n",
        "Error: skeleton file " + areas.game + "art/gone.json: the skeleton file ends early, before its JSON is complete\n",
        "Error: skeleton file " + areas.game + "art/noatlas.atlas: the atlas file cannot be read\n",
    };
    for (const std::string& line : lines) {
        const size_t at = console.out.find(line);
        EXPECT_NE(at, std::string::npos) << line << console.out;
        EXPECT_EQ(console.out.find(line, at + 1), std::string::npos) << "once: " << line;
    }
    EXPECT_EQ(console.out.find("__newsprite"), std::string::npos) << console.out;
    ASSERT_NE(added.m_skeleton, nullptr);
    EXPECT_TRUE(added.m_skeleton->Data()->ikConstraints.empty());
}

// Each small file may hold a floor of whole-list key values; hundreds of
// copies of one in a package held gigabytes. The game's skeletons together
// hold at most 256 MB of them (here a share of 32 MB, to keep the test
// small): the sprite or file past that is refused by name, and what a freed
// sprite held is the game's again.
TEST_F(SkeletonSprite, TheGamesSkeletonsTogetherHoldABoundedShare) {
    // 1000 slots and 1000 draw order keys: each key holds the whole order, 4 MB.
    std::string json = R"({"bones": [{"name": "r"}], "slots": [{"name": "s0", "bone": "r"})";
    for (int i = 1; i < 1000; ++i) json += R"(,{"name":"s)" + std::to_string(i) + R"(","bone":"r"})";
    json += R"(], "animations": {"a": {"drawOrder": [{"offsets": []})";
    for (int i = 1; i < 1000; ++i) json += R"(,{"offsets":[]})";
    json += "]}}}";
    std::string atlas = skeletonfixture::kAtlas;
    testsupport::FileAreas areas;
    areas.PutGame("art/big.json", json);
    areas.PutGame("art/big.atlas", atlas);
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    const std::string bytes = json + atlas;
    auto load = [&](CSkeletonSprite* s, const std::string& name) {
        return s->LoadFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), int32_t(json.size()),
                               int32_t(atlas.size()), 0, 16, 8, name.c_str());
    };
    const size_t before = skel::HeldKeyValues();
    const size_t share = skel::SetGameKeyValueCap(before + (size_t(1) << 23));
    EXPECT_EQ(share, size_t(1) << 26) << "the game's share is 256 MB";
    std::vector<std::unique_ptr<CSkeletonSprite>> loaded;
    testsupport::DebugConsoleCapture console;
    std::string refused;
    for (int i = 0; i < 100 && refused.empty(); ++i) {
        auto s = std::make_unique<CSkeletonSprite>();
        const std::string name = "spr_copy" + std::to_string(i);
        if (load(s.get(), name)) loaded.push_back(std::move(s));
        else refused = name;
    }
    EXPECT_EQ(refused, "spr_copy8") << "8 copies of a million values fit in 2^23";
    EXPECT_LE(skel::HeldKeyValues(), before + (size_t(1) << 23));
    EXPECT_NE(console.out.find("Error: skeleton sprite spr_copy8: its keys and linked meshes would take the game's "
                               "skeletons past the memory a game may hold for them (32 MB); free other skeleton "
                               "sprites first\n"),
              std::string::npos)
        << console.out;
    CSkeletonSprite fromFile;
    EXPECT_FALSE(fromFile.LoadFromFile((areas.game + "art/big.json").c_str()));
    EXPECT_NE(console.out.find("Error: skeleton file " + areas.game + "art/big.json: its keys and linked meshes would "
                               "take the game's skeletons past the memory a game may hold for them (32 MB)"),
              std::string::npos)
        << console.out;
    loaded.pop_back();
    CSkeletonSprite again;
    EXPECT_TRUE(load(&again, "spr_again")) << console.out;
    again.Free();
    loaded.clear();
    EXPECT_EQ(skel::HeldKeyValues(), before);
    skel::SetGameKeyValueCap(share);
}

TEST_F(SkeletonSprite, FramesBecomeAnimationTimeAtTheRoomSpeed) {
    CSkeletonInstance sk(&m_sprite);
    EXPECT_EQ(sk.FrameCount(), 30) << "one second at 30 frames a second without a room";
    // Each row poses the next frame; a step of under 3 frames advances the
    // state (back as well), a larger one samples the animation at the frame.
    struct {
        int frame;
        float rotation;
    } rows[] = {
        {0, 90}, {1, 93}, {2, 96}, {10, 120}, {5, 171}, {6, 174}, {-1, 153},
    };
    for (const auto& r : rows) {
        sk.SetFrame(r.frame, 100, 50, 1, 1, 0);
        EXPECT_NEAR(ArmRotation(sk), r.rotation, 1e-3) << "frame " << r.frame;
    }
    // The same frame at the same place does nothing; a negative scale never
    // matches, so it flips and poses again on every call.
    sk.SetFrame(-1, 100, 50, -1, 1, 0);
    EXPECT_TRUE(sk.GetSkeleton()->flipX);
    EXPECT_NEAR(sk.GetSkeleton()->bones[1].worldX, 100 - 17, 1e-3) << "the arm 17 along x at 0.7 s, mirrored";
    EXPECT_EQ(sk.GetSkeleton()->RootBone()->scaleX, 1);
}

TEST_F(SkeletonSprite, BoxAndCollisionTestsUseThePosedPolygon) {
    CSkeletonInstance sk(&m_sprite);
    int32_t box[4] = {7, 7, 7, 7};
    EXPECT_FALSE(sk.GetBoundingBox(box, 0, 100, 50, 1, 1, 0)) << "not posed yet";
    EXPECT_EQ(box[0], 7);
    sk.SetFrame(0, 100, 50, 1, 1, 0);
    ASSERT_TRUE(sk.GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{96, 46, 104, 54}));
    const CSkeletonInstance::Place at{0, 100, 50, 1, 1, 0};
    EXPECT_TRUE(sk.CollisionPoint(at, 101, 51));
    EXPECT_FALSE(sk.CollisionPoint(at, 105, 50));
    EXPECT_TRUE(sk.CollisionLine(at, 90, 50, 110, 50));
    EXPECT_FALSE(sk.CollisionLine(at, 90, 44, 110, 44));
    EXPECT_TRUE(sk.CollisionRectangle(at, 98, 40, 120, 48)) << "an edge crosses";
    EXPECT_FALSE(sk.CollisionRectangle(at, 80, 30, 140, 60)) << "wholly around it, the diagonal misses";
    EXPECT_TRUE(sk.CollisionEllipse(at, 97, 47, 103, 53));
    EXPECT_FALSE(sk.CollisionEllipse(at, 105, 55, 111, 61)) << "the ellipse misses the corner of the square";
    // Against another skeleton: overlapping edges, then far apart.
    CSkeletonInstance other(&m_sprite);
    EXPECT_TRUE(sk.CollisionSkeleton(at, &other, {0, 106, 50, 1, 1, 0}));
    EXPECT_FALSE(sk.CollisionSkeleton(at, &other, {0, 120, 50, 1, 1, 0}));
}

TEST_F(SkeletonSprite, DeformKeysMoveTheBoxThatCollisionsTest) {
    // A square box that slides 20 to the right over the one-second loop.
    std::string json = R"({"bones": [{"name": "root"}],
        "slots": [{"name": "hit", "bone": "root", "attachment": "box"}],
        "skins": {"default": {"hit": {"box": {"type": "boundingbox", "vertexCount": 4,
                  "vertices": [-4, -4, 4, -4, 4, 4, -4, 4]}}}},
        "animations": {"slide": {"deform": {"default": {"hit": {"box": [
            {"time": 0}, {"time": 1, "vertices": [20, 0, 20, 0, 20, 0, 20, 0]}]}}}}}})";
    std::string atlas = skeletonfixture::kAtlas;
    const int32_t jsonLength = int32_t(json.size()), atlasLength = int32_t(atlas.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    const std::string bytes = json + atlas;
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.LoadFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), jsonLength,
                                    atlasLength, 0, 16, 8, "spr_test"));
    CSkeletonInstance sk(&sprite);
    ASSERT_EQ(sk.FrameCount(), 30);
    const CSkeletonInstance::Place start{0, 100, 50, 1, 1, 0};
    EXPECT_TRUE(sk.CollisionPoint(start, 98, 50));
    EXPECT_FALSE(sk.CollisionPoint(start, 118, 50));
    for (int f = 1; f <= 27; ++f) sk.SetFrame(f, 100, 50, 1, 1, 0);
    const CSkeletonInstance::Place later{27, 100, 50, 1, 1, 0};  // 18 along
    EXPECT_FALSE(sk.CollisionPoint(later, 98, 50));
    EXPECT_TRUE(sk.CollisionPoint(later, 118, 50));
    int32_t box[4];
    ASSERT_TRUE(sk.GetBoundingBox(box, 27, 100, 50, 1, 1, 0));
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{114, 46, 122, 54}));
}

TEST_F(SkeletonSprite, NamesThatDoNotExistChangeNothing) {
    CSkeletonInstance sk(&m_sprite);
    EXPECT_EQ(sk.GetAnimation(0), "swing");
    EXPECT_EQ(sk.GetSkin(), "default");
    sk.SetAnimation("nothing");
    EXPECT_EQ(sk.GetAnimation(0), "swing");
    sk.SetAnimationExt("hold", 1);
    EXPECT_EQ(sk.GetAnimation(1), "hold");
    EXPECT_EQ(sk.CurrentAnimation()->name, "swing") << "only track 0 is the current animation";
    EXPECT_EQ(sk.GetAnimation(5), "");
    EXPECT_EQ(sk.GetAnimation(-1), "");
    sk.SetSkin("nothing");
    EXPECT_EQ(sk.GetSkin(), "default");
    sk.SetSkin("gloved");
    EXPECT_EQ(sk.GetSkin(), "gloved");
    EXPECT_FALSE(sk.SetAttachment("nothing", "hand"));
    EXPECT_TRUE(sk.SetAttachment("hand", "nothing"));
    EXPECT_EQ(sk.GetAttachment("hand"), "hand") << "an attachment found nowhere changes nothing";
    EXPECT_TRUE(sk.SetAttachment("hand", nullptr));
    EXPECT_EQ(sk.GetAttachment("hand"), "");
    EXPECT_TRUE(sk.SetAttachment("body", "hand")) << "no skin has a hand for the body slot";
    EXPECT_EQ(sk.GetAttachment("body"), "body");
    EXPECT_EQ(sk.GetAttachment("nothing"), "");
}

TEST_F(SkeletonSprite, BoneDataIsSharedAndBoneStateIsTheInstancesOwn) {
    CSkeletonInstance a(&m_sprite), b(&m_sprite);
    const int map = DS_CreateMapWithPairs(0);
    auto real = [&](const char* key) {
        VMValue k{};
        Value_SetString(&k, key);
        const DSMapEntry* e = DS_MapFromIndex(map)->Find(&k);
        Value_Free(&k);
        return e != nullptr ? e->value.real : -12345.0;
    };
    auto text = [&](const char* key) {
        VMValue k{};
        Value_SetString(&k, key);
        const DSMapEntry* e = DS_MapFromIndex(map)->Find(&k);
        Value_Free(&k);
        return e != nullptr && Value_Kind(&e->value) == VALUE_STRING ? std::string(e->value.str) : "?";
    };
    EXPECT_FALSE(a.GetBoneData("nothing", map));
    EXPECT_FALSE(a.GetBoneData("arm", map + 100));
    ASSERT_TRUE(a.GetBoneData("arm", map));
    EXPECT_EQ(real("x"), 10);
    EXPECT_EQ(real("angle"), 90);
    EXPECT_EQ(text("parent"), "root");
    ASSERT_TRUE(a.GetBoneData("root", map));
    EXPECT_EQ(text("parent"), "");

    DS_MapFromIndex(map)->Clear();
    DS_MapFromIndex(map)->AddPair("x", 12, nullptr);
    ASSERT_TRUE(a.SetBoneData("arm", map));
    ASSERT_TRUE(b.GetBoneData("arm", map));
    EXPECT_EQ(real("x"), 12) << "setup values belong to the sprite";
    EXPECT_EQ(real("angle"), 90) << "keys missing from the map stay";
    DS_MapFromIndex(map)->Clear();
    DS_MapFromIndex(map)->AddPair("x", 10, nullptr);
    a.SetBoneData("arm", map);

    DS_MapFromIndex(map)->Clear();
    DS_MapFromIndex(map)->AddPair("angle", 0, nullptr);
    ASSERT_TRUE(a.SetBoneState("arm", map));
    a.SetFrame(0, 100, 50, 1, 1, 0);
    ASSERT_TRUE(a.GetBoneState("arm", map));
    EXPECT_NEAR(real("worldX"), 110, 1e-4);
    EXPECT_NEAR(real("worldY"), 50, 1e-4);
    ASSERT_TRUE(b.GetBoneState("arm", map));
    EXPECT_EQ(real("angle"), 90) << "the other instance keeps its pose";
    DS_MapDestroy(map);
}

// The built-ins as game code calls them, for an instance drawing the
// skeleton sprite (sprite 0) and one drawing a plain sprite (sprite 1).
class SkeletonFunctions : public SkeletonSprite {
protected:
    void SetUp() override {
        SkeletonSprite::SetUp();
        CSprite* s = Sprite_Get(Sprite_AddNew());
        s->m_kind = SPRITE_KIND_SKELETON;
        s->m_numFrames = INT32_MAX;
        s->m_skeleton = new CSkeletonSprite;
        ASSERT_TRUE(Load(s->m_skeleton, PackageBytes()));
        Sprite_AddNew();
        h.self.i_spriteindex = 0;
    }
    void TearDown() override {
        delete h.self.m_pSkeleton;
        h.self.m_pSkeleton = nullptr;
        Sprite_Clear();
        SkeletonSprite::TearDown();
    }
    std::string Eval(const std::string& expression) {
        h.error.clear();
        return testsupport::ValueForm(h.Eval(expression, true).v);
    }
    testsupport::ScriptHarness h{{InitGraphicsFunctions, InitResourceFunctions}};
};

TEST_F(SkeletonFunctions, RoutinesCheckTheirArgumentsAndDriveTheInstancesSkeleton) {
    struct {
        const char* expression;
        const char* result;
        const char* error;
    } rows[] = {
        {"skeleton_animation_set(3)", "-1", "skeleton_animation_set: Illegal argument type"},
        {"skeleton_animation_set_ext(\"hold\", \"1\")", "-1", "skeleton_animation_set_ext: Illegal argument type"},
        {"skeleton_skin_set(0)", "-1", "skeleton_skin_set: Illegal argument type"},
        {"skeleton_attachment_set(0, \"hand\")", "-1", "skeleton_attachment_set: Illegal argument type"},
        {"skeleton_collision_draw_set(\"yes\")", "-1", "skeleton_collision_draw_set: Illegal argument type"},
        {"skeleton_animation_set_ext(\"hold\", 1)", "1", ""},
        {"skeleton_animation_get_ext(1)", "\"hold\"", ""},
        {"skeleton_animation_get_ext(5)", "\"\"", ""},
        {"skeleton_animation_mix(\"swing\", \"hold\", 0.5)", "1", ""},
        {"skeleton_skin_set(\"gloved\")", "1", ""},
        {"skeleton_skin_get(0, 0)", "\"gloved\"", ""},
        {"skeleton_attachment_set(\"hand\", 7)", "1", ""},
        {"skeleton_attachment_get(\"hand\", 0)", "\"\"", ""},
        {"skeleton_attachment_create(\"patch\", 9, 0, 0, 0, 1, 1, 0)", "1", ""},
        {"skeleton_attachment_set(\"hand\", \"patch\")", "1", ""},
        {"skeleton_attachment_get(\"hand\", 0)", "\"\"", ""},
        {"skeleton_bone_data_get(\"nothing\", 0)", "0", ""},
        {"skeleton_collision_draw_set(1)", "1", ""},
        {"draw_skeleton(1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1)", "-1", ""},
        {"draw_skeleton_collision(5, 0, 0, 0, 0, 1, 1, 0, 0)", "-1", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Eval(r.expression), r.result) << r.expression;
        EXPECT_EQ(h.error, r.error) << r.expression;
    }
    ASSERT_NE(h.self.m_pSkeleton, nullptr);
    EXPECT_TRUE(h.self.m_pSkeleton->m_drawCollision);
}

TEST_F(SkeletonFunctions, AnimationSetResetsTheImageIndexAndPlainSpritesAnswerSilently) {
    h.self.i_imageindex = 7;
    EXPECT_EQ(Eval("skeleton_animation_set(\"nothing\")"), "1");
    EXPECT_EQ(h.self.i_imageindex, 0) << "reset whether or not the animation exists";
    EXPECT_EQ(Eval("skeleton_animation_get()"), "\"swing\"");
    h.self.i_imageindex = 7;
    EXPECT_EQ(Eval("skeleton_animation_set_ext(\"hold\", 1)"), "1");
    EXPECT_EQ(h.self.i_imageindex, 7);

    delete h.self.m_pSkeleton;
    h.self.m_pSkeleton = nullptr;
    h.self.i_spriteindex = 1;  // a bitmap sprite: no skeleton, no report
    EXPECT_EQ(Eval("skeleton_animation_set(\"hold\")"), "-1");
    EXPECT_EQ(h.error, "");
    EXPECT_EQ(Eval("skeleton_animation_get()"), "\"\"");
    EXPECT_EQ(Eval("skeleton_bone_state_get(\"arm\", 0)"), "-1");
}

TEST_F(SkeletonFunctions, InstanceTestsUseTheSkeletonOnlyWhileItsSpriteIsOne) {
    CInstance& inst = h.self;
    inst.i_x = 100;
    inst.i_y = 50;
    EXPECT_FALSE(inst.CollisionPoint(101, 51, true)) << "not posed: the sprite box (one pixel at 100, 50)";
    inst.GetSkeletonInstance()->SetFrame(1, 100, 50, 1, 1, 0);
    EXPECT_TRUE(inst.CollisionPoint(101, 51, true));
    EXPECT_EQ(std::vector<int32_t>(inst.i_bbox, inst.i_bbox + 4), (std::vector<int32_t>{96, 46, 104, 54}));
    EXPECT_FALSE(inst.CollisionPoint(105, 50, true));
    EXPECT_TRUE(inst.CollisionLine(90, 50, 110, 50, true));
    EXPECT_FALSE(inst.CollisionRectangle(80, 30, 140, 60, true)) << "the skeleton's rectangle test";
    EXPECT_TRUE(inst.CollisionRectangle(80, 30, 140, 60, false));
    // Another sprite: the kept skeleton no longer answers for the instance.
    inst.SetSpriteIndex(1);
    EXPECT_NE(inst.m_pSkeleton, nullptr);
    EXPECT_EQ(inst.ActiveSkeleton(), nullptr);
    EXPECT_FALSE(inst.CollisionPoint(101, 51, true));
}

// An instance poses the skeleton its sprite had. Replacing or deleting the
// sprite must not free what the instance poses: the instance takes the
// sprite's new data (or none) at its next use, and the old data's share of
// the game's skeleton memory is given back when its last holder lets go.
class SkeletonReplaced : public SkeletonFunctions {
protected:
    void SetUp() override {
        SkeletonFunctions::SetUp();
        for (const char* name : {"wave", "hero"}) areas.PutGame(std::string("art/") + name + ".atlas", skeletonfixture::kAtlas);
        areas.PutGame("art/wave.json", skeletonfixture::kWave);
        areas.PutGame("art/hero.json", skeletonfixture::kSkeleton);
    }
    void TearDown() override {
        delete h.other.m_pSkeleton;
        h.other.m_pSkeleton = nullptr;
        SkeletonFunctions::TearDown();
    }
    // What a skeleton read from the file adds to the game's share.
    size_t ShareOf(const char* file) {
        const size_t before = skel::HeldKeyValues();
        CSkeletonSprite s;
        EXPECT_TRUE(s.LoadFromFile((areas.game + file).c_str()));
        return skel::HeldKeyValues() - before;
    }
    testsupport::FileAreas areas;
};

TEST_F(SkeletonReplaced, ReplacingTheSpriteGivesItsInstancesTheNewSkeletonAtTheirNextUse) {
    CInstance& inst = h.self;
    const int sprite = Sprite_Add("art/wave.json", 1, false, false, false, true, 0, 0);
    ASSERT_GE(sprite, 2);
    inst.SetSpriteIndex(sprite);
    ASSERT_EQ(Eval("skeleton_animation_set(\"rest\")"), "1");
    ASSERT_EQ(Eval("skeleton_collision_draw_set(1)"), "1");
    inst.GetSkeletonInstance()->SetFrame(5, 100, 50, 1, 1, 0);
    const size_t waveShare = ShareOf("art/wave.json"), heroShare = ShareOf("art/hero.json");
    ASSERT_GT(waveShare, 0u);
    const size_t held = skel::HeldKeyValues();

    ASSERT_EQ(Eval("sprite_replace(" + std::to_string(sprite) + ", \"art/hero.json\", 1, 0, 0, 0, 0)"), "1");
    EXPECT_EQ(skel::HeldKeyValues(), held + heroShare) << "the instance still holds the skeleton it posed";
    // A copy made before the next use copies that skeleton, and takes the
    // new one at its own next use.
    CInstance copy(0, 0, 100001, -1, false);
    copy.CopyFrom(&inst, false);
    EXPECT_EQ(Eval("skeleton_animation_get()"), "\"swing\"");
    EXPECT_EQ(skel::HeldKeyValues(), held + heroShare) << "the copy holds it yet";
    ASSERT_NE(copy.GetSkeletonInstance(), nullptr);
    EXPECT_EQ(copy.GetSkeletonInstance()->GetAnimation(0), "swing");
    EXPECT_EQ(skel::HeldKeyValues(), held + heroShare - waveShare) << "given back with its last holder";

    EXPECT_EQ(Eval("skeleton_animation_set(\"rest\")"), "1");
    EXPECT_EQ(Eval("skeleton_animation_get()"), "\"swing\"") << "the new skeleton has no rest";
    EXPECT_EQ(Eval("skeleton_animation_set(\"hold\")"), "1");
    EXPECT_EQ(Eval("skeleton_animation_get()"), "\"hold\"");
    EXPECT_EQ(Eval("skeleton_attachment_get(\"hand\", 0)"), "\"hand\"");
    EXPECT_TRUE(inst.GetSkeletonInstance()->m_drawCollision) << "a setting of the instance, not of the data";
    EXPECT_EQ(inst.GetImageCount(), 60) << "hold lasts two seconds";
    // Posed, its bounding box is the new skeleton's.
    inst.GetSkeletonInstance()->SetFrame(1, 100, 50, 1, 1, 0);
    int32_t box[4];
    ASSERT_TRUE(inst.GetSkeletonInstance()->GetBoundingBox(box, 1, 100, 50, 1, 1, 0));
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{96, 46, 104, 54}));
}

TEST_F(SkeletonReplaced, AfterItsSpriteIsDeletedAnInstanceTakesTheNextSkeletonSpriteOrNone) {
    const int wave = Sprite_Add("art/wave.json", 1, false, false, false, true, 0, 0);
    ASSERT_GE(wave, 2);
    for (CInstance* inst : {&h.self, &h.other}) {
        inst->SetSpriteIndex(0);
        ASSERT_NE(inst->GetSkeletonInstance(), nullptr);
        inst->GetSkeletonInstance()->SetAnimation("hold");
        inst->GetSkeletonInstance()->SetFrame(5, 100, 50, 1, 1, 0);
    }
    ASSERT_EQ(Eval("sprite_delete(0)"), "1");
    h.self.SetSpriteIndex(wave);
    EXPECT_EQ(Eval("skeleton_animation_get()"), "\"wave\"");
    EXPECT_EQ(h.self.GetImageCount(), 60) << "two seconds at 30 frames a second";
    h.self.GetSkeletonInstance()->SetFrame(7, 100, 50, 1, 1, 0);
    // Still on the deleted sprite: no skeleton at all.
    EXPECT_EQ(h.other.GetSkeletonInstance(), nullptr);
    EXPECT_EQ(h.other.m_pSkeleton, nullptr);
}

// Drawn headless: the body (red) around the root, the hand (green) on the
// arm 10 to the right, nothing between them.
class SkeletonDraw : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        m_room = g_Run_Room;
        g_Run_Room = nullptr;
        GR_Primitives_Reset();
        D3D_Clear(0, 1.0f, 0, 1);
        packwriter::Image page;
        page.width = 16;
        page.height = 8;
        page.pixels.assign(16 * 8, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                page.pixels[size_t(y) * 16 + size_t(x)] = x < 8 ? kRed : y >= 4 ? 0 : x < 12 ? kGreen : kBlue;
        m_png = packwriter::EncodePNG(page);
        ASSERT_TRUE(Load(&m_sprite, PackageBytes(m_png), m_png));
    }
    void TearDown() override {
        if (m_window) {
            m_sprite.Free();
            GR_Texture_Free_All();
            g_Run_Room = m_room;
        }
        PixelTest::TearDown();
    }
    std::string m_png;
    CSkeletonSprite m_sprite;
    CRoom* m_room = nullptr;
};

TEST_F(SkeletonDraw, TwoBoneSkeletonIsDrawnWithItsRegionsAndTint) {
    m_sprite.DrawAnimation(nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1);
    Batch_Flush();
    EXPECT_EQ(Pixel(29, 29), kRed);
    EXPECT_EQ(Pixel(35, 35), kRed);
    EXPECT_EQ(Pixel(38, 32), 0u);
    EXPECT_EQ(Pixel(41, 31), kGreen);
    EXPECT_EQ(Pixel(43, 33), kGreen);
    EXPECT_EQ(Pixel(45, 32), 0u);

    // The skin named, the arm turned back by "hold", a red-only tint: the
    // glove loses its blue, the body keeps its red.
    D3D_Clear(0, 1.0f, 0, 1);
    m_sprite.DrawAnimation("hold", "gloved", 1, 32, 32, 2, 2, 0, 0x0000FF, 1);
    Batch_Flush();
    EXPECT_EQ(Pixel(26, 26), kRed) << "scaled 2: the body reaches 8 from the root";
    EXPECT_EQ(Pixel(52, 32), 0xFF000000u) << "the glove, drawn black under the tint";
}

// A character turning round where it stands: the same frame at the same
// place with a scale's sign turned back must undo the mirror, on either axis.
TEST_F(SkeletonDraw, AScaleTurnedBackFromNegativeDrawsUnmirrored) {
    // One green 4 x 4 mark 10 right of and 6 above the root: every mirror moves it.
    std::string json = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "mark", "bone": "root", "attachment": "hand"}],
      "skins": {"default": {"mark": {"hand": {"x": 10, "y": 6, "width": 4, "height": 4}}}},
      "animations": {"still": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}}}}})";
    std::string atlas = skeletonfixture::kAtlas;
    const int32_t jsonLength = int32_t(json.size()), atlasLength = int32_t(atlas.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    const std::string bytes = json + atlas + m_png;
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.LoadFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), jsonLength,
                                    atlasLength, int32_t(m_png.size()), 16, 8, "spr_mark"));
    // Where the mark's top-left pixel lands about (32, 32), y down.
    struct Pose {
        float xscale, yscale;
        int x, y;
    };
    const Pose upright{1, 1, 40, 24};
    const Pose turned[] = {{-1, 1, 20, 24}, {1, -1, 40, 36}, {-1, -1, 20, 36}};
    for (const Pose& first : turned) {
        CSkeletonInstance sk(&sprite);
        for (const Pose& p : {upright, first, upright, first}) {
            D3D_Clear(0, 1.0f, 0, 1);
            sk.SetFrame(3, 32, 32, p.xscale, p.yscale, 0);
            CSkeletonSprite::DrawSkeleton(sk.GetSkeleton(), 0xFFFFFF, 1);
            const std::vector<uint32_t> screen = Screen();
            const long green = std::count(screen.begin(), screen.end(), kGreen);
            EXPECT_EQ(green, 16) << "scales " << p.xscale << ", " << p.yscale << " after " << first.xscale << ", "
                                 << first.yscale;
            EXPECT_EQ(screen[size_t(p.y) * W + size_t(p.x)], kGreen) << "scales " << p.xscale << ", " << p.yscale
                                                                     << " after " << first.xscale << ", " << first.yscale;
            EXPECT_EQ(screen[size_t(p.y + 3) * W + size_t(p.x + 3)], kGreen);
        }
    }
}

// Pages of one atlas that name the same image share one texture, from the
// package and from files alike: a few lines of atlas text must not decode an
// image over and over.
TEST_F(SkeletonDraw, PagesNamingOneImageShareItsTexture) {
    std::string atlas = skeletonfixture::kAtlas;
    for (int i = 0; i < 3; ++i)
        atlas += "\npage.png\nsize: 16,8\nextra" + std::to_string(i) + "\n  xy: 0, 0\n  size: 8, 8\n";
    std::string json = skeletonfixture::kSkeleton, scrambled = atlas;
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
    const std::string bytes = json + scrambled + m_png;
    CSkeletonSprite packaged;
    ASSERT_TRUE(packaged.LoadFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      int32_t(json.size()), int32_t(scrambled.size()), int32_t(m_png.size()), 16, 8,
                                      "spr_pages"));
    testsupport::FileAreas areas;
    areas.PutGame("art/pages.json", skeletonfixture::kSkeleton);
    areas.PutGame("art/pages.atlas", atlas);
    areas.PutGame("art/page.png", m_png);
    CSkeletonSprite fromFile;
    ASSERT_TRUE(fromFile.LoadFromFile((areas.game + "art/pages.json").c_str()));
    for (const CSkeletonSprite* sprite : {&packaged, &fromFile}) {
        const std::vector<skel::AtlasPage>& pages = sprite->GetAtlas()->pages;
        ASSERT_EQ(pages.size(), size_t(4));
        ASSERT_GE(pages[0].texture, 0);
        for (const skel::AtlasPage& page : pages) {
            EXPECT_EQ(page.texture, pages[0].texture);
            EXPECT_EQ(page.width, 16);
            EXPECT_EQ(page.height, 8);
        }
    }
    EXPECT_NE(packaged.GetAtlas()->pages[0].texture, fromFile.GetAtlas()->pages[0].texture);
}

// A skeleton's page textures go with its data: a sprite replaced over and
// over, a skeleton loaded again in place, or one whose JSON does not read
// after its page did, holds one page texture or none, never a growing heap.
class SkeletonPages : public SkeletonDraw {
protected:
    void TearDown() override {
        Sprite_Clear();
        SkeletonDraw::TearDown();
    }
};

TEST_F(SkeletonPages, ReplacedDeletedAndUnreadSkeletonsLeaveNoPageTextureBehind) {
    testsupport::FileAreas areas;
    areas.PutGame("art/hero.json", skeletonfixture::kSkeleton);
    areas.PutGame("art/hero.atlas", skeletonfixture::kAtlas);
    areas.PutGame("art/page.png", m_png);
    const int base = LiveTextureCount();
    const int sprite = Sprite_Add("art/hero.json", 1, false, false, false, true, 0, 0);
    ASSERT_GE(sprite, 0);
    ASSERT_EQ(Sprite_Get(sprite)->m_kind, SPRITE_KIND_SKELETON);
    const int page = Sprite_Get(sprite)->m_skeleton->GetAtlas()->pages[0].texture;
    ASSERT_NE(GR_Texture_Get_Record(page), nullptr) << "the page has its texture";
    EXPECT_EQ(LiveTextureCount(), base + 1);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(Sprite_Replace(sprite, "art/hero.json", 1, false, false, false, true, 0, 0));
    EXPECT_EQ(LiveTextureCount(), base + 1) << "one page however often the sprite is replaced";
    EXPECT_LE(GR_Texture_Count(), base + 3) << "freed slots are taken again";

    // The package form loaded again and again into one skeleton sprite.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Load(&m_sprite, PackageBytes(m_png), m_png));
    EXPECT_EQ(LiveTextureCount(), base + 1);

    // The page reads, the JSON does not: the load fails and keeps no texture.
    std::string json = std::string(skeletonfixture::kSkeleton).substr(0, 40), atlas = skeletonfixture::kAtlas;
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    const std::string cut = json + atlas + m_png;
    areas.PutGame("art/cut.json", std::string(skeletonfixture::kSkeleton).substr(0, 40));
    areas.PutGame("art/cut.atlas", skeletonfixture::kAtlas);
    testsupport::DebugConsoleCapture console;
    for (int i = 0; i < 100; ++i) {
        CSkeletonSprite s;
        ASSERT_FALSE(s.LoadFromData(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), int32_t(json.size()),
                                    int32_t(atlas.size()), int32_t(m_png.size()), 16, 8, "spr_cut"));
        ASSERT_FALSE(s.LoadFromFile((areas.game + "art/cut.json").c_str()));
    }
    EXPECT_NE(console.out.find("First page name: page.png, size: 16, 8"), std::string::npos)
        << "the file's atlas was read" << console.out;
    EXPECT_EQ(LiveTextureCount(), base + 1);

    m_sprite.Free();
    ASSERT_TRUE(Sprite_Delete(sprite));
    EXPECT_EQ(LiveTextureCount(), base - 1) << "the fixture's skeleton and the deleted sprite hold none";
}

// A 6 x 4 picture of 2 x 2 blocks, no two alike, so any turn or mirror shows.
uint32_t Picture(int x, int y) {
    static const uint32_t blocks[2][3] = {{kRed, kGreen, kBlue}, {0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu}};
    return blocks[y / 2][x / 2];
}

TEST_F(SkeletonDraw, RegionStoredTurnedOnItsPageLooksLikeTheUnturnedPicture) {
    // The page holds the picture as it is at (0, 0) and, turned a quarter
    // counter-clockwise as the packer stores it, at (8, 0): 4 wide, 6 high,
    // the picture's top edge running up its left side.
    packwriter::Image page;
    page.width = 16;
    page.height = 8;
    page.pixels.assign(16 * 8, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            page.pixels[size_t(y) * 16 + size_t(x)] = Picture(x, y);
            page.pixels[size_t(5 - x) * 16 + 8 + size_t(y)] = Picture(x, y);
        }
    const std::string png = packwriter::EncodePNG(page);
    std::string atlas =
        "turn.png\nsize: 16,8\nfilter: Nearest,Nearest\n"
        "plain\n  rotate: false\n  xy: 0, 0\n  size: 6, 4\n"
        "turned\n  rotate: true\n  xy: 8, 0\n  size: 6, 4\n";
    // The same picture as a region left and right of the root, and as a
    // four-corner mesh on the turned region.
    std::string json = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "plain", "bone": "root", "attachment": "plain"},
                {"name": "turned", "bone": "root", "attachment": "turned"},
                {"name": "sheet", "bone": "root", "attachment": "sheet"}],
      "skins": {"default": {
        "plain": {"plain": {"x": -10, "width": 6, "height": 4}},
        "turned": {"turned": {"x": 10, "width": 6, "height": 4}},
        "sheet": {"sheet": {"type": "mesh", "path": "turned", "hull": 4, "triangles": [0, 1, 2, 2, 3, 0],
                            "uvs": [0, 1, 0, 0, 1, 0, 1, 1], "vertices": [-3, -2, -3, 2, 3, 2, 3, -2]}}}}})";
    const int32_t jsonLength = int32_t(json.size()), atlasLength = int32_t(atlas.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    const std::string bytes = json + atlas + png;
    CSkeletonSprite sprite;
    ASSERT_TRUE(sprite.LoadFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), jsonLength,
                                    atlasLength, int32_t(png.size()), 16, 8, "spr_turned"));
    const skel::SkeletonData* data = sprite.Data();
    ASSERT_EQ(data->FindSlot("turned"), 1);
    ASSERT_TRUE(sprite.GetAtlas()->FindRegion("turned")->rotate);

    D3D_Clear(0, 1.0f, 0, 1);
    sprite.DrawAnimation(nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<uint32_t> screen = Screen();
    // Each region is 6 x 4 about its centre (22, 32) and (42, 32), y down.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(screen[size_t(30 + y) * W + size_t(19 + x)], Picture(x, y)) << "plain at " << x << "," << y;
            EXPECT_EQ(screen[size_t(30 + y) * W + size_t(39 + x)], Picture(x, y)) << "turned at " << x << "," << y;
        }

    // Meshes are not drawn; the mesh's corners must take the same places on
    // the page as the region's corners (bottom-left, top-left, top-right,
    // bottom-right).
    const auto* region = static_cast<const skel::RegionAttachment*>(data->defaultSkin->Get(1, "turned"));
    const auto* mesh = static_cast<const skel::MeshAttachment*>(data->defaultSkin->Get(2, "sheet"));
    ASSERT_NE(region, nullptr);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(region->type, skel::AttachmentType::Region);
    ASSERT_EQ(mesh->type, skel::AttachmentType::Mesh);
    ASSERT_EQ(mesh->uvs.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(mesh->uvs[i], region->uvs[i]) << "corner value " << i;
    sprite.Free();
}

}  // namespace
