// Store products: owned texts and their map and JSON conversions.
#include "Files/IAP/IAPProduct_Class.h"

#include <json-c/json.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"

// The text is copied, so the field owns its block and the caller's pointer need not outlive the
// call. An empty text is kept as a one-byte block, distinct from null.
void IAP_SetText(char** field, const char* text) {
    if (text == nullptr) {
        MemoryManager::Free(*field);
        *field = nullptr;
        return;
    }
    const size_t size = std::strlen(text) + 1;
    // The old contents are not needed for growing, so the block is freed and a new one taken. If
    // GetSize reports 16, a text of 15 characters plus its terminator still fits.
    if (*field == nullptr || static_cast<size_t>(MemoryManager::GetSize(*field)) < size) {
        MemoryManager::Free(*field);
        *field = static_cast<char*>(MEM_ALLOC(size));
    }
    std::memcpy(*field, text, size);
}

namespace {

// The map's value for a key, or null when the key (or the map) is absent:
// absent reads as the real 0.
const VMValue* MapValue(int32_t map, const char* key) {
    // The key is only borrowed for the lookup. The result points into the map's own entry, so it
    // must be used before the map changes.
    CDS_Map* m = DS_MapFromIndex(map);
    if (m == nullptr) return nullptr;
    VMValue k{};
    k.kind = VALUE_STRING;
    k.str = const_cast<char*>(key);
    const DSMapEntry* entry = m->Find(&k);
    return entry != nullptr ? &entry->value : nullptr;
}
const char* MapText(int32_t map, const char* key) {
    // Numbers and null strings count as absent here, which lets FromMap try another reading of the
    // same key.
    const VMValue* v = MapValue(map, key);
    return v != nullptr && Value_Kind(v) == VALUE_STRING && v->str != nullptr ? v->str : nullptr;
}
double MapReal(int32_t map, const char* key) {
    const VMValue* v = MapValue(map, key);
    if (v == nullptr) return 0;
    switch (Value_Kind(v)) {
        case VALUE_REAL: return v->real;
        case VALUE_INT32: return v->v32;
        case VALUE_INT64: return static_cast<double>(v->v64);
        default: return 0;
    }
}

}  // namespace

// Setting null frees a text. A new owned text must join this list or its block outlives the
// product.
IAPProduct::~IAPProduct() {
    for (char** field : {&m_productId, &m_title, &m_description, &m_price, &m_type}) IAP_SetText(field, nullptr);
}

void IAPProduct::SetProductId(const char* text) { IAP_SetText(&m_productId, text); }
void IAPProduct::SetTitle(const char* text) { IAP_SetText(&m_title, text); }
void IAPProduct::SetDescription(const char* text) { IAP_SetText(&m_description, text); }
void IAPProduct::SetPrice(const char* text) { IAP_SetText(&m_price, text); }
void IAPProduct::SetType(const char* text) { IAP_SetText(&m_type, text); }

// Each text is copied into a block of this product's own, and a null in the other product frees
// the text here.
void IAPProduct::Assign(const IAPProduct* other) {
    SetProductId(other->m_productId);
    SetTitle(other->m_title);
    SetDescription(other->m_description);
    SetPrice(other->m_price);
    SetType(other->m_type);
}

// Absent keys leave the earlier texts in place, except the price, which is set on every call.
void IAPProduct::FromMap(int32_t map) {
    if (const char* t = MapText(map, "id")) SetProductId(t);
    if (const char* t = MapText(map, "title")) SetTitle(t);
    if (const char* t = MapText(map, "description")) SetDescription(t);
    if (const char* t = MapText(map, "price")) {
        SetPrice(t);
    } else {
        char text[64];
        // A numeric price becomes text with two decimals: 5 gives "5.00", and a missing price
        // gives "0.00".
        std::snprintf(text, sizeof text, "%.2f", MapReal(map, "price"));
        SetPrice(text);
    }
    if (const char* t = MapText(map, "type")) SetType(t);
    else if (const char* t2 = MapText(map, "itemType")) SetType(t2);
}

// Keys match in any letter case, and a member that is not a string is skipped, so its field keeps
// its text. The strings belong to the JSON object; the setters copy them.
void IAPProduct::FromJSON(json_object* object) {
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return;
    json_object_object_foreach(object, key, value) {
        if (value == nullptr || !json_object_is_type(value, json_type_string)) continue;
        const char* text = json_object_get_string(value);
        if (strcasecmp(key, "productId") == 0) SetProductId(text);
        else if (strcasecmp(key, "title") == 0) SetTitle(text);
        else if (strcasecmp(key, "price") == 0) SetPrice(text);
        else if (strcasecmp(key, "description") == 0) SetDescription(text);
        else if (strcasecmp(key, "type") == 0) SetType(text);
    }
}

// The map is emptied first, and null texts get no key at all. The keys are those FromMap reads, so
// "id" stands here where the JSON says "productId".
void IAPProduct::ToMap(int32_t map) const {
    CDS_Map* m = DS_MapFromIndex(map);
    if (m == nullptr) return;
    m->Clear();
    if (m_productId != nullptr) DS_Map_AddString(map, "id", m_productId);
    if (m_title != nullptr) DS_Map_AddString(map, "title", m_title);
    if (m_description != nullptr) DS_Map_AddString(map, "description", m_description);
    if (m_price != nullptr) DS_Map_AddString(map, "price", m_price);
    if (m_type != nullptr) DS_Map_AddString(map, "type", m_type);
    DS_Map_AddReal(map, "verified", m_verified ? 1 : 0);
}

// Letter case is ignored, and a product without a type gives 1.
int IAPProduct::TypeCode() const {
    if (m_type != nullptr && strcasecmp(m_type, "subscription") == 0) return 2;
    if (m_type != nullptr && strcasecmp(m_type, "consumable") == 0) return 0;
    return 1;
}
