// http_get, http_get_file, http_post_string and http_request start requests
// whose completions build the event-62 maps; json_decode and json_encode
// convert between JSON text and nested maps and lists; zip_unzip unpacks into
// the save area.
#include "Files/Function/Function_Http.h"

#include <json-c/json.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Data_Structures.h"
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

// The buffer is named by its handle and looked up again: it may be gone.
int Http_CompleteBuffer(HTTP_REQ_CONTEXT* c, void* user, int32_t* map) {
    const int handle = int(reinterpret_cast<intptr_t>(user));
    const int n = c->m_received;
    double position = -1;
    if (IBuffer* b = Buffer_Get(handle)) {
        if (n > 0) {
            const int end = Buffer_CopyMemory(b, c->m_pData, n, 0, n, b->m_Tell, true, b->m_Type == eBuffer_Wrap && b->m_Size > 0, false);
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
            started = Http_Request(url, method, headers.c_str(), nullptr, Http_CompleteBuffer, nullptr,
                                   reinterpret_cast<void*>(intptr_t(handle)));
        }
    }
    if (started) Result_Real(result, id);
}

// --- JSON --------------------------------------------------------------------

int32_t ObjectToMap(json_object* object, int depth);
int32_t ArrayToList(json_object* array, int depth);

// Deep texts stop converting rather than exhaust the stack.
constexpr int kMaxDepth = 512;

bool ToValue(json_object* j, VMValue* out, int depth) {
    *out = VMValue{};
    switch (json_object_get_type(j)) {
        case json_type_object: {
            const int32_t index = ObjectToMap(j, depth + 1);
            out->real = index;
            out->kind = VALUE_REAL | VALUE_MARK_MAP;
            return index >= 0;
        }
        case json_type_array: {
            const int32_t index = ArrayToList(j, depth + 1);
            out->real = index;
            out->kind = VALUE_REAL | VALUE_MARK_LIST;
            return index >= 0;
        }
        case json_type_double: out->real = json_object_get_double(j); return true;
        case json_type_int: out->real = double(json_object_get_int(j)); return true;
        case json_type_boolean: out->real = json_object_get_boolean(j) ? 1 : 0; return true;
        case json_type_string: Value_SetString(out, json_object_get_string(j)); return true;
        default: return true;
    }
}

int32_t FillMap(CDS_Map* map, json_object* object, int depth) {
    json_object_object_foreach(object, name, value) {
        if (value == nullptr || json_object_get_type(value) == json_type_null) continue;
        VMValue key{};
        Value_SetString(&key, name);
        VMValue v{};
        if (depth < kMaxDepth || (json_object_get_type(value) != json_type_object &&
                                  json_object_get_type(value) != json_type_array)) {
            ToValue(value, &v, depth);
        }
        if (!map->Add(&key, &v)) {
            // A repeated name keeps its first value; a nested structure made for it goes.
            if (v.kind & VALUE_MARK_MAP) DS_MapDestroy(int32_t(v.real));
        }
        Value_Free(&key);
        Value_Free(&v);
    }
    return 0;
}

int32_t ObjectToMap(json_object* object, int depth) {
    const int32_t index = DS_Map_AllocIndex();
    auto* map = new CDS_Map();
    DS_MapTable.slots[index] = map;
    FillMap(map, object, depth);
    return index;
}

int32_t ArrayToList(json_object* array, int depth) {
    const int32_t index = DS_List_AllocIndex();
    auto* list = new CDS_List();
    DS_ListTable.slots[index] = list;
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        json_object* e = json_object_array_get_idx(array, i);
        VMValue v{};
        if (e != nullptr && (depth < kMaxDepth || (json_object_get_type(e) != json_type_object &&
                                                   json_object_get_type(e) != json_type_array)))
            ToValue(e, &v, depth);
        list->Add(&v);
        Value_Free(&v);
    }
    return index;
}

json_object* MapToJson(CDS_Map* map, int depth);

json_object* ValueToJson(const VMValue* v, int depth) {
    if (depth > kMaxDepth) return nullptr;
    const uint32_t kind = Value_Kind(v);
    if (kind == VALUE_REAL && (v->kind & VALUE_MARK_MAP)) {
        CDS_Map* m = DS_MapFromIndex(Real_TruncToInt32(v->real));
        return m ? MapToJson(m, depth + 1) : nullptr;
    }
    if (kind == VALUE_REAL && (v->kind & VALUE_MARK_LIST)) {
        const int32_t index = Real_TruncToInt32(v->real);
        CDS_List* l = DS_ListTable.Get(index);
        if (l == nullptr) return nullptr;
        json_object* a = json_object_new_array();
        for (int i = 0; i < l->Size(); ++i) json_object_array_add(a, ValueToJson(l->Get(i), depth + 1));
        return a;
    }
    switch (kind) {
        case VALUE_REAL: return json_object_new_double(v->real);
        case VALUE_INT32: return json_object_new_double(v->v32);
        case VALUE_INT64: return json_object_new_double(double(v->v64));
        case VALUE_STRING: return json_object_new_string(v->str ? v->str : "");
        case VALUE_ARRAY: {
            json_object* a = json_object_new_array();
            if (v->arr != nullptr)
                for (int32_t r = 0; r < v->arr->rowCount; ++r)
                    for (int32_t c = 0; c < v->arr->rows[r].length; ++c)
                        json_object_array_add(a, ValueToJson(&v->arr->rows[r].cells[c], depth + 1));
            return a;
        }
        default: return nullptr;
    }
}

// Numbers print as "%lf" would.
int PrintDouble(json_object* j, printbuf* pb, int, int) {
    char text[512];
    const int n = std::snprintf(text, sizeof text, "%lf", json_object_get_double(j));
    printbuf_memappend(pb, text, n < int(sizeof text) ? n : int(sizeof text) - 1);
    return 0;
}

json_object* MapToJson(CDS_Map* map, int depth) {
    json_object* o = json_object_new_object();
    for (const VMValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
        DSMapEntry* e = map->Find(key);
        if (e == nullptr) continue;
        std::string name;
        if (Value_Kind(key) == VALUE_STRING) name = key->str ? key->str : "";
        else name = std::to_string(Real_TruncToInt32(Arg_Real(key, 0)));
        json_object* value = ValueToJson(&e->value, depth);
        if (value != nullptr && json_object_get_type(value) == json_type_double)
            json_object_set_serializer(value, PrintDouble, nullptr, nullptr);
        json_object_object_add(o, name.c_str(), value);
    }
    return o;
}

// Sets the "%lf" printer on every number below j.
void UseFixedNumbers(json_object* j) {
    if (j == nullptr) return;
    switch (json_object_get_type(j)) {
        case json_type_double: json_object_set_serializer(j, PrintDouble, nullptr, nullptr); break;
        case json_type_array:
            for (size_t i = 0; i < json_object_array_length(j); ++i) UseFixedNumbers(json_object_array_get_idx(j, i));
            break;
        case json_type_object: {
            json_object_object_foreach(j, name, value) {
                (void)name;
                UseFixedNumbers(value);
            }
            break;
        }
        default: break;
    }
}

json_object* Parse(const std::string& text) {
    json_tokener* tok = json_tokener_new_ex(kMaxDepth);
    if (tok == nullptr) return nullptr;
    json_object* j = json_tokener_parse_ex(tok, text.c_str(), int(text.size()) + 1);
    if (json_tokener_get_error(tok) != json_tokener_success) {
        json_object_put(j);
        j = nullptr;
    }
    json_tokener_free(tok);
    if (j != nullptr && json_object_get_type(j) != json_type_object) {
        json_object_put(j);
        return nullptr;
    }
    return j;
}

json_object* DecodeText(const std::string& original) {
    size_t first = 0, last = original.size();
    while (first < last && std::isspace(static_cast<unsigned char>(original[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(original[last - 1]))) --last;
    std::string text = original;
    const bool braces = last > first && original[first] == '{' && original[last - 1] == '}';
    if (!braces) {
        if (last > first && original[first] == '[' && original[last - 1] == ']') text = "{ \"default\" : " + original + " }";
        else text = "{ \"default\" : \"" + original + "\" }";
    }
    json_object* j = Parse(text);
    if (j == nullptr) j = Parse("{ \"default\" : \"" + original + "\" }");
    return j;
}

void F_JsonEncode(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Json_MapToText(Real_TruncToInt32(Arg_Real(args, 0)), result);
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
    Result_Real(result, Command_Unzip(archivePath, target));
}

}  // namespace

void F_JsonDecode(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    std::string text;
    if (Arg_IsString(args, 0)) {
        text = args[0].str ? args[0].str : "";
    } else {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "{ \"default\" : \"%.2f\" }", Arg_Real(args, 0));
        text = buffer;
    }
    json_object* j = DecodeText(text);
    if (j == nullptr) return;
    Result_Real(result, ObjectToMap(j, 0));
    json_object_put(j);
}

void Json_MapToText(int32_t index, VMValue* holder) {
    CDS_Map* map = DS_MapFromIndex(index);
    if (map == nullptr) return;
    json_object* o = MapToJson(map, 0);
    UseFixedNumbers(o);
    Result_String(holder, json_object_to_json_string_ext(o, JSON_C_TO_STRING_SPACED));
    json_object_put(o);
}

int32_t Json_TextToMap(const char* text, int32_t index) {
    json_object* j = DecodeText(text ? text : "");
    if (j == nullptr) return -1;
    int32_t out = -1;
    if (index < 0) {
        out = ObjectToMap(j, 0);
    } else if (CDS_Map* map = DS_MapFromIndex(index)) {
        FillMap(map, j, 0);
    }
    json_object_put(j);
    return out;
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
