#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Shim/WinMM/MciShim.h"
#include "support/TestSupport.h"

namespace {

using packwriter::ParseProject;
using packwriter::Project;

// A short Ogg Vorbis tone from the Debian encoder; empty without it.
std::string OggTone() {
    testsupport::TempDir dir;
    // oggenc is a separate program that works on paths, so the tone passes through two files in a
    // temporary folder and only the bytes of the result are returned.
    testsupport::WriteFile(dir.file("t.wav"), packwriter::MakeToneWav(440, 0.2));
    // Any exit code other than 0 gives the empty string, whether the encoder is absent or failed.
    // Tests whose meaning hangs on real Ogg bytes assert that the result is not empty before they
    // use it.
    if (testsupport::Run({"/usr/bin/oggenc", "-Q", "-o", dir.file("t.ogg"), dir.file("t.wav")}).exitCode != 0) return "";
    return testsupport::ReadFile(dir.file("t.ogg"));
}

// The sample that ReadsEveryKindOfBlock checks value by value, so a change here needs the matching
// change there. A colon at the end of a line opens code, which goes on for as long as the lines
// are indented deeper than the line that opened it. Some gaps are deliberate: alarm 3 opens code
// and has none, the first instance has no code, the second has no id or scale, and the first point
// leaves out its third value.
const char* kDescription = R"(# a hand-written project
game "Two Words"
version 11
window 320 240
constant LIVES 3
pageformat tga-rle

script scr_twice:
    var n = argument0;

    return n * 2;   # not a comment inside code
object obj_parent
object obj_child
    parent obj_parent
    depth -5
    persistent
    event step end:
        x += 1;
    event collision obj_parent:
        y = 0;
    event alarm 3:
room rm_one
    size 800 600
    speed 45
    caption "First room"
    creation:
        global.a = 1;
    instance obj_child 10 20 id 100042 scale 2 0.5
    instance obj_child 30 40:
        hp = 5;
order rm_one
timeline tl
    moment 5:
        a = 5;
path p
    closed yes
    point 1 2
    point 3 4 50
)";

// Parses one description that uses many settings at once, then writes the same project, so a value
// that parses but cannot be stored shows up here as well. The size checks are ASSERTs because the
// lines after them index into those vectors, and going on after a wrong size would read past the
// end.
TEST(ProjectDescription, ReadsEveryKindOfBlock) {
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject(kDescription, &p, &error)) << error;
    EXPECT_EQ(p.name, "Two Words");
    EXPECT_EQ(p.version, 11);
    EXPECT_EQ(p.windowWidth, 320);
    EXPECT_EQ(p.pageFormat, packwriter::PageFormat::TGARunLength);
    ASSERT_EQ(p.options.constants.size(), 1u);
    ASSERT_EQ(p.scripts.size(), 1u);
    // The four blanks that set the code off from its header are removed and the empty line is
    // kept, so the third line of the block is still the third line of the text. The # after the
    // statement stays in the text: inside code it does not start a comment of the project format.
    EXPECT_EQ(p.scripts[0].code.text, "var n = argument0;\n\nreturn n * 2;   # not a comment inside code\n");
    ASSERT_EQ(p.objects.size(), 2u);
    const packwriter::Object& child = p.objects[1];
    EXPECT_EQ(child.parent, "obj_parent");
    EXPECT_EQ(child.depth, -5);
    EXPECT_TRUE(child.persistent);
    ASSERT_EQ(child.events.size(), 3u);
    // An event's words become two numbers: "step end" is stored as kind 3, number 2, and "alarm 3"
    // further down as kind 2, number 3. The events keep the order in which they were written.
    EXPECT_EQ(child.events[0].kind, 3);
    EXPECT_EQ(child.events[0].number, 2);
    EXPECT_EQ(child.events[0].code.text, "x += 1;\n");
    // A collision keeps the other object's name as it was written, not an index. That lets it name
    // an object defined further down, and it means that comparing two collisions requires
    // resolving the names first.
    EXPECT_EQ(child.events[1].collisionWith, "obj_parent");
    EXPECT_EQ(child.events[2].kind, 2);
    EXPECT_EQ(child.events[2].number, 3);
    // The next line after "event alarm 3:" starts a new block, so the event has no code at all. It
    // still counts as the third event, with empty text.
    EXPECT_TRUE(child.events[2].code.text.empty());
    ASSERT_EQ(p.rooms.size(), 1u);
    const packwriter::Room& room = p.rooms[0];
    EXPECT_EQ(room.caption, "First room");
    EXPECT_EQ(room.creation.text, "global.a = 1;\n");
    ASSERT_EQ(room.instances.size(), 2u);
    EXPECT_EQ(room.instances[0].id, 100042);
    // "scale 2 0.5" gives the horizontal factor first, so 0.5 has to arrive in scaleY; a swap of
    // the two would give 2 here.
    EXPECT_FLOAT_EQ(room.instances[0].scaleY, 0.5f);
    EXPECT_EQ(room.instances[1].creation.text, "hp = 5;\n");
    EXPECT_EQ(p.roomOrder, std::vector<std::string>{"rm_one"});
    ASSERT_EQ(p.timelines.size(), 1u);
    EXPECT_EQ(p.timelines[0].moments[0].first, 5);
    ASSERT_EQ(p.paths.size(), 1u);
    EXPECT_TRUE(p.paths[0].closed);
    // The second point is "3 4 50", and its optional third value is the speed.
    EXPECT_FLOAT_EQ(p.paths[0].points[1].speed, 50);

    // The empty braces passed to Write stand for no compiler. This project has code, so the call
    // can succeed only in the text form, which stores code as source; without this flag it would
    // fail with "no compiler is available", as WriterRefusesUnknownNames shows. The text form also
    // yields no debug file.
    p.textPackage = true;
    packwriter::Output out;
    ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
    EXPECT_EQ(out.package.substr(0, 4), "FORM");
    EXPECT_TRUE(out.debugFile.empty());
}

// A comment at the left margin between lines of code is a comment, not the
// end of the code; one before the next setting still ends it.
TEST(ProjectDescription, ACommentAtTheMarginInsideCodeKeepsTheCode) {
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject("script scr_a:\n    a = 1;\n# the second half\n\n    b = 2;\n"
                             "object obj_a\n    event create:\n        c = 3;\n// half way\n        d = 4;\n"
                             "# after the code\n    depth 7\n",
                             &p, &error))
        << error;
    ASSERT_EQ(p.scripts.size(), 1u);
    // The # line at the margin turns into an empty line instead of being dropped. With the blank
    // line after it there are two empty lines, which keeps "b = 2;" on the fourth line of the
    // code, where a compile error would look for it.
    EXPECT_EQ(p.scripts[0].code.text, "a = 1;\n\n\nb = 2;\n") << "lines keep their numbers";
    ASSERT_EQ(p.objects.size(), 1u);
    ASSERT_EQ(p.objects[0].events.size(), 1u);
    // A // line at the margin is kept word for word, unlike the # line above. The last # line is
    // not part of the code, because the next line, "depth 7", is indented by four blanks and not
    // by the eight of the code: the block ends there and depth is read as a setting of the object.
    EXPECT_EQ(p.objects[0].events[0].code.text, "c = 3;\n// half way\nd = 4;\n");
    EXPECT_EQ(p.objects[0].depth, 7);
}

// With no file name passed, an error starts with "line N: ". The whole message is compared here,
// including the singular "1 value" beside the plural "3 values".
TEST(ProjectDescription, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A line is checked for its number of values before its names are looked up: "instance o 1"
    // names an object that does not exist, yet the error is about the missing third value. The
    // indented depth line fails for its place alone, since no block is open above it.
    for (Case c : {Case{"game x\nwibble 3\n", "line 2: unknown setting \"wibble\""},
                   Case{"version twelve\n", "line 1: \"twelve\" is not a whole number"},
                   Case{"pageformat gif\n", "line 1: page formats are png, bmp, bmp-rle, tga or tga-rle"},
                   Case{"object o\n    event hover:\n", "line 2: unknown event kind \"hover\""},
                   Case{"  depth 3\n", "line 1: an indented line outside a block"},
                   Case{"game \"open\n", "line 1: a quoted text is not closed"},
                   Case{"room r\n    instance o 1\n", "line 2: \"instance\" needs 3 values"},
                   Case{"object o\n    depth\n", "line 2: \"depth\" needs 1 value"}}) {
        Project p;
        std::string error;
        EXPECT_FALSE(ParseProject(c.text, &p, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// Both descriptions are well formed, so ParseProject accepts them, and it is the writer that
// refuses them. The first asks for a format version the writer does not take. The second holds a
// script while Write is given no compiler and the text form is not chosen.
TEST(ProjectDescription, WriterRefusesUnknownNames) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (Case c : {Case{"version 14\n", "format version 14"},
                   Case{"script s:\n    return 1;\n", "no compiler is available"}}) {
        Project p;
        std::string error;
        ASSERT_TRUE(ParseProject(c.text, &p, &error)) << error;
        packwriter::Output out;
        EXPECT_FALSE(packwriter::Write(p, {}, &out, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Checks mistakes that need more than the line itself to be seen, such as a name that nothing
// defines, an index past the end, or a name already in use. The error points at the line of the
// use or of the second definition, and for a clash it gives the line of the first one too.
TEST(ProjectDescription, AuthorsSlipsAreErrorsWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Indices count from 0, so with two sprites only 0 and 1 name one, and 7 is refused with the
    // count in the message. Resource names are shared between kinds: a script and a room both
    // called "a" clash just as two objects do. In "window 0 0" both values are wrong and the width
    // is reported, as the first of the two.
    const Case cases[] = {
        // Names that name nothing, wherever they stand.
        {"object a\n    parent b\n", "game.project:2: unknown object \"b\""},
        {"object a\nroom r\n    instance ghost 1 2\n", "game.project:3: unknown object \"ghost\""},
        {"object a\n    event collision obj_ghost:\n        x = 1;\n", "game.project:2: unknown object \"obj_ghost\""},
        {"room r\norder r nowhere\n", "game.project:2: unknown room \"nowhere\""},
        // An index past the resources of its kind.
        {"sprite s0\n    frame fill 1 1 0xFFFFFFFF\nsprite s1\n    frame fill 1 1 0xFFFFFFFF\nobject a\n    sprite 7\n",
         "game.project:6: sprite 7 is out of range: the project has 2 sprites"},
        {"object a\n    mask -2\n", "game.project:2: sprite -2 is out of range"},
        // A name defined twice, of one kind or of two.
        {"object a\nobject a\n", "game.project:2: object a: the name is taken by the object at game.project:1"},
        {"script a:\n    return 1;\nroom a\n", "game.project:3: room a: the name is taken by the script at game.project:1"},
        {"object a\n    event step:\n        x = 1;\n    event step:\n        x = 2;\n",
         "game.project:4: object a has event step twice"},
        // Mistyped words say what they should be.
        {"object a\n    event keyboard vk_lft:\n        x = 1;\n", "game.project:2: unknown key \"vk_lft\""},
        {"object a\n    event step middle:\n        x = 1;\n", "game.project:2: a step is \"begin\", \"end\" or a number"},
        {"object a\n    event alarm one:\n        x = 1;\n", "game.project:2: \"one\" is not a number of a alarm event"},
        // Sizes and speeds a game cannot run with.
        {"game g\nwindow 0 0\n", "game.project:2: window width 0 must be 1 or more"},
        {"window 320 -1\n", "game.project:1: window height -1 must be 1 or more"},
        {"object a\nroom r\n    speed 0\n", "game.project:3: room speed 0 must be 1 or more"},
    };
    for (const Case& c : cases) {
        Project p;
        std::string error;
        EXPECT_FALSE(ParseProject(c.text, &p, &error, "", "game.project")) << c.text;
        // A search with rfind limited to position 0 can match only at the very start, so this is a
        // test for a prefix. Text after the prefix, such as a hint or the rest of a reason, may
        // change without breaking the row. The same form is used throughout these tests.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(ProjectDescription, SpritesAndBackgroundsTakeTheirImages) {
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject("sprite s\n    origin 2 3\n    frame fill 4 2 0xFF00FF00\n    frame disc 4 0x80FFFFFF\n"
                             "    box manual 0 1 2 3\n    masks shared\n    precise no\n"
                             "background b\n    image fill 3 3 0xFF0000FF\n    smooth\n",
                             &p, &error))
        << error;
    ASSERT_EQ(p.sprites.size(), 1u);
    const packwriter::Sprite& s = p.sprites[0];
    EXPECT_EQ(s.xorigin, 2);
    ASSERT_EQ(s.frames.size(), 2u);
    // The 4 x 2 fill has eight pixels, so index 7 is the last one and shows that the colour
    // reaches the end of the image.
    EXPECT_EQ(s.frames[0].pixels[7], 0xFF00FF00u);
    EXPECT_EQ(s.frames[1].pixels[0], 0u) << "a disc leaves its corners clear";
    EXPECT_EQ(s.frames[1].pixels[5], 0x80FFFFFFu);
    EXPECT_EQ(s.bboxMode, 2);
    EXPECT_EQ(s.bbox[3], 3);
    EXPECT_EQ(s.masks, packwriter::Masks::Shared);
    // Yes-or-no settings can be written with a value or alone: "precise no" turns this one off,
    // and "smooth" with nothing after it turns the background's on.
    EXPECT_FALSE(s.precise);
    ASSERT_EQ(p.backgrounds.size(), 1u);
    EXPECT_TRUE(p.backgrounds[0].smooth);
    EXPECT_EQ(p.backgrounds[0].image->width, 3);

    // Each of these has its mistake on the second line: a file that is not there, a word that is
    // no kind of box, and a width of 0. A new Project is used each time, so nothing read before an
    // error carries over into the next case.
    for (const char* bad : {"sprite s\n    frame missing.png\n", "sprite s\n    box sideways\n",
                            "background b\n    image fill 0 5 0\n"}) {
        Project q;
        EXPECT_FALSE(ParseProject(bad, &q, &error)) << bad;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
    Project mixed;
    // Frames of 4 x 2 and 2 x 2 in one sprite are accepted when read and refused only by the
    // writer, so code that works on a parsed Project cannot rely on frames of equal size.
    ASSERT_TRUE(ParseProject("sprite s\n    frame fill 4 2 0\n    frame fill 2 2 0\n", &mixed, &error));
    packwriter::Output out;
    EXPECT_FALSE(packwriter::Write(mixed, {}, &out, &error));
    EXPECT_NE(error.find("frames of different sizes"), std::string::npos) << error;
}

// Builds a small skeleton whose atlas text gives a page of 3 x 2, the size of the PNG made beside
// it. The paths in the description are relative, so they are found only because the temporary
// folder is passed as the fourth argument.
TEST(ProjectDescription, SkeletonSpritesTakeTheirThreeFiles) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("h.json"), "{\"bones\": [{\"name\": \"root\"}]}");
    testsupport::WriteFile(dir.file("h.atlas"), "h.png\nsize: 3,2\n");
    testsupport::WriteFile(dir.file("h.png"), packwriter::EncodePNG(packwriter::FilledImage(3, 2, 0xFF00FF00u)));
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject("sprite hero\n    skeleton h.json h.atlas h.png\n", &p, &error, dir.path())) << error;
    ASSERT_TRUE(p.sprites[0].skeleton.has_value());
    EXPECT_EQ(p.sprites[0].skeleton->atlas, "h.png\nsize: 3,2\n");
    EXPECT_EQ(p.sprites[0].skeleton->pageWidth, 3);
    EXPECT_EQ(p.sprites[0].skeleton->pageHeight, 2);
    packwriter::Output out;
    EXPECT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
    // "h.png" is the first line of the atlas, so a package that held the atlas as plain text would
    // contain it and the search would succeed.
    EXPECT_EQ(out.package.find("h.png"), std::string::npos) << "the atlas text is stored scrambled";

    // The first and third files exist and only the atlas is missing, which shows that the atlas is
    // required and that its absence is reported at the line of the skeleton setting.
    Project q;
    EXPECT_FALSE(ParseProject("sprite hero\n    skeleton h.json missing.atlas h.png\n", &q, &error, dir.path()));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
}

// Builds the demo shipped with the sources in both code forms, so a change to the format or the
// writer that breaks the demo fails here. The path is joined from two neighbouring string
// literals, which works only while LARKSPIRE_SOURCE_DIR is defined as a quoted string.
TEST(ProjectDescription, DemoDescriptionBuilds) {
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject(testsupport::ReadFile(LARKSPIRE_SOURCE_DIR "/demo/demo.project"), &p, &error)) << error;
    packwriter::Output out;
    EXPECT_TRUE(packwriter::WriteCompiled(p, &out, &error)) << error;
    EXPECT_FALSE(out.debugFile.empty());
    // The same parsed project is written a second time, now as text and without a compiler. This
    // relies on the first write having left the source text of the code in place.
    p.textPackage = true;
    EXPECT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
}

TEST(ProjectDescription, NamesStandWhereverAnIndexDoes) {
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject("sprite spr_a\n    frame fill 2 2 0\nsprite spr_b\n    frame fill 2 2 0\n"
                             "background bg_a\n    image fill 2 2 0\n"
                             "object obj_a\n    sprite spr_b\n    mask spr_a\n"
                             "    event keypress vk_left:\n        x = 1;\n    event keyboard A:\n        x = 2;\n"
                             "    event keyrelease vk_f5:\n        x = 3;\n    event keyboard 13:\n        x = 4;\n"
                             "room rm_a\n    background bg_a\n    tile bg_a 0 0 0 0 2 2 0\n    background 0\n",
                             &p, &error))
        << error;
    ASSERT_EQ(p.objects.size(), 1u);
    // Sprites are numbered in the order they are defined, so spr_a is 0 and spr_b is 1. The object
    // names them the other way round, which would expose sprite and mask being mixed up.
    EXPECT_EQ(p.objects[0].sprite, 1);
    EXPECT_EQ(p.objects[0].mask, 0);
    // The expected numbers follow the order of the events: vk_left is 37, the letter A its
    // character code 65, vk_f5 is 116, and 13 is taken as written.
    const int keys[] = {37, 65, 116, 13};
    ASSERT_EQ(p.objects[0].events.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p.objects[0].events[i].number, keys[i]) << i;
    ASSERT_EQ(p.rooms[0].backgrounds.size(), 2u);
    // The room names its first background as bg_a and its second as 0. Both mean the same
    // resource, so the name must have become index 0 here and in the tile.
    EXPECT_EQ(p.rooms[0].backgrounds[0].background, 0);
    EXPECT_EQ(p.rooms[0].tiles[0].background, 0);
}

// An object has each event once, however its number is written: by name or
// by index for a collision, a key's name or its code, a step's word or its
// number. The game keeps only the last of two, so the second is refused at
// its line; events that differ (a parent and its child, two kinds of one
// key) are kept. A number the game never loads is refused where it stands.
TEST(ProjectDescription, EachEventOnceByWhateverNumberItIsWritten) {
    const std::string head = "object obj_a\nobject obj_parent\nobject obj_child\n    parent obj_parent\n"
                             "object obj_b\n";
    // The rows with obj_later compare an index with a name defined only after both events, so
    // duplicates cannot be settled until all objects are known. 4294967296 is 2 to the power of
    // 32: cut down to 32 bits it would become 0 and pass for a plain draw event, so the range has
    // to be checked on the full number. In the rows of numbers no game loads, the first event is a
    // plain step, so that a duplicate cannot be the cause of the error.
    struct Case {
        const char* first;
        const char* second;
        const char* error;  // after "game.project:8: "; empty: both are kept
    } cases[] = {
        {"collision obj_a", "collision 0", "object obj_b has event collision 0 twice"},
        {"collision 3", "collision obj_b", "object obj_b has event collision obj_b twice"},
        {"collision obj_later", "collision 4", "object obj_b has event collision 4 twice"},
        {"collision obj_parent", "collision 1", "object obj_b has event collision 1 twice"},
        {"step", "step 0", "object obj_b has event step 0 twice"},
        {"step begin", "step 1", "object obj_b has event step 1 twice"},
        {"step end", "step 0x2", "object obj_b has event step 0x2 twice"},
        {"alarm 3", "alarm 0x3", "object obj_b has event alarm 0x3 twice"},
        {"keyboard vk_left", "keyboard 37", "object obj_b has event keyboard 37 twice"},
        {"keypress a", "keypress A", "object obj_b has event keypress A twice"},
        {"other 10", "other 0xA", "object obj_b has event other 0xA twice"},
        {"draw", "draw 0", "object obj_b has event draw 0 twice"},
        {"draw 64", "draw 0x40", "object obj_b has event draw 0x40 twice"},
        {"collision obj_parent", "collision obj_child", ""},
        {"collision obj_a", "collision 1", ""},
        {"collision 0", "collision obj_later", ""},
        {"keyboard vk_left", "keypress vk_left", ""},
        {"step begin", "step end", ""},
        {"other 10", "other 10000", ""},
        {"draw", "mouse 0", ""},
        // Numbers no game loads.
        {"step", "other -1", "event other -1 never runs: event numbers are 0 to 65535 (the game would not load"},
        {"step", "keyboard 65536", "event keyboard 65536 never runs: event numbers are 0 to 65535"},
        {"step", "collision -1", "event collision -1 never runs: event numbers are 0 to 65535"},
        {"step", "draw 4294967296", "event draw 4294967296 never runs"},
        {"step", "alarm -1", "alarm -1 never runs: alarms are 0 to 11"},
    };
    for (const Case& c : cases) {
        const std::string text = head + "    event " + c.first + ":\n        x = 1;\n    event " + c.second +
                                 ":\n        x = 2;\nobject obj_later\nroom rm\n";
        Project p;
        std::string error;
        const bool read = ParseProject(text, &p, &error, "", "game.project");
        if (c.error[0] == '\0') {
            EXPECT_TRUE(read) << c.first << " / " << c.second << ": " << error;
            if (read) {
                // Object 3 is obj_b, the one that holds the two events. Counting them shows that
                // both were kept, and not merely that the parser raised no error.
                EXPECT_EQ(p.objects[3].events.size(), 2u) << c.first << " / " << c.second;
            }
            continue;
        }
        EXPECT_FALSE(read) << c.first << " / " << c.second;
        EXPECT_EQ(error.rfind("game.project:8: " + std::string(c.error), 0), 0u) << error;
    }
}

// A mistake names the project file and its line, and the object and event
// for code, so the author can go straight to it.
TEST(ProjectDescription, MistakesNameTheFileTheLineAndTheEvent) {
    const std::string head = "sound snd_hit\n    tone 440 0.1\nsprite spr_a\n    frame fill 2 2 0\n";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {head + "object obj_a\n    sprite spr_b\n", "game.project:6: unknown sprite \"spr_b\" (did you mean spr_a?)"},
        {head + "object obj_a\n    event create:\n        x = 1;\n        audio_play_sound(snd_hitt, 1, false);\n",
         "game.project:8: in object obj_a, event create: unknown resource name \"snd_hitt\" (did you mean snd_hit?)"},
        {head + "room rm_a\n    creation:\n        room_goto(rm_mian);\n",
         "game.project:7: in room rm_a, creation code: unknown resource name \"rm_mian\""},
        {head + "sound snd_boom\n    file boom.wav\n", "game.project:6: cannot read the sound file "},
        {head + "room rm_a\n    background bg_none\n", "game.project:6: unknown background \"bg_none\""},
    };
    for (const Case& c : cases) {
        Project p;
        std::string error;
        EXPECT_FALSE(ParseProject(c.text, &p, &error, "", "game.project")) << c.text;
        // Only as many characters as the row gives are compared. That leaves room for what
        // follows, such as the path of the sound file and the reason it could not be read, or a
        // suggestion.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
    // A name that is assigned somewhere is a variable, not a typo.
    Project p;
    std::string error;
    EXPECT_TRUE(ParseProject(head + "object obj_a\n    event create:\n        obj_count = 1;\n        x = obj_count;\n", &p,
                             &error, "", "game.project"))
        << error;
}

TEST(ProjectDescription, CompileErrorsNameTheProjectLine) {
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject("object obj_player\n    depth 1\n    event step:\n        x += 1;\n\n        mvoe(3);\nroom rm\n", &p, &error,
                             "", "game.project"))
        << error;
    packwriter::Output out;
    EXPECT_FALSE(packwriter::WriteCompiled(p, &out, &error));
    EXPECT_EQ(error, "game.project:6: in object obj_player, event step: Unknown function or script: mvoe");
}

// Editors that mark UTF-8 files put a byte-order mark before the first setting.
TEST(ProjectDescription, AByteOrderMarkBeforeTheFirstSettingIsSkipped) {
    Project p;
    std::string error;
    // The three bytes at the front are the UTF-8 byte-order mark. If they were not skipped they
    // would stick to the first word, which would then no longer be the setting "game". The escape
    // \xBF ends before the g because g is not a hexadecimal digit; a setting that starts with a
    // letter from a to f would be swallowed by it and need a split literal.
    ASSERT_TRUE(ParseProject("\xEF\xBB\xBFgame \"Marked\"\nobject a\n", &p, &error, "", "game.project")) << error;
    EXPECT_EQ(p.name, "Marked");
    EXPECT_EQ(p.objects.size(), 1u);
}

// The compiler says only "Unexpected symbol": the writer names the symbol.
TEST(ProjectDescription, AnUnexpectedSymbolIsNamed) {
    // The symbol is quoted as it stands in the source. In the case with two non-ASCII words only
    // the first is named, and text inside a string is not taken for the place where the compiler
    // stopped. In the last case the non-ASCII letter follows a finished value and is passed over,
    // so the backtick is the symbol named.
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"x = 1 ` 2;", "game.project:3: in object a, event create: Unexpected symbol \"`\"."},
        {"x = 1;\n        y = 2 * then;", "game.project:4: in object a, event create: Unexpected symbol \"then\" in expression."},
        {"x = );", "game.project:3: in object a, event create: Unexpected symbol \")\" in expression."},
        // The compiler passes over non-ASCII text outside strings; what it
        // stopped at is that text, not the symbol after it.
        {"x = \xc3\xa9;", "game.project:3: in object a, event create: Unexpected symbol \"\xc3\xa9\" in expression."},
        {"x = \xe2\x82\xac \xc3\xa9 ;",
         "game.project:3: in object a, event create: Unexpected symbol \"\xe2\x82\xac\" in expression."},
        {"s = \"\xc3\xa9\"; x = );", "game.project:3: in object a, event create: Unexpected symbol \")\" in expression."},
        {"x = 1 \xc3\xa9 ` 2;", "game.project:3: in object a, event create: Unexpected symbol \"`\"."},
    };
    for (const Case& c : cases) {
        Project p;
        std::string error;
        ASSERT_TRUE(ParseProject(std::string("object a\n    event create:\n        ") + c.code + "\nroom r\n", &p, &error,
                                 "", "game.project"))
            << error;
        packwriter::Output out;
        EXPECT_FALSE(packwriter::WriteCompiled(p, &out, &error)) << c.code;
        EXPECT_EQ(error, c.error);
    }
}

// A TrueType range the writer cannot build is refused at the range's line.
TEST(ProjectDescription, ATrueTypeRangeThatCannotBeBuiltNamesItsLine) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    struct Case {
        std::string lines;
        std::string error;
    } cases[] = {
        {"    range 200 100\n", "game.project:4: font \"fnt\" has no characters in its range"},
        {"    range 0 65535\n",
         "game.project:4: font \"fnt\": its characters make a 512 x 2648 sheet, larger than a 2048 x 2048 texture page"},
        // The page size may come after the font; a page large enough takes it.
        {"    range 0 65535\ntexturepage 1024\n", "game.project:4: font \"fnt\": its characters make a 512 x 2648"},
        {"    range 0 65535\ntexturepage 4096\n", ""},
    };
    for (const Case& c : cases) {
        Project p;
        std::string error;
        const bool read = ParseProject("game g\nfont fnt\n    truetype " + font + " 16\n" + c.lines, &p, &error, "",
                                       "game.project");
        EXPECT_EQ(read, c.error.empty()) << c.lines << error;
        // For the row that is accepted the expected error is empty, so both sides compare as empty
        // strings whatever error holds; the check on the line before is the one that counts there.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

// No kind is written for these sounds, so the parser chooses it from what it finds: 0 for the WAV
// file and 103 for Ogg Vorbis. The bytes are kept as read. music.mp3 is not in the folder at all,
// and that is no error, because music may be supplied with the game later.
TEST(ProjectDescription, SoundFilesBesideTheProjectAreRead) {
    testsupport::TempDir dir;
    const std::string wav = packwriter::MakeToneWav(440, 0.1);
    testsupport::WriteFile(dir.file("boom.wav"), wav);
    const std::string ogg = OggTone();
    testsupport::WriteFile(dir.file("tune.ogg"), ogg);
    testsupport::WriteFile(dir.file("named.wav"), ogg);  // an Ogg file by its content
    Project p;
    std::string error;
    // Ogg Vorbis plays only under the audio engine.
    ASSERT_TRUE(ParseProject("audioengine\nsound snd_boom\n    file boom.wav\nsound snd_tune\n    file tune.ogg\n"
                             "sound snd_music\n    file music.mp3\nsound snd_named\n    file named.wav\n",
                             &p, &error, dir.path(), "game.project"))
        << error;
    ASSERT_EQ(p.sounds.size(), 4u);
    EXPECT_EQ(p.sounds[0].audio, wav);
    EXPECT_EQ(p.sounds[0].kind, 0);
    EXPECT_EQ(p.sounds[1].audio, ogg);
    EXPECT_EQ(p.sounds[1].kind, 103);
    EXPECT_TRUE(p.sounds[2].audio.empty()) << "music is played from the game's folder by name";
    // The extension says WAV and the content is Ogg Vorbis. If the choice were made by name, this
    // would be 0 and the audio engine would be told to play the wrong format.
    EXPECT_EQ(p.sounds[3].kind, 103);
}

// MP3 music plays by its file's name only with a kind other than 0 and an
// .mp3 extension, and only when the name ends in .mp3, .mid or .midi as
// written (a MIDI name plays the .mp3 of its base name): the writer gives it
// kind 1 and a MIDI name the extension .mp3 unless told otherwise, and
// refuses a line that would keep it from ever playing.
TEST(ProjectDescription, Mp3MusicIsWrittenToPlayOrRefusedWithTheFix) {
    // Expected results when the description leaves values out. A sound without a file setting is
    // named after itself, so snd_music with an mp3tone becomes snd_music.mp3 and snd_tone with a
    // tone becomes snd_tone.wav. The order of the lines in a block makes no difference.
    struct Made {
        const char* text;
        int kind;
        const char* file;
        const char* extension;  // as the entry stores it; "" takes the file's
    } made[] = {
        {"sound snd_music\n    mp3tone 660 0.1\n", 1, "snd_music.mp3", ""},
        {"sound snd_music\n    file theme.mp3\n    mp3tone 660 0.1\n", 1, "theme.mp3", ""},
        {"sound snd_music\n    mp3tone 660 0.1\n    kind 3\n", 3, "snd_music.mp3", ""},
        {"sound snd_music\n    file music.mp3\n", 1, "music.mp3", ""},  // played from the game's folder
        {"sound snd_music\n    mp3tone 660 0.1\n    extension .mp3\n", 1, "snd_music.mp3", ".mp3"},
        {"sound snd_music\n    mp3tone 440 2\n    file theme.mid\n    kind 1\n    extension .mp3\n", 1, "theme.mid",
         ".mp3"},
        {"sound snd_music\n    mp3tone 440 0.1\n    file theme.mid\n", 1, "theme.mid", ".mp3"},
        {"sound snd_music\n    file song.midi\n", 1, "song.midi", ".mp3"},
        {"sound snd_tone\n    tone 440 0.1\n", 0, "snd_tone.wav", ""},
    };
    for (const Made& m : made) {
        Project p;
        std::string error;
        ASSERT_TRUE(ParseProject(m.text, &p, &error, "", "game.project")) << m.text << error;
        ASSERT_EQ(p.sounds.size(), 1u);
        EXPECT_EQ(p.sounds[0].kind, m.kind) << m.text;
        EXPECT_EQ(p.sounds[0].file, m.file) << m.text;
        EXPECT_EQ(p.sounds[0].extension, m.extension) << m.text;
    }
    struct Refused {
        const char* text;
        const char* error;
    } refused[] = {
        {"sound snd_music\n    kind 0\n    mp3tone 660 0.1\n",
         "game.project:2: MP3 music never plays as a sound of kind 0: write kind 1"},
        {"sound snd_music\n    file music.mp3\n    kind 0\n", "game.project:3: MP3 music never plays as a sound of kind 0"},
        {"sound snd_music\n    mp3tone 660 0.1\n    file theme.mod\n",
         "game.project:3: an mp3tone sound is played by its file's name, which must end in .mp3 or .mid (file "
         "snd_music.mp3"},
        {"sound snd_music\n    mp3tone 660 0.1\n    kind 1\n    extension .wav\n",
         "game.project:4: MP3 music plays only with the extension .mp3"},
        {"sound snd_music\n    file up.MP3\n",
         "game.project:2: the game plays music only by a name ending in .mp3, .mid or .midi in lower case, so up.MP3 "
         "would never play (file up.mp3, with the file beside the game named so)"},
        {"sound snd_music\n    kind 1\n    extension .mp3\n    file up.MP3\n",
         "game.project:4: the game plays music only by a name ending in .mp3, .mid or .midi in lower case"},
        {"sound snd_music\n    mp3tone 660 0.1\n    file theme.Mid\n",
         "game.project:3: the game plays music only by a name ending in .mp3, .mid or .midi in lower case, so "
         "theme.Mid would never play (file theme.mid)"},
        // The music player's open command carries the name between double
        // quotes: a name holding one never opens, made or played by name.
        {"sound snd_music\n    mp3tone 660 0.1\n    file 'say\"hi.mp3'\n",
         "game.project:3: the music say\"hi.mp3 would never play: its file's name holds a double quote, which the "
         "music player's open command cannot carry (another file name)"},
        {"sound snd_music\n    file 'a\"b.mid'\n", "game.project:2: the music a\"b.mp3 would never play: its file's "
                                                  "name holds a double quote"},
        {"sound snd_music\n    file '/music/a\"b.mp3'\n", "game.project:2: the music /music/a\"b.mp3 would never play"},
    };
    for (const Refused& r : refused) {
        Project p;
        std::string error;
        EXPECT_FALSE(ParseProject(r.text, &p, &error, "", "game.project")) << r.text;
        EXPECT_EQ(error.substr(0, std::strlen(r.error)), r.error) << r.text;
    }
}

// A quoted value is the text between its quotes, double or single, a colon
// at its end included; only a colon outside quotes opens code. Words past a
// text setting's value are refused, not dropped.
TEST(ProjectDescription, AQuotedValueIsItsWholeText) {
    Project p;
    std::string error;
    ASSERT_TRUE(ParseProject("game 'Two Words'\ndisplay \"Score:\"\nconstant P \"Name:\"\nconstant S 'two words'\n"
                             "constant A \"it's\"\nconstant Q 'say \"hi\":'\nconstant N 7\n"
                             "object obj_a\nroom rm\n    caption \"Lives:\"\n"
                             "    instance obj_a 0 0 name \"boss:\"\n"
                             "    instance obj_a 0 0 name 'the boss':\n        x = 1;\n",
                             &p, &error, "", "game.project"))
        << error;
    EXPECT_EQ(p.name, "Two Words");
    EXPECT_EQ(p.displayName, "Score:");
    // Constants are kept as source text for an expression. A value that was quoted is stored with
    // double quotes round it, even when the project used single ones, while the bare 7 stays a
    // number. Without the added quotes, S would read as two words of code.
    const std::vector<std::pair<std::string, std::string>> constants = {
        {"P", "\"Name:\""}, {"S", "\"two words\""}, {"A", "\"it's\""}, {"Q", "\"say \"hi\":\""}, {"N", "7"}};
    EXPECT_EQ(p.options.constants, constants);
    ASSERT_EQ(p.rooms.size(), 1u);
    EXPECT_EQ(p.rooms[0].caption, "Lives:");
    ASSERT_EQ(p.rooms[0].instances.size(), 2u);
    EXPECT_EQ(p.rooms[0].instances[0].debugName, "boss:");
    // The colon in "boss:" lies inside the quotes, so this instance has no code. In the next one
    // the colon follows the closing quote and opens the code below it. Comparing both shows that
    // the two meanings of a colon are told apart.
    EXPECT_EQ(p.rooms[0].instances[0].creation.text, "");
    EXPECT_EQ(p.rooms[0].instances[1].debugName, "the boss");
    EXPECT_EQ(p.rooms[0].instances[1].creation.text, "x = 1;\n");
    struct Refused {
        const char* text;
        const char* error;
    } refused[] = {
        {"constant S two words\n", "game.project:1: \"constant\" takes 2 values, not \"words\" too (a text with "
                                   "blanks goes in quotes)"},
        {"constant S 'two' words\n", "game.project:1: \"constant\" takes 2 values, not \"words\" too"},
        {"display Score now\n", "game.project:1: \"display\" takes 1 value, not \"now\" too"},
        {"game \"G\"\nroom rm\n    caption Lives left\n", "game.project:3: \"caption\" takes 1 value, not \"left\" too"},
        {"constant S 'two words\n", "game.project:1: a quoted text is not closed"},
    };
    for (const Refused& r : refused) {
        Project q;
        EXPECT_FALSE(ParseProject(r.text, &q, &error, "", "game.project")) << r.text;
        EXPECT_EQ(error.substr(0, std::strlen(r.error)), r.error) << r.text;
    }
}

// Each music-name rule under both sound systems. Without the audio engine a
// name ending in .mp3, .mid or .midi (as written) goes to the music player,
// which plays an .mp3 from the game's folder, so the .mp3 of the name's base
// beside the project is written beside the package; with it a sound of kind
// 1 to 100 streams the Ogg Vorbis file of its exact name. The writer packs
// what plays and refuses what never would, with the line and the fix.
TEST(ProjectDescription, MusicNamesHoldUnderBothSoundSystems) {
    testsupport::TempDir dir;
    const std::string ogg = OggTone();
    ASSERT_FALSE(ogg.empty());
    testsupport::WriteFile(dir.file("up.MP3"), ogg);  // an Ogg file by its content
    const std::string mp3 = packwriter::MakeToneMp3(440, 0.2);
    testsupport::WriteFile(dir.file("song.mp3"), mp3);
    std::filesystem::create_directory(dir.file("sub"));
    testsupport::WriteFile(dir.file("sub/song.mp3"), mp3);
    testsupport::WriteFile(dir.file("bad.mp3"), "no music here");
    // Each row is one sound block tried under both systems. Whether a file is present matters: the
    // audio engine refuses song.mp3, whose content can be seen to be MP3, but accepts gone.mp3,
    // about which nothing can be known yet. bad.mid leads to bad.mp3 without the engine and is
    // refused for its content, while the engine does not turn to the .mp3 and packs it.
    struct Row {
        const char* sound;  // the sound block's lines
        // Per system: the start of the error, or "=KIND" when it packs with
        // that kind, "=KIND>" when the MP3 beside the project goes beside the
        // package too.
        const char* legacy;
        const char* engine;
    } rows[] = {
        // Played by name: the MP3 of the name's base goes beside the package.
        {"    file song.mp3\n    kind 1\n", "=1>", "game.project:3: the audio engine streams song.mp3 as Ogg Vorbis"},
        {"    file song.mp3\n    kind 3\n", "=3>", "game.project:3: the audio engine streams song.mp3 as Ogg Vorbis"},
        {"    file song.mp3\n    kind 101\n", "=101>",
         "game.project:4: with the audio engine a sound played from its file streams only"},
        {"    file song.mid\n", "=1>", "=1"},
        {"    file song.midi\n    kind 3\n", "=3>", "=3"},
        {"    kind 101\n    file song.midi\n", "=101>", "game.project:3: with the audio engine a sound played"},
        {"    file gone.mp3\n", "=1", "=1"},  // not beside the project: left to the game's folder
        {"    file sub/song.mp3\n", "game.project:3: music played by its name is written beside the package and "
                                     "opened there, so sub/song.mp3 can take no folder (file song.mp3, with the file "
                                     "beside the project)",
         "game.project:3: the audio engine streams sub/song.mp3 as Ogg Vorbis"},
        {"    file bad.mid\n", "game.project:3: the music file ", "=1"},  // bad.mp3 holds no frame
        {"    mp3tone 660 0.1\n    file theme.mid\n", "=1",
         "game.project:3: the audio engine streams Ogg Vorbis files only, so the MP3 music of an mp3tone would "
         "never play (an .ogg file with kind 1, or leave out audioengine)"},
        {"    mp3tone 660 0.1\n", "=1", "game.project:3: the audio engine streams Ogg Vorbis files only"},
        {"    file up.MP3\n", "game.project:3: the game plays music only by a name ending in .mp3, .mid or .midi in "
                              "lower case, so up.MP3 would never play",
         "=1"},
        {"    file gone.MP3\n", "game.project:3: the game plays music only by a name", "=1"},  // in the game's folder
        {"    file song.mp3\n", "=1>",
         "game.project:3: the audio engine streams song.mp3 as Ogg Vorbis, and it is MP3 music, which plays only in "
         "a game without the audio engine"},
        {"    tone 440 0.1\n    file theme.mid\n",
         "game.project:4: a game without the audio engine plays a sound named theme.mid as music from the file "
         "theme.mp3 in the game's folder, so its tone would never play (file snd_s.wav, or mp3tone for music)",
         "=0"},
        {"    file beep.mp3\n    tone 440 0.1\n", "game.project:3: a game without the audio engine plays a sound "
                                                  "named beep.mp3 as music from the file beep.mp3",
         "=0"},
        {"    tone 440 0.1\n    file theme.MIDI\n", "=0", "=0"},  // not a music name: the tone plays
        {"    file theme.midi\n    kind 0\n", "game.project:4: MP3 music never plays as a sound of kind 0",
         "game.project:4: with the audio engine a sound played from its file streams only with a kind of 1 to 100"},
        {"    file up.MP3\n    kind 101\n", "game.project:3: the game plays music only by a name",
         "game.project:4: with the audio engine a sound played from its file streams only"},
        {"    file theme.mid\n    extension .wav\n", "game.project:4: MP3 music plays only with the extension .mp3",
         "=1"},
    };
    for (const Row& row : rows)
        for (bool engine : {false, true}) {
            const std::string text =
                std::string(engine ? "audioengine\n" : "game \"G\"\n") + "sound snd_s\n" + row.sound;
            const std::string expected = engine ? row.engine : row.legacy;
            Project p;
            std::string error;
            const bool packed = ParseProject(text, &p, &error, dir.path(), "game.project");
            if (expected[0] == '=') {
                ASSERT_TRUE(packed) << text << error;
                EXPECT_EQ(p.sounds[0].kind, std::stoi(expected.substr(1))) << text;
                // Both sides are true or false, so this checks two things: with ">" the bytes of
                // song.mp3 must be there to be copied, and without it they must not. The stoi call
                // above stops at the ">", so "1>" still reads as 1.
                EXPECT_EQ(p.sounds[0].musicFile == mp3, expected.back() == '>') << text;
            } else {
                EXPECT_FALSE(packed) << text;
                EXPECT_EQ(error.substr(0, expected.size()), expected) << text;
            }
        }
    // The sound system may be chosen after the sound.
    Project p;
    std::string error;
    EXPECT_FALSE(ParseProject("sound snd_s\n    mp3tone 660 0.1\naudioengine yes\n", &p, &error, "", "game.project"));
    EXPECT_EQ(error.rfind("game.project:2: the audio engine streams Ogg Vorbis files only", 0), 0u) << error;
}

TEST(ProjectDescription, FilesThatDoNotDecodeAreRefusedWithTheirLine) {
    testsupport::TempDir dir;
    const std::string wav = packwriter::MakeToneWav(440, 0.1);
    const std::string ogg = OggTone();
    const std::string mp3 = packwriter::MakeToneMp3(440, 0.2);
    // The damaged files below are cut from these bytes. With an empty Ogg string the size minus 10
    // would wrap round to a huge number, and the rows would test an empty file instead of a cut
    // one.
    ASSERT_FALSE(ogg.empty() || mp3.empty());
    struct Case {
        const char* file;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"text.wav", "just some text", "is neither a WAV file nor an Ogg Vorbis file"},
        {"cut.wav", wav.substr(0, wav.size() / 2), "is a WAV file that does not play"},
        {"cut.ogg", ogg.substr(0, ogg.size() / 2), "cut or damaged"},
        {"end.ogg", ogg.substr(0, ogg.size() - 10), "cut or damaged"},
        {"text.ogg", "OggS and more", "cut or damaged"},
        {"text.mp3", "ID3 nothing here", "holds no MPEG audio frame that decodes"},
        {"cut.mp3", mp3.substr(0, 400), "holds no MPEG audio frame that decodes"},
        // One whole frame: the room the encoder left for its header, which
        // holds no samples.
        {"frame.mp3", mp3.substr(0, size_t(Mci_FrameLength(reinterpret_cast<const unsigned char*>(mp3.data())))),
         "holds no MPEG audio frame that decodes, so the game would play nothing"},
        {"empty.mp3", "", "holds no MPEG audio frame that decodes"},
        {"text.png", "not an image", "is not a PNG image"},
        {"text.ttf", "not a font", "cannot open"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir.file(c.file), c.bytes);
        const std::string name = c.file;
        const std::string ext = name.substr(name.size() - 3);
        const std::string line = ext == "png" ? "sprite s\n    frame " + name
                                 : ext == "ttf" ? "font f\n    truetype " + name + " 12"
                                                : "sound s\n    file " + name;
        Project p;
        std::string error;
        EXPECT_FALSE(ParseProject("game \"G\"\n" + line + "\n", &p, &error, dir.path(), "game.project")) << c.file;
        EXPECT_EQ(error.rfind("game.project:3: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Whole files pass: WAV, Ogg, MP3 music with and without a tag.
    testsupport::WriteFile(dir.file("a.wav"), wav);
    testsupport::WriteFile(dir.file("a.ogg"), ogg);
    testsupport::WriteFile(dir.file("a.mp3"), mp3);
    // The length of 10 is needed because the header holds zero bytes, at which a plain C string
    // would end. The last four bytes give the size of the tag's body, here 4 for "abcd", so the
    // song starts after 14 bytes.
    std::string tagged = std::string("ID3\x03\0\0\0\0\0\x04", 10) + "abcd" + mp3;
    testsupport::WriteFile(dir.file("b.mp3"), tagged);
    // An ID3v2.4 tag with a footer (its header again, as "3DI") before the song.
    testsupport::WriteFile(dir.file("c.mp3"), std::string("ID3\x04\0\x10\0\0\0\x04", 10) + "abcd" +
                                                  std::string("3DI\x04\0\x10\0\0\0\x04", 10) + mp3);
    Project p;
    std::string error;
    EXPECT_TRUE(ParseProject("sound a\n    file a.wav\nsound c\n    file a.mp3\nsound d\n    file b.mp3\n"
                             "sound e\n    file c.mp3\n",
                             &p, &error, dir.path(), "game.project"))
        << error;
    // The Ogg file is read in a project of its own, because it is accepted only with the audio
    // engine, and the MP3 files above are accepted only without it.
    EXPECT_TRUE(ParseProject("audioengine\nsound b\n    file a.ogg\n", &p, &error, dir.path(), "game.project"))
        << error;
}

// A music or streamed file beside the project that is there but cannot be
// read stops the writer with the file and why: left out in silence, the
// game would play nothing.
TEST(ProjectDescription, AFileBesideTheProjectThatCannotBeReadIsRefused) {
    // Different ways for a file to be there and yet be unreadable, tried against each of the games
    // below. What they share is that an entry of that name exists in the folder, which sets them
    // apart from the absent file at the end of the test.
    const struct {
        const char* shape;
        // Makes it at the path; false when this user cannot be kept from
        // reading it (one who reads every file).
        std::function<bool(const std::string&)> make;
    } shapes[] = {
        {"a folder", [](const std::string& path) { return std::filesystem::create_directory(path); }},
        {"a link to nothing",
         [](const std::string& path) {
             // The link's target does not exist, so a check that follows links would report that
             // there is no file, and the sound would be left to the game's folder. The case passes
             // only if the entry itself is noticed.
             std::filesystem::create_symlink(path + ".gone", path);
             return true;
         }},
        {"no permission to read",
         [](const std::string& path) {
             testsupport::WriteFile(path, packwriter::MakeToneMp3(440, 0.2));
             chmod(path.c_str(), 0);
             // Removing all permissions does not stop a user such as root, so opening the file is
             // tried here. If that works, false is returned and the caller skips this combination
             // instead of failing. The content is real MP3, so only the permission can be the
             // cause of an error.
             const int fd = open(path.c_str(), O_RDONLY);
             if (fd >= 0) close(fd);
             return fd < 0;
         }},
    };
    const struct {
        const char* project;
        const char* file;   // beside the project
        const char* error;  // then the file's path and why
    } games[] = {
        {"sound snd_t\n    file theme.mid\n", "theme.mp3", "game.project:2: cannot read the music file "},
        {"sound snd_t\n    file theme.mp3\n    kind 3\n", "theme.mp3", "game.project:2: cannot read the music file "},
        {"audioengine\nsound snd_t\n    file up.MP3\n", "up.MP3", "game.project:3: cannot read the streamed file "},
    };
    for (const auto& shape : shapes)
        for (const auto& game : games) {
            // A new folder is made for each combination, because the games share file names and a
            // folder or link left by one shape would be in the way of the next.
            testsupport::TempDir dir;
            if (!shape.make(dir.file(game.file))) continue;
            Project p;
            std::string error;
            EXPECT_FALSE(ParseProject(game.project, &p, &error, dir.path(), "game.project")) << shape.shape;
            // The error must go on with the full path and an opening bracket. The reason inside
            // the bracket is left open, since it differs from shape to shape.
            EXPECT_EQ(error.rfind(game.error + dir.file(game.file) + " (", 0), 0u) << shape.shape << ": " << error;
        }
    // With no file there at all, the music is left to the game's folder.
    testsupport::TempDir dir;
    Project p;
    std::string error;
    // The same description that was refused above passes in an empty folder, so a missing file is
    // accepted and only one that cannot be read is an error.
    EXPECT_TRUE(ParseProject(games[0].project, &p, &error, dir.path(), "game.project")) << error;
}

// A sound whose image is in the package (a tone, a WAV or Ogg file read in)
// under each sound system and kind: the writer packs it only with a kind
// that plays such an image, and an Ogg file the audio engine streams by its
// name is written beside the package instead of into it; every other kind
// is refused at its line with the reason and the fix.
TEST(ProjectDescription, SoundsInThePackagePlayOnlyWithAKindThatPlaysThem) {
    testsupport::TempDir dir;
    const std::string ogg = OggTone();
    ASSERT_FALSE(ogg.empty());
    testsupport::WriteFile(dir.file("t.ogg"), ogg);
    testsupport::WriteFile(dir.file("t.wav"), packwriter::MakeToneWav(440, 0.1));
    testsupport::WriteFile(dir.file("theme.MID"), ogg);  // played by name, an Ogg file by its content
    // The kinds are picked at the edges of the ranges. With the audio engine 1 to 100 stream a
    // file by its name, 101 plays a WAV image, 102 and 103 play Ogg data, and 104 is unknown;
    // without it only 0 and 2 play from the package. For an Ogg file without the engine the error
    // names the line of the file, even where a kind is written, because no kind would make it
    // play.
    struct Row {
        const char* sound;  // the sound block's lines
        // Per system: the start of the error, or "=KIND" when it packs with
        // that kind, "=KIND>" when its file is also written beside the package.
        const char* legacy;
        const char* engine;
    } rows[] = {
        {"    tone 440 0.1\n", "=0", "=0"},
        {"    tone 440 0.1\n    kind 2\n", "=2", "game.project:4: with the audio engine a sound of kind 1 to 100"},
        {"    tone 440 0.1\n    kind 103\n", "game.project:4: a game without the audio engine plays a sound from the "
                                             "package only",
         "game.project:4: with the audio engine kinds 102 and 103 play Ogg Vorbis data, so its tone would never play "
         "(leave the kind out)"},
        {"    tone 440 0.1\n    kind 1\n",
         "game.project:4: a game without the audio engine plays a sound from the package only with kind 0 or 2 (kinds "
         "1 and 3 are music played by its file's name), so its tone would never play (leave the kind out, or mp3tone "
         "for music)",
         "game.project:4: with the audio engine a sound of kind 1 to 100 is streamed from the Ogg Vorbis file "
         "snd_s.wav in the game's folder, so its tone would never play (leave the kind out, or an .ogg file)"},
        {"    tone 440 0.1\n    file theme.mid\n    kind 1\n", "game.project:4: a game without the audio engine plays "
                                                              "a sound named theme.mid as music",
         "game.project:5: with the audio engine a sound of kind 1 to 100 is streamed from the Ogg Vorbis file "
         "theme.mid"},
        {"    tone 440 0.1\n    kind 3\n", "game.project:4: a game without the audio engine plays a sound from the "
                                           "package only with kind 0 or 2",
         "game.project:4: with the audio engine a sound of kind 1 to 100"},
        {"    tone 440 0.1\n    kind 101\n", "game.project:4: a game without the audio engine plays a sound from the "
                                             "package only with kind 0 or 2",
         "=101"},
        {"    tone 440 0.1\n    kind -1\n", "game.project:4: a game without the audio engine plays a sound from the "
                                            "package only",
         "=-1"},
        {"    tone 440 0.1\n    kind 104\n", "game.project:4: a game without the audio engine plays a sound from the "
                                             "package only",
         "game.project:4: the audio engine knows no kind past 103, so its tone would never play"},
        {"    tone 440 0.1\n    kind 2\n    extension .mp3\n",
         "game.project:5: a game without the audio engine plays a sound of kind 2 with the extension .mp3 as music by "
         "its file's name, so its tone would never play (leave the extension out)",
         "game.project:4: with the audio engine a sound of kind 1 to 100"},
        {"    file t.wav\n", "=0", "=0"},
        {"    file t.wav\n    kind 50\n",
         "game.project:4: a game without the audio engine plays a sound from the package only with kind 0 or 2 (kinds "
         "1 and 3 are music played by its file's name), so the WAV file t.wav would never play",
         "game.project:4: with the audio engine a sound of kind 1 to 100 is streamed from the Ogg Vorbis file t.wav "
         "in the game's folder, so the WAV file t.wav would never play"},
        {"    file t.ogg\n", "game.project:3: a game without the audio engine plays WAV sounds only, so the Ogg Vorbis "
                            "file t.ogg would never play (a .wav file, or audioengine)",
         "=103"},
        {"    file t.ogg\n    kind 1\n", "game.project:3: a game without the audio engine plays WAV sounds only",
         "=1>"},
        {"    kind 100\n    file t.ogg\n", "game.project:4: a game without the audio engine plays WAV sounds only",
         "=100>"},
        {"    file t.ogg\n    kind 102\n", "game.project:3: a game without the audio engine plays WAV sounds only",
         "=102"},
        {"    file t.ogg\n    kind 101\n", "game.project:3: a game without the audio engine plays WAV sounds only",
         "game.project:4: with the audio engine kind 101 plays a WAV image, so the Ogg Vorbis file t.ogg would never "
         "play (kind 102 or 103, or leave the kind out)"},
        {"    file t.ogg\n    kind -1\n", "game.project:3: a game without the audio engine plays WAV sounds only",
         "game.project:4: with the audio engine kind -1 plays a WAV image"},
        {"    file t.ogg\n    kind 104\n", "game.project:3: a game without the audio engine plays WAV sounds only",
         "game.project:4: the audio engine knows no kind past 103"},
        // Played by name: music under the engine, copied when it is beside the project.
        {"    file theme.MID\n", "game.project:3: the game plays music only by a name", "=1>"},
        {"    file absent.ogg\n    kind 1\n", "game.project:3: cannot read the sound file",
         "game.project:3: cannot read the sound file"},
    };
    for (const Row& row : rows)
        for (bool engine : {false, true}) {
            // Either first line takes up one line, so the line numbers in a row hold for both
            // systems.
            const std::string text =
                std::string(engine ? "audioengine\n" : "game \"G\"\n") + "sound snd_s\n" + row.sound;
            std::string expected = engine ? row.engine : row.legacy;
            Project p;
            std::string error;
            const bool packed = ParseProject(text, &p, &error, dir.path(), "game.project");
            if (expected[0] == '=') {
                ASSERT_TRUE(packed) << text << error;
                const bool beside = expected.back() == '>';
                if (beside) expected.pop_back();
                EXPECT_EQ(p.sounds[0].kind, std::stoi(expected.substr(1))) << text;
                // A streamed sound is opened by its file: the package holds no copy.
                EXPECT_EQ(p.sounds[0].streamFile == ogg, beside) << text;
                EXPECT_EQ(p.sounds[0].audio.empty(), beside) << text;
            } else {
                EXPECT_FALSE(packed) << text;
                EXPECT_EQ(error.substr(0, expected.size()), expected) << text;
            }
        }
    // A streamed file is written beside the package under its name, which
    // therefore takes no folder.
    std::filesystem::create_directory(dir.file("sub"));
    testsupport::WriteFile(dir.file("sub/t.ogg"), ogg);
    Project p;
    std::string error;
    // Kind 1 makes this a streamed sound, so the folder in its name is refused. The next call
    // leaves the kind out, the Ogg data goes into the package instead, and the same path is
    // accepted.
    EXPECT_FALSE(ParseProject("audioengine\nsound snd_s\n    file sub/t.ogg\n    kind 1\n", &p, &error, dir.path(),
                              "game.project"));
    EXPECT_EQ(error, "game.project:3: a streamed file is written beside the package and opened there by its name, so "
                     "sub/t.ogg can take no folder (file t.ogg, with the file beside the project)");
    EXPECT_TRUE(ParseProject("audioengine\nsound snd_s\n    file sub/t.ogg\n", &p, &error, dir.path(), "game.project"))
        << "held in the package, it may lie in a folder: " << error;
}

}  // namespace
