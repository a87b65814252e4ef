// The larkspire-pack command: its usage, and a check that refuses what
// packing refuses, run in-process on project files in a folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/GameExecutable.h"
#include "PackCommand.h"
#include "SoundWriter.h"
#include "support/TestSupport.h"

namespace {

struct Command {
    int code = -1;
    std::string out, err;
};

Command Pack(const std::vector<std::string>& args) {
    Command c;
    c.code = packwriter::RunPackCommand(args, &c.out, &c.err);
    return c;
}

TEST(PackCommand, HelpPrintsTheUsageAndUnknownOptionsAreRefused) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"game.project", "--help"}, {"--check", "--help"}}) {
        const Command c = Pack(args);
        EXPECT_EQ(c.code, 0) << args[0];
        EXPECT_EQ(c.out.rfind("usage: larkspire-pack PROJECT OUT.win", 0), 0u) << c.out;
        EXPECT_NE(c.out.find("--check PROJECT"), std::string::npos) << c.out;
        EXPECT_EQ(c.err, "");
    }
    struct Case {
        std::vector<std::string> args;
        const char* error;  // the start of what goes to the error stream
    };
    const Case cases[] = {
        {{"--chek", "game.project"}, "larkspire-pack: unknown option --chek\nusage:"},
        {{"a.project", "b.win", "c.win"}, "larkspire-pack: one project and one package, not c.win too\nusage:"},
        {{"a.project"}, "usage:"},
        {{"--check", "a.project", "b.win"}, "usage:"},
        {{}, "usage:"},
    };
    for (const Case& c : cases) {
        const Command r = Pack(c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(PackCommand, CheckRefusesWhatPackingRefuses) {
    struct Case {
        const char* project;
        const char* error;  // what both print; empty: the project packs
    };
    const Case cases[] = {
        {"object obj_a\n    event step:\n        x = 1;\n        if (x == 1 {\n            x = 2;\n        }\nroom rm\n",
         "game.project:4: in object obj_a, event step: "},
        {"object obj_a\n    event step:\n        x = 1;\n",
         "larkspire-pack: the project has no room: the game would end as soon as it starts; add a room\n"},
        {"object obj_a\n    event step:\n        x = 1;\nroom rm\n    instance obj_a 0 0\n", ""},
        // The game asks for music by a name ending in lower-case .mp3.
        {"sound snd_up\n    file up.MP3\n    kind 1\n    extension .mp3\nroom rm\n",
         "game.project:2: the game plays music only by a name ending in .mp3, .mid or .midi in lower case, so up.MP3 "
         "would never play (file up.mp3"},
        // Under the audio engine it streams by its own name (from the game's folder here).
        {"audioengine\nsound snd_up\n    file up.MP3\nroom rm\n", ""},
        // MP3 music never plays under the audio engine, chosen before or after the sound.
        {"sound snd_m\n    mp3tone 660 0.1\n    file theme.mid\naudioengine\nroom rm\n",
         "game.project:2: the audio engine streams Ogg Vorbis files only"},
        // Without it a tone named as MIDI goes to the music player.
        {"sound snd_t\n    tone 440 0.1\n    file theme.mid\nroom rm\n",
         "game.project:3: a game without the audio engine plays a sound named theme.mid as music"},
        // A tone of a kind that never plays it, under either sound system.
        {"sound snd_t\n    tone 440 0.1\n    kind 1\nroom rm\n",
         "game.project:3: a game without the audio engine plays a sound from the package only with kind 0 or 2"},
        {"audioengine\nsound snd_t\n    tone 440 0.1\n    kind 1\nroom rm\n",
         "game.project:4: with the audio engine a sound of kind 1 to 100 is streamed from the Ogg Vorbis file "
         "snd_t.wav in the game's folder, so its tone would never play"},
        // A built-in taking optional values: more than it takes fails only when run.
        {"object obj_a\n    event create:\n        display_set_gui_maximise(1, 1, 0, 0, 5);\nroom rm\n",
         "game.project:3: in object obj_a, event create: display_set_gui_maximise takes at most 4 values, not 5"},
        {"object obj_a\n    event create:\n        shader_set_uniform_f(0, 1, 2, 3, 4, 5);\nroom rm\n",
         "game.project:3: in object obj_a, event create: shader_set_uniform_f takes 2 to 5 values, not 6 (run, the "
         "call does nothing but report \"shader_set_uniform_f: Illegal argument count\")"},
        // A count tied to a value: one kind for each argument the fifth value declares.
        {"object obj_a\n    event create:\n        x = 1;\n        external_define(\"x.so\", \"f\", 0, 0, 2, 0);\nroom rm\n",
         "game.project:4: in object obj_a, event create: external_define takes 7 values when value 5 is 2, not 6"},
        {"object obj_a\n    event create:\n        ds_list_add(ds_list_create());\nroom rm\n",
         "game.project:3: in object obj_a, event create: ds_list_add takes at least 2 values, not 1"},
        // One value is one value, not "1 values".
        {"object obj_a\n    event create:\n        script_execute();\nroom rm\n",
         "game.project:3: in object obj_a, event create: script_execute takes at least 1 value, not 0 (run, the call "
         "does nothing but report \"Trying to execute non-existing script.\")"},
        {"object obj_a\n    event create:\n        external_define(\"x.so\", \"f\", 0, 0, -4);\nroom rm\n",
         "game.project:3: in object obj_a, event create: external_define takes 1 value when value 5 is -4, not 5"},
        // One object by name and by index is one collision event.
        {"object obj_a\n    event collision obj_a:\n        x = 1;\n    event collision 0:\n        x = 2;\nroom rm\n",
         "game.project:4: object obj_a has event collision 0 twice\n"},
        // The game would not load a package holding this event.
        {"object obj_a\n    event other -1:\n        x = 1;\nroom rm\n",
         "game.project:2: event other -1 never runs: event numbers are 0 to 65535"},
        {"object obj_a\n    event create:\n        shader_set_uniform_f(0, 1, 2, 3, 4);\n"
         "        external_define(\"x.so\", \"f\", 0, 0, 1, 0);\n        external_define(\"x.so\", \"g\", 0, 0, x, 0);\n"
         "        x = 1;\nroom rm\n    instance obj_a 0 0\n",
         ""},
    };
    // A text package's code is compiled by the runtime, and checked here alike.
    for (const char* form : {"", "--text"})
        for (const Case& c : cases) {
            testsupport::TempDir dir;
            testsupport::WriteFile(dir.file("game.project"), c.project);
            const std::string project = dir.file("game.project");
            std::vector<std::string> checkArgs = {"--check", project}, packArgs = {project, dir.file("game.win")};
            if (form[0] != '\0') checkArgs.push_back(form), packArgs.push_back(form);
            const Command check = Pack(checkArgs);
            const Command pack = Pack(packArgs);
            const bool refused = c.error[0] != '\0';
            EXPECT_EQ(check.code, refused ? 1 : 0) << form << c.project << check.err;
            EXPECT_EQ(pack.code, refused ? 1 : 0) << form << c.project << pack.err;
            EXPECT_EQ(check.err, pack.err) << form << c.project;
            EXPECT_NE(check.err.find(c.error), std::string::npos) << form << check.err;
            EXPECT_EQ(std::filesystem::exists(dir.file("game.win")), !refused) << form << c.project;
        }
}

// The file a game plays by its name is written beside the package, wherever
// that is, in both code forms; a check writes nothing. With the audio engine
// that is the Ogg Vorbis file it streams, without it the MP3 the music
// player opens (a MIDI name's .mp3 of the same base).
TEST(PackCommand, AFilePlayedByNameIsWrittenBesideThePackage) {
    testsupport::TempDir project, out;
    testsupport::WriteFile(project.file("t.wav"), packwriter::MakeToneWav(440, 0.2));
    ASSERT_EQ(testsupport::Run({"/usr/bin/oggenc", "-Q", "-o", project.file("t.ogg"), project.file("t.wav")}).exitCode,
              0);
    testsupport::WriteFile(project.file("theme.mp3"), packwriter::MakeToneMp3(440, 0.2));
    const struct {
        const char* project;
        const char* file;  // written beside the package
    } games[] = {{"audioengine\nsound snd_t\n    file t.ogg\n    kind 1\nroom rm\n", "t.ogg"},
                 {"sound snd_t\n    file theme.mid\nroom rm\n", "theme.mp3"}};
    for (const auto& game : games) {
        testsupport::WriteFile(project.file("game.project"), game.project);
        const std::string bytes = testsupport::ReadFile(project.file(game.file));
        for (const char* form : {"", "--text"}) {
            std::vector<std::string> packArgs = {project.file("game.project"), out.file("game.win")};
            if (form[0] != '\0') packArgs.push_back(form);
            std::filesystem::remove(out.file(game.file));
            const Command check = Pack({"--check", project.file("game.project")});
            EXPECT_EQ(check.code, 0) << check.err;
            EXPECT_FALSE(std::filesystem::exists(out.file(game.file)));
            const Command pack = Pack(packArgs);
            ASSERT_EQ(pack.code, 0) << form << pack.err;
            EXPECT_TRUE(testsupport::ReadFile(out.file(game.file)) == bytes) << game.file << form;
        }
    }
}

// Files beside the package are found by name alone: two sounds whose
// music would land in one file under different contents are refused with
// both names, and nothing is written; one file named by two sounds packs.
TEST(PackCommand, TwoSoundsCannotPutDifferentMusicInOneFile) {
    testsupport::TempDir project, out;
    testsupport::WriteFile(project.file("theme.mp3"), packwriter::MakeToneMp3(440, 0.2));
    const struct {
        const char* project;
        const char* error;  // empty: it packs
    } games[] = {
        {"sound theme\n    mp3tone 660 0.2\nsound snd_b\n    file theme.mp3\nroom rm\n",
         "larkspire-pack: the music of sound theme and the music of sound snd_b both go beside the package as "
         "theme.mp3, and they differ: one would play the other's (give one of them another file name)\n"},
        {"sound snd_a\n    mp3tone 660 0.2\n    file theme.mid\nsound snd_b\n    file song.mp3\n"
         "sound snd_c\n    mp3tone 440 0.2\n    file theme.mp3\nroom rm\n",
         "larkspire-pack: the music of sound snd_a and the music of sound snd_c both go beside the package as "
         "theme.mp3"},
        {"sound snd_a\n    file theme.mid\nsound snd_b\n    file theme.mp3\nroom rm\n", ""},
    };
    for (const auto& game : games) {
        testsupport::WriteFile(project.file("game.project"), game.project);
        const Command pack = Pack({project.file("game.project"), out.file("game.win")});
        const bool refused = game.error[0] != '\0';
        EXPECT_EQ(pack.code, refused ? 1 : 0) << game.project << pack.err;
        EXPECT_EQ(pack.err.rfind(game.error, 0), 0u) << pack.err;
        EXPECT_EQ(std::filesystem::exists(out.file("game.win")), !refused) << game.project;
        EXPECT_EQ(std::filesystem::exists(out.file("theme.mp3")), !refused) << game.project;
    }
}

// Packing again over a package writes nothing unless all of it can be
// written: a music file beside it that cannot be written (a folder in its
// place, a file made read-only) leaves the earlier package and its files as
// they were, and nothing of the attempt behind. Written over, a file keeps
// its permissions.
TEST(PackCommand, APackingThatFailsLeavesTheEarlierPackageWhole) {
    testsupport::TempDir project, out;
    const std::string game = "sound snd_t\n    mp3tone 660 0.2\n    file theme.mp3\nroom rm\n";
    testsupport::WriteFile(project.file("game.project"), game);
    const std::vector<std::string> args = {project.file("game.project"), out.file("game.win")};
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const struct {
        const char* blocker;
        // Puts it in place of theme.mp3; false when this user writes any file.
        std::function<bool(const std::string&)> make;
    } blockers[] = {
        {"a folder",
         [](const std::string& path) {
             std::filesystem::remove(path);
             return std::filesystem::create_directory(path);
         }},
        {"a read-only file",
         [](const std::string& path) {
             chmod(path.c_str(), 0444);
             return access(path.c_str(), W_OK) != 0;
         }},
    };
    for (const auto& b : blockers) {
        std::filesystem::remove_all(out.file("theme.mp3"));
        testsupport::WriteFile(project.file("game.project"), game);
        ASSERT_EQ(Pack(args).code, 0);
        if (!b.make(out.file("theme.mp3"))) continue;
        const std::vector<std::string> before = listing();
        const std::string package = testsupport::ReadFile(out.file("game.win"));
        const std::string debug = testsupport::ReadFile(out.file("game.xjdebug"));
        // Another game, whose package differs.
        testsupport::WriteFile(project.file("game.project"),
                               "sound snd_t\n    mp3tone 440 0.3\n    file theme.mp3\nobject obj_a\nroom rm\n"
                               "    instance obj_a 0 0\n");
        const Command pack = Pack(args);
        EXPECT_EQ(pack.code, 1) << b.blocker;
        EXPECT_EQ(pack.err.rfind("larkspire-pack: cannot write " + out.file("theme.mp3") + " (", 0), 0u) << pack.err;
        EXPECT_TRUE(testsupport::ReadFile(out.file("game.win")) == package) << b.blocker;
        EXPECT_TRUE(testsupport::ReadFile(out.file("game.xjdebug")) == debug) << b.blocker;
        EXPECT_EQ(listing(), before) << b.blocker;
        chmod(out.file("theme.mp3").c_str(), 0644);
    }
    std::filesystem::remove_all(out.file("theme.mp3"));
    chmod(out.file("game.win").c_str(), 0640);
    ASSERT_EQ(Pack(args).code, 0);
    struct stat st {};
    ASSERT_EQ(stat(out.file("game.win").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A pack killed at any step leaves each earlier file whole, old or new, and
// the next pack into that folder removes what the killed one left: its
// temporaries, and nothing else (a name not quite the writer's, one whose
// writer lives or holds its lock, a folder or a link of its name).
TEST(PackCommand, APackKilledPartWayLeavesNothingAfterTheNextPack) {
    testsupport::TempDir project, out;
    const std::string oldGame = "sound snd_a\n    mp3tone 660 0.2\n    file theme.mp3\n"
                                "sound snd_b\n    mp3tone 330 0.2\n    file other.mp3\nroom rm\n";
    const std::string newGame = "sound snd_a\n    mp3tone 440 0.3\n    file theme.mp3\n"
                                "sound snd_b\n    mp3tone 220 0.3\n    file other.mp3\nobject obj_a\nroom rm\n"
                                "    instance obj_a 0 0\n";
    const std::vector<std::string> names = {"game.win", "game.xjdebug", "other.mp3", "theme.mp3"};
    const std::vector<std::string> args = {project.file("game.project"), out.file("game.win")};
    auto pack = [&](const std::string& game) {
        testsupport::WriteFile(project.file("game.project"), game);
        EXPECT_EQ(Pack(args).code, 0);
        std::vector<std::string> bytes;
        for (const std::string& n : names) bytes.push_back(testsupport::ReadFile(out.file(n)));
        return bytes;
    };
    auto listing = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(out.path())) found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> newBytes = pack(newGame);
    const struct {
        const char* step;
        size_t left;  // temporaries in the folder when it stops
    } steps[] = {{"writing 1", 1}, {"written 1", 1}, {"writing 4", 4}, {"written 4", 4}, {"renamed 1", 3},
                 {"renamed 3", 1}};
    for (const auto& s : steps) {
        const std::vector<std::string> oldBytes = pack(oldGame);
        ASSERT_NE(oldBytes, newBytes);
        testsupport::WriteFile(project.file("game.project"), newGame);
        bool stopped = false;
        std::vector<std::string> atStop;
        int writer = 0;
        testsupport::Run({LARKSPIRE_PACK_EXE, args[0], args[1]}, "", {std::string("LARKSPIRE_PACK_STOP_AT=") + s.step},
                         [&](int pid) {
                             int status = 0;
                             stopped = waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
                             writer = pid;
                             atStop = listing();
                             kill(pid, SIGKILL);
                         });
        ASSERT_TRUE(stopped) << s.step;
        std::vector<std::string> left;
        for (const std::string& n : atStop)
            if (n[0] == '.') left.push_back(n);
        EXPECT_EQ(left.size(), s.left) << s.step;
        for (const std::string& n : left)  // the killed writer's own
            EXPECT_NE(n.find("." + std::to_string(writer) + "-"), std::string::npos) << s.step << ": " << n;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string now = testsupport::ReadFile(out.file(names[i]));
            EXPECT_TRUE(now == oldBytes[i] || now == newBytes[i]) << s.step << ": " << names[i] << " is not whole";
        }
        // Beside them, what the next pack must leave.
        const std::string dead = std::to_string(writer), live = std::to_string(getppid());
        const std::vector<std::string> kept = {".game.win.part", ".game.win." + dead + ".part",
                                               "game.win." + dead + "-1.part", ".game.win." + dead + "-01.part",
                                               ".game.win." + dead + "-1.partial", ".game.win." + live + "-1.part",
                                               ".game.win." + dead + "-7.part", ".theme.mp3." + dead + "-8.part",
                                               ".other.mp3." + dead + "-9.part"};
        for (size_t i = 0; i < 6; ++i) testsupport::WriteFile(out.file(kept[i]), "kept");
        const int locked = open(out.file(kept[6]).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(locked, 0);
        ASSERT_EQ(flock(locked, LOCK_EX), 0);
        ASSERT_TRUE(std::filesystem::create_directory(out.file(kept[7])));
        std::filesystem::create_symlink(out.file(kept[0]), out.file(kept[8]));
        EXPECT_EQ(pack(newGame), newBytes) << s.step;
        close(locked);
        std::vector<std::string> expected = names;
        expected.insert(expected.end(), kept.begin(), kept.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(), expected) << s.step;
        for (const std::string& k : kept) std::filesystem::remove_all(out.file(k));
    }
}

// A song beside the project is read into memory once: the writer's peak
// grows by about the song's size (it held it twice, four times under the
// sanitizers, when its check and the files beside the package each took a
// copy of their own).
TEST(PackCommand, MusicBesideTheProjectIsHeldInMemoryOnce) {
    const std::string seed = packwriter::MakeToneMp3(440, 10);
    ASSERT_FALSE(seed.empty());
    const size_t copies = 24 * 1000 * 1000 / seed.size();
    // The writer's peak resident size in bytes, packing a song of that many
    // seeds: read from the writer itself once its last file is in place (a
    // child's own count would take in its parent's peak at its start).
    auto peak = [&](size_t count) -> long {
        testsupport::TempDir dir, out;
        std::string song;
        song.reserve(seed.size() * count);
        for (size_t i = 0; i < count; ++i) song += seed;
        testsupport::WriteFile(dir.file("theme.mp3"), song);
        testsupport::WriteFile(dir.file("game.project"), "sound snd_m\n    file theme.mp3\n    kind 1\nroom rm\n");
        long highest = -1;
        const testsupport::RunResult run = testsupport::Run(
            {LARKSPIRE_PACK_EXE, dir.file("game.project"), out.file("game.win")}, "",
            {"LARKSPIRE_PACK_STOP_AT=renamed 3"}, [&](int pid) {
                int status = 0;
                if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return;
                const std::string report = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
                const size_t at = report.find("VmHWM:");
                if (at != std::string::npos) highest = std::atol(report.c_str() + at + 6) * 1024;
                kill(pid, SIGCONT);
            });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(testsupport::ReadFile(out.file("theme.mp3")) == song);
        return highest;
    };
    const long small = peak(1), big = peak(copies);
    ASSERT_GT(small, 0);
    ASSERT_GT(big, 0);
    const double songSize = double(seed.size() * (copies - 1));
    EXPECT_LT(double(big - small), 1.5 * songSize) << "a song of " << songSize / 1e6 << " MB raised the peak from "
                                                   << small / 1e6 << " to " << big / 1e6 << " MB";
}

TEST(PackCommand, CheckPrintsTheWarningsAndWritesNothing) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("game.project"),
                           "object obj_a\n    event step:\n        cnt += 1;\nroom rm\n    instance obj_a 0 0\n");
    const Command check = Pack({"--check", dir.file("game.project")});
    EXPECT_EQ(check.code, 3);
    EXPECT_EQ(check.err.rfind(dir.file("game.project") + ":3: warning: cnt is read but never assigned", 0), 0u)
        << check.err;
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "game.project");
    // Packing warns alike and writes the package.
    const Command pack = Pack({dir.file("game.project"), dir.file("game.win")});
    EXPECT_EQ(pack.code, 0);
    EXPECT_EQ(pack.err, check.err);
    EXPECT_TRUE(std::filesystem::exists(dir.file("game.win")));
}

// A key event past key 128 never runs when keys are pressed: the writer says
// so at its line, in both code forms and in a check (which exits with 3), and
// still packs it, since event_perform runs it, as the game shows.
TEST(PackCommand, AKeyEventNoKeyRunsIsSaidAndPacked) {
    const char* project = "object obj_a\n"
                          "    event keyboard vk_lshift:\n        show_debug_message(\"= held\");\n"
                          "    event keypress 200:\n        show_debug_message(\"= pressed\");\n"
                          "    event keyrelease 128:\n        show_debug_message(\"= released\");\n"
                          "    event keypress 129\n"
                          "    event create:\n"
                          "        event_perform(ev_keyboard, vk_lshift);\n"
                          "        event_perform(ev_keypress, 200);\n"
                          "        event_perform(ev_keyrelease, 128);\n"
                          "        game_end();\n"
                          "room rm\n    instance obj_a 0 0\n";
    for (bool text : {false, true}) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir.file("game.project"), project);
        const std::string file = dir.file("game.project");
        const std::string warned =
            file + ":2: warning: object obj_a: event keyboard 160 never runs from the keyboard: keys run their "
                   "events up to key 128 only (event_perform or event_perform_object can still run it)\n" +
            file + ":4: warning: object obj_a: event keypress 200 never runs from the keyboard: keys run their "
                   "events up to key 128 only (event_perform or event_perform_object can still run it)\n";
        std::vector<std::string> checkArgs = {"--check", file}, packArgs = {file, dir.file("game.win")};
        if (text) checkArgs.push_back("--text"), packArgs.push_back("--text");
        const Command check = Pack(checkArgs);
        EXPECT_EQ(check.code, 3);
        EXPECT_EQ(check.err, warned);
        const Command pack = Pack(packArgs);
        ASSERT_EQ(pack.code, 0) << pack.err;
        EXPECT_EQ(pack.err, warned);
        const testsupport::RunResult run =
            testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log"}, dir.path(),
                             {"XDG_DATA_HOME=" + dir.file("data")});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(testsupport::MarkedLines(testsupport::ReadFile(dir.file("output.log"))),
                  (std::vector<std::string>{"held", "pressed", "released"}))
            << (text ? "text" : "bytecode") << run.err;
    }
}

// The compiler and the runtime's loader look a called name up among the
// scripts first: a script named like a built-in routine takes its calls in
// both code forms, as the writer's warning says.
TEST(PackCommand, AScriptNamedLikeABuiltInTakesItsCalls) {
    const char* project = "script string_length:\n    return 42;\n"
                          "object obj_a\n    event create:\n"
                          "        show_debug_message(\"= \" + string(string_length(\"abc\")));\n"
                          "        game_end();\n"
                          "room rm\n    instance obj_a 0 0\n";
    for (bool text : {false, true}) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir.file("game.project"), project);
        std::vector<std::string> args = {dir.file("game.project"), dir.file("game.win")};
        if (text) args.push_back("--text");
        const Command pack = Pack(args);
        ASSERT_EQ(pack.code, 0) << pack.err;
        EXPECT_EQ(pack.err.rfind(dir.file("game.project") +
                                     ":1: warning: script string_length takes the name of a built-in routine",
                                 0),
                  0u)
            << pack.err;
        const testsupport::RunResult run =
            testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log"}, dir.path(),
                             {"XDG_DATA_HOME=" + dir.file("data")});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(testsupport::MarkedLines(testsupport::ReadFile(dir.file("output.log"))),
                  std::vector<std::string>{"42"})
            << (text ? "text" : "bytecode") << run.err;
    }
}

}  // namespace
