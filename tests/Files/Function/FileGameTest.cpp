// A writer-made game run headless by the executable that saves a text file,
// an INI file, a buffer file and a device-bound map, reads them back, prints
// their contents and digests, and tries names that leave the save area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

TEST(FileGame, SavesAndReadsItsFilesOnlyInsideTheSaveArea) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0,
                "f = file_text_open_write(\"saves/slot.txt\"); file_text_write_string(f, \"level\");"
                "file_text_write_real(f, 7); file_text_writeln(f); file_text_write_string(f, \"done\");"
                "file_text_close(f);"
                "ini_open(\"settings.ini\"); ini_write_real(\"audio\", \"volume\", 0.5);"
                "ini_write_string(\"player\", \"name\", \"Ada\"); ini_close();"
                "b = buffer_create(1, 1, 1); buffer_write(b, 11, \"abc\"); buffer_write(b, 6, -2);"
                "buffer_save(b, \"data.bin\"); buffer_delete(b);"
                "m = ds_map_create(); ds_map_add(m, \"coins\", 12); ds_map_secure_save(m, \"secure.dat\");"
                "ds_map_destroy(m);"
                "e = file_text_open_write(\"../../escape.txt\"); file_text_write_string(e, \"x\"); file_text_close(e);"
                "h = file_bin_open(\"/tmp/../escape.bin\", 1); file_bin_close(h);"
                "buffer_save(buffer_create(1, 0, 1), \"/etc/larkspire-escape\");"
                "g = file_text_open_read(\"saves/slot.txt\"); a = file_text_read_string(g); file_text_readln(g);"
                "show_debug_message(\"= text \" + a + \"|\" + file_text_read_string(g)); file_text_close(g);"
                "ini_open(\"settings.ini\"); show_debug_message(\"= ini \" + ini_read_string(\"player\", \"name\", \"?\") +"
                "  \" \" + string(ini_read_real(\"audio\", \"volume\", 0))); ini_close();"
                "l = buffer_load(\"data.bin\"); show_debug_message(\"= buffer \" + buffer_read(l, 11) + \" \" +"
                "  string(buffer_read(l, 6)) + \" \" + buffer_md5(l, 0, -1));"
                "s = ds_map_secure_load(\"secure.dat\"); show_debug_message(\"= map \" + string(ds_map_find_value(s, \"coins\")));"
                "show_debug_message(\"= digest \" + md5_file(\"saves/slot.txt\") + \" \" + sha1_string_utf8(\"abc\"));"
                "show_debug_message(\"= base64 \" + base64_encode(\"Ada\"));"
                "game_end();"),
    };
    const packwriter::Project p = testsupport::SmallGame("FileGame", 32, {testsupport::GameObject("obj_saver", events)},
                                                         {testsupport::BlackRoom("rm_files", 32, {{"obj_saver"}})});
    // "level7 \r\ndone" digests to the MD5 below; the buffer holds "abc\0"
    // and -2 as four bytes.
    const std::vector<std::string> expected = {
        "text level7 |done",
        "ini Ada 0.50",
        "buffer abc -2 e833abf5730d57b3add3c7c973201e9c",
        "map 12",
        "digest 1b3d7312b1e1c0384133170d90d81db6 a9993e364706816aba3e25717850c26c9cd0d89d",
        "base64 QWRh",
    };
    // The refused write's error is only logged (no dialog headless); the game ends itself.
    const testsupport::GameRun run = testsupport::RunExpectingLines(p, 0, expected);
    // Only the save area holds what the game wrote: the hostile names were
    // mapped into it or refused. The achievement post queue's cache is
    // written at every shutdown, empty when nothing was posted.
    const std::vector<std::string> files = {"data/FileGame/data.bin", "data/FileGame/playerachievementcache.dat",
                                            "data/FileGame/saves/slot.txt", "data/FileGame/secure.dat",
                                            "data/FileGame/settings.ini"};
    EXPECT_EQ(run.files, files);
    EXPECT_NE(run.debug.find("not allowing save"), std::string::npos) << run.debug;
}

}  // namespace
