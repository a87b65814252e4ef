// A writer-made game with a skeleton sprite run by the executable headless:
// the skeleton animates with image_index, switches animation and skin, is
// drawn into the frame and collides through its bounding polygon. Games
// whose skeleton sprites are replaced under their instances run in-process,
// so the textures their pages hold are counted between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "PackageWriter.h"
#include "Shim/Skeleton/SkeletonFixture.h"
#include "support/GameExecutable.h"
#include "support/PackageGame.h"

namespace {

using testsupport::OnEvent;

// An atlas page painted pixel by pixel.
packwriter::Image PaintedPage(int width, int height, uint32_t (*colour)(int x, int y)) {
    packwriter::Image page;
    page.width = width;
    page.height = height;
    page.pixels.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page.pixels[size_t(y) * size_t(width) + size_t(x)] = colour(x, y);
    return page;
}

// The atlas page: body red, hand green, glove blue.
packwriter::Image Page() {
    return PaintedPage(16, 8, [](int x, int y) -> uint32_t {
        if (x < 8) return 0xFFFF0000u;
        if (y < 4) return x < 12 ? 0xFF00FF00u : 0xFF0000FFu;
        return 0;
    });
}

// A skeleton, its atlas and its one page as a sprite carries them.
packwriter::SkeletonFiles SkeletonFilesOf(const char* json, const char* atlas, const packwriter::Image& page) {
    packwriter::SkeletonFiles files;
    files.json = json;
    files.atlas = atlas;
    files.png = packwriter::EncodePNG(page);
    files.pageWidth = page.width;
    files.pageHeight = page.height;
    return files;
}

packwriter::Project HeroGame() {
    packwriter::Project p = testsupport::SmallGame("Hero", 64, {}, {});
    packwriter::Sprite hero;
    hero.name = "spr_hero";
    hero.skeleton = SkeletonFilesOf(skeletonfixture::kSkeleton, skeletonfixture::kAtlas, Page());
    packwriter::Sprite dot;
    dot.name = "spr_dot";
    dot.frames.push_back(packwriter::FilledImage(3, 3, 0xFFFFFFFFu));
    p.sprites = {hero, dot};
    const std::string heroStep =
        "global.step += 1;"
        "if (global.step == 1) show_debug_message(\"= start \" + string(image_number) + \" \" + "
        "    skeleton_animation_get() + \" \" + skeleton_skin_get(0, 0) + \" \" + skeleton_attachment_get(\"hand\", 0));"
        "if (global.step == 3 || global.step == 5) {"
        "    var m; m = ds_map_create(); skeleton_bone_state_get(\"arm\", m);"
        "    show_debug_message(\"= arm \" + string(ds_map_find_value(m, \"x\")) + \" \" + string(ds_map_find_value(m, \"angle\")));"
        "    ds_map_destroy(m);"
        "}"
        "if (global.step == 3) {"
        "    skeleton_animation_set(\"nothing\"); skeleton_animation_set(\"hold\"); skeleton_skin_set(\"gloved\");"
        "    show_debug_message(\"= switched \" + skeleton_animation_get() + \" \" + skeleton_skin_get(0, 0) + \" \" +"
        "        string(image_index) + \" \" + string(image_number));"
        "}"
        "if (global.step == 5) {"
        "    show_debug_message(\"= point \" + string(collision_point(35, 30, obj_hero, true, false) != noone) + \" \" +"
        "        string(collision_point(37, 32, obj_hero, true, false) != noone));"
        "    game_end();"
        "}";
    const std::string probe =
        "show_debug_message(\"= pixels \" + string(global.step) + \" \" + string(draw_getpixel(30, 32)) + \" \" + "
        "string(draw_getpixel(42, 32)) + \" \" + string(draw_getpixel(38, 32)));";
    p.objects = {
        testsupport::GameObject("obj_hero", {OnEvent(0, 0, "global.step = 0;"), OnEvent(3, 0, heroStep),
                            OnEvent(4, 2, "show_debug_message(\"= collide \" + string(global.step));")}, 0),
        testsupport::GameObject("obj_screen", {OnEvent(8, 73, probe)}, -1),
        testsupport::GameObject("obj_dot", {OnEvent(3, 0, "if (global.step == 4) { x = 34; y = 34; }")}, 1),
    };
    p.rooms = {testsupport::BlackRoom("rm_hero", 64,
                                     {{"obj_hero", 32, 32}, {"obj_screen", 0, 0}, {"obj_dot", 60, 60}}, 30)};
    return p;
}

TEST(SkeletonGame, AnimatesSwitchesAnimationAndSkinAndCollides) {
    // Colours as the game reads them: red 255, green 65280, blue 16711680.
    // The arm moves 10 px along x over the 30 frames of "swing"; after the
    // switch "hold" (60 frames) turns it back to rotation 0 and the glove
    // shows in the hand; the arm's x, keyed by "swing" alone, returns to
    // its setup 10 with the change.
    const std::vector<std::string> expected = {
        "start 30 swing default hand",
        "pixels 1 255 65280 0",
        "pixels 2 255 65280 0",
        "arm 10.67 96",
        "switched hold gloved 0 60",
        "pixels 3 255 16711680 0",
        "collide 4",
        "pixels 4 255 16711680 0",
        "arm 10 0",
        "point 1 0",
    };
    testsupport::RunExpectingLines(HeroGame(), 0, expected);
}

// Three instances pose skeletons whose sprites change under them: one has
// its sprite replaced by a skeleton file, one has its sprite deleted and
// takes a sprite added from that file, and one replaces its sprite inside
// the Animation Update event that posing raises while drawing it. None may
// reach the freed skeleton; each takes the file's skeleton (its animation
// "wave", its blue body) at its next use.
TEST(SkeletonGame, InstancesTakeTheNewSkeletonWhenTheirSpriteIsReplacedOrDeleted) {
    packwriter::Project p = testsupport::SmallGame("Swap", 64, {}, {});
    const packwriter::SkeletonFiles files =
        SkeletonFilesOf(skeletonfixture::kSkeleton, skeletonfixture::kAtlas, Page());
    for (const char* name : {"spr_replaced", "spr_deleted", "spr_updated"}) {
        packwriter::Sprite s;
        s.name = name;
        s.skeleton = files;
        p.sprites.push_back(s);
    }
    p.files = {{"wave.json", skeletonfixture::kWave}, {"wave.atlas", skeletonfixture::kAtlas}, {"page.png", files.png}};
    const std::string count = "t += 1;";
    const std::string replaced =
        count +
        "if (t == 1) show_debug_message(\"= sprite \" + sprite_get_name(sprite_index) + \" \" + skeleton_animation_get());"
        "if (t == 2) show_debug_message(\"= replace \" + string(sprite_replace(sprite_index, \"wave.json\", 1, 0, 0, 0, 0)));"
        "if (t == 4) show_debug_message(\"= replaced \" + skeleton_animation_get() + \" \" +"
        "    string(skeleton_animation_set(\"rest\")) + \" \" + skeleton_animation_get());";
    const std::string deleted =
        count +
        "if (t == 2) { show_debug_message(\"= delete \" + string(sprite_delete(sprite_index)));"
        "    sprite_index = sprite_add(\"wave.json\", 1, 0, 0, 0, 0); }"
        "if (t == 4) show_debug_message(\"= deleted \" + sprite_get_name(sprite_index) + \" \" + skeleton_animation_get());";
    const std::string updated = count + "if (t == 3) show_debug_message(\"= updated \" + skeleton_animation_get());";
    const std::string onUpdate =
        "if (!done) { done = true; show_debug_message(\"= update \" +"
        "    string(sprite_replace(sprite_index, \"wave.json\", 1, 0, 0, 0, 0)) + \" \" + skeleton_animation_get()); }";
    const std::string probe =
        "if (t == 4) { show_debug_message(\"= pixels \" + string(draw_getpixel(17, 17)) + \" \" +"
        "    string(draw_getpixel(49, 17)) + \" \" + string(draw_getpixel(17, 49))); game_end(); }";
    p.objects = {
        testsupport::GameObject("obj_replaced", {OnEvent(0, 0, "t = 0;"), OnEvent(3, 0, replaced)}, 0),
        testsupport::GameObject("obj_deleted", {OnEvent(0, 0, "t = 0;"), OnEvent(3, 0, deleted)}, 1),
        testsupport::GameObject("obj_updated",
                                {OnEvent(0, 0, "t = 0; done = false;"), OnEvent(3, 0, updated), OnEvent(7, 58, onUpdate)}, 2),
        testsupport::GameObject("obj_screen", {OnEvent(0, 0, "t = 0;"), OnEvent(3, 0, count), OnEvent(8, 73, probe)}, -1),
    };
    p.rooms = {testsupport::BlackRoom(
        "rm_swap", 64, {{"obj_replaced", 16, 16}, {"obj_deleted", 48, 16}, {"obj_updated", 16, 48}, {"obj_screen", 0, 0}},
        30)};
    // Inside the event the instance keeps the skeleton it is being posed
    // with; the sprite added in place of the deleted one is sprite 3.
    // Blue reads 16711680.
    const std::vector<std::string> expected = {
        "sprite spr_replaced swing",
        "update 1 swing",
        "replace 1",
        "delete 1",
        "updated wave",
        "replaced wave 1 rest",
        "deleted __newsprite3 wave",
        "pixels 16711680 16711680 16711680",
    };
    testsupport::RunExpectingLines(p, 0, expected);
}

// A skeleton whose blue square hangs from a two-bone IK chain, whose red
// square moves above the blue one halfway through by a draw-order key, and
// whose green dot swings on a bone turned by a bezier-curved rotation.
constexpr const char* kRigAtlas =
    "rig.png\nsize: 28,8\nfilter: Nearest,Nearest\n"
    "red\n  xy: 0, 0\n  size: 8, 8\n"
    "blue\n  xy: 10, 0\n  size: 8, 8\n"
    "dot\n  xy: 20, 0\n  size: 4, 4\n";

constexpr float kCurve[4] = {0.8f, 0, 0.9f, 0.2f};

constexpr const char* kRig = R"({
  "skeleton": {"spine": "3.5.51"},
  "bones": [
    {"name": "root"},
    {"name": "reach1", "parent": "root", "length": 10, "rotation": -40},
    {"name": "reach2", "parent": "reach1", "x": 10, "length": 10},
    {"name": "target", "parent": "root", "x": 10, "y": 10},
    {"name": "spin", "parent": "root"}
  ],
  "slots": [
    {"name": "blue", "bone": "reach2", "attachment": "blue"},
    {"name": "red", "bone": "root", "attachment": "red"},
    {"name": "dot", "bone": "spin", "attachment": "dot", "blend": "additive"}
  ],
  "ik": [{"name": "reach", "order": 0, "bones": ["reach1", "reach2"], "target": "target", "bendPositive": true}],
  "skins": {"default": {
    "blue": {"blue": {"x": 5, "width": 8, "height": 8}},
    "red": {"red": {"x": 10, "y": 9, "width": 8, "height": 8}},
    "dot": {"dot": {"x": 24, "width": 4, "height": 4}}
  }},
  "animations": {"main": {
    "bones": {"spin": {"rotate": [{"time": 0, "angle": 0, "curve": [0.8, 0, 0.9, 0.2]}, {"time": 1, "angle": 90}]}},
    "drawOrder": [{"time": 0.5, "offsets": [{"slot": "blue", "offset": 1}]}]
  }}
})";

packwriter::Image RigPage() {
    return PaintedPage(28, 8, [](int x, int y) -> uint32_t {
        if (x < 8) return 0xFFFF0000u;
        if (x >= 10 && x < 18) return 0xFF0000FFu;
        if (x >= 20 && x < 24 && y < 4) return 0xFF00FF00u;
        return 0;
    });
}

// The dot's centre on screen at an angle: 24 along the spin bone from the
// instance at (32, 32), y down.
void DotAt(float degrees, int* x, int* y) {
    const double r = double(degrees) * 3.14159265358979 / 180;
    *x = int(std::floor(32 + 24 * std::cos(r)));
    *y = int(std::floor(32 - 24 * std::sin(r)));
}

TEST(SkeletonGame, IkDrawOrderAndBezierRotationDrawTheExpectedPixels) {
    const int frames[3] = {5, 12, 20};
    std::string table;
    for (int f : frames) {
        // The frame's time at 30 frames a second over the one-second animation.
        const float t = float(f) / 30;
        int bx, by, lx, ly;
        DotAt(90 * skeletonfixture::SampledBezier(kCurve[0], kCurve[1], kCurve[2], kCurve[3], t), &bx, &by);
        DotAt(90 * t, &lx, &ly);
        ASSERT_GT(std::hypot(bx - lx, by - ly), 5) << "the linear place must lie off the dot at frame " << f;
        table += "if (f == " + std::to_string(f) + ") { dx = " + std::to_string(bx) + "; dy = " + std::to_string(by) +
                 "; lx = " + std::to_string(lx) + "; ly = " + std::to_string(ly) + "; }";
    }
    packwriter::Project p = testsupport::SmallGame("Rig", 64, {}, {});
    packwriter::Sprite rig;
    rig.name = "spr_rig";
    rig.skeleton = SkeletonFilesOf(kRig, kRigAtlas, RigPage());
    p.sprites = {rig};
    // Overlap of the squares (42, 25), blue alone (42, 29), red alone (42, 21).
    const std::string probe =
        "var f, dx, dy, lx, ly; f = floor(obj_rig.image_index); dx = 0; dy = 0; lx = 0; ly = 0;" +
        table +
        "if (dx != 0) show_debug_message(\"= frame \" + string(f) + \" \" + string(draw_getpixel(42, 25)) + \" \" +"
        "    string(draw_getpixel(42, 29)) + \" \" + string(draw_getpixel(42, 21)) + \" \" +"
        "    string(draw_getpixel(dx, dy)) + \" \" + string(draw_getpixel(lx, ly)));"
        "if (f >= 21) game_end();";
    p.objects = {
        testsupport::GameObject("obj_rig", {OnEvent(8, 73, probe)}, 0),
    };
    p.rooms = {testsupport::BlackRoom("rm_rig", 64, {{"obj_rig", 32, 32}}, 30)};
    // Colours as the game reads them: red 255, green 65280, blue 16711680.
    // The IK chain bends up so the blue square sits at (42, 27); before
    // halfway red is drawn over it, after it blue; the dot is where the
    // sampled curve puts it and not where a straight blend would.
    const std::vector<std::string> expected = {
        "frame 5 255 16711680 255 65280 0",
        "frame 12 255 16711680 255 65280 0",
        "frame 20 16711680 16711680 255 65280 0",
    };
    const testsupport::GameRun run = testsupport::RunExpectingLines(p, 0, expected);
    // What the file holds that cannot be applied is named with the sprite.
    const std::string note = "Skeleton sprite spr_rig: slot blend \"additive\" (slots draw with the normal blend) "
                             "cannot be applied";
    EXPECT_NE((run.output + run.debug).find(note), std::string::npos) << run.output << run.debug;
}

// Two instances whose sprites are replaced inside the Animation Update event
// that drawing them raises, at step 3. Each goes on drawing the old skeleton
// (red body) there and keeps its page until it lets go of it: one at its
// next step, one at once after drawing, by asking its animation. What was
// drawn keeps its texture; then each draws the file's skeleton (blue body),
// and the pages of the old skeletons are freed.
class SkeletonPagesGame : public testsupport::DrawnGame {};

TEST_F(SkeletonPagesGame, AnInstancePosingAReplacedSkeletonKeepsItsPageUntilItLetsGo) {
    packwriter::Project p = testsupport::SmallGame("Pages", 64, {}, {});
    const packwriter::SkeletonFiles files =
        SkeletonFilesOf(skeletonfixture::kSkeleton, skeletonfixture::kAtlas, Page());
    for (const char* name : {"spr_keep", "spr_drop"}) {
        packwriter::Sprite s;
        s.name = name;
        s.skeleton = files;
        p.sprites.push_back(s);
    }
    p.files = {{"wave.json", skeletonfixture::kWave}, {"wave.atlas", skeletonfixture::kAtlas}, {"page.png", files.png}};
    const std::string create = "t = 0; done = false; anim = \"\";";
    const std::string onUpdate =
        "if (t == 3 && !done) { done = true; sprite_replace(sprite_index, \"wave.json\", 1, 0, 0, 0, 0); }";
    p.objects = {
        testsupport::GameObject(
            "obj_keep",
            {OnEvent(0, 0, create), OnEvent(3, 0, "t += 1;"), OnEvent(7, 58, onUpdate),
             OnEvent(8, 0, "draw_self();"
                           "show_debug_message(\"keep \" + string(t) + \" \" + string(draw_getpixel(16, 32)));")},
            0),
        testsupport::GameObject(
            "obj_drop",
            {OnEvent(0, 0, create), OnEvent(3, 0, "t += 1;"), OnEvent(7, 58, onUpdate),
             OnEvent(8, 0, "draw_self(); if (t == 3) anim = skeleton_animation_get();"
                           "show_debug_message(\"drop \" + string(t) + \" \" + string(draw_getpixel(48, 32)) + \" \" +"
                           "    anim);")},
            1),
    };
    p.rooms = {testsupport::BlackRoom("rm_pages", 64, {{"obj_keep", 16, 32}, {"obj_drop", 48, 32}}, 30)};
    Start(p);
    if (HasFatalFailure()) return;
    auto page = [](int sprite) {
        const CSprite* s = Sprite_Get(sprite);
        const bool skeleton = s != nullptr && s->m_skeleton != nullptr && s->m_skeleton->GetAtlas() != nullptr;
        const int id = skeleton ? s->m_skeleton->GetAtlas()->pages[0].texture : -1;
        return std::make_pair(id, GR_Texture_Get_Record(id));
    };
    // Colours as the game reads them: red 255, blue 16711680. The instance
    // placed last is drawn first.
    EXPECT_EQ(Frame(), (Lines{"drop 1 255 ", "keep 1 255"}));
    EXPECT_EQ(Frame(), (Lines{"drop 2 255 ", "keep 2 255"}));
    const int before = LiveTextureCount();
    const auto keepOld = page(0), dropOld = page(1);
    ASSERT_NE(keepOld.second, nullptr) << "the package page has its texture";
    ASSERT_NE(dropOld.second, nullptr);

    EXPECT_EQ(Frame(), (Lines{"drop 3 255 wave", "keep 3 255"}));
    EXPECT_EQ(GR_Texture_Get_Record(keepOld.first), keepOld.second) << "still posed by its instance";
    EXPECT_NE(page(0).second, nullptr);
    EXPECT_NE(page(0).first, keepOld.first) << "the replaced sprite has a page of its own";
    EXPECT_EQ(LiveTextureCount(), before + 1)
        << "the kept old page and two new ones: the other old page went when its instance let go";

    EXPECT_EQ(Frame(), (Lines{"drop 4 16711680 wave", "keep 4 16711680"}));
    EXPECT_EQ(LiveTextureCount(), before);
    EXPECT_NE(GR_Texture_Get_Record(keepOld.first), keepOld.second);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
