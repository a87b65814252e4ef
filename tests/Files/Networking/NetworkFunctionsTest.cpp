// The network_* built-ins as game code calls them: argument checks, presets,
// limits and the answers that need no peer.
#include <gtest/gtest.h>

#include <string>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Networking/Network_Main.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptHarness.h"

namespace {

using testsupport::ScriptHarness;

// Evaluates network_* calls as script expressions and compares the returned value and the error
// text. Run() does one call on the fixture's script harness, which has the data structure and
// networking functions registered. Sockets and servers live in a slot table outside the fixture,
// so TearDown() empties it; the tests count on the first slot made being 0.
class NetworkFunctions : public ::testing::Test {
protected:
    void TearDown() override {
        Network_Shutdown();
        Buffer_DeleteAll();
    }
    std::string Run(const std::string& expression) {
        // Cleared first, so an error read after Run() belongs to this call and not to an earlier
        // one.
        m_vm.error.clear();
        // Strings come back in quotes and numbers bare, which is why the tables expect "\"\"" for
        // an empty string but "-1" for a number.
        return testsupport::ValueForm(m_vm.Eval(expression, true).v);
    }
    ScriptHarness m_vm{{InitDSFunctions, InitNetworkingFunctions}};
};

TEST_F(NetworkFunctions, RegisteredInOrderWithTheirCounts) {
    const char* names[] = {"network_create_socket", "network_create_server", "network_connect", "network_connect_raw",
                           "network_send_packet", "network_send_raw", "network_send_broadcast", "network_send_udp",
                           "network_resolve", "network_receive_packet", "network_destroy", "network_set_timeout"};
    // Starts below 0 so that the first function may have id 0. The ids must rise in the listed
    // order but need not be adjacent.
    int32_t previous = -1;
    for (const char* name : names) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
}

// The failure value depends on the function: -1, 0 or an empty string. An unused slot such as 70
// or 5 fails without an error text, while a wrong type, client count or buffer also sets one. The
// client counts 0 and 1015 lie just outside the range whose ends, 1 and 1014, are accepted in
// ServersSocketsAndTimeOuts.
TEST_F(NetworkFunctions, ArgumentsAreCheckedCountFirst) {
    struct Case {
        const char* call;
        const char* result;
        const char* error;
    } cases[] = {
        {"network_create_socket(\"x\")", "-1", "Illegal argument type"},
        {"network_connect(0, 5, 80)", "0", "Illegal argument type"},
        {"network_resolve(1)", "\"\"", "Illegal argument type"},
        {"network_send_udp(0, 1, 2, 3, 4)", "-1", "Illegal argument type"},
        {"network_create_server(0, 0, 0)", "-1", "Illegal number of clients for server"},
        {"network_create_server(0, 0, 1015)", "-1", "Illegal number of clients for server"},
        {"network_send_broadcast(99, 1, 12345, 1)", "0", "Illegal Buffer ID"},
        {"network_receive_packet(0, 12345, 1)", "0", "Illegal Buffer ID"},
        {"network_send_packet(70, 0, 1)", "-1", ""},
        {"network_destroy(64)", "-1", ""},
        {"network_connect(5, \"localhost\", 1)", "-1", ""},
        {"network_resolve(\"localhost\")", "\"127.0.0.1\"", ""},
        {"network_resolve(\"10.20.30.40\")", "\"10.20.30.40\"", ""},
        {"network_resolve(\"no-such-host.invalid\")", "\"\"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.call), c.result) << c.call;
        EXPECT_EQ(m_vm.error, c.error) << c.call;
    }
}

// Sockets and servers draw on the same slots, so a full table refuses both. A destroyed slot is
// handed out again, here 10 as the only free one.
TEST_F(NetworkFunctions, SlotsRunOutAtSixtyFour) {
    for (int i = 0; i < NETWORK_SLOTS; ++i) ASSERT_EQ(Run("network_create_socket(0)"), std::to_string(i));
    EXPECT_EQ(Run("network_create_socket(1)"), "-1");
    EXPECT_EQ(Run("network_create_server(0, 0, 4)"), "-1");
    Run("network_destroy(10)");
    EXPECT_EQ(Run("network_create_socket(0)"), "10");
}

// The two servers take slots 0 and 1 and the socket takes 2; the later calls rely on these
// numbers.
TEST_F(NetworkFunctions, ServersSocketsAndTimeOuts) {
    EXPECT_EQ(Run("network_create_server(0, 0, 1)"), "0");
    EXPECT_EQ(Run("network_create_server(1, 0, 1014)"), "1");
    EXPECT_EQ(Run("network_set_timeout(1, 500, 250)"), "0");
    // The send time-out is the third argument, 250, not the 500 before it.
    EXPECT_EQ(Network_SocketOf(1)->m_sendTimeout, 250);
    // Bluetooth is reported and the socket is still made (as TCP).
    EXPECT_EQ(Run("network_create_socket(2)"), "2");
    EXPECT_EQ(m_vm.error, "Error: Bluetooth not yet implemented");
    // A TCP socket without a connection has no handle to set.
    EXPECT_EQ(Run("network_set_timeout(2, 10, 10)"), "-1");
    // An unused slot answers 0, unlike slot 2 above, which is in use but has no handle and answers
    // -1.
    EXPECT_EQ(Run("network_set_timeout(40, 10, 10)"), "0");
    // Sending on an unconnected socket fails; a missing buffer is not an error.
    const int buffer = Buffer_Create(4, eBuffer_Fixed, 1);
    EXPECT_EQ(Run("network_send_packet(2, " + std::to_string(buffer) + ", 4)"), "-1");
    EXPECT_EQ(Run("network_send_packet(2, 999, 4)"), "-1");
    EXPECT_EQ(m_vm.error, "");
}

}  // namespace
