// http_get, http_get_file, http_post_string and http_request start requests
// whose completions build the event-62 maps; json_decode and json_encode
// convert between JSON text and nested maps and lists; zip_unzip unpacks into
// the save area.
#include "Files/Function/Function_Http.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/Buffer/BufferRef.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Json.h"
#include "Files/Function/Win32/Function_FileM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Networking/Http.h"
#include "Files/Run/Run_Command.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"

namespace {

const char* const kNoText = nullptr;

bool IsHttpUrl(const char* url) {
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// The received bytes up to the first zero byte.
std::string ReceivedText(HTTP_REQ_CONTEXT* c) {
    const int n = c->m_received;
    if (c->m_pData == nullptr || n <= 0) return {};
    const auto* begin = reinterpret_cast<const char*>(c->m_pData);
    const void* zero = std::memchr(begin, 0, size_t(n));
    return std::string(begin, zero ? static_cast<const char*>(zero) : begin + n);
}

double ReceivedStatus(HTTP_REQ_CONTEXT* c) { return c->m_received > 0 ? 0.0 : -1.0; }
const char* Url(HTTP_REQ_CONTEXT* c) { return c->m_pURL ? c->m_pURL : ""; }

int Http_CompleteText(HTTP_REQ_CONTEXT* c, void*, int32_t* map) {
    const std::string text = ReceivedText(c);
    *map = DS_CreateMapWithPairs(6, "id", double(c->m_id), kNoText, "url", 0.0, Url(c), "result", 0.0, text.c_str(),
                                 "http_status", double(c->m_status.load()), kNoText, "response_headers",
                                 double(c->m_headerMap), kNoText, "status", ReceivedStatus(c), kNoText);
    return 62;
}

// The buffer is looked up again: it may be gone, and its index may name a
// buffer made since, which the answer never goes into.
// The answer goes in as the buffer's kind says: a grow buffer takes it all,
// a wrap buffer keeps the last lap of it, and a fixed one takes what fits
// from its position ("result", the new position, then stops at its size).
int Http_CompleteBuffer(HTTP_REQ_CONTEXT* c, void* user, int32_t* map) {
    const int n = c->m_received;
    double position = -1;
    if (IBuffer* b = Buffer_Get(*static_cast<const BufferRef*>(user))) {
        const bool grow = b->m_Type == eBuffer_Grow;
        const bool wrap = b->m_Type == eBuffer_Wrap && b->m_Size > 0;
        // A full fixed buffer takes nothing (the copy would put its first
        // byte over the last one).
        const bool room = grow || wrap || b->m_Tell < b->m_Size;
        if (n > 0 && room) {
            const int end = Buffer_CopyMemory(b, c->m_pData, n, 0, n, b->m_Tell, grow, wrap, false);
            if (end >= 0) b->Seek(0, end);
        }
        position = b->m_Tell;
    }
    *map = DS_CreateMapWithPairs(8, "id", double(c->m_id), kNoText, "url", 0.0, Url(c), "result", position, kNoText,
                                 "http_status", double(c->m_status.load()), kNoText, "response_headers",
                                 double(c->m_headerMap), kNoText, "contentLength", double(n), kNoText,
                                 "sizeDownloaded", double(n), kNoText, "status", ReceivedStatus(c), kNoText);
    return 62;
}

// The file goes into the save area through a temporary name, then a rename.
int Http_CompleteFile(HTTP_REQ_CONTEXT* c, void* user, int32_t* map) {
    auto* name = static_cast<char*>(user);
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    const int n = c->m_received;
    // The counted zero byte after the body is not part of the file.
    const int length = (n > 0 && c->m_pData[n - 1] == 0) ? n - 1 : (n > 0 ? n : 0);
    const bool ok = path[0] != 0 && LoadSave_WriteSaveFile(name, c->m_pData ? c->m_pData : (const unsigned char*)"",
                                                           length);
    *map = DS_CreateMapWithPairs(6, "id", double(c->m_id), kNoText, "url", 0.0, Url(c), "result", 0.0, path,
                                 "http_status", double(c->m_status.load()), kNoText, "response_headers",
                                 double(c->m_headerMap), kNoText, "status", ok ? 0.0 : -1.0, kNoText);
    return 62;
}
int Http_CleanupBuffer(HTTP_REQ_CONTEXT* c) {
    delete static_cast<BufferRef*>(c->m_pUserData);
    c->m_pUserData = nullptr;
    return 0;
}
int Http_CleanupFile(HTTP_REQ_CONTEXT* c) {
    MemoryManager::Free(c->m_pUserData);
    c->m_pUserData = nullptr;
    return 0;
}

void F_HttpGet(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    const char* url = Arg_Text(args, 0);
    if (!IsHttpUrl(url)) return;
    const int id = Http_NextAsyncId();
    if (Http_Get(url, -1, Http_CompleteText, nullptr, nullptr)) Result_Real(result, id);
}

void F_HttpGetFile(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    const char* url = Arg_Text(args, 0);
    const char* name = Arg_Text(args, 1);
    if (!IsHttpUrl(url) || name == nullptr) return;
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    if (path[0] == 0) return;  // a name that may not be written
    File_EnsureDirectory(path);
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n));
    std::memcpy(copy, name, n);
    const int id = Http_NextAsyncId();
    if (Http_Get(url, -1, Http_CompleteFile, Http_CleanupFile, copy)) Result_Real(result, id);
    else MemoryManager::Free(copy);
}

void F_HttpPostString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    const char* url = Arg_Text(args, 0);
    if (!IsHttpUrl(url)) return;
    const char* body = Arg_Text(args, 1);
    const int id = Http_NextAsyncId();
    if (Http_Post(url, body ? body : "", Http_CompleteText, nullptr, nullptr)) Result_Real(result, id);
}

// Key: value lines of the map's string entries, in its iteration order.
std::string HeaderText(int32_t index) {
    std::string text;
    CDS_Map* map = DS_MapFromIndex(index);
    if (map == nullptr) return text;
    for (const VMValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
        DSMapEntry* e = map->Find(key);
        if (e == nullptr || Value_Kind(key) != VALUE_STRING || Value_Kind(&e->value) != VALUE_STRING) continue;
        const std::string k = key->str ? key->str : "";
        const std::string v = e->value.str ? e->value.str : "";
        // A line break inside would smuggle in another header.
        if (k.find_first_of("\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) continue;
        text += k + ": " + v + "\r\n";
    }
    return text;
}

void F_HttpRequest(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    const std::string headers = HeaderText(Arg_Int(args, 2));
    const char* url = Arg_Text(args, 0);
    const char* method = Arg_Text(args, 1);
    if (!IsHttpUrl(url) || method == nullptr || method[0] == 0) return;
    const int id = Http_NextAsyncId();
    bool started = false;
    if (Arg_IsString(args, 3)) {
        started = Http_Request(url, method, headers.c_str(), args[3].str ? args[3].str : "", Http_CompleteText,
                               nullptr, nullptr);
    } else if (Arg_IsNumber(args, 3)) {
        const int handle = Arg_Int(args, 3);
        IBuffer* b = Buffer_Get(handle);
        if (b != nullptr && b->m_Tell != 0) {
            const std::string body(reinterpret_cast<const char*>(b->m_pData),
                                   strnlen(reinterpret_cast<const char*>(b->m_pData), size_t(b->m_Size)));
            started = Http_Request(url, method, headers.c_str(), body.c_str(), Http_CompleteText, nullptr, nullptr);
        } else {
            auto* ref = new BufferRef(Buffer_Ref(handle));
            started = Http_Request(url, method, headers.c_str(), nullptr, Http_CompleteBuffer, Http_CleanupBuffer, ref);
            if (!started) delete ref;
        }
    }
    if (started) Result_Real(result, id);
}

// json_decode's text: an object as it stands, an array or anything else
// wrapped as the value of "default".
std::string Wrapped(const std::string& original) {
    size_t first = 0, last = original.size();
    while (first < last && std::isspace(static_cast<unsigned char>(original[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(original[last - 1]))) --last;
    if (last > first && original[first] == '{' && original[last - 1] == '}') return original;
    if (last > first && original[first] == '[' && original[last - 1] == ']') return "{ \"default\" : " + original + " }";
    return "{ \"default\" : \"" + original + "\" }";
}

void F_JsonEncode(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const JsonRefusal refusal = Json_MapToText(Real_TruncToInt32(Arg_Real(args, 0)), result);
    if (refusal != JSON_ENCODED) Code_Error_Report(("json_encode :: " + std::string(Json_RefusalText(refusal))).c_str(), 0);
    if (Value_Kind(result) != VALUE_STRING) Result_String(result, "");
}

void F_ZipUnzip(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (argc != 2) {
        Code_Error_Show("Wrong number of arguments to function or script.", 0);
        return;
    }
    if (Value_Kind(&args[0]) == VALUE_REAL || Value_Kind(&args[1]) == VALUE_REAL) {
        Code_Error_Show("Wrong type of arguments to zip_unzip()", 0);
        return;
    }
    const char* archive = Arg_Text(args, 0);
    const char* folder = Arg_Text(args, 1);
    if (archive == nullptr || folder == nullptr) return;
    char archivePath[LOADSAVE_PATH_MAX];
    if (LoadSave_SaveFileExists(archive)) LoadSave_GetSavePath(archivePath, archive);
    else if (LoadSave_BundleFileExists(archive)) LoadSave_GetBundlePath(archivePath, archive);
    else LoadSave_GetSavePath(archivePath, archive);
    char target[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(target, folder);
    if (archivePath[0] == 0 || target[0] == 0) return;
    // The entries are names of their own: a folder the player picked in a
    // save dialog outside the save area does not take them.
    if (!SaveArea_PathStaysInside(target)) {
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", target);
        return;
    }
    Result_Real(result, Command_Unzip(archivePath, target));
}

}  // namespace

void F_JsonDecode(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    std::string text;
    if (Arg_IsString(args, 0)) {
        text = args[0].str ? args[0].str : "";
    } else {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "{ \"default\" : \"%.2f\" }", Arg_Real(args, 0));
        text = buffer;
    }
    int32_t map = Json_TextToMap(Wrapped(text).c_str(), -1);
    if (map < 0) map = Json_TextToMap(("{ \"default\" : \"" + text + "\" }").c_str(), -1);
    Result_Real(result, map);
}

void InitHttpFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    static const Entry kEntries[] = {
        {"http_get", F_HttpGet, 1},
        {"http_get_file", F_HttpGetFile, 2},
        {"http_post_string", F_HttpPostString, 2},
        {"http_request", F_HttpRequest, 4},
        {"json_decode", F_JsonDecode, 1},
        {"json_encode", F_JsonEncode, 1},
        {"zip_unzip", F_ZipUnzip, 2},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
}
