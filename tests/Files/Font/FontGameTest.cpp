// A writer-made game run by the executable headless: it draws its score with
// a package font made from a TrueType file at write time, reads the pixels
// back from its own code, measures text and adds a font at run time.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::OnEvent;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

packwriter::Project ScoreGame() {
    packwriter::Project p = testsupport::SmallGame("Score", 64, {}, {});
    packwriter::Font font;
    font.name = "fnt_score";
    font.faceName = "DejaVu Sans";
    font.trueTypeFile = kDejaVu;
    font.size = 16;
    font.first = 32;
    font.last = 127;
    p.fonts = {font};
    // The score in white at (4, 4); the probe counts the white pixels of the
    // frame and the box they make.
    const std::string draw =
        "draw_set_font(fnt_score); draw_set_colour(16777215); draw_text(4, 4, score);";
    const std::string probe =
        "var n, l, r, t, b, i, j; n = 0; l = 99; r = -1; t = 99; b = -1;"
        "for (j = 0; j < 40; j += 1) for (i = 0; i < 64; i += 1) if (draw_getpixel(i, j) == 16777215) {"
        "  n += 1; l = min(l, i); r = max(r, i); t = min(t, j); b = max(b, j); }"
        "show_debug_message(\"= lit \" + string(n > 20) + \" \" + string(l >= 4) + \" \" + string(r < 4 + "
        "string_width(string(score))) + \" \" + string(t >= 4) + \" \" + string(b < 4 + string_height(\"M\")));"
        "show_debug_message(\"= width \" + string(string_width(\"42\") == string_width(\"4\") + "
        "string_width(\"2\")) + \" \" + string(string_height(\"4#2\") == 2 * string_height(\"4\")));"
        "var f; f = font_add(\"nofile.ttf\", 12, false, false, 32, 127);"
        "show_debug_message(\"= font \" + string(f) + \" \" + font_get_name(f) + \" \" + font_get_name(fnt_score) + "
        "\" \" + font_get_fontname(fnt_score) + \" \" + string(font_get_size(fnt_score)) + \" \" + "
        "string(font_exists(f)) + \" \" + string(font_get_size(99)));"
        "game_end();";
    packwriter::Object o;
    o.name = "obj_score";
    o.events = {OnEvent(0, 0, "score = 42;"), OnEvent(8, 0, draw), OnEvent(8, 73, probe)};
    p.objects = {o};
    packwriter::Room room;
    room.name = "rm_score";
    room.width = 64;
    room.height = 64;
    room.colour = 0;
    packwriter::Instance inst;
    inst.object = "obj_score";
    room.instances = {inst};
    p.rooms = {room};
    return p;
}

TEST(FontGame, TheScoreDrawsWithThePackageFont) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    const std::vector<std::string> expected = {
        "lit 1 1 1 1 1",
        "width 1 1",
        "font 1 __newfont1 fnt_score DejaVu Sans 16 1 -1",
    };
    testsupport::RunExpectingLines(ScoreGame(), 0, expected);
}

// A package font turned by a quarter turn either way: the plain and the
// four-colour draw put the same texels on the same pixels, side by side
// (at 270 the glyphs hang down and left of the pen, so it starts top right).
TEST(FontGame, TurnedPackageFontTextDrawsAsItsFourColourForm) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    packwriter::Project p = ScoreGame();
    const std::string draw =
        "var px, py; px = 2; py = 62; if (angle == 270) { px = 29; py = 2; }"
        "draw_set_font(fnt_score); draw_set_colour(16777215);"
        "draw_text_transformed(px, py, \"Hag\", 1, 1, angle);"
        "draw_text_transformed_colour(px + 32, py, \"Hag\", 1, 1, angle, c_white, c_white, c_white, c_white, 1);";
    const std::string probe =
        "var n, d, i, j, a; n = 0; d = 0;"
        "for (j = 0; j < 64; j += 1) for (i = 0; i < 30; i += 1) {"
        "  a = draw_getpixel(i, j); n += a != 0; d += a != draw_getpixel(i + 32, j); }"
        "show_debug_message(\"= turned \" + string(angle) + \" lit \" + string(n > 40) + \" differ \" + string(d));"
        "if (angle == 270) game_end(); angle = 270;";
    p.objects[0].events = {OnEvent(0, 0, "angle = 90;"), OnEvent(8, 0, draw), OnEvent(8, 73, probe)};
    testsupport::RunExpectingLines(p, 0, {"turned 90 lit 1 differ 0", "turned 270 lit 1 differ 0"});
}

// A font added at run time whose glyphs drawn in one frame outnumber its
// atlas cells (40 at 48 pixels, 104 at 32): the 94 printable characters in
// two calls of 47, or in one line, on the window or on a surface drawn on
// it, start as their first six characters drawn alone in an earlier frame.
TEST(FontGame, PrintableCharactersBeyondTheAtlasInOneFrameDrawTheirOwnGlyphs) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font installed";
    const struct {
        int size, split;  // characters in the first call; the rest go in a second, below the window
        bool surface;
    } rows[] = {{48, 47, false}, {48, 94, false}, {32, 47, false}, {48, 47, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size << " " << r.split << (r.surface ? " on a surface" : ""));
        // The frame's text, straight or through the surface.
        const auto onTarget = [&](const std::string& text) {
            return r.surface ? "if (!surface_exists(s)) s = surface_create(64, 64); surface_set_target(s);"
                               "draw_clear(0); " + text + " surface_reset_target(); draw_surface(s, 0, 0);"
                             : text;
        };
        const std::string create =
            "fnt = font_add(\"DejaVuSans.ttf\", " + std::to_string(r.size) +
            ", false, false, 32, 127); phase = 0; lit = 0; s = -1; a = \"\"; b = \"\"; var i, c, t;"
            "for (i = 0; i < 94; i += 1) { c = 33 + (54 + i) mod 94; t = chr(c); if (c == 35) t = chr(92) + t;"
            "  if (i < " + std::to_string(r.split) + ") a += t; else b += t; }";
        const std::string draw =
            "draw_set_font(fnt); draw_set_colour(c_white);"
            "if (phase == 0) { " + onTarget("draw_text(2, 2, string_copy(a, 1, 6));") + " } else { " +
            onTarget("draw_text(2, 2, a); draw_text(2, 200, b);") + " }";
        const std::string probe =
            "var i, j, p, n, d; n = 0; d = 0;"
            "for (j = 0; j < 64; j += 1) for (i = 0; i < 64; i += 1) { p = draw_getpixel(i, j);"
            "  if (phase == 0) { ref[j * 64 + i] = p; n += p != 0; } else d += p != ref[j * 64 + i]; }"
            "if (phase == 0) lit = n; else { show_debug_message(\"= lit \" + string(lit > 200) + \" differ \" + "
            "string(d)); game_end(); } phase += 1;";
        packwriter::Project p = ScoreGame();
        p.fonts.clear();
        p.files = {{"DejaVuSans.ttf", testsupport::ReadFile(kDejaVu)}};
        p.objects[0].events = {OnEvent(0, 0, create), OnEvent(8, 0, draw), OnEvent(8, 73, probe)};
        testsupport::RunExpectingLines(p, 0, {"lit 1 differ 0"});
    }
}

}  // namespace
