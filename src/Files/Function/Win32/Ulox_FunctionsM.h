// The platform-services family's platform half: what the operating system
// tells (version, locale, screen, network, machine identity) and the hooks of
// the game services, which have no service behind them on this platform.
#pragma once

#include <cstddef>
#include <cstdint>

// Display orientation as the display built-ins report it (0: landscape).
int32_t OS_GetDisplayOrientation();
// Orientation locking means nothing for a desktop window.
void OS_LockOrientation(bool lock);
// The runner's version for the debugger's version block.
double Runner_GetVersion();

// The operating system's version as major * 65536 + minor, from the kernel's
// release text; -1 when it cannot be had.
double OS_GetVersion();

// The user's locale: its language as a primary language identifier of the
// language table (0 when the locale names no language the table knows) and
// its two-letter country code (empty when it names none). The locale comes
// from LC_ALL, LC_MESSAGES or LANG, the first one set.
int32_t OS_GetUserLanguageId();
void OS_GetUserRegion(char* text, size_t size);

// Logical pixels per inch of the screen on one axis (0 x, 1 y); 96 when no
// screen can be asked.
int32_t OS_GetDisplayDpi(int axis);

// True when some network interface other than loopback is up with an address.
bool OS_IsNetworkConnected();

// The machine identifier: a GUID-shaped text hashed from the system's
// machine id (the id itself never leaves this unit), the same on every run on
// one machine; a fixed 13-character text on a machine without one. Device-
// bound files key on it. text gets at most size - 1 characters.
constexpr size_t OS_MACHINE_ID_SIZE = 64;
void OS_GetMachineIdentifier(char* text, size_t size);
// Where the machine id is read from; null restores the system's files.
void OS_SetMachineIdFile(const char* path);

// Hooks of the achievement and score service.
// The prefix of the post queue's cache file name; null writes no cache.
const char* PlatformServices_PlayerPrefix();
// Hand one post to the service; false when it was not taken. The answer
// comes later through PostQueue_SetState.
bool PlatformServices_PostScore(int32_t kind, const char* name, int32_t value);
bool PlatformServices_PostAchievement(int32_t kind, const char* name, float value);
// Tests stand in for the service with their own senders; null restores ours.
using PostScoreFn = bool (*)(int32_t kind, const char* name, int32_t value);
using PostAchievementFn = bool (*)(int32_t kind, const char* name, float value);
void PlatformServices_SetSenders(PostScoreFn score, PostAchievementFn achievement);

// Hooks of the cloud service: each takes the next request id and answers it
// through Cloud_PostAnswer; false when no cloud service is there.
bool PlatformServices_CloudSave(const char* text, const char* description);
bool PlatformServices_CloudSynchronise();

// Start-up, per-step and constant-registration hooks of the family.
void PlatformServices_StartupHook();
void PlatformServices_TickHook();
void PlatformServices_ConstantsHook();
