// A purchase as the in-app purchase routines keep it, read from the store's
// JSON and written into a game's map.
#pragma once

#include <cstdint>

struct json_object;

class IAPPurchase {
public:
    IAPPurchase() = default;
    ~IAPPurchase();
    IAPPurchase(const IAPPurchase&) = delete;
    IAPPurchase& operator=(const IAPPurchase&) = delete;

    void SetOrderId(const char* text);
    void SetProductId(const char* text);
    void SetReceipt(const char* text);
    void SetToken(const char* text);
    void SetPayload(const char* text);

    void Assign(const IAPPurchase* other);
    // The object's "purchaseIndex", or -1 without one.
    int32_t FromJSON(json_object* object);
    void ToMap(int32_t map) const;

    char* m_orderId = nullptr;
    char* m_productId = nullptr;
    char* m_receipt = nullptr;
    char* m_token = nullptr;
    char* m_payload = nullptr;
    int32_t m_response = 0;
    int32_t m_purchaseTime = 0;
    int32_t m_purchaseState = -2;
};
