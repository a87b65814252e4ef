// Purchases: owned texts and integers read from the store's JSON and
// written into a game's map.
#include "Files/IAP/IAPPurchase_Class.h"

#include <json-c/json.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "Files/Code/Value.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IAP/IAPProduct_Class.h"
#include "Files/Support/DS_Map.h"

namespace {

// An integer from any JSON scalar: integers and flags as they are, doubles
// truncated, decimal text parsed; anything else 0.
int32_t JsonInt(json_object* value) {
    // A null value has json-c's null type and so ends in the default case.
    switch (json_object_get_type(value)) {
        case json_type_int: return json_object_get_int(value);
        case json_type_boolean: return json_object_get_boolean(value) ? 1 : 0;
        case json_type_double: return Real_TruncToInt32(json_object_get_double(value));
        case json_type_string: {
            const char* text = json_object_get_string(value);
            char* end = nullptr;
            // strtol sets errno only on failure, so an older error must be cleared first. Text
            // without leading digits or outside 32 bits gives 0, while "12abc" gives 12 because
            // trailing characters are not checked.
            errno = 0;
            const long n = std::strtol(text, &end, 10);
            if (end == text || errno != 0 || n < INT32_MIN || n > INT32_MAX) return 0;
            return static_cast<int32_t>(n);
        }
        default: return 0;
    }
}
// A string member's text, or any other member's JSON text.
const char* JsonText(json_object* value) {
    // Either string belongs to the JSON object and must be copied before that object is released,
    // as the setters do. The number 42 becomes "42".
    return json_object_is_type(value, json_type_string) ? json_object_get_string(value)
                                                        : json_object_to_json_string(value);
}

}  // namespace

// Passing null frees each text; a new owned text has to be added to this list too.
IAPPurchase::~IAPPurchase() {
    for (char** field : {&m_orderId, &m_productId, &m_receipt, &m_token, &m_payload}) IAP_SetText(field, nullptr);
}

void IAPPurchase::SetOrderId(const char* text) { IAP_SetText(&m_orderId, text); }
void IAPPurchase::SetProductId(const char* text) { IAP_SetText(&m_productId, text); }
void IAPPurchase::SetReceipt(const char* text) { IAP_SetText(&m_receipt, text); }
void IAPPurchase::SetToken(const char* text) { IAP_SetText(&m_token, text); }
void IAPPurchase::SetPayload(const char* text) { IAP_SetText(&m_payload, text); }

// Texts are duplicated, so both purchases can be destroyed separately; a null text clears the one
// here.
void IAPPurchase::Assign(const IAPPurchase* other) {
    SetOrderId(other->m_orderId);
    SetProductId(other->m_productId);
    SetReceipt(other->m_receipt);
    SetToken(other->m_token);
    SetPayload(other->m_payload);
    m_response = other->m_response;
    m_purchaseTime = other->m_purchaseTime;
    m_purchaseState = other->m_purchaseState;
}

// Members that are absent or null leave their fields as they were, so reading into a used purchase
// merges the two. The index is only returned, not stored. A "purchaseIndex" of "3" gives 3, and
// one that cannot be read as a number gives 0 rather than -1.
int32_t IAPPurchase::FromJSON(json_object* object) {
    int32_t index = -1;
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return index;
    json_object_object_foreach(object, key, value) {
        if (value == nullptr) continue;
        // Keys match in any letter case. Texts go through JsonText, so a payload that is itself an
        // object is kept as its JSON text, while the time is read as a double and then truncated.
        if (strcasecmp(key, "orderId") == 0) SetOrderId(JsonText(value));
        else if (strcasecmp(key, "productId") == 0) SetProductId(JsonText(value));
        else if (strcasecmp(key, "purchaseState") == 0) m_purchaseState = JsonInt(value);
        else if (strcasecmp(key, "purchaseTime") == 0) m_purchaseTime = Real_TruncToInt32(json_object_get_double(value));
        else if (strcasecmp(key, "purchaseToken") == 0) SetToken(JsonText(value));
        else if (strcasecmp(key, "response") == 0) m_response = JsonInt(value);
        else if (strcasecmp(key, "developerPayload") == 0) SetPayload(JsonText(value));
        else if (strcasecmp(key, "receipt") == 0) SetReceipt(JsonText(value));
        else if (strcasecmp(key, "purchaseIndex") == 0) index = JsonInt(value);
    }
    return index;
}

// Unlike a product's map, this one holds all eight keys every time: a null text is written as an
// empty string. A purchase whose state was not set shows its initial -2 as "status".
void IAPPurchase::ToMap(int32_t map) const {
    CDS_Map* m = DS_MapFromIndex(map);
    if (m == nullptr) return;
    m->Clear();
    DS_Map_AddString(map, "product", m_productId != nullptr ? m_productId : "");
    DS_Map_AddString(map, "order", m_orderId != nullptr ? m_orderId : "");
    DS_Map_AddString(map, "receipt", m_receipt != nullptr ? m_receipt : "");
    DS_Map_AddString(map, "payload", m_payload != nullptr ? m_payload : "");
    DS_Map_AddString(map, "token", m_token != nullptr ? m_token : "");
    DS_Map_AddReal(map, "status", m_purchaseState);
    DS_Map_AddReal(map, "time", m_purchaseTime);
    DS_Map_AddReal(map, "response", m_response);
}
