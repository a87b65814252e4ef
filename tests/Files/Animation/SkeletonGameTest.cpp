// A writer-made game with a skeleton sprite run by the executable headless:
// the skeleton animates with image_index, switches animation and skin, is
// drawn into the frame and collides through its bounding polygon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "Shim/Skeleton/SkeletonFixture.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

// The atlas page: body red, hand green, glove blue.
packwriter::Image Page() {
    packwriter::Image page;
    page.width = 16;
    page.height = 8;
    page.pixels.assign(16 * 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t& p = page.pixels[size_t(y) * 16 + size_t(x)];
            if (x < 8) p = 0xFFFF0000u;
            else if (y < 4) p = x < 12 ? 0xFF00FF00u : 0xFF0000FFu;
        }
    return page;
}

packwriter::Object Obj(const std::string& name, int sprite, std::vector<packwriter::Event> events) {
    packwriter::Object o;
    o.name = name;
    o.sprite = sprite;
    o.events = std::move(events);
    return o;
}

packwriter::Project HeroGame() {
    packwriter::Project p;
    p.name = "Hero";
    p.windowWidth = 64;
    p.windowHeight = 64;
    packwriter::Sprite hero;
    hero.name = "spr_hero";
    packwriter::SkeletonFiles files;
    files.json = skeletonfixture::kSkeleton;
    files.atlas = skeletonfixture::kAtlas;
    const packwriter::Image page = Page();
    files.png = packwriter::EncodePNG(page);
    files.pageWidth = page.width;
    files.pageHeight = page.height;
    hero.skeleton = files;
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
        Obj("obj_hero", 0, {OnEvent(0, 0, "global.step = 0;"), OnEvent(3, 0, heroStep),
                            OnEvent(4, 2, "show_debug_message(\"= collide \" + string(global.step));")}),
        Obj("obj_screen", -1, {OnEvent(8, 73, probe)}),
        Obj("obj_dot", 1, {OnEvent(3, 0, "if (global.step == 4) { x = 34; y = 34; }")}),
    };
    p.rooms = {testsupport::BlackRoom("rm_hero", 64,
                                     {{"obj_hero", 32, 32}, {"obj_screen", 0, 0}, {"obj_dot", 60, 60}}, 30)};
    return p;
}

TEST(SkeletonGame, AnimatesSwitchesAnimationAndSkinAndCollides) {
    const testsupport::GameRun run = testsupport::RunGame(HeroGame());
    EXPECT_EQ(run.exitCode, 0) << run.err;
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
    EXPECT_EQ(testsupport::MarkedLines(run.output), expected) << run.output << run.debug;
}

}  // namespace
