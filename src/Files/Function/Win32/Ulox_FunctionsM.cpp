#include "Files/Function/Win32/Ulox_FunctionsM.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Function/Function_Services.h"
#include "Files/Function/Ulox_Functions.h"
#include "Files/Function/Ulox_PostQueue.h"
#include "Files/Steam/Steam_Main.h"
#include "Files/Support/Support_SHA1.h"
#include "Shim/Win32/Win32DeviceCaps.h"

namespace {

// The same on every machine that has no id of its own.
constexpr char kNoMachineId[] = "LarkspireNoId";
static_assert(sizeof kNoMachineId - 1 == 13);
// Keeps the hash of the machine id ours: another program hashing the same id
// gets another text.
constexpr char kMachineIdSalt[] = "larkspire machine identifier\n";

std::string g_machineIdFile;  // empty: the system's files
PostScoreFn g_postScore = nullptr;
PostAchievementFn g_postAchievement = nullptr;

// The first line of a small file, without blanks at either end; empty when
// the file cannot be read.
std::string FirstLine(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return {};
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    std::string text(line, n);
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::string MachineId() {
    if (!g_machineIdFile.empty()) return FirstLine(g_machineIdFile.c_str());
    std::string id = FirstLine("/etc/machine-id");
    if (id.empty()) id = FirstLine("/var/lib/dbus/machine-id");
    return id;
}

// The locale text the user chose for messages: "da_DK.UTF-8", "de", "C".
std::string UserLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

// Splits "ll_CC.codeset@modifier" into its language and country parts.
void SplitLocale(const std::string& locale, std::string* language, std::string* country) {
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = base.find('_');
    *language = base.substr(0, underscore);
    *country = underscore == std::string::npos ? std::string() : base.substr(underscore + 1);
    for (char& c : *language) c = char(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

int32_t OS_GetDisplayOrientation() { return 0; }
void OS_SetAllowedOrientations(bool, bool, bool, bool) {}
void OS_PowerSaveEnable(bool) {}
void OS_LockOrientation(bool) {}
double Runner_GetVersion() { return 0.0; }

double OS_GetVersion() {
    utsname info{};
    if (uname(&info) != 0) return -1;
    // "6.1.0-18-amd64": the first two numbers.
    char* end = nullptr;
    const unsigned long major = std::strtoul(info.release, &end, 10);
    if (end == info.release) return -1;
    unsigned long minor = 0;
    if (*end == '.') minor = std::strtoul(end + 1, nullptr, 10);
    return double(uint32_t(major)) * 65536.0 + double(uint32_t(minor));
}

int32_t OS_GetUserLanguageId() {
    std::string language, country;
    SplitLocale(UserLocale(), &language, &country);
    if (language.empty() || language == "c" || language == "posix") return 0;
    // The table uses the system's older codes for these languages.
    if (language == "km") language = "kh";
    else if (language == "nb" || language == "nn") language = "no";
    // These share their primary language identifier with another row's
    // language, under whose code the table files them.
    static const struct {
        const char* code;
        int32_t id;
    } kSharedIds[] = {
        {"sr", 0x1A}, {"bs", 0x1A},                                // with Croatian
        {"se", 0x3B}, {"sma", 0x3B}, {"smj", 0x3B}, {"sms", 0x3B},  // the Sami languages
        {"tl", 0x64},                                               // Filipino
        {"ckb", 0x92},                                              // Central Kurdish
    };
    for (const auto& shared : kSharedIds)
        if (language == shared.code) return shared.id;
    return Ulox_LanguageId(language.c_str());
}

void OS_GetUserRegion(char* text, size_t size) {
    if (size == 0) return;
    std::string language, country;
    SplitLocale(UserLocale(), &language, &country);
    // A country code is two or three letters; anything else names none.
    bool valid = country.size() >= 2 && country.size() <= 3;
    for (char c : country) valid = valid && std::isalpha(static_cast<unsigned char>(c));
    std::snprintf(text, size, "%s", valid ? country.c_str() : "");
}

int32_t OS_GetDisplayDpi(int axis) {
    const int dpi = Shim_GetScreenLogPixels(axis);
    return dpi > 0 ? dpi : 96;
}

bool OS_IsNetworkConnected() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const unsigned flags = a->ifa_flags;
        connected = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return connected;
}

void OS_GetMachineIdentifier(char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    const std::string id = MachineId();
    if (id.empty()) {
        std::snprintf(text, size, "%s", kNoMachineId);
        return;
    }
    SHA1Context sha{};
    SHA1Reset(&sha);
    SHA1Input(&sha, kMachineIdSalt, unsigned(sizeof kMachineIdSalt - 1));
    SHA1Input(&sha, id.data(), unsigned(id.size()));
    if (!SHA1Result(&sha)) {
        std::snprintf(text, size, "%s", kNoMachineId);
        return;
    }
    uint8_t b[20];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) b[i * 4 + j] = uint8_t(sha.digest[i] >> (24 - 8 * j));
    std::snprintf(text, size, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

void OS_SetMachineIdFile(const char* path) { g_machineIdFile = path != nullptr ? path : ""; }

const char* PlatformServices_PlayerPrefix() { return "player"; }

bool PlatformServices_PostScore(int32_t kind, const char* name, int32_t value) {
    return g_postScore != nullptr && g_postScore(kind, name, value);
}

bool PlatformServices_PostAchievement(int32_t kind, const char* name, float value) {
    return g_postAchievement != nullptr && g_postAchievement(kind, name, value);
}

void PlatformServices_SetSenders(PostScoreFn score, PostAchievementFn achievement) {
    g_postScore = score;
    g_postAchievement = achievement;
}

// The cloud is the Steam cloud when the game runs under the Steam client.
bool PlatformServices_CloudSave(const char* text, const char* description) {
    if (!Steam_IsInitialised()) return false;
    std::string block;
    const int32_t status = Steam_CloudSave(text, description, &block);
    Cloud_PostAnswer(status, block.data(), static_cast<int32_t>(block.size()));
    return true;
}

bool PlatformServices_CloudSynchronise() {
    if (!Steam_IsInitialised()) return false;
    std::string block;
    const int32_t status = Steam_CloudSynchronise(&block);
    Cloud_PostAnswer(status, block.data(), static_cast<int32_t>(block.size()));
    return true;
}

// No achievement service runs beside a desktop game here; a test that stands
// in for one switches availability on itself.
void PlatformServices_StartupHook() { PostQueue_SetAvailable(false); }
void PlatformServices_TickHook() {}
void PlatformServices_ConstantsHook() {}
