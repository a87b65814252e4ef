// The iap_* built-ins, their billing state machine and queues, and the
// store layer's result entry points (callable from any thread).
#pragma once

#include <cstdint>

void InitIAPFunctions();
// Raises event 66 for every result the store layer posted.
void IAP_ProcessEvents();
// The map iap_data names: the last result delivered, -1 before the first.
int32_t IAP_GetDataMap();

void IAP_PostStoreStatus(int32_t code);
void IAP_PostRestoreResult(int32_t code);
void IAP_PostProductDetails(const char* json);
void IAP_PostPurchase(const char* json);
void IAP_PostConsume(const char* json);

// Back to the start: no products, purchases, queued requests or results.
void IAP_Reset();
