// A writer-made game whose code calls the date, gamepad and highscore
// families: it loads (every name it calls is registered) and prints what the
// routines answer. The zone is set for the test and put back after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/PackageGame.h"

namespace {

// Loads a game described in text and compares the lines its step event prints in one frame with
// literal ones. The fixture pins the time zone and locale around the base class's own set-up and
// tear-down, so the date text does not depend on the machine.
const char* kGame = R"(game "Families"
object obj_probe
    event step:
        var d;
        d = date_create_datetime(2024, 2, 28, 23, 0, 0);
        show_debug_message("leap " + string(date_leap_year(d)) + " days " + string(date_days_in_month(d)));
        d = date_inc_hour(d, 2);
        show_debug_message("next " + string(date_get_month(d)) + "/" + string(date_get_day(d)) + " " + string(date_get_hour(d)));
        show_debug_message("text " + date_datetime_string(d));
        show_debug_message("valid " + string(date_valid_date(2023, 2, 29)) + string(date_valid_date(2024, 2, 29)));
        show_debug_message("pads " + string(gamepad_get_device_count()) + " " + string(gamepad_is_connected(0)) + " " + string(gamepad_get_button_threshold(0)));
        highscore_clear();
        highscore_add("ann", 300);
        highscore_add("bob", 500);
        show_debug_message("best " + highscore_name(1) + " " + string(highscore_value(1)) + " then " + highscore_name(2));
        splash_set_fullscreen(1);
        show_image("missing.png", 0, 10);
        show_debug_message("done");
room rm_probe
    instance obj_probe 0 0
)";

class FamiliesPackage : public testsupport::PackageGame {
protected:
    void SetUp() override {
        // An unset variable is stored as nullopt, which differs from an empty one, so TearDown can
        // remove it again.
        for (const char* name : {"TZ", "LC_ALL"})
            if (const char* v = std::getenv(name)) m_old.emplace_back(name, std::string(v));
            else m_old.emplace_back(name, std::nullopt);
        setenv("TZ", "UTC0", 1);
        setenv("LC_ALL", "C", 1);
        // The C library rereads TZ here, before the base class sets anything up.
        tzset();
        PackageGame::SetUp();
    }
    // Undoes SetUp in reverse: the base class finishes while the pinned values still hold.
    void TearDown() override {
        PackageGame::TearDown();
        for (auto& [name, value] : m_old)
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        tzset();
    }
    // The names are string literals, so keeping bare pointers is enough.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_old;
};

TEST_F(FamiliesPackage, GameCodeCallsDatesPadsAndHighscores) {
    Start(kGame);
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
    // Two hours after 23:00 on 28 February 2024 is 01:00 on the 29th, a leap day. Bob's 500 ranks
    // above ann's 300 although it was added later.
    EXPECT_EQ(Frame(), (Lines{"leap 1 days 29", "next 2/29 1", "text Thu Feb 29 01:00:00 2024", "valid 01",
                              "pads 4 0 0.50", "best bob 500 then ann", "done"}));
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

}  // namespace
