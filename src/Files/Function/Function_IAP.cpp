// In-app purchases: product and purchase tables, the billing state machine
// with its deferred requests, and results the store layer posts, raised as
// event 66 with iap_data. This platform has no store: activation reports it
// unavailable and every other store operation does nothing.
#include "Files/Function/Function_IAP.h"

#include <json-c/json.h>
#include <strings.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Http.h"
#include "Files/IAP/IAPProduct_Class.h"
#include "Files/IAP/IAPPurchase_Class.h"
#include "Files/Platform/Thread.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Queue.h"

namespace {

// Request kinds, used only between the routines and IAP_ExecuteRequest. They do not line up with
// the result kinds below: 2 is a consume here and a purchase there.
enum { REQ_ACTIVATE = 0, REQ_PURCHASE = 1, REQ_CONSUME = 2, REQ_DETAILS = 3, REQ_RESTORE = 4 };
// These numbers reach game code as "type" in the event's map, so changing one changes what games
// see.
enum { RES_STATUS = 0, RES_PRODUCT = 1, RES_PURCHASE = 2, RES_CONSUME = 3, RES_RESTORE = 4 };

// The texts are copies, so a deferred request does not depend on the call's arguments or on the
// product record. The defaults describe an activation, which F_IapActivate relies on when it
// submits an empty request. purchaseIndex stays -1 for everything but a purchase.
struct IAPRequest {
    int type = REQ_ACTIVATE;
    std::string product;
    std::string payload;
    int32_t purchaseIndex = -1;
};

// A posted result: its map (not yet in the map table) and the store's
// parsed answer, which game code never sees.
struct IAPResult {
    // Copies of this struct share both pointers, so there must be one owner at a time: the waiting
    // list, then the token queue, then IAP_ProcessEvents. The json is null for status and restore
    // results.
    CDS_Map* map;
    json_object* json;
};

// Requests own nothing that needs freeing by hand; this empty overload lets DropRecords work for
// both record kinds.
void FreeRecord(IAPRequest&) {}
void FreeRecord(IAPResult& r) {
    delete r.map;
    // json-c objects are reference counted; this gives back the one reference the result holds.
    if (r.json != nullptr) json_object_put(r.json);
}

// A queue this file made, told apart from one game code made in the same
// slot (and perhaps at the same address) after destroying it.
class IAP_Queue : public CDS_Queue {
public:
    explicit IAP_Queue(uint64_t serial) : serial(serial) {}
    const uint64_t serial;
};
// Shared by both token queues and raised before use, so the first queue gets 1 and the 0 in a
// fresh m_serial matches no queue.
uint64_t g_queueSerial = 0;

// A ds_queue in the game's queue table, made on first use, whose entries
// are tokens naming records kept here: a number game code can reach never
// becomes a pointer, and a token it removed or forged simply names nothing.
template <typename T>
class IAP_TokenQueue {
public:
    // Frees the records alone. Taking the queue itself out of the table is the work of Destroy.
    ~IAP_TokenQueue() { DropRecords(); }

    // Still the queue this made: game code may destroy it and reuse the slot.
    bool Exists() const {
        // The cast gives null for an empty slot and for a plain CDS_Queue, so a queue made by game
        // code fails here. The serial then tells apart the queues made in this file. Before first
        // use m_index is -1, which Get has to answer with null.
        const auto* q = dynamic_cast<const IAP_Queue*>(DS_QueueTable.Get(m_index));
        return q != nullptr && q->serial == m_serial;
    }

    // Takes over whatever the record points to. If game code destroyed the queue, a new one is
    // made and the records still waiting for the old one are freed.
    void Push(T record) {
        if (!Exists()) {
            DropRecords();  // their tokens went with the old queue
            m_serial = ++g_queueSerial;
            m_index = DS_QueueTable.AllocIndex();
            // The slot must be filled before the token is queued, because the enqueue call finds
            // the queue by its index.
            DS_QueueTable.slots[m_index] = m_queue = new IAP_Queue(m_serial);
        }
        // The count goes on across Destroy and new queues, so an old token can never name a newer
        // record. Doubles hold whole numbers exactly up to 2^53, which keeps the keys distinct.
        const double token = m_nextToken++;
        m_records.emplace(token, record);
        DS_QueueEnqueueValues(m_index, 1, token, static_cast<const char*>(nullptr));
    }

    // The oldest record whose token is still queued.
    bool Pop(T* out) {
        // Exists is asked first because m_queue dangles once game code has destroyed the queue.
        while (Exists() && !m_queue->Empty()) {
            VMValue token{};
            DS_QueueDequeue(m_index, &token);
            const bool isReal = Value_Kind(&token) == VALUE_REAL;
            // The number is read before Value_Free releases the value.
            const double key = token.real;
            Value_Free(&token);
            // Foreign entries are taken out and skipped. With "x", 99 and 3 queued and only record
            // 3 known, the text fails the kind test, 99 is not found, and record 3 is returned.
            if (!isReal) continue;
            auto it = m_records.find(key);
            if (it == m_records.end()) continue;
            *out = it->second;
            // Erasing the record means a token queued twice delivers once; the second copy finds
            // nothing.
            m_records.erase(it);
            return true;
        }
        return false;
    }

    // Records whose tokens game code took out of the queue: never delivered.
    void DropRecords() {
        for (auto& [token, record] : m_records) FreeRecord(record);
        m_records.clear();
    }

    // Back to before first use: the queue leaves the table.
    void Destroy() {
        // If the slot no longer holds this queue, it was already destroyed and the slot may belong
        // to game code, so neither is touched.
        if (Exists()) {
            DS_QueueTable.slots[m_index] = nullptr;
            delete m_queue;
        }
        m_queue = nullptr;
        m_index = -1;
        DropRecords();
    }

private:
    int32_t m_index = -1;
    uint64_t m_serial = 0;
    IAP_Queue* m_queue = nullptr;  // only used while Exists()
    double m_nextToken = 1;
    // Sorted by token for lookup only; the order of delivery is the order in the queue, which game
    // code can change.
    std::map<double, T> m_records;
};

// -2: never activated, or reset. -1: the store reported a failure. 0: activation is waiting for
// its status. 1: ready. 2: a purchase, consume or details request is running. 3: a restore is
// running. Game code reads this number through iap_status.
int32_t IAP_BillingState = -2;
// Products are only appended until IAP_Reset, so an index given to game code keeps its meaning.
std::vector<IAPProduct*> g_products;
// Indexes are handles in game code, so a consumed purchase leaves a null slot and the others do
// not move. Every loop over this table has to expect null.
std::vector<IAPPurchase*> g_purchases;
// Holds the requests made in state 0 or 2; CommonEnd takes them out one at a time.
IAP_TokenQueue<IAPRequest> IAP_DeferredQueue;
IAP_TokenQueue<IAPResult> IAP_EventQueue;
// Results posted off the main thread wait here: the queue table is the
// main thread's, so they join the event queue at its next touch.
std::vector<IAPResult> g_offThreadResults;
const std::thread::id g_mainThread = std::this_thread::get_id();  // static initialisation runs there
// Index of the latest event's map, or -1 before the first. It is not cleared after the event, when
// the map itself is normally gone.
int32_t g_iapData = -1;

Mutex& IAPEventsMutex() {
    static Mutex mutex("comsiapevents");
    return mutex;
}

// Called holding IAPEventsMutex, on the main thread.
void TakeOffThreadResults() {
    // Pushed in the order they were posted. The queue then owns the pointers, so the list is
    // cleared without freeing anything.
    for (const IAPResult& r : g_offThreadResults) IAP_EventQueue.Push(r);
    g_offThreadResults.clear();
}

// Takes over the json reference. The map is built before locking and is not yet in the map table,
// so any thread can do this part. A null key leaves "type" as the only entry.
void Post(int type, const char* key, double value, json_object* json) {
    auto* map = new CDS_Map();
    map->AddPair("type", type, nullptr);
    if (key != nullptr) map->AddPair(key, value, nullptr);
    IAPEventsMutex().Lock();
    if (std::this_thread::get_id() == g_mainThread) {
        // Results already waiting from other threads go in first, so this newer one does not
        // overtake them.
        TakeOffThreadResults();
        IAP_EventQueue.Push({map, json});
    } else {
        // The queue table is not touched here; the result moves over in TakeOffThreadResults.
        g_offThreadResults.push_back({map, json});
    }
    IAPEventsMutex().Unlock();
}

void PostJson(int type, const char* text, const char* malformed) {
    // json_tokener_parse answers null for malformed text and also for the plain JSON value null,
    // so both end in the error message.
    json_object* json = text != nullptr ? json_tokener_parse(text) : nullptr;
    if (json == nullptr) {
        // The caller's text is the format string and must hold exactly one %s.
        OutputConsole->Output(malformed, text != nullptr ? text : "");
        return;
    }
    // No details go into the map yet. IAP_HandleResult adds them later from the json, on the
    // thread that runs IAP_ProcessEvents.
    Post(type, nullptr, 0, json);
}

// ---- the store layer of this platform ----

int IAP_Platform_Activate() {
    // The status is posted, not applied at once. The state stays 0 until IAP_ProcessEvents handles
    // it, and requests made in between are deferred.
    IAP_PostStoreStatus(-1);
    return 0;
}
void IAP_Platform_Purchase(const char*, const char*, int32_t) {}
void IAP_Platform_Consume(const char*) {}
void IAP_Platform_RequestDetails(const char*) {}
void IAP_Platform_Restore() {}

// ---- records ----

int32_t IAP_FindProduct(const VMValue* value) {
    // A text is compared with the product ids, case included, and the first match wins. Any other
    // kind is read as an index.
    if (Value_Kind(value) == VALUE_STRING) {
        if (value->str == nullptr) return -1;
        for (size_t i = 0; i < g_products.size(); ++i)
            if (g_products[i]->m_productId != nullptr && std::strcmp(g_products[i]->m_productId, value->str) == 0)
                return static_cast<int32_t>(i);
        return -1;
    }
    // Arg_Int expects an argument array, so the single value is passed as an array of one.
    const int32_t i = Arg_Int(value, 0);
    // With 3 products, 0 to 2 come back unchanged, while 3 and -1 both give -1.
    return i >= 0 && static_cast<size_t>(i) < g_products.size() ? i : -1;
}

// Works like IAP_FindProduct but matches order ids. A slot emptied by a consume gives -1 even when
// its index is in range.
int32_t IAP_FindPurchase(const VMValue* value) {
    if (Value_Kind(value) == VALUE_STRING) {
        if (value->str == nullptr) return -1;
        for (size_t i = 0; i < g_purchases.size(); ++i)
            if (g_purchases[i] != nullptr && g_purchases[i]->m_orderId != nullptr &&
                std::strcmp(g_purchases[i]->m_orderId, value->str) == 0)
                return static_cast<int32_t>(i);
        return -1;
    }
    const int32_t i = Arg_Int(value, 0);
    return i >= 0 && static_cast<size_t>(i) < g_purchases.size() && g_purchases[i] != nullptr ? i : -1;
}

// Only a record whose m_purchaseState is 0 counts, so other records of the same product are passed
// over. iap_is_purchased and IAP_ApplyPurchase both depend on this.
int32_t IAP_FindPurchaseOfProduct(const char* product) {
    for (size_t i = 0; i < g_purchases.size(); ++i) {
        const IAPPurchase* p = g_purchases[i];
        if (p != nullptr && p->m_productId != nullptr && std::strcmp(p->m_productId, product) == 0 &&
            p->m_purchaseState == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Fills the lowest gap first: slots A, null, C give 1, while A, B give 2. An index kept from a
// consumed purchase can therefore name a newer one later.
int32_t IAP_AllocPurchase() {
    for (size_t i = 0; i < g_purchases.size(); ++i) {
        if (g_purchases[i] == nullptr) {
            g_purchases[i] = new IAPPurchase;
            return static_cast<int32_t>(i);
        }
    }
    g_purchases.push_back(new IAPPurchase);
    return static_cast<int32_t>(g_purchases.size() - 1);
}

// ---- requests ----

void IAP_ExecuteRequest(const IAPRequest& r) {
    // Each case sets the state before it calls the store layer, so any request submitted from then
    // on is judged against the new state.
    switch (r.type) {
        case REQ_ACTIVATE:
            IAP_BillingState = 0;
            IAP_Platform_Activate();
            break;
        case REQ_PURCHASE:
            IAP_BillingState = 2;
            IAP_Platform_Purchase(r.product.c_str(), r.payload.c_str(), r.purchaseIndex);
            break;
        case REQ_CONSUME:
            IAP_BillingState = 2;
            IAP_Platform_Consume(r.product.c_str());
            break;
        case REQ_DETAILS:
            IAP_BillingState = 2;
            IAP_Platform_RequestDetails(r.product.c_str());
            break;
        case REQ_RESTORE:
            IAP_BillingState = 3;
            IAP_Platform_Restore();
            break;
        default: IAP_BillingState = 1; break;
    }
}

// The single gate for requests from game code: depending on the state they are run, deferred,
// ignored or dropped.
void IAP_SubmitRequest(const IAPRequest& r) {
    switch (IAP_BillingState) {
        case 0:
        case 2:
            OutputConsole->Output("BILLING: Request deferred, store isn't available right now\n");
            // Game code gets no sign of the delay besides this log line; the request runs when
            // CommonEnd reaches it.
            IAP_DeferredQueue.Push(r);
            break;
        case 1:
            if (r.type == REQ_ACTIVATE) OutputConsole->Output("BILLING: Activate request ignored; Store has already loaded\n");
            else IAP_ExecuteRequest(r);
            break;
        case -2:
        case -1:
            // Activation is let through after a failed status too, so a game can try again from
            // state -1.
            if (r.type == REQ_ACTIVATE) IAP_ExecuteRequest(r);
            else OutputConsole->Output("BILLING: Request ignored; Store is not available\n");
            break;
        default: break;  // a restore is running: dropped
    }
}

// ---- results ----

void CommonEnd() {
    // The store becomes ready first, because running a deferred request sets the state again. With
    // two deferred purchases, one runs and the state goes to 2; the second waits for the first
    // one's result.
    IAP_BillingState = 1;
    IAPRequest r;
    if (!IAP_DeferredQueue.Pop(&r)) return;
    OutputConsole->Output("BILLING: Executing deferred request=%d\n", r.type);
    IAP_ExecuteRequest(r);
}

void IAP_ApplyProductDetails(int32_t map, json_object* json) {
    IAPProduct details;
    // Parsed into a local record first, so an answer without a product id changes nothing in the
    // table.
    details.FromJSON(json);
    if (details.m_productId != nullptr) {
        VMValue id{};
        id.kind = VALUE_STRING;
        // The text is borrowed from details and serves the lookup only, so this value must not be
        // freed.
        id.str = details.m_productId;
        int32_t index = IAP_FindProduct(&id);
        if (index < 0) {
            g_products.push_back(new IAPProduct);
            index = static_cast<int32_t>(g_products.size() - 1);
        }
        g_products[static_cast<size_t>(index)]->Assign(&details);
        // Set after Assign so that it holds whatever was copied; it stops iap_product_details from
        // asking the store again.
        g_products[static_cast<size_t>(index)]->m_verified = true;
        DS_Map_AddString(map, "product", details.m_productId);
        DS_Map_AddReal(map, "index", index);
    } else {
        // Both keys are present in either case; a product of 0 with index -1 tells game code that
        // no product was named.
        DS_Map_AddReal(map, "product", 0);
        DS_Map_AddReal(map, "index", -1);
    }
}

void IAP_ApplyPurchase(int32_t map, json_object* json) {
    IAPPurchase purchase;
    // The answer may name the slot that F_IapAcquire reserved; the checks below decide whether it
    // is used.
    int32_t slot = purchase.FromJSON(json);
    if (purchase.m_productId != nullptr) {
        // The slot must be in range, occupied and of the same product, ignoring case, since it may
        // have been emptied or reused after the request.
        const bool keep = slot >= 0 && static_cast<size_t>(slot) < g_purchases.size() && g_purchases[slot] != nullptr &&
                          g_purchases[slot]->m_productId != nullptr &&
                          strcasecmp(g_purchases[slot]->m_productId, purchase.m_productId) == 0;
        if (!keep) {
            // Without a fitting slot the search goes from exact to loose: the same order id, then
            // a purchase of the product in state 0, then a new slot. Trying the product first
            // could overwrite a different order.
            slot = -1;
            if (purchase.m_orderId != nullptr) {
                VMValue order{};
                order.kind = VALUE_STRING;
                order.str = purchase.m_orderId;
                slot = IAP_FindPurchase(&order);
            }
            if (slot < 0) slot = IAP_FindPurchaseOfProduct(purchase.m_productId);
            if (slot < 0) slot = IAP_AllocPurchase();
        }
        g_purchases[static_cast<size_t>(slot)]->Assign(&purchase);
    } else {
        slot = -1;
    }
    // Written even when no product was named, so game code finds index -1 together with the
    // response code.
    DS_Map_AddReal(map, "index", slot);
    DS_Map_AddReal(map, "response", purchase.m_response);
}

// The product must not be null. A null token matches nothing, and a record goes only when both
// product and token are equal.
void IAP_InvalidatePurchases(const char* product, const char* token) {
    if (token == nullptr) return;
    for (size_t i = 0; i < g_purchases.size(); ++i) {
        IAPPurchase* p = g_purchases[i];
        if (p == nullptr || p->m_productId == nullptr || p->m_token == nullptr) continue;
        if (std::strcmp(p->m_productId, product) != 0 || std::strcmp(p->m_token, token) != 0) continue;
        OutputConsole->Output("BILLING(R): Invalidating purchase %d\n", static_cast<int>(i));
        delete p;
        // The slot is set to null instead of being erased, which keeps the later indexes. The loop
        // goes on, so duplicates are removed too.
        g_purchases[i] = nullptr;
    }
}

void IAP_ApplyConsume(int32_t map, json_object* json) {
    // Both pointers lead into text owned by the json, which IAP_ProcessEvents releases only after
    // IAP_HandleResult has returned.
    const char* product = nullptr;
    const char* token = nullptr;
    bool consumed = false;
    if (json != nullptr && json_object_is_type(json, json_type_object)) {
        // The macro declares key and value itself. An answer that is not an object skips this
        // block and counts as not consumed.
        json_object_object_foreach(json, key, value) {
            // json-c represents a JSON null as a null pointer.
            if (value == nullptr) continue;
            const char* text = json_object_get_string(value);
            if (strcasecmp(key, "productId") == 0) product = text;
            else if (strcasecmp(key, "token") == 0) token = text;
            else if (strcasecmp(key, "consumed") == 0) consumed = text != nullptr && strcasecmp(text, "true") == 0;
        }
    }
    if (product != nullptr && consumed) {
        OutputConsole->Output("BILLING(R): Product %s has been consumed\n", product);
        IAP_InvalidatePurchases(product, token);
    }
    if (product != nullptr) DS_Map_AddString(map, "product", product);
    else DS_Map_AddReal(map, "product", 0);
    DS_Map_AddReal(map, "consumed", consumed ? 1 : 0);
}

// Gives 0 for a missing map, a missing key or a value that is not a real.
double MapNumber(int32_t map, const char* key) {
    CDS_Map* m = DS_MapFromIndex(map);
    VMValue k{};
    k.kind = VALUE_STRING;
    k.str = const_cast<char*>(key);
    const DSMapEntry* e = m != nullptr ? m->Find(&k) : nullptr;
    return e != nullptr && Value_Kind(&e->value) == VALUE_REAL ? e->value.real : 0;
}

// Adds the details to the map and moves the billing state on. Leaving the switch by break ends the
// running request through CommonEnd; returning keeps the state and the deferred requests as they
// are.
void IAP_HandleResult(int32_t map, json_object* json) {
    switch (Real_RoundToInt32(MapNumber(map, "type"))) {
        case RES_STATUS:
            if (MapNumber(map, "status") != 0) {
                // CommonEnd is passed over here, so deferred requests are not sent to a store that
                // did not load.
                IAP_BillingState = -1;
                return;
            }
            break;
        case RES_PRODUCT:
            IAP_ApplyProductDetails(map, json);
            // Details that arrive while the store is still loading do not end the loading; the
            // status result does.
            if (IAP_BillingState == 0) return;
            break;
        case RES_PURCHASE:
            IAP_ApplyPurchase(map, json);
            // A restore can deliver several purchases. State 3 lasts until RES_RESTORE arrives, so
            // one of them must not end it.
            if (IAP_BillingState == 0 || IAP_BillingState == 3) return;
            break;
        case RES_CONSUME: IAP_ApplyConsume(map, json); break;
        case RES_RESTORE: break;
        default: return;
    }
    CommonEnd();
}

// ---- routines ----

void AddProductsFromList(int32_t listIndex) {
    CDS_List* list = DS_ListTable.Get(listIndex);
    if (list == nullptr) return;
    for (int i = 0; i < list->Size(); ++i) {
        // Each entry is the index of a map describing one product; null entries and negative
        // indexes are skipped.
        const VMValue* v = list->Get(i);
        if (v == nullptr) continue;
        const int32_t map = Arg_Int(v, 0);
        if (map < 0) continue;
        g_products.push_back(new IAPProduct);
        g_products.back()->FromMap(map);
    }
}

// Read as json_decode reads it: a text that is no JSON object is wrapped as
// the value of "default".
void AddProductsFromJson(const VMValue* text) {
    VMValue decoded{};
    F_JsonDecode(&decoded, nullptr, nullptr, 1, const_cast<VMValue*>(text));
    const int map = Real_TruncToInt32(decoded.real);
    Value_Free(&decoded);
    CDS_Map* m = DS_MapFromIndex(map);
    if (m == nullptr) return;
    for (const VMValue* key = m->FindFirst(); key != nullptr; key = m->FindNext(key)) {
        const DSMapEntry* entry = m->Find(key);
        auto* product = new IAPProduct;
        // The key gives the id first, then FromMap reads the nested map, if there is one.
        if (Value_Kind(key) == VALUE_STRING) product->SetProductId(key->str);
        if (entry != nullptr && Value_Kind(&entry->value) == VALUE_REAL) product->FromMap(Real_RoundToInt32(entry->value.real));
        g_products.push_back(product);
    }
    // The decoded map was made for this call and game code never got its index, so it has to be
    // destroyed here.
    m->Clear();
    DS_MapDestroy(map);
}

void F_IapActivate(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (argc < 1) return;
    // A text is taken as JSON, anything else as the index of a list of maps.
    if (Arg_IsString(args, 0)) AddProductsFromJson(&args[0]);
    else AddProductsFromList(Arg_Int(args, 0));
    // The products are in the table before the request is judged, so they stay even when the
    // activation is ignored.
    IAP_SubmitRequest(IAPRequest{});
}

void F_IapStatus(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Result_Real(result, IAP_BillingState); }

// The callers store their failure result before this check, so they can simply return when it
// fails.
bool CountIs(int32_t argc, int32_t expected) {
    if (argc == expected) return true;
    Code_Error_Report("Illegal argument count", 0);
    return false;
}

void F_IapAcquire(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Failure is -1 because 0 is a valid purchase slot.
    Result_Real(result, -1);
    if (!CountIs(argc, 2)) return;
    if (!Arg_IsString(args, 0)) {
        Code_Error_Report("Illegal argument to iap_acquire() - product_id must be a string", 0);
        return;
    }
    const int32_t index = IAP_FindProduct(&args[0]);
    if (index < 0) {
        OutputConsole->Output("BILLING(R): Error, product %s does not exist\n", args[0].str != nullptr ? args[0].str : "");
        return;
    }
    const char* id = g_products[static_cast<size_t>(index)]->m_productId;
    // The slot is reserved now so its index can go both to the store and back to game code, before
    // any answer exists.
    const int32_t slot = IAP_AllocPurchase();
    g_purchases[static_cast<size_t>(slot)]->SetProductId(id);
    IAPRequest r;
    r.type = REQ_PURCHASE;
    r.product = id != nullptr ? id : "";
    const char* payload = Arg_Text(args, 1);
    r.payload = payload != nullptr ? payload : "";
    r.purchaseIndex = slot;
    IAP_SubmitRequest(r);
    // The index is a handle, not a sign of success: it comes back even if IAP_SubmitRequest
    // deferred or ignored the request.
    Result_Real(result, slot);
}

void F_IapConsume(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CountIs(argc, 1)) return;
    if (!Arg_IsString(args, 0)) {
        Code_Error_Report("Illegal argument to iap_consume() - product_id must be a string", 0);
        return;
    }
    const int32_t index = IAP_FindProduct(&args[0]);
    if (index < 0) {
        OutputConsole->Output("BILLING(R): Error, product %s does not exist\n", args[0].str != nullptr ? args[0].str : "");
        return;
    }
    IAPRequest r;
    r.type = REQ_CONSUME;
    const char* id = g_products[static_cast<size_t>(index)]->m_productId;
    r.product = id != nullptr ? id : "";
    // The purchase stays in the table for now; IAP_ApplyConsume removes it when the store answers
    // that it was consumed.
    IAP_SubmitRequest(r);
}

void F_IapIsPurchased(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CountIs(argc, 1)) return;
    const char* product = Arg_Text(args, 0);
    // Anything but a text leaves the real 0 set above.
    if (product != nullptr) Result_Bool(result, IAP_FindPurchaseOfProduct(product) >= 0);
}

void F_IapEnumerateProducts(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CountIs(argc, 1)) return;
    CDS_List* list = DS_ListTable.Get(Arg_Int(args, 0));
    if (list == nullptr) {
        Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
        return;
    }
    for (const IAPProduct* p : g_products) {
        VMValue id{};
        // A product without an id still adds an empty text, so in a list that began empty,
        // positions equal product indexes.
        Value_SetString(&id, p->m_productId != nullptr ? p->m_productId : "");
        list->Add(&id);
        Value_Free(&id);
    }
}

void F_IapRestoreAll(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    IAPRequest r;
    r.type = REQ_RESTORE;
    IAP_SubmitRequest(r);
}

void F_IapProductDetails(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CountIs(argc, 2)) return;
    const int32_t index = IAP_FindProduct(&args[0]);
    if (index < 0) return;
    IAPProduct* product = g_products[static_cast<size_t>(index)];
    // Unverified details are requested from the store, yet the call does not wait: the map gets
    // what is known now, and a later call can give more.
    if (!product->m_verified) {
        IAPRequest r;
        r.type = REQ_DETAILS;
        r.product = product->m_productId != nullptr ? product->m_productId : "";
        IAP_SubmitRequest(r);
    }
    product->ToMap(Arg_Int(args, 1));
    Result_Real(result, 1);
}

void F_IapPurchaseDetails(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CountIs(argc, 2)) return;
    const int32_t index = IAP_FindPurchase(&args[0]);
    if (index < 0) return;
    // Fills a map that game code made and keeps; a purchase already consumed ends above with 0.
    g_purchases[static_cast<size_t>(index)]->ToMap(Arg_Int(args, 1));
    Result_Real(result, 1);
}

void F_IapDeprecated(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    Code_Error_Show("IAP routine has been deprecated", 1);
}

}  // namespace

// A code of 0 makes the store ready, any other makes it unavailable. All the posting functions
// here go through Post and so may be called from any thread.
void IAP_PostStoreStatus(int32_t code) { Post(RES_STATUS, "status", code, nullptr); }
void IAP_PostRestoreResult(int32_t code) { Post(RES_RESTORE, "result", code, nullptr); }
void IAP_PostProductDetails(const char* json) {
    PostJson(RES_PRODUCT, json, "BILLING: FATAL ERROR Product details data malformed %s\n");
}
void IAP_PostPurchase(const char* json) { PostJson(RES_PURCHASE, json, "BILLING: FATAL ERROR Purchase data malformed %s\n"); }
void IAP_PostConsume(const char* json) { PostJson(RES_CONSUME, json, "BILLING: FATAL ERROR Consume data malformed %s\n"); }

int32_t IAP_GetDataMap() { return g_iapData; }

// Drains the queue under the lock, then handles each result and raises its event with the lock
// released. Results posted meanwhile wait for the next call.
void IAP_ProcessEvents() {
    IAPEventsMutex().Lock();
    // The common frame: nothing posted, no queue touched.
    if (!IAP_EventQueue.Exists() && g_offThreadResults.empty()) {
        IAPEventsMutex().Unlock();
        return;
    }
    TakeOffThreadResults();
    std::vector<IAPResult> results;
    IAPResult r;
    while (IAP_EventQueue.Pop(&r)) results.push_back(r);
    // Every token still queued has been popped, so the records left over are those whose tokens
    // game code removed.
    IAP_EventQueue.DropRecords();
    // The lock must be given up before events run, since an event that calls iap_activate can lead
    // back to Post, which takes the same lock.
    IAPEventsMutex().Unlock();
    for (const IAPResult& result : results) {
        const int32_t map = DS_Map_AllocIndex();
        // From here the map table holds the map, and game code can reach it by index.
        DS_MapTable.slots[map] = result.map;
        // Runs before the event so that game code already sees the new iap_status and the added
        // keys.
        IAP_HandleResult(map, result.json);
        if (result.json != nullptr) json_object_put(result.json);
        g_iapData = map;
        Run_AsyncEvent(66);
        // The event may have destroyed the map and filled its slot with another. Comparing the
        // pointers keeps that newer map from being destroyed.
        if (DS_MapFromIndex(map) == result.map) DS_MapDestroy(map);
    }
}

// Belongs on the main thread, as it takes both queues out of the queue table. Only the waiting
// list and the event queue need the lock; everything else is not shared with posting threads.
void IAP_Reset() {
    IAPEventsMutex().Lock();
    for (IAPResult& r : g_offThreadResults) FreeRecord(r);
    g_offThreadResults.clear();
    IAP_EventQueue.Destroy();
    IAPEventsMutex().Unlock();
    IAP_DeferredQueue.Destroy();
    for (IAPProduct* p : g_products) delete p;
    g_products.clear();
    // Deleting a null slot does nothing, so emptied purchases need no check.
    for (IAPPurchase* p : g_purchases) delete p;
    g_purchases.clear();
    IAP_BillingState = -2;
    g_iapData = -1;
}

void InitIAPFunctions() {
    // Creates the mutex now instead of at the first post.
    IAPEventsMutex();
    Code_Function_Register("iap_activate", F_IapActivate, 1);
    Code_Function_Register("iap_status", F_IapStatus, 0);
    Code_Function_Register("iap_acquire", F_IapAcquire, 2);
    Code_Function_Register("iap_consume", F_IapConsume, 1);
    Code_Function_Register("iap_is_purchased", F_IapIsPurchased, 1);
    Code_Function_Register("iap_enumerate_products", F_IapEnumerateProducts, 1);
    Code_Function_Register("iap_restore_all", F_IapRestoreAll, 0);
    Code_Function_Register("iap_product_details", F_IapProductDetails, 2);
    Code_Function_Register("iap_purchase_details", F_IapPurchaseDetails, 2);
    // A second name for iap_status, served by the same routine.
    Code_Function_Register("iap_store_status", F_IapStatus, 0);
    // This and the four names below stay known to game code, but each call gives 0 and shows the
    // deprecation error.
    Code_Function_Register("iap_event_queue", F_IapDeprecated, 0);
    Code_Function_Register("iap_product_status", F_IapDeprecated, 1);
    Code_Function_Register("iap_is_downloaded", F_IapDeprecated, 1);
    Code_Function_Register("iap_product_files", F_IapDeprecated, 2);
    Code_Function_Register("iap_files_purchased", F_IapDeprecated, 0);
}
