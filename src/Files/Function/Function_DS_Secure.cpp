// ds_map_secure_save and ds_map_secure_load: the device tag, then the map's
// JSON text (with its terminating zero) in base64, in one save-area file.
#include "Files/Function/Function_DS_Secure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Json.h"
#include "Files/Function/Win32/Ulox_FunctionsM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Support_Base64.h"
#include "Files/Support/Support_SHA1.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr size_t kTagLength = 80;
constexpr size_t kPickPosition = 7;  // where the tag's salt position is read
constexpr unsigned char kEvenMix = 0x5A;
constexpr unsigned char kOddMix = 0xA7;
const char* const kFallbackIdentifier = "larkspire-dev";  // 13 characters
// The longest JSON text whose file (tag, then base64 of the text and its
// zero byte) still fits the file writer's 32-bit size.
constexpr size_t kLongestJson = (size_t(INT32_MAX) - kTagLength) / 4 * 3 - 1;

void Sha1(const std::string& text, uint32_t out[5]) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, text.c_str(), static_cast<unsigned>(text.size() + 1));  // with its zero byte
    SHA1Result(&ctx);
    for (int i = 0; i < 5; ++i) out[i] = ctx.digest[i];
}

}  // namespace

std::string DS_SecureMachineId() {
    char id[64] = {};
    OS_GetMachineIdentifier(id, sizeof id);
    return id[0] != '\0' ? id : kFallbackIdentifier;
}

std::string DS_SecureDeviceTag(const std::string& machineIdentifier) {
    std::string id = machineIdentifier.empty() ? kFallbackIdentifier : machineIdentifier;
    size_t p = static_cast<unsigned char>(id[kPickPosition % id.size()]) % id.size();
    unsigned mixed = static_cast<unsigned char>(id[p]) ^ (p % 2 == 0 ? kEvenMix : kOddMix);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", mixed);
    std::string salted = id.substr(0, p) + digits + id.substr(p);
    uint32_t a[5], b[5];
    Sha1(salted, a);
    Sha1(digits, b);
    std::string tag;
    for (int i = 0; i < 5; ++i) {
        char word[20];
        std::snprintf(word, sizeof word, "%08x%08x", a[i], b[i]);
        tag += word;
    }
    return tag;
}

void F_DsMapSecureSave(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const char* name = Arg_Text(args, 1);
    int map = Arg_Int(args, 0);
    if (DS_MapTable.Get(map) == nullptr) {
        Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
        return;
    }
    if (name == nullptr) return;
    VMValue json{};
    const JsonRefusal refusal = Json_MapToText(map, &json, kLongestJson);
    if (refusal != JSON_ENCODED) {
        // Nothing is written: the file keeps what it held.
        Code_Error_Report(("ds_map_secure_save :: " + std::string(Json_RefusalText(refusal))).c_str(), 0);
        return;
    }
    const char* text = json.str ? json.str : "";
    size_t n = std::strlen(text) + 1;
    std::string out = DS_SecureDeviceTag(DS_SecureMachineId());
    size_t head = out.size();
    out.resize(head + 4 * ((n + 2) / 3) + 1);
    Base64_Encode(text, static_cast<int>(n), out.data() + head);
    out.resize(std::strlen(out.c_str()));
    LoadSave_WriteSaveFile(name, out.data(), static_cast<int>(out.size()));
    Value_Free(&json);
}

void F_DsMapSecureLoad(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    const char* name = Arg_Text(args, 0);
    if (name == nullptr || !LoadSave_SaveFileExists(name)) return;  // never the game's folder
    int size = 0;
    unsigned char* bytes = LoadSave_ReadSaveFile(name, &size);
    if (bytes == nullptr) return;
    std::string file(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
    MemoryManager::Free(bytes);
    if (file.size() < kTagLength || file.compare(0, kTagLength, DS_SecureDeviceTag(DS_SecureMachineId())) != 0)
        return;
    std::string encoded = file.substr(kTagLength);
    std::vector<char> text(encoded.size() * 3 / 4 + 4, '\0');
    Base64_Decode(encoded.c_str(), static_cast<int>(text.size()), text.data(), true);
    text.back() = '\0';
    // The stored data is what the file protects: only its size is logged.
    OutputConsole->Output("BILLING(R): Read stored json data (%zu bytes)\n", std::strlen(text.data()));
    Result_Real(result, Json_TextToMap(text.data(), -1));
}
