// The skeletal runtime on its own: atlas and JSON reading (and refusing
// damage), bone world transforms, animations sampled and mixed, skins, and
// the bounding polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Shim/Skeleton/SkeletonRuntime.h"
#include "Shim/Skeleton/SkeletonFixture.h"

namespace {

using namespace skel;

// Reads the test atlas and skeleton afresh for each test, with y pointing up. The skeleton data is
// read against m_atlas, and members are destroyed in reverse order, so m_atlas has to stay
// declared before m_data to outlive it.
class SkeletonRuntime : public ::testing::Test {
protected:
    // The y direction is one setting for the whole process, so the old value is kept before it is
    // changed. A failed ASSERT here keeps the test body from running on a null m_data.
    void SetUp() override {
        m_yDown = YDown();
        SetYDown(false);
        std::string error;
        ASSERT_TRUE(m_atlas.Read(skeletonfixture::kAtlas, std::strlen(skeletonfixture::kAtlas), "", nullptr, &error))
            << error;
        m_data = ReadSkeletonJson(skeletonfixture::kSkeleton, std::strlen(skeletonfixture::kSkeleton), &m_atlas,
                                  &error);
        ASSERT_NE(m_data, nullptr) << error;
    }
    // Runs even after a failed ASSERT, so a test that turned y down cannot pass that on to the
    // next one.
    void TearDown() override { SetYDown(m_yDown); }

    // The name has to be one of the test skeleton's bones, as the index is used unchecked. The
    // reference points into s.bones, so a test may take it once and read new values from it after
    // every update.
    const Bone& BoneNamed(const Skeleton& s, const char* name) { return s.bones[size_t(m_data->FindBone(name))]; }

    bool m_yDown = true;
    Atlas m_atlas;
    std::unique_ptr<SkeletonData> m_data;
};

TEST_F(SkeletonRuntime, AtlasRegionsGetTheirPageCoordinates) {
    ASSERT_EQ(m_atlas.pages.size(), 1u);
    EXPECT_EQ(m_atlas.pages[0].name, "page.png");
    EXPECT_EQ(m_atlas.pages[0].width, 16);
    const AtlasRegion* hand = m_atlas.FindRegion("hand");
    ASSERT_NE(hand, nullptr);
    // The page is 16 pixels wide and high, so these four are pixel edges divided by 16: left 8,
    // top 0, right 12, bottom 8.
    EXPECT_FLOAT_EQ(hand->u, 0.5f);
    EXPECT_FLOAT_EQ(hand->v, 0.0f);
    EXPECT_FLOAT_EQ(hand->u2, 0.75f);
    EXPECT_FLOAT_EQ(hand->v2, 0.5f);
    // A region stored turned: its width runs down the page.
    Atlas turned;
    std::string error;
    const char* text = "p.png\nsize: 16,16\nr\n  rotate: true\n  xy: 2, 4\n  size: 8, 2\n";
    ASSERT_TRUE(turned.Read(text, std::strlen(text), "", nullptr, &error)) << error;
    // The size 8, 2 changes places on the page: the right edge is 2 + 2 = 4 and the bottom edge 4
    // + 8 = 12.
    EXPECT_FLOAT_EQ(turned.regions[0].u2, 4.0f / 16);
    EXPECT_FLOAT_EQ(turned.regions[0].v2, 12.0f / 16);
}

TEST_F(SkeletonRuntime, PageLoaderGetsTheFolderAndCanResizeThePage) {
    // Static, so that the loader can write to it without capturing anything.
    static std::string seen;
    auto loader = [](AtlasPage* page, const std::string& path) {
        seen = path;
        page->texture = 7;
        page->width = 32;  // the image is larger than the text said
    };
    Atlas a;
    std::string error;
    ASSERT_TRUE(a.Read(skeletonfixture::kAtlas, std::strlen(skeletonfixture::kAtlas), "dir/", loader, &error));
    EXPECT_EQ(seen, "dir/page.png");
    EXPECT_EQ(a.PageTexture(*a.FindRegion("body")), 7);
    // The hand's left edge stays at pixel 8 but is now divided by 32, giving 0.25 instead of 0.5.
    // Coordinates therefore have to be worked out after the loader has had its chance to change
    // the page size.
    EXPECT_FLOAT_EQ(a.FindRegion("hand")->u, 8.0f / 32);
}

TEST_F(SkeletonRuntime, DamagedAtlasTextsAreRefused) {
    // Several texts open with a good page and go wrong only in the region after it. Of the turns,
    // "true" is read in the test above, while 180, 270 and "yes" are refused.
    const char* cases[] = {
        "",
        "xy: 0, 0\n",
        "p.png\nsize: a, b\n",
        "p.png\nsize: 4,4\nr\n  xy: 1\n",
        "p.png\nsize: 4,4\nr\n  size: -3, 2\n",
        "p.png\nsize: 4,4\nr\n  xy: 99999999999, 0\n",
        "p.png\nsize: 4,4\nr\n  bounds: 1, 2, 3\n",
        "p.png\nsize: 4,4\nr\n  rotate: 180\n",
        "p.png\nsize: 4,4\nr\n  rotate: 270\n",
        "p.png\nsize: 4,4\nr\n  rotate: yes\n",
    };
    for (const char* text : cases) {
        Atlas a;
        std::string error;
        EXPECT_FALSE(a.Read(text, std::strlen(text), "", nullptr, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // A page read before the damage was met must not stay behind: a failed read leaves both
        // lists empty.
        EXPECT_TRUE(a.pages.empty() && a.regions.empty()) << text;
    }
}

TEST_F(SkeletonRuntime, DamagedSkeletonTextsGiveAnErrorAndNoData) {
    const std::string deep(5000, '[');
    // Each deform key keeps all 8,192 values of its box: 8,200 empty keys
    // in a small text would hold 67 million.
    std::string box = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
        "skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": 4096, "vertices": [0)";
    // The text already holds the first value, so the loop adds 8,191 more to reach 4,096 vertices
    // of two values.
    for (int i = 1; i < 8192; ++i) box += ",0";
    box += R"(]}}}}, "animations": {"a": {"deform": {"default": {"s": {"b": [{"time": 0})";
    // Here too the first key is in the text already, and 8,199 more make 8,200.
    for (int i = 1; i < 8200; ++i) box += R"(,{"time":0})";
    box += "]}}}}}}";
    // Besides broken JSON there are names that lead nowhere (a parent, a slot's bone, an animated
    // bone, an event), a bone name used twice, a number beyond the range of a float, three
    // vertices with only two values, and key times that run back from 1 to 0.5.
    const std::string cases[] = {
        "",
        "{",
        "[]",
        R"({"bones": []})",
        R"({"bones": [{"name": "root"}, {"name": "a", "parent": "nobody"}]})",
        R"({"bones": [{"name": "root"}, {"name": "root"}]})",
        R"({"bones": [{"name": "root", "x": 1e300}]})",
        R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "elsewhere"}]})",
        R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "color": "zz"}]})",
        R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": 1,
                                              "vertices": [1, 5, 0, 0, 1]}}}}})",
        R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": 3, "vertices": [1, 2]}}}}})",
        R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": {"default": {"s": {"missing": {"width": 4, "height": 4}}}}})",
        R"({"bones": [{"name": "root"}], "animations": {"a": {"bones": {"ghost": {"rotate": []}}}}})",
        R"({"bones": [{"name": "root"}],
            "animations": {"a": {"bones": {"root": {"rotate": [{"time": 1}, {"time": 0.5}]}}}}})",
        R"({"bones": [{"name": "root"}], "animations": {"a": {"events": [{"time": 0, "name": "none"}]}}})",
        deep,
        box,
    };
    for (const std::string& text : cases) {
        std::string error;
        EXPECT_EQ(ReadSkeletonJson(text.data(), text.size(), &m_atlas, &error), nullptr) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A text the JSON reader gives up on is described in plain words: one cut
// short says it ends early; others say what is wrong and where.
TEST_F(SkeletonRuntime, BrokenJsonIsDescribedInPlainWords) {
    // The text has to end in its closing brace: with a line feed after it, dropping the last
    // character would leave complete JSON and the second case would not fail.
    const std::string whole = skeletonfixture::kSkeleton;
    // Lines and columns count from 1 and point at the character where reading stopped: in the
    // missing colon case the list's bracket is the tenth character. Of the 100 brackets the first
    // 64 are accepted, so column 65 is the first one too deep.
    const std::string cases[][2] = {
        {whole.substr(0, whole.size() / 2), "the skeleton file ends early, before its JSON is complete"},
        {whole.substr(0, whole.size() - 1), "the skeleton file ends early, before its JSON is complete"},
        {"{\"bones\": [],\n  bones: []}",
         "the skeleton file is not valid JSON: an object key that is not in double quotes at line 2, column 3"},
        {"{\"bones\" []}", "the skeleton file is not valid JSON: an object key without a colon after it at line 1, "
                           "column 10"},
        {"{\"a\": [1 2]}", "the skeleton file is not valid JSON: a list whose entries are not separated by commas "
                          "at line 1, column 10"},
        {std::string(100, '['), "the skeleton file is not valid JSON: lists and objects nest deeper than 64 levels "
                                "at line 1, column 65"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ReadSkeletonJson(c[0].data(), c[0].size(), &m_atlas, &error), nullptr) << c[0];
        EXPECT_EQ(error, c[1]) << c[0];
    }
}

TEST_F(SkeletonRuntime, WorldTransformsMatchHandComputedValues) {
    Skeleton s(m_data.get());
    s.x = 100;
    s.y = 50;
    s.UpdateWorldTransform();
    const Bone& arm = BoneNamed(s, "arm");
    const Bone& tip = BoneNamed(s, "tip");
    // y up: the arm at (110, 50) points up; the tip 5 further up.
    EXPECT_NEAR(arm.worldX, 110, 1e-4);
    // The arm sits 10 along the root's x, so only x moves away from the skeleton's own 100, 50.
    EXPECT_NEAR(arm.worldY, 50, 1e-4);
    EXPECT_NEAR(arm.WorldRotation(), 90, 1e-4);
    EXPECT_NEAR(tip.worldX, 110, 1e-4);
    EXPECT_NEAR(tip.worldY, 55, 1e-4);

    // y down, the root turned 90 and scaled 2 x 3: the arm lies 20 up the
    // screen, the tip 5 x 3 = 15 further left (the arm's x runs along the
    // root's y, scaled by 3).
    SetYDown(true);
    // Changes to a bone's local values reach worldX and worldY only with the next
    // UpdateWorldTransform.
    s.RootBone()->rotation = 90;
    s.RootBone()->scaleX = 2;
    s.RootBone()->scaleY = 3;
    s.UpdateWorldTransform();
    // The arm's offset of 10 is doubled by scaleX, and a turn of 90 still points up the screen,
    // which with y down means 50 - 20 = 30. The tip keeps that height and moves from 100 to 100 -
    // 15 = 85.
    EXPECT_NEAR(arm.worldX, 100, 1e-4);
    EXPECT_NEAR(arm.worldY, 30, 1e-4);
    EXPECT_NEAR(tip.worldX, 85, 1e-4);
    EXPECT_NEAR(tip.worldY, 30, 1e-4);

    // Flipped in x: mirrored about the skeleton's x.
    s.RootBone()->rotation = 0;
    s.RootBone()->scaleX = s.RootBone()->scaleY = 1;
    s.flipX = true;
    s.UpdateWorldTransform();
    // The arm's 10 now counts to the left, 100 - 10. The flip leaves y alone: the tip is 5 above
    // the arm, and as y still points down that is 50 - 5 = 45.
    EXPECT_NEAR(arm.worldX, 90, 1e-4);
    EXPECT_NEAR(tip.worldY, 45, 1e-4);
}

TEST_F(SkeletonRuntime, AnimationSampledAtTimesPosesTheBones) {
    const Animation* swing = m_data->FindAnimation("swing");
    ASSERT_NE(swing, nullptr);
    EXPECT_FLOAT_EQ(swing->duration, 1.0f);
    // Over its one second the arm turns from 90 to 180 and moves from x 10 to 20. Without looping,
    // time 3 holds the last pose. With looping, 1.25 becomes 0.25, so 90 + 0.25 * 90 = 112.5, and
    // -0.25 counts back from the end to 0.75, which gives 157.5.
    struct Row {
        float time;
        bool loop;
        float rotation, x;
    } rows[] = {
        {0, false, 90, 10},   {0.5f, false, 135, 15}, {1, false, 180, 20},
        {3, false, 180, 20},  {1.25f, true, 112.5f, 12.5f}, {-0.25f, true, 157.5f, 17.5f},
    };
    for (const Row& r : rows) {
        // A new skeleton for every row, so no row can pass on the pose left by the one before.
        Skeleton s(m_data.get());
        swing->Apply(&s, -1, r.time, r.loop, nullptr, 1);
        const Bone& arm = BoneNamed(s, "arm");
        EXPECT_NEAR(arm.rotation, r.rotation, 1e-3) << r.time;
        EXPECT_NEAR(arm.x, r.x, 1e-3) << r.time;
    }
}

TEST_F(SkeletonRuntime, EventsFireOncePerPassIncludingAcrossTheLoop) {
    const Animation* swing = m_data->FindAnimation("swing");
    Skeleton s(m_data.get());
    std::vector<Event> events;
    // The two times are the stretch played since the last call, and events within it are reported.
    // The event lies between 0.4 and 0.6, so this first stretch misses it.
    swing->Apply(&s, 0.2f, 0.4f, true, &events, 1);
    EXPECT_TRUE(events.empty());
    swing->Apply(&s, 0.4f, 0.6f, true, &events, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data->intValue, 3);
    // Emptied so that the count below is that of the last stretch alone.
    events.clear();
    // Played are 0.9 to 1 and then 0 to 0.6, so the event is met once, after the wrap.
    swing->Apply(&s, 0.9f, 1.6f, true, &events, 1);  // wraps past 1 to 0.6
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(SkeletonRuntime, MixingBlendsFromTheOldAnimationOverItsDuration) {
    AnimationStateData stateData(m_data.get());
    const Animation* swing = m_data->FindAnimation("swing");
    const Animation* hold = m_data->FindAnimation("hold");
    // The duration holds for this direction only: going from hold back to swing, further down, has
    // none.
    stateData.SetMix(swing, hold, 0.5f);
    AnimationState state(&stateData);
    Skeleton s(m_data.get());
    const Bone& arm = BoneNamed(s, "arm");
    state.SetAnimation(0, swing, true);
    state.Update(0.5f);
    state.Apply(&s);
    EXPECT_NEAR(arm.rotation, 135, 1e-3);
    state.SetAnimation(0, hold, true);
    state.Update(0.25f);  // swing at 0.75 (157.5), hold (0) at half weight
    state.Apply(&s);
    // The old animation runs on while it fades: 0.25 of 0.5 seconds gives half weight, and 157.5 *
    // 0.5 + 0 * 0.5 = 78.75.
    EXPECT_NEAR(arm.rotation, 78.75, 1e-3);
    state.Update(0.25f);  // the mix is over
    state.Apply(&s);
    EXPECT_NEAR(arm.rotation, 0, 1e-3);
    ASSERT_NE(state.GetCurrent(0)->mixingFrom, nullptr) << "kept until the whole mix was applied once";
    // Even a step of no time lets go of the old entry, now that an Apply has shown the new
    // animation at full weight.
    state.Update(0);
    EXPECT_EQ(state.GetCurrent(0)->mixingFrom, nullptr);

    // Without a mix duration the change is at once.
    state.SetAnimation(0, swing, true);
    state.Update(0);
    state.Apply(&s);
    EXPECT_NEAR(arm.rotation, 90, 1e-3);
    // A track that was never set answers null, and a negative or huge track number is refused with
    // null.
    EXPECT_EQ(state.GetCurrent(5), nullptr);
    EXPECT_EQ(state.SetAnimation(-1, swing, true), nullptr);
    EXPECT_EQ(state.SetAnimation(1 << 20, swing, true), nullptr);
}

TEST_F(SkeletonRuntime, SkinsSwapTheAttachmentsTheyShare) {
    Skeleton s(m_data.get());
    const int hand = m_data->FindSlot("hand");
    s.SetSkin(m_data->defaultSkin);
    // Choosing a first skin is followed by the setup pose, which puts the skin's attachments into
    // the slots.
    s.SetSlotsToSetupPose();
    ASSERT_NE(s.slots[size_t(hand)].attachment, nullptr);
    const auto* shown = static_cast<const RegionAttachment*>(s.slots[size_t(hand)].attachment);
    EXPECT_EQ(shown->region->name, "hand");
    // No setup pose here: a slot showing an attachment of the old skin changes to the new skin's
    // counterpart at once.
    s.SetSkin(m_data->FindSkin("gloved"));
    shown = static_cast<const RegionAttachment*>(s.slots[size_t(hand)].attachment);
    EXPECT_EQ(shown->region->name, "glove");
    // The body is only in the default skin, which still answers for it.
    s.SetSlotsToSetupPose();
    EXPECT_NE(s.slots[size_t(m_data->FindSlot("body"))].attachment, nullptr);
}

TEST_F(SkeletonRuntime, BoundingPolygonsFollowThePose) {
    SetYDown(true);
    Skeleton s(m_data.get());
    s.x = 100;
    s.y = 50;
    s.RootBone()->rotation = 45;
    s.UpdateWorldTransform();
    SkeletonBounds b;
    b.Update(s, true);
    ASSERT_EQ(b.polygons.size(), 1u);
    // The square reaches 4 to each side of the root, so its corners are 4 * 1.414, about 5.66,
    // away. Turned by 45 they point along the axes, and the bounds run from 94.34 to 105.66 in x
    // and from 44.34 to 55.66 in y.
    const float r = 4 * std::sqrt(2.0f);  // the square turned onto its corner
    EXPECT_NEAR(b.minX, 100 - r, 1e-3);
    EXPECT_NEAR(b.maxY, 50 + r, 1e-3);
    // The second point is just 0.1 inside the right corner. The third lies within the bounds but
    // outside the polygon, as 3.5 + 3.5 = 7 is more than 5.66, so a test of the bounds alone would
    // get it wrong.
    struct {
        float x, y;
        bool inside;
    } points[] = {{100, 50, true}, {100 + r - 0.1f, 50, true}, {103.5f, 53.5f, false}, {90, 50, false}};
    for (const auto& p : points) EXPECT_EQ(b.ContainsPoint(p.x, p.y), p.inside) << p.x << "," << p.y;
    EXPECT_TRUE(b.IntersectsSegment(90, 50, 110, 50));
    EXPECT_TRUE(b.IntersectsSegment(100, 40, 100, 50)) << "ends inside: crosses an edge";
    // At y 40 the line passes above the top corner at 44.34.
    EXPECT_FALSE(b.IntersectsSegment(90, 40, 110, 40));
    EXPECT_FALSE(b.IntersectsSegment(99, 49, 101, 51)) << "wholly inside crosses no edge";
}

}  // namespace
