// A store product as the in-app purchase routines keep it, and its
// conversions from a game's map, from the store's JSON and into a map.
#pragma once

#include <cstdint>

struct json_object;

class IAPProduct {
public:
    IAPProduct() = default;
    ~IAPProduct();
    IAPProduct(const IAPProduct&) = delete;
    IAPProduct& operator=(const IAPProduct&) = delete;

    void SetProductId(const char* text);
    void SetTitle(const char* text);
    void SetDescription(const char* text);
    void SetPrice(const char* text);
    void SetType(const char* text);

    // The five texts; the verified flag stays.
    void Assign(const IAPProduct* other);
    void FromMap(int32_t map);
    void FromJSON(json_object* object);
    void ToMap(int32_t map) const;
    // 2 subscription, 0 consumable, 1 anything else.
    int TypeCode() const;

    char* m_productId = nullptr;
    char* m_title = nullptr;
    char* m_description = nullptr;
    char* m_price = nullptr;
    char* m_type = nullptr;
    bool m_verified = false;
};

// Replaces an owned text: null frees it; the old block is reused when it is
// large enough.
void IAP_SetText(char** field, const char* text);
