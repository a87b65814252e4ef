// The iap_* routines in a written game: with no store the activation ends
// unavailable through event 66; with results posted as a store layer would,
// the billing states, deferred requests and purchase records move on.
#include <gtest/gtest.h>

#include <thread>

#include "Files/Function/Function_IAP.h"
#include "Files/Run/Run_Main.h"
#include "support/GameExecutable.h"
#include "support/PackageGame.h"

namespace {

// One game text serves two tests, with room_speed as the switch. At speed 30 the second step walks
// through the product and purchase records; at another speed it makes two purchases in a row to
// bring about a deferral. Event 66 keeps the map's index in last, so a later step can test whether
// the map still exists. From phase 3 on, each step prints whether p is bought and the billing
// state.
const char* kShop = R"(game "Shop"
object obj_shop
    event create:
        show_debug_message("status " + string(iap_status()) + " " + string(iap_data));
        l = ds_list_create();
        ds_list_add(l, ds_map_create());
        ds_map_add(ds_list_find_value(l, 0), "id", "p");
        ds_map_add(ds_list_find_value(l, 0), "price", 0.5);
        iap_activate(l);
        show_debug_message("activated " + string(iap_status()) + " " + string(iap_store_status()));
        phase = 0;
    event other 66:
        last = iap_data;
        show_debug_message("66 type " + string(ds_map_find_value(iap_data, "type")) + " status " + string(ds_map_find_value(iap_data, "status")) + " index " + string(ds_map_find_value(iap_data, "index")) + " state " + string(iap_status()));
    event step:
        phase += 1;
        if (phase == 2 && room_speed == 30) {
            show_debug_message("gone " + string(ds_exists(last, ds_type_map)) + " state " + string(iap_status()));
            show_debug_message("acquire " + string(iap_acquire("p", "x")) + " " + string(iap_acquire("zz", "x")) + " " + string(iap_is_purchased("p")));
            m = ds_map_create();
            show_debug_message("details " + string(iap_product_details("p", m)) + " " + ds_map_find_value(m, "id") + " " + ds_map_find_value(m, "price") + " " + string(ds_map_find_value(m, "verified")) + " " + string(iap_product_details("zz", m)) + " " + ds_map_find_value(m, "id"));
            show_debug_message("purchase " + string(iap_purchase_details(0, m)) + " " + ds_map_find_value(m, "product") + " " + string(ds_map_find_value(m, "status")) + " " + string(iap_purchase_details(7, m)));
            iap_activate('{"q": {"title": "Q", "type": "consumable"}}');
            e = ds_list_create();
            iap_enumerate_products(e);
            show_debug_message("again " + string(iap_status()) + " products " + string(ds_list_size(e)) + " " + ds_list_find_value(e, 0) + " " + ds_list_find_value(e, 1));
        }
        if (phase == 2 && room_speed != 30) show_debug_message("slots " + string(iap_acquire("p", "x")) + " " + string(iap_acquire("p", "y")) + " state " + string(iap_status()));
        if (phase >= 3) show_debug_message("phase " + string(phase) + " bought " + string(iap_is_purchased("p")) + " state " + string(iap_status()));
room rm
    speed @SPEED@
    instance obj_shop 0 0
)";

// Drives a packaged game frame by frame and compares the lines it prints. Within a frame the step
// event prints first and the event 66 results follow, so a result posted before Frame() shows in
// the script's step output one frame later.
class IAPGame : public testsupport::PackageGame {
protected:
    // The billing state lives outside the game, so it is reset here, after the base class has done
    // its own teardown.
    void TearDown() override {
        PackageGame::TearDown();
        IAP_Reset();
    }
    void StartShop(int speed) {
        std::string game = kShop;
        // The 7 is the length of "@SPEED@". Only the first occurrence is replaced, and the text
        // holds just one.
        game.replace(game.find("@SPEED@"), 7, std::to_string(speed));
        Start(game.c_str());
    }
};

TEST_F(IAPGame, WithoutAStoreActivationEndsUnavailableAndRecordsStillWork) {
    StartShop(30);
    // Before activation the status is -2, and iap_data reads -1 outside its event. iap_activate
    // moves the status to 0 at once, without waiting for the store's answer.
    EXPECT_EQ(m_output.out, "status -2 -1\nactivated 0 0\n");
    // The store answers at the next asynchronous phase: unavailable.
    EXPECT_EQ(Frame(), Lines{"66 type 0 status -1 index 0 state -1"});
    // The event's map is gone by the next step. The BILLING lines precede the line they belong to
    // because the calls run while the message is still being put together. An ignored purchase
    // still leaves record 0 with status -2, and the failed lookup of zz leaves "p" in the map. The
    // second activation adds q beside p, and its answer arrives within the same frame.
    EXPECT_EQ(Frame(), (Lines{"gone 0 state -1",
                              "BILLING: Request ignored; Store is not available",
                              "BILLING(R): Error, product zz does not exist",
                              "acquire 0 -1 0",
                              "BILLING: Request ignored; Store is not available",
                              "details 1 p 0.50 0 0 p",
                              "purchase 1 p -2 0",
                              "again 0 products 2 p q",
                              "66 type 0 status -1 index 0 state -1"}));
    EXPECT_EQ(Frame(), Lines{"phase 3 bought 0 state -1"});
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

TEST_F(IAPGame, StoreResultsMoveTheStatesAndRunDeferredRequests) {
    StartShop(60);
    IAP_PostStoreStatus(0);  // a store layer that does load
    // Both results wait in the queue and are delivered in order in one frame: first the
    // activation's own "unavailable", then the posted 0, which makes the state 1.
    EXPECT_EQ(Frame(), (Lines{"66 type 0 status -1 index 0 state -1", "66 type 0 status 0 index 0 state 1"}));
    // Ready: the first purchase runs (state 2), the second waits.
    EXPECT_EQ(Frame(), (Lines{"BILLING: Request deferred, store isn't available right now", "slots 0 1 state 2"}));

    m_output.out.clear();
    IAP_PostPurchase("{not json");
    // Malformed data is logged during the post itself, before a frame runs, and adds no event to
    // the next frame.
    EXPECT_EQ(m_output.out, "BILLING: FATAL ERROR Purchase data malformed {not json\n");
    IAP_PostPurchase(R"({"productId":"p","orderId":"o1","purchaseState":0,"purchaseToken":"t1","purchaseIndex":0})");
    // The step still prints bought 0 because it runs before the result is taken in. Finishing
    // purchase 0 lets deferred request 1 start ahead of the event, so the state is still 2 when
    // event 66 reads it.
    EXPECT_EQ(Frame(), (Lines{"phase 3 bought 0 state 2", "BILLING: Executing deferred request=1",
                              "66 type 2 status 0 index 0 state 2"}));
    IAP_PostConsume(R"({"productId":"p","token":"t1","consumed":"TRUE"})");
    // The step now sees p as bought. The consume result then invalidates purchase 0, and the next
    // frame reads bought 0.
    EXPECT_EQ(Frame(), (Lines{"phase 4 bought 1 state 2", "BILLING(R): Product p has been consumed",
                              "BILLING(R): Invalidating purchase 0", "66 type 3 status 0 index 0 state 1"}));
    EXPECT_EQ(Frame(), Lines{"phase 5 bought 0 state 1"});
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

// The request and result queues are ds_queues in the game's queue table;
// their entries name records the game cannot forge.
TEST_F(IAPGame, TheQueuesTakeSlotsOfTheQueueTable) {
    // Creating and destroying a queue leaves a free index that the next queue made will take. The
    // script uses this to learn the index of the event queue (a) and later of the deferred queue
    // (c). It then puts 1000000 and "forged" into the event queue, between the activation's result
    // and the one posted below.
    Start(R"(game "Queues"
object obj_q
    event create:
        a = ds_queue_create();
        ds_queue_destroy(a);
        l = ds_list_create();
        ds_list_add(l, ds_map_create());
        ds_map_add(ds_list_find_value(l, 0), "id", "p");
        iap_activate(l);
        b = ds_queue_create();
        show_debug_message("events " + string(b != a) + " " + string(ds_exists(a, ds_type_queue)) + " " + string(ds_queue_size(a)));
        ds_queue_enqueue(a, 1000000, "forged");
        phase = 0;
    event other 66:
        show_debug_message("66 status " + string(ds_map_find_value(iap_data, "status")) + " left " + string(ds_queue_size(a)));
    event step:
        phase += 1;
        if (phase == 2) {
            c = ds_queue_create();
            ds_queue_destroy(c);
            show_debug_message("slots " + string(iap_acquire("p", "x")) + " " + string(iap_acquire("p", "y")) + " deferred " + string(ds_queue_size(c)));
            ds_queue_destroy(a);
        }
room rm
    instance obj_q 0 0
)");
    EXPECT_EQ(m_output.out, "events 1 1 1\n");
    IAP_PostStoreStatus(0);  // a store layer that does load
    // Only the two real results raise events; the forged entries are dropped. The queue already
    // reads 0 in the first event, so it is emptied before the events run.
    EXPECT_EQ(Frame(), (Lines{"66 status -1 left 0", "66 status 0 left 0"}));
    // The first purchase runs at once and the second waits, which is the one entry seen in the
    // queue at c.
    EXPECT_EQ(Frame(), (Lines{"BILLING: Request deferred, store isn't available right now", "slots 0 1 deferred 1"}));
    // The game destroyed the event queue: the next result makes another,
    // here posted from a store layer's own thread.
    std::thread store([] { IAP_PostStoreStatus(0); });
    // Joining before the frame makes sure the result is queued by then, and a std::thread
    // destroyed while still joinable would end the program.
    store.join();
    EXPECT_EQ(Frame(), (Lines{"BILLING: Executing deferred request=1", "66 status 0 left 0"}));
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

// A text of products is read as json_decode reads it: one that is no JSON
// object is the value of the product "default".
TEST_F(IAPGame, ProductTextsAreReadAsJsonDecodeReadsThem) {
    // Neither text is a JSON object, the second being an array, so each registers a product named
    // "default". The two are not merged, hence a count of 2.
    Start(R"(game "Texts"
object obj_texts
    event create:
        iap_activate('no products here');
        iap_activate('[1, 2]');
        e = ds_list_create();
        iap_enumerate_products(e);
        show_debug_message("products " + string(ds_list_size(e)) + " " + string(ds_list_find_value(e, 0)) + " " +
                           string(ds_list_find_value(e, 1)));
room rm
    instance obj_texts 0 0
)");
    EXPECT_NE(m_output.out.find("products 2 default default\n"), std::string::npos) << m_output.out;
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

TEST_F(IAPGame, ArgumentErrorsAreReportedAndDeprecatedNamesEndTheGame) {
    // A wrong argument type is only logged and the call returns a failure value, -1 from
    // iap_acquire and 0 from iap_consume, so the script reaches its step event. The deprecated
    // name called there stops the game.
    Start(R"(game "Bad"
object obj_bad
    event create:
        show_debug_message(string(iap_acquire(5, "x")) + " " + string(iap_consume(1)));
    event step:
        iap_event_queue();
room rm
    instance obj_bad 0 0
)");
    EXPECT_NE(m_output.out.find("Illegal argument to iap_acquire() - product_id must be a string"), std::string::npos);
    EXPECT_NE(m_output.out.find("Illegal argument to iap_consume() - product_id must be a string"), std::string::npos);
    EXPECT_NE(m_output.out.find("-1 0\n"), std::string::npos);
    Frame();
    EXPECT_FALSE(g_Run_Running);
    // An assertion rather than an expectation, since back() on an empty vector is undefined.
    ASSERT_FALSE(m_reports.empty());
    EXPECT_NE(m_reports.back().find("IAP routine has been deprecated"), std::string::npos);
}

// The products and purchases a game registers are freed when it ends: a
// game run under the leak checker ends cleanly.
TEST(IAPExecutable, WhatAGameRegisteredIsFreedWhenItEnds) {
    // Registers twenty products from maps and one more from a text, makes a purchase, and ends the
    // game in its create event, so the records are still held when the game shuts down.
    packwriter::Project project;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(R"(game "Shop"
object obj_shop
    event create:
        l = ds_list_create();
        for (i = 0; i < 20; i += 1) {
            m = ds_map_create();
            ds_map_add(m, "id", "p" + string(i));
            ds_map_add(m, "price", i);
            ds_list_add(l, m);
        }
        iap_activate(l);
        iap_activate('{"q": {"title": "Q"}}');
        show_debug_message("= acquire " + string(iap_acquire("p3", "x")));
        game_end();
room rm_shop
    instance obj_shop 0 0
)",
                                         &project, &error))
        << error;
    const testsupport::GameRun run = testsupport::RunExpectingLines(project, 0, {"acquire 0"});
    // The leak checker writes its findings to the error stream, so this has something to find only
    // in a build that includes it.
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
}

}  // namespace
