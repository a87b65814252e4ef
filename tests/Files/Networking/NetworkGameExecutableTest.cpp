// Two writer-made games, a server and a client, run as two headless
// processes: they shake hands, exchange framed packets and print the maps
// of their networking events.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Services.h"
#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

// A port that was free a moment ago.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

bool BufferBuiltinsRegistered() {
    Code_Function_Free();
    InitBufferFunctions();
    int32_t id = -1;
    const bool found = Code_Function_Find("buffer_create", &id);
    Code_Function_Free();
    return found;
}

packwriter::Project Game(const std::string& name, const std::vector<packwriter::Event>& events) {
    packwriter::Project p;
    p.name = name;
    p.windowWidth = 32;
    p.windowHeight = 32;
    packwriter::Object object;
    object.name = "obj_" + name;
    object.events = events;
    p.objects = {object};
    packwriter::Room room;
    room.name = "rm_" + name;
    room.speed = 60;
    packwriter::Instance here;
    here.object = object.name;
    room.instances.push_back(here);
    p.rooms.push_back(room);
    return p;
}

TEST(NetworkGameExecutable, ServerAndClientExchangePackets) {
    if (!BufferBuiltinsRegistered()) GTEST_SKIP() << "the games need the buffer built-ins";
    const std::string port = std::to_string(FreePort());

    const std::string mapText =
        "var m = async_load; var ty = ds_map_find_value(m, \"type\");"
        "var line = \"type=\" + string(ty) + \" id=\" + string(ds_map_find_value(m, \"id\") == me) +"
        "  \" ip=\" + ds_map_find_value(m, \"ip\");";
    packwriter::Project server = Game(
        "server",
        {OnEvent(0, 0, "me = network_create_server(0, " + port + ", 4); t = 0;"
                       "show_debug_message(\"= server \" + string(me >= 0));"),
         OnEvent(3, 0, "t += 1; if (t > 900) { show_debug_message(\"= server gave up\"); game_end(); }"),
         OnEvent(7, 68,
                 mapText +
                     "if (ty == 3) {"
                     "  var b = ds_map_find_value(m, \"buffer\");"
                     "  line += \" size=\" + string(ds_map_find_value(m, \"size\")) + \" text=\" + buffer_read(b, buffer_string);"
                     "  var r = buffer_create(32, buffer_grow, 1); buffer_write(r, buffer_string, \"hello client\");"
                     "  line += \" sent=\" + string(network_send_packet(ds_map_find_value(m, \"id\"), r, buffer_tell(r)));"
                     "  buffer_delete(r);"
                     "} else line += \" socket=\" + string(ds_map_find_value(m, \"socket\") >= 0);"
                     "show_debug_message(\"= \" + line);"
                     "if (ty == 2) game_end();")});
    packwriter::Project client = Game(
        "client",
        {OnEvent(0, 0, "me = network_create_socket(0); ok = -1; t = 0;"),
         OnEvent(3, 0,
                 "t += 1;"
                 "if (ok != 0 && t % 10 == 1) {"
                 "  ok = network_connect(me, \"127.0.0.1\", " + port + ");"
                 "  if (ok == 0) {"
                 "    show_debug_message(\"= connected\");"
                 "    var b = buffer_create(32, buffer_grow, 1); buffer_write(b, buffer_string, \"hello server\");"
                 "    show_debug_message(\"= sent \" + string(network_send_packet(me, b, buffer_tell(b))));"
                 "    buffer_delete(b);"
                 "  }"
                 "}"
                 "if (t > 900) { show_debug_message(\"= client gave up\"); game_end(); }"),
         OnEvent(7, 68,
                 mapText +
                     "line += \" size=\" + string(ds_map_find_value(m, \"size\")) + \" port=\" +"
                     "  string(ds_map_find_value(m, \"port\")) + \" text=\" + buffer_read(ds_map_find_value(m, \"buffer\"), buffer_string);"
                     "show_debug_message(\"= \" + line);"
                     "network_destroy(me); game_end();")});

    testsupport::GameRun serverRun, clientRun;
    std::thread serverThread([&] { serverRun = testsupport::RunGame(server); });
    std::thread clientThread([&] { clientRun = testsupport::RunGame(client); });
    serverThread.join();
    clientThread.join();

    EXPECT_EQ(serverRun.exitCode, 0) << serverRun.err << serverRun.debug;
    EXPECT_EQ(clientRun.exitCode, 0) << clientRun.err << clientRun.debug;
    EXPECT_EQ(testsupport::MarkedLines(serverRun.output),
              (std::vector<std::string>{"server 1", "type=1 id=1 ip=127.0.0.1 socket=1",
                                        "type=3 id=0 ip=127.0.0.1 size=13 text=hello server sent=25",
                                        "type=2 id=1 ip= socket=1"}))
        << serverRun.debug;
    EXPECT_EQ(testsupport::MarkedLines(clientRun.output),
              (std::vector<std::string>{"connected", "sent 25", "type=3 id=1 ip=127.0.0.1 size=13 port=0 text=hello client"}))
        << clientRun.debug;
}

}  // namespace
