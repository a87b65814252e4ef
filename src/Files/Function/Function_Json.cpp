// JSON text to and from data-structure maps and lists: objects become maps
// and arrays lists (held with the nested marks), and back.
#include "Files/Function/Function_Json.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"

namespace {

// Deeper nesting becomes null.
constexpr int kMaxDepth = 256;

json_object* Number(double d) {
    char text[512];
    std::snprintf(text, sizeof text, "%lf", d);
    return json_object_new_double_s(d, text);
}

// One encoding: the maps and lists on the path from the top map. A
// structure met again on its own path is a cycle that would never end (the
// depth limit bounds depth, not work), and refuses the whole text.
struct Encoder {
    std::vector<const void*> path;
    JsonRefusal refusal = JSON_ENCODED;

    bool Enter(const void* structure) {
        if (std::find(path.begin(), path.end(), structure) != path.end()) {
            refusal = JSON_CYCLE;
            return false;
        }
        path.push_back(structure);
        return true;
    }
    void Leave() { path.pop_back(); }

    json_object* Value(const VMValue* v, int depth);
    json_object* List(CDS_List* list, int depth);
    json_object* Map(CDS_Map* map, int depth);
};

json_object* Encoder::Value(const VMValue* v, int depth) {
    if (refusal != JSON_ENCODED) return nullptr;
    if (depth > kMaxDepth) return nullptr;
    switch (Value_Kind(v)) {
        case VALUE_REAL:
            if (v->kind & VALUE_MARK_MAP) {
                CDS_Map* m = DS_MapTable.Get(static_cast<int32_t>(v->real));
                return m ? Map(m, depth + 1) : nullptr;
            }
            if (v->kind & VALUE_MARK_LIST) {
                CDS_List* l = DS_ListTable.Get(static_cast<int32_t>(v->real));
                return l ? List(l, depth + 1) : nullptr;
            }
            return Number(v->real);
        case VALUE_INT32: return Number(v->v32);
        case VALUE_INT64: return Number(static_cast<double>(v->v64));
        case VALUE_STRING: return json_object_new_string(v->str ? v->str : "");
        case VALUE_ARRAY: {
            json_object* a = json_object_new_array();
            if (v->arr != nullptr)
                for (int32_t r = 0; r < v->arr->rowCount; ++r)
                    for (int32_t c = 0; c < v->arr->rows[r].length; ++c)
                        json_object_array_add(a, Value(&v->arr->rows[r].cells[c], depth + 1));
            return a;
        }
        default: return nullptr;
    }
}

json_object* Encoder::List(CDS_List* list, int depth) {
    if (!Enter(list)) return nullptr;
    json_object* a = json_object_new_array();
    for (int i = 0; i < list->Size() && refusal == JSON_ENCODED; ++i) json_object_array_add(a, Value(list->Get(i), depth));
    Leave();
    return a;
}

json_object* Encoder::Map(CDS_Map* map, int depth) {
    if (!Enter(map)) return nullptr;
    json_object* o = json_object_new_object();
    for (const VMValue* key = map->FindFirst(); key != nullptr && refusal == JSON_ENCODED; key = map->FindNext(key)) {
        std::string name;
        if (Value_Kind(key) == VALUE_STRING) {
            name = key->str ? key->str : "";
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(Real_TruncToInt64(key->real)));
            name = text;
        }
        DSMapEntry* e = map->Find(key);
        json_object_object_add(o, name.c_str(), e ? Value(&e->value, depth) : nullptr);
    }
    Leave();
    return o;
}

void FillList(CDS_List* list, json_object* array, int depth);
void FillMap(CDS_Map* map, json_object* object, int depth);

// A data-structure value for a JSON value; false for null.
bool JsonToValue(json_object* j, VMValue* out, int depth) {
    switch (json_object_get_type(j)) {
        case json_type_null: return false;
        case json_type_boolean: Value_SetReal(out, json_object_get_boolean(j) ? 1 : 0); return true;
        case json_type_double: Value_SetReal(out, json_object_get_double(j)); return true;
        case json_type_int: Value_SetReal(out, json_object_get_int(j)); return true;
        case json_type_string: Value_SetString(out, json_object_get_string(j)); return true;
        case json_type_object: {
            int32_t index = DS_Map_AllocIndex();
            DS_MapTable.slots[index] = new CDS_Map();
            if (depth < kMaxDepth) FillMap(DS_MapTable.slots[index], j, depth + 1);
            Value_SetReal(out, index);
            out->kind |= VALUE_MARK_MAP;
            return true;
        }
        case json_type_array: {
            int32_t index = DS_List_AllocIndex();
            DS_ListTable.slots[index] = new CDS_List();
            if (depth < kMaxDepth) FillList(DS_ListTable.slots[index], j, depth + 1);
            Value_SetReal(out, index);
            out->kind |= VALUE_MARK_LIST;
            return true;
        }
    }
    return false;
}

void FillList(CDS_List* list, json_object* array, int depth) {
    size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        VMValue v{};
        if (!JsonToValue(json_object_array_get_idx(array, i), &v, depth)) Value_SetReal(&v, 0);
        list->Add(&v);
        Value_Free(&v);
    }
}

void FillMap(CDS_Map* map, json_object* object, int depth) {
    json_object_object_foreach(object, name, value) {
        VMValue v{};
        if (!JsonToValue(value, &v, depth)) continue;
        VMValue key{};
        Value_SetString(&key, name);
        if (!map->Add(&key, &v)) {
            // A repeated name keeps its first value; a structure made for
            // the later one goes again.
            if (v.kind & VALUE_MARK_MAP) DS_MapDestroy(static_cast<int>(v.real));
            if (v.kind & VALUE_MARK_LIST) {
                int32_t i = static_cast<int32_t>(v.real);
                delete DS_ListTable.slots[i];
                DS_ListTable.slots[i] = nullptr;
            }
        }
        Value_Free(&key);
        Value_Free(&v);
    }
}

}  // namespace

JsonRefusal Json_MapToText(int map, VMValue* out) {
    CDS_Map* m = DS_MapTable.Get(map);
    if (m == nullptr) return JSON_ENCODED;
    Encoder encoder;
    json_object* o = encoder.Map(m, 0);
    if (encoder.refusal == JSON_ENCODED) Value_SetString(out, json_object_to_json_string_ext(o, JSON_C_TO_STRING_SPACED));
    json_object_put(o);
    return encoder.refusal;
}

const char* Json_RefusalText(JsonRefusal refusal) {
    switch (refusal) {
        case JSON_CYCLE: return "a map or list holds itself";
        default: return "";
    }
}

int Json_TextToMap(const char* text, int index) {
    if (text == nullptr) return -1;
    json_object* o = json_tokener_parse(text);
    if (o == nullptr) return -1;
    int result = -1;
    if (json_object_get_type(o) == json_type_object) {
        if (index < 0) {
            result = DS_Map_AllocIndex();
            DS_MapTable.slots[result] = new CDS_Map();
            FillMap(DS_MapTable.slots[result], o, 0);
        } else if (CDS_Map* m = DS_MapTable.Get(index)) {
            FillMap(m, o, 0);
        }
    }
    json_object_put(o);
    return result;
}
