// A client library for tests: it exports the entry points the Steam layer
// resolves and answers from the state below, delivering every result at a
// later pump, as the real client does. Tests reach the state through
// FakeSteam_Control in the same loaded library.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FakeBoardEntry {
    uint64_t user;
    int32_t score;
};

struct FakeSteamState {
    bool initSucceeds = true;
    bool loggedOn = true;
    bool overlayEnabled = true;
    uint32_t appId = 12345;
    uint64_t userId = 76561197960265729ull;
    std::string persona = "Lark";
    // Pumps before the statistics arrive (0: at the first pump).
    int statsDelay = 0;
    int32_t statsResult = 1;
    bool storeAccepts = true;
    // This many of the next lookups (or uploads) fail with an I/O failure.
    int findIoFailures = 0;
    int uploadFailures = 0;
    bool downloadIoFailure = false;
    int32_t shareResult = 1;
    int32_t publishResult = 1;
    uint64_t quotaTotal = 1000000;
    bool cloudForApp = true;
    bool cloudForAccount = false;
    bool statsReady = false;
    std::map<std::string, bool> achievements = {{"ACH_WIN", false}};
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    // Leaderboards by name; entries best first. Their handles count from 1.
    std::map<std::string, std::vector<FakeBoardEntry>> boards;
    std::map<uint64_t, std::string> userNames;
    std::map<std::string, std::string> files;
    // Every client call the runtime made, one line each.
    std::vector<std::string> calls;
};

extern "C" FakeSteamState* FakeSteam_Control();
// Back to a fresh state; pending results and registrations are dropped.
extern "C" void FakeSteam_Reset();
// Raises the overlay and screenshot callbacks at the next pump.
extern "C" void FakeSteam_RaiseOverlay(bool active);
extern "C" void FakeSteam_RaiseScreenshotRequest();
