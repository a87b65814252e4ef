// The platform-services family: platform information, the GUI layer and
// device input, the pause event, the script-callback queue, achievements and
// cloud saves, and the mobile and web services, with the family's start-up,
// per-step and shutdown duties.
#pragma once

#include <cstdint>

struct VMValue;
struct HTTP_REQ_CONTEXT;

// The family's registration, in InitUloxFunctions' order; each unit
// registers its own names.
void Ulox_RegisterInformation();   // platform information (Ulox_Functions)
void Ulox_RegisterDevice();        // GUI layer, device input, virtual keys (Ulox_Device)
void Ulox_RegisterFrame();         // pause event, release mode, player_run (Ulox_Functions)
void Ulox_RegisterAchievements();  // achievements and cloud saves (Ulox_Achievements)
void Ulox_RegisterMobile();        // advertising, social and mobile services (Ulox_Mobile)

// The language table: the primary language identifier of a code (0 when the
// table has no such code), and the code of an identifier ("--" when none).
int32_t Ulox_LanguageId(const char* code);
const char* Ulox_LanguageCode(int32_t id);

// The pause event: raised by the window, seen by os_is_paused for one step.
void PauseEvent_FrameUpdate();
bool OS_IsPaused();

// Script calls queued by platform code, run during the asynchronous phase of
// the step with no instance of the game as self or other. Each value is a
// real or a text; anything else passes as its real.
void ScriptCallbacks_Post(int32_t script, int32_t count, const VMValue* values);
void ScriptCallbacks_Process();
// Drops whatever is still queued (shutdown).
void ScriptCallbacks_Clear();

// A cloud service's answer to the request it just took: a complete request
// whose completion raises event 67. The block holds one text, or with
// status 0 a description and then the result, each ending in a zero byte.
void Cloud_PostAnswer(int32_t status, const char* data, int32_t length);
// Builds event 67's map ("id", "status", "errorString", "resultString",
// "description") from a cloud request; returns 67.
int Cloud_Completion(HTTP_REQ_CONTEXT* context, void* userData, int32_t* map);
