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
#include "PackageCompiler.h"
#include "support/GameExecutable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::OnEvent;

// A port that was free a moment ago.
int FreePort() {
    // sin_port stays 0, so bind() takes a port of the kernel's choice and getsockname() writes it
    // into a. The socket is closed before returning, since the server game has to bind the port
    // itself.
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

// Registers the buffer functions alone in an emptied table and looks one up. The table is emptied
// again afterwards, so this probe leaves no entries behind in the test process.
bool BufferBuiltinsRegistered() {
    Code_Function_Free();
    InitBufferFunctions();
    int32_t id = -1;
    const bool found = Code_Function_Find("buffer_create", &id);
    Code_Function_Free();
    return found;
}

// Builds the smallest project that runs the events: one object, and one room holding a single
// instance of it, so each event's code runs for one instance only. The instance refers to its
// object by name, so both must use the same string.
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

// Written here, one after the other (the compiler is not shared between
// threads); run side by side.
struct Prepared {
    testsupport::TempDir dir;
    testsupport::GameRun run;
};

// Returns void because ASSERT_TRUE needs it; a failure leaves this function but not the calling
// test. The files are written only if compiling succeeded, and error holds the message of
// whichever step failed.
void Write(const packwriter::Project& project, Prepared* game) {
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::WriteCompiled(project, &out, &error) &&
                packwriter::WriteFiles(out, game->dir.file("game.win"), &error))
        << error;
}

// Blocks until the game exits, then collects its logs. It runs on a thread of its own and touches
// only the Prepared it was given, so two games can play at once without a lock.
void Play(Prepared* game) {
    const std::string& d = game->dir.path();
    // The file names are relative to the game's own directory, and XDG_DATA_HOME points inside it
    // too, so the two processes share no files.
    testsupport::RunResult r = testsupport::Run(
        {LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log", "-debugoutput", "debug.log"}, d,
        {"XDG_DATA_HOME=" + game->dir.file("data")});
    game->run.exitCode = r.exitCode;
    game->run.err = r.err;
    game->run.output = testsupport::ReadFile(game->dir.file("output.log"));
    game->run.debug = testsupport::ReadFile(game->dir.file("debug.log"));
}

// Buffer kinds and value types are written as numbers: the runtime's constant
// table has no names for them.
TEST(NetworkGameExecutable, ServerAndClientExchangePackets) {
    if (!BufferBuiltinsRegistered()) GTEST_SKIP() << "the games need the buffer built-ins";
    // Chosen before either project is built, because the number is pasted into both scripts.
    const std::string port = std::to_string(FreePort());

    // Opening statements shared by both networking events; the code appended after them uses m, ty
    // and line. The id is printed as a comparison with me, so the output shows whether the event
    // names the game's own slot and does not depend on slot numbers.
    const std::string mapText =
        "var m; m = async_load; var ty; ty = ds_map_find_value(m, \"type\");"
        "var line; line = \"type=\" + string(ty) + \" id=\" + string(ds_map_find_value(m, \"id\") == me) +"
        "  \" ip=\" + ds_map_find_value(m, \"ip\");";
    // Answers a data event (type 3) with a packet and ends on a disconnect (type 2), but only once
    // got is set: a client that joined and left without sending must not end the server. The
    // get_timer() check ends a run whose client never comes.
    packwriter::Project server = Game(
        "server",
        {OnEvent(0, 0, "me = network_create_server(0, " + port + ", 4); got = false;"
                       "show_debug_message(\"= server \" + string(me >= 0));"),
         OnEvent(3, 0, "if (get_timer() > 120000000) { show_debug_message(\"= server gave up\"); game_end(); }"),
         OnEvent(7, 68,
                 mapText +
                     "if (ty == 3) {"
                     "  var b; b = ds_map_find_value(m, \"buffer\");"
                     "  line += \" size=\" + string(ds_map_find_value(m, \"size\"));"
                     "  var r; r = buffer_create(32, 1, 1); buffer_write(r, 11, \"hello client\");"
                     "  line += \" sent=\" + string(network_send_packet(ds_map_find_value(m, \"id\"), r, 13));"
                     "  buffer_delete(r); got = true;"
                     "} else line += \" socket=\" + string(ds_map_find_value(m, \"socket\") >= 0);"
                     "show_debug_message(\"= \" + line);"
                     "if (ty == 2 && got) game_end();")});
    // Tries to connect on steps 1, 11, 21 and so on until network_connect returns 0, since the
    // server process may not be listening yet. It then sends its greeting once. The first
    // networking event is taken as the reply: it is printed, and network_destroy closes the
    // socket, which gives the server the disconnect it waits for.
    packwriter::Project client = Game(
        "client",
        {OnEvent(0, 0, "me = network_create_socket(0); ok = -1; t = 0;"),
         OnEvent(3, 0,
                 "t += 1;"
                 "if (ok != 0 && t % 10 == 1) {"
                 "  ok = network_connect(me, \"127.0.0.1\", " + port + ");"
                 "  if (ok == 0) {"
                 "    show_debug_message(\"= connected\");"
                 "    var b; b = buffer_create(32, 1, 1); buffer_write(b, 11, \"hello server\");"
                 "    show_debug_message(\"= sent \" + string(network_send_packet(me, b, 13)));"
                 "    buffer_delete(b);"
                 "  }"
                 "}"
                 "if (get_timer() > 120000000) { show_debug_message(\"= client gave up\"); game_end(); }"),
         OnEvent(7, 68,
                 mapText +
                     "line += \" size=\" + string(ds_map_find_value(m, \"size\")) + \" port=\" +"
                     "  string(ds_map_find_value(m, \"port\"));"
                     "show_debug_message(\"= \" + line);"
                     "network_destroy(me); game_end();")});

    Prepared serverGame, clientGame;
    Write(server, &serverGame);
    Write(client, &clientGame);
    // Each Play() waits for its game to exit and each game waits for the other, so running them in
    // turn would leave the first without a peer.
    std::thread serverThread([&] { Play(&serverGame); });
    std::thread clientThread([&] { Play(&clientGame); });
    // Both joins come before the results are read, because the threads fill in the run fields.
    serverThread.join();
    clientThread.join();
    const testsupport::GameRun& serverRun = serverGame.run;
    const testsupport::GameRun& clientRun = clientGame.run;

    EXPECT_EQ(serverRun.exitCode, 0) << serverRun.err << serverRun.debug;
    EXPECT_EQ(clientRun.exitCode, 0) << clientRun.err << clientRun.debug;
    // A connect the busy server finished after the client's handshake limit
    // is one the client left at once: the server saw it join and leave, kept
    // listening, and the client tried again.
    const std::string joined = "type=1 id=1 ip=127.0.0.1 socket=1", left = "type=2 id=1 ip= socket=1";
    std::vector<std::string> serverLines = testsupport::MarkedLines(serverRun.output);
    while (serverLines.size() > 4 && serverLines[1] == joined && serverLines[2] == left)
        serverLines.erase(serverLines.begin() + 1, serverLines.begin() + 3);
    // Joining and leaving carry the server's own slot, hence id=1; data carries the slot of the
    // accepted client, hence id=0. The text has 12 characters and a closing zero, 13 bytes, and
    // the 12 byte header makes 25 sent.
    EXPECT_EQ(serverLines, (std::vector<std::string>{"server 1", joined, "type=3 id=0 ip=127.0.0.1 size=13 sent=25", left}))
        << serverRun.output << serverRun.debug;
    // Here the data event names the client's own socket, so id=1.
    EXPECT_EQ(testsupport::MarkedLines(clientRun.output),
              (std::vector<std::string>{"connected", "sent 25", "type=3 id=1 ip=127.0.0.1 size=13 port=0"}))
        << clientRun.output << clientRun.debug;
}

}  // namespace
