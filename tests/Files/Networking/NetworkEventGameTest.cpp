// A written game's network event: the data buffer the event hands over is
// freed after it, and only that buffer.
#include <gtest/gtest.h>

#include <string>

#include "Files/Networking/Network_Main.h"
#include "support/PackageGame.h"

namespace {

const char* kGame = R"(game "Net"
object obj_net
    event create:
        mine = -1;
    event other 68:
        given = ds_map_find_value(async_load, "buffer");
        buffer_delete(given);
        mine = buffer_create(4, buffer_fixed, 1);
        buffer_poke(mine, 0, buffer_u8, 42);
        show_debug_message("made " + string(mine == given));
    event step:
        if (mine >= 0) show_debug_message("kept " + string(buffer_get_size(mine)) + " " + string(buffer_peek(mine, 0, buffer_u8)));
room rm
    instance obj_net 0 0
)";

class NetworkEventGame : public testsupport::PackageGame {
protected:
    void TearDown() override {
        Network_Shutdown();
        PackageGame::TearDown();
    }
};

// An event that deletes the buffer it was given and makes one of its own,
// which takes the freed index, keeps its own buffer after the event.
TEST_F(NetworkEventGame, ABufferTheEventMadeAtTheDataBuffersIndexIsKept) {
    Start(kGame);
    EXPECT_EQ(Frame(), Lines{});
    NetEvents events(1);
    events[0].type = 3;
    events[0].id = 1;
    events[0].data = {1, 2, 3};
    Network_RaiseEvents(&events);
    EXPECT_EQ(m_output.out, "made 1\n") << "the game's buffer took the given one's index";
    EXPECT_EQ(Frame(), Lines{"kept 4 42"});
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

}  // namespace
