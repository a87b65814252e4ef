// Every format version the writer offers makes a package that the executable
// starts and runs in its room, the versions whose header has no window size
// among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

TEST(VersionGame, EveryVersionTheWriterOffersRuns) {
    for (int version = 7; version <= 13; ++version) {
        SCOPED_TRACE(version);
        const std::vector<packwriter::Event> events = {
            OnEvent(3, 0,
                    "show_debug_message(\"= ran \" + string(room_width) + \" \" + string(window_get_width() > 0) +"
                    "  \" \" + string(window_get_height() > 0));"
                    "game_end();"),
        };
        packwriter::Project p = testsupport::SmallGame("Versions", 48, {testsupport::GameObject("obj_run", events)},
                                                       {testsupport::BlackRoom("rm_run", 48, {{"obj_run", 0, 0}})});
        p.version = version;
        const testsupport::GameRun run = testsupport::RunExpectingLines(p, 0, {"ran 48 1 1"});
        EXPECT_EQ(run.debug.find("Failed to create Direct3D Screen"), std::string::npos) << run.debug;
    }
}

}  // namespace
