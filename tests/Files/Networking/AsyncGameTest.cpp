// A writer-made game that fetches JSON and a PNG sprite from a loopback
// server, decodes the JSON, saves a buffer asynchronously and opens an
// asynchronous message: each answer arrives as its "other" event with
// async_load, printed headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Networking/Http_Request.h"
#include "Files/Networking/LoopbackServer.h"
#include "PackageWriter.h"
#include "support/PackageGame.h"

namespace {

const char* kGame = R"(game "Async"
object obj_net
    event create:
        global.page = http_get("@URL@");
        show_debug_message("started " + string(global.page) + " " + string(async_load));
        global.spr = sprite_add("@PNG@", 2, false, false, 0, 0);
        global.junk = sprite_add("@JUNK@", 1, false, false, 0, 0);
    event other 60:
        s = ds_map_find_value(async_load, "id");
        show_debug_message("60 " + string(s == global.spr) + " http " + string(ds_map_find_value(async_load, "http_status")) + " status " + string(ds_map_find_value(async_load, "status")) + " size " + string(sprite_get_width(s)) + "x" + string(sprite_get_height(s)) + " frames " + string(sprite_get_number(s)));
    event other 62:
        if (ds_map_find_value(async_load, "status") == 1) exit;
        show_debug_message("62 id " + string(ds_map_find_value(async_load, "id")) + " http " + string(ds_map_find_value(async_load, "http_status")) + " status " + string(ds_map_find_value(async_load, "status")));
        m = json_decode(ds_map_find_value(async_load, "result"));
        show_debug_message("json " + ds_map_find_value(m, "name") + " " + string(ds_map_find_value(m, "n")) + " " + string(ds_list_size(ds_map_find_value(m, "list"))));
        ds_map_destroy(m);
        buffer_save_async(0, "save.dat", 0, 4);
    event other 72:
        show_debug_message("72 id " + string(ds_map_find_value(async_load, "id")) + " status " + string(ds_map_find_value(async_load, "status")));
        show_message_async("saved");
    event other 63:
        show_debug_message("63 id " + string(ds_map_find_value(async_load, "id")) + " status " + string(ds_map_find_value(async_load, "status")));
    event step:
        if (async_load != -1) show_debug_message("leaked map");
room rm_net
    instance obj_net 0 0
)";

class AsyncGame : public testsupport::PackageGame {};

TEST_F(AsyncGame, FetchDecodeSaveAndDialogEventsArriveInOrder) {
    LoopbackServer server;
    std::string game = kGame;
    server.extra["/two.png"] = packwriter::EncodePNG(packwriter::FilledImage(8, 3, 0xFF00FF00));
    server.extra["/junk.png"] = "not an image";
    game.replace(game.find("@URL@"), 5, server.Url("/json"));
    game.replace(game.find("@PNG@"), 5, server.Url("/two.png"));
    game.replace(game.find("@JUNK@"), 6, server.Url("/junk.png"));
    // Ids count on through the process: earlier requests of this program took some.
    const int first = Http_NextAsyncId();
    auto id = [first](int n) { return std::to_string(first + n); };
    Start(game.c_str());
    EXPECT_EQ(m_output.out, "started " + id(0) + " -1\n");  // the create event ran as the room started
    const int b = Buffer_Create(4, 1, 1);
    ASSERT_EQ(b, 0);
    std::memcpy(Buffer_Get(b)->m_pData, "save", 4);
    testsupport::CaptureConsole debug;
    tagIConsole* oldDebug = DebugConsole;
    DebugConsole = &debug;
    Lines all, images;
    testsupport::WaitUntil(
        [&] {
            for (const std::string& line : Frame()) (line.rfind("60 ", 0) == 0 ? images : all).push_back(line);
            return !all.empty() && all.back().rfind("63", 0) == 0 && images.size() >= 2;
        },
        std::chrono::milliseconds(5));
    EXPECT_EQ(all, (Lines{"62 id " + id(0) + " http 200 status 0", "json lark 3 2", "72 id " + id(3) + " status 1",
                          "63 id " + id(4) + " status 1"}));
    // The two images finish in either order; the one that does not decode
    // stays the empty sprite it was from the call on.
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images, (Lines{"60 0 http 200 status 0 size 1x1 frames 0", "60 1 http 200 status 0 size 4x3 frames 2"}));
    EXPECT_NE(debug.out.find("Failed to decode data in Sprite_Add " + server.Url("/junk.png")), std::string::npos);
    DebugConsole = oldDebug;
    EXPECT_EQ(testsupport::ReadFile(m_dir.path() + "/Async/default/save.dat"), "save");
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
    Buffer_DeleteAll();
}

}  // namespace
