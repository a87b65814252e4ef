// Product and purchase records: from a game's map, from the store's JSON,
// and back into a map.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/IAP/IAPProduct_Class.h"
#include "Files/IAP/IAPPurchase_Class.h"
#include "Files/Support/DS_Map.h"

namespace {

// Fills product and purchase records from maps and JSON, then compares their fields and the maps
// written from them. Text fields can be null, so Text turns them into strings that compare by
// content, and Value does the same for a map entry. Source maps are built from triples of key,
// number and text, where None as the text makes the number the value.
const char* None = nullptr;

std::string Text(const char* field) { return field != nullptr ? field : "<none>"; }

// The map's value as text: strings as they are, reals formatted, absent "<absent>".
std::string Value(int map, const char* key) {
    VMValue k{};
    k.kind = VALUE_STRING;
    k.str = const_cast<char*>(key);
    const DSMapEntry* e = DS_MapFromIndex(map)->Find(&k);
    if (e == nullptr) return "<absent>";
    if (Value_Kind(&e->value) == VALUE_STRING) return e->value.str;
    // Six decimals, so the expected texts read like "-2.000000".
    return std::to_string(e->value.real);
}

// A missing price becomes "0.00" and a number is rounded to two decimals, 0.999 to "1.00", while a
// text price is kept as written. Numbers are not taken for the id or type. When both are present,
// "type" wins over "itemType".
TEST(IAPProduct, FromMapFormatsRealPricesAndFallsBackToItemType) {
    struct Case {
        int map;
        const char* id;
        const char* price;
        const char* type;
    } cases[] = {
        {DS_CreateMapWithPairs(2, "id", 0.0, "p", "type", 0.0, "consumable"), "p", "0.00", "consumable"},
        {DS_CreateMapWithPairs(2, "id", 0.0, "p", "price", 0.999, None), "p", "1.00", "<none>"},
        {DS_CreateMapWithPairs(2, "price", 1.5, None, "itemType", 0.0, "durable"), "<none>", "1.50", "durable"},
        {DS_CreateMapWithPairs(3, "id", 7.0, None, "price", 0.0, "2,99 EUR", "type", 3.0, None), "<none>", "2,99 EUR",
         "<none>"},
        {DS_CreateMapWithPairs(2, "type", 0.0, "sub", "itemType", 0.0, "other"), "<none>", "0.00", "sub"},
    };
    for (const Case& c : cases) {
        IAPProduct p;
        p.FromMap(c.map);
        EXPECT_EQ(Text(p.m_productId), c.id);
        EXPECT_EQ(Text(p.m_price), c.price);
        EXPECT_EQ(Text(p.m_type), c.type);
        DS_MapDestroy(c.map);
    }
}

TEST(IAPProduct, FromJsonTakesTextMembersWhateverTheirCase) {
    json_object* json = json_tokener_parse(
        R"({"ProductID":"gold","price":3,"TITLE":"Gold","price_currency_code":"EUR","description":"Shiny","Type":"inapp"})");
    ASSERT_NE(json, nullptr);
    IAPProduct p;
    p.FromJSON(json);
    // Released before the checks, so the record must hold its own copies of the texts.
    json_object_put(json);
    EXPECT_EQ(Text(p.m_productId), "gold");
    EXPECT_EQ(Text(p.m_price), "<none>");  // a number is not taken
    EXPECT_EQ(Text(p.m_title), "Gold");
    EXPECT_EQ(Text(p.m_description), "Shiny");
    EXPECT_EQ(Text(p.m_type), "inapp");
}

TEST(IAPProduct, ToMapWritesOnlyTheTextsItHasAndAssignKeepsVerified) {
    IAPProduct p;
    p.SetProductId("gold");
    p.SetPrice("1.00");
    const int map = DS_CreateMapWithPairs(1, "stale", 1.0, None);
    p.ToMap(map);
    // Id, price and verified make three: the stale key is gone, and texts that are not set get no
    // key.
    EXPECT_EQ(DS_MapFromIndex(map)->Size(), 3);
    EXPECT_EQ(Value(map, "id"), "gold");
    EXPECT_EQ(Value(map, "title"), "<absent>");
    EXPECT_EQ(Value(map, "verified"), "0.000000");
    IAPProduct q;
    q.m_verified = true;
    q.SetTitle("old title, longer than the new");
    // The source has no title, so the old one must be cleared and not left behind. Its verified
    // flag is false, yet the target's stays true.
    q.Assign(&p);
    EXPECT_TRUE(q.m_verified);
    EXPECT_EQ(Text(q.m_title), "<none>");
    EXPECT_EQ(Text(q.m_price), "1.00");
    DS_MapDestroy(map);
}

TEST(IAPProduct, TypeCodes) {
    // Case is ignored, and a product without a type gets the same code as a durable one.
    const std::pair<const char*, int> cases[] = {{"Subscription", 2}, {"CONSUMABLE", 0}, {"durable", 1}, {nullptr, 1}};
    for (const auto& [type, code] : cases) {
        IAPProduct p;
        p.SetType(type);
        EXPECT_EQ(p.TypeCode(), code) << Text(type);
    }
}

// Absent members leave the defaults: index -1, state -2, the rest 0 or null. Fractions are cut,
// 12.9 to 12 and 2.7 to 2, and numeric text is parsed, while "x7" gives 0. A receipt that is an
// object is stored as json-c's own text for it, spaces included, and a JSON null leaves the order
// id unset.
TEST(IAPPurchase, FromJsonConvertsEachMemberAndReturnsTheIndex) {
    struct Case {
        const char* json;
        int index, time, state, response;
        const char* receipt;
    } cases[] = {
        {R"({"productId":"p","purchaseTime":12.9})", -1, 12, -2, 0, "<none>"},
        {R"({"PURCHASEINDEX":"4","purchaseState":"3","response":true,"receipt":{"a":1}})", 4, 0, 3, 1, "{ \"a\": 1 }"},
        {R"({"purchaseIndex":2.7,"purchaseState":0,"response":"x7","orderId":null,"receipt":"r"})", 2, 0, 0, 0, "r"},
    };
    for (const Case& c : cases) {
        json_object* json = json_tokener_parse(c.json);
        ASSERT_NE(json, nullptr) << c.json;
        IAPPurchase p;
        EXPECT_EQ(p.FromJSON(json), c.index) << c.json;
        json_object_put(json);
        EXPECT_EQ(p.m_purchaseTime, c.time) << c.json;
        EXPECT_EQ(p.m_purchaseState, c.state) << c.json;
        EXPECT_EQ(p.m_response, c.response) << c.json;
        EXPECT_EQ(Text(p.m_receipt), c.receipt) << c.json;
        EXPECT_EQ(Text(p.m_orderId), "<none>");
    }
}

TEST(IAPPurchase, ToMapWritesAllEightKeysAndAssignCopiesEverything) {
    IAPPurchase p;
    p.SetProductId("gold");
    p.SetToken("tok");
    p.m_purchaseTime = 99;
    IAPPurchase q;
    // The map is written from the copy, so the values below check Assign and ToMap together.
    q.Assign(&p);
    const int map = DS_CreateMapWithPairs(0);
    q.ToMap(map);
    EXPECT_EQ(DS_MapFromIndex(map)->Size(), 8);
    EXPECT_EQ(Value(map, "product"), "gold");
    // Unlike a product, a purchase writes its key even for an unset text, with an empty string as
    // the value.
    EXPECT_EQ(Value(map, "order"), "");
    EXPECT_EQ(Value(map, "token"), "tok");
    EXPECT_EQ(Value(map, "status"), "-2.000000");
    EXPECT_EQ(Value(map, "time"), "99.000000");
    EXPECT_EQ(Value(map, "response"), "0.000000");
    DS_MapDestroy(map);
}

}  // namespace
