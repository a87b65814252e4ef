// JSON text to and from data-structure maps and lists: objects become maps
// and arrays lists (held with the nested marks), and back.
#include "Files/Function/Function_Json.h"

#include <json-c/json.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"

namespace {

// Deeper nesting becomes null.
constexpr int kMaxDepth = 256;

// The text form's pieces, as json-c writes them spaced: "null", and "{ }"
// or "[ ]" around the items.
constexpr size_t kNullLength = 4;
constexpr size_t kEmptyLength = 3;

std::string NumberText(double d) {
    char text[512];
    std::snprintf(text, sizeof text, "%lf", d);
    return text;
}

// Bytes json-c writes for the text quoted: two for the short escapes
// (the slash included), six for other control bytes, one for the rest.
size_t EscapedLength(const char* s) {
    size_t n = 0;
    for (; *s != '\0'; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '\b' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '"' || c == '\\' || c == '/')
            n += 2;
        else if (c < ' ')
            n += 6;
        else
            n += 1;
    }
    return n + 2;  // the quotes
}

// A built json-c value and the length of its text form.
struct Node {
    json_object* json = nullptr;
    size_t length = kNullLength;
};

// One encoding: the maps and lists on the path from the top map. A
// structure met again on its own path is a cycle that would never end (the
// depth limit bounds depth, not work), and refuses the whole text. A
// structure named more than once is built once and shared, and the text's
// length is counted as the nodes are made, so a map that names one sub-map
// twice at each level costs its depth, not two to the power of it, and a
// text too long for a string is refused before any of it is written.
struct Encoder {
    explicit Encoder(size_t longest) : longest(longest) {}

    size_t longest;
    std::vector<const void*> path;
    std::map<std::pair<const void*, int>, Node> built;
    JsonRefusal refusal = JSON_ENCODED;

    // Lengths stop just past the longest text, so they never wrap.
    size_t Sum(size_t a, size_t b) const { return std::min(a + b, longest + 1); }
    Node Finish(const void* structure, int depth, Node node) {
        if (node.length > longest && refusal == JSON_ENCODED) refusal = JSON_TOO_LONG;
        json_object_get(node.json);  // the table's own reference
        built[{structure, depth}] = node;
        return node;
    }
    bool Reuse(const void* structure, int depth, Node* out) {
        auto it = built.find({structure, depth});
        if (it == built.end()) return false;
        *out = it->second;
        json_object_get(out->json);
        return true;
    }
    bool Enter(const void* structure) {
        if (std::find(path.begin(), path.end(), structure) != path.end()) {
            refusal = JSON_CYCLE;
            return false;
        }
        path.push_back(structure);
        return true;
    }
    void Leave() { path.pop_back(); }
    ~Encoder() {
        for (auto& entry : built) json_object_put(entry.second.json);
    }

    Node Value(const VMValue* v, int depth);
    Node Array(VMArray* array, int depth);
    Node List(CDS_List* list, int depth);
    Node Map(CDS_Map* map, int depth);
};

Node Number(double d) {
    const std::string text = NumberText(d);
    return {json_object_new_double_s(d, text.c_str()), text.size()};
}

Node Encoder::Value(const VMValue* v, int depth) {
    if (refusal != JSON_ENCODED) return {};
    if (depth > kMaxDepth) return {};
    switch (Value_Kind(v)) {
        case VALUE_REAL:
            if (v->kind & VALUE_MARK_MAP) {
                CDS_Map* m = DS_MapTable.Get(static_cast<int32_t>(v->real));
                return m ? Map(m, depth + 1) : Node{};
            }
            if (v->kind & VALUE_MARK_LIST) {
                CDS_List* l = DS_ListTable.Get(static_cast<int32_t>(v->real));
                return l ? List(l, depth + 1) : Node{};
            }
            return Number(v->real);
        // Whole-number kinds are numbers too: written as null they would be lost.
        case VALUE_INT32: return Number(v->v32);
        case VALUE_INT64: return Number(static_cast<double>(v->v64));
        case VALUE_STRING: {
            const char* text = v->str ? v->str : "";
            return {json_object_new_string(text), EscapedLength(text)};
        }
        case VALUE_ARRAY: return Array(v->arr, depth);
        default: return {};
    }
}

// Items written "[ a, b ]" or "{ "a": 1, "b": 2 }": the opening, a space
// before each item, a comma between them, a space and the closing.
size_t Commas(size_t count) { return count > 0 ? count - 1 : 0; }

Node Encoder::Array(VMArray* array, int depth) {
    Node node;
    if (array != nullptr && Reuse(array, depth, &node)) return node;
    node.json = json_object_new_array();
    size_t count = 0, items = 0;
    if (array != nullptr)
        for (int32_t r = 0; r < array->rowCount && refusal == JSON_ENCODED; ++r)
            for (int32_t c = 0; c < array->rows[r].length && refusal == JSON_ENCODED; ++c) {
                const Node item = Value(&array->rows[r].cells[c], depth + 1);
                json_object_array_add(node.json, item.json);
                ++count;
                items = Sum(items, item.length);
            }
    node.length = Sum(kEmptyLength + count + Commas(count), items);
    if (array == nullptr) return node;
    return Finish(array, depth, node);
}

Node Encoder::List(CDS_List* list, int depth) {
    Node node;
    if (Reuse(list, depth, &node)) return node;
    if (!Enter(list)) return {};
    node.json = json_object_new_array();
    size_t items = 0;
    const int count = list->Size();
    for (int i = 0; i < count && refusal == JSON_ENCODED; ++i) {
        const Node item = Value(list->Get(i), depth);
        json_object_array_add(node.json, item.json);
        items = Sum(items, item.length);
    }
    Leave();
    node.length = Sum(kEmptyLength + size_t(count) + Commas(size_t(count)), items);
    return Finish(list, depth, node);
}

Node Encoder::Map(CDS_Map* map, int depth) {
    Node node;
    if (Reuse(map, depth, &node)) return node;
    if (!Enter(map)) return {};
    node.json = json_object_new_object();
    // A name met again (a real key truncated onto another) keeps its place
    // and takes the later value, as json-c does.
    std::unordered_map<std::string, size_t> members;  // name to its member's length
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
        const Node value = e ? Value(&e->value, depth) : Node{};
        json_object_object_add(node.json, name.c_str(), value.json);
        // The space, the quoted name, ": " and the value.
        members[name] = Sum(1 + EscapedLength(name.c_str()) + 2, value.length);
    }
    Leave();
    size_t total = kEmptyLength + Commas(members.size());
    for (const auto& member : members) total = Sum(total, member.second);
    node.length = total;
    return Finish(map, depth, node);
}

void FillList(CDS_List* list, json_object* array, int depth);
void FillMap(CDS_Map* map, json_object* object, int depth);

// A data-structure value for a JSON value; false for null.
bool JsonToValue(json_object* j, VMValue* out, int depth) {
    switch (json_object_get_type(j)) {
        case json_type_null: return false;
        case json_type_boolean: Value_SetReal(out, json_object_get_boolean(j) ? 1 : 0); return true;
        case json_type_double: Value_SetReal(out, json_object_get_double(j)); return true;
        // The 64-bit integer json-c read (an unsigned one past 2^63 too), not
        // its 32-bit view: ids and times in milliseconds go past 2^31.
        case json_type_int: Value_SetReal(out, json_object_get_double(j)); return true;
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

JsonRefusal Json_MapToText(int map, VMValue* out, size_t longest) {
    CDS_Map* m = DS_MapTable.Get(map);
    if (m == nullptr) return JSON_ENCODED;
    longest = std::min(longest, STRING_MAX_LENGTH);
    Encoder encoder(longest);
    const Node top = encoder.Map(m, 0);
    if (encoder.refusal == JSON_ENCODED) {
        size_t length = 0;
        const char* text = json_object_to_json_string_length(top.json, JSON_C_TO_STRING_SPACED, &length);
        assert(text == nullptr || length == top.length);
        if (text != nullptr) Value_SetString(out, text);
        else encoder.refusal = JSON_TOO_LONG;
    }
    json_object_put(top.json);
    return encoder.refusal;
}

const char* Json_RefusalText(JsonRefusal refusal) {
    switch (refusal) {
        case JSON_CYCLE: return "a map or list holds itself";
        case JSON_TOO_LONG: return "the JSON text would be longer than a string can hold";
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
