// The twelve network_* built-ins: argument checks over the socket table.
#include <algorithm>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Networking/Network_Main.h"

namespace {

enum ArgKind : char { R = 'r', S = 's' };

// Count first, then kinds; false after reporting.
bool CheckArgs(int32_t argc, const VMValue* args, const char* kinds) {
    const int32_t wanted = int32_t(std::strlen(kinds));
    if (argc != wanted) {
        Code_Error_Report("Illegal argument count", 0);
        return false;
    }
    for (int32_t i = 0; i < argc; ++i) {
        // Each letter stands for one argument: "rsr" wants a number, a string and a number. Any
        // letter other than 's' is checked as a number.
        const bool ok = kinds[i] == S ? Arg_IsString(args, i) : Arg_IsNumber(args, i);
        if (!ok) {
            Code_Error_Report("Illegal argument type", 0);
            return false;
        }
    }
    return true;
}

// Called only after CheckArgs has accepted the argument as a number.
int Int(const VMValue* args, int32_t i) { return Arg_IntTrunc(args, i); }

// The first size bytes of a buffer, the size clamped to what the buffer holds.
const uint8_t* BufferBytes(IBuffer* buffer, int size, int* count) {
    *count = std::clamp(size, 0, std::max(buffer->m_Size, 0));
    // With 100 bytes held, a size of 250 gives a count of 100 and a size of -5 gives 0. The held
    // size is raised to at least 0 because std::clamp needs its lower bound not to exceed the
    // upper one.
    return buffer->m_pData;
}

void F_NetworkCreateSocket(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Set first, so every early return below hands the game -1; the slot number replaces it only
    // at the end.
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "r")) return;
    Network_StartWinsock();
    const int kind = Int(args, 0);
    if (kind == 2) Code_Error_Report("Error: Bluetooth not yet implemented", 0);
    const int slot = Network_AllocSlot();
    if (slot < 0) return;
    auto* socket = new xjSocket(kind);
    socket->AllocBuffer(65536);
    socket->m_slot = slot;
    // Only kind 1 gets its system socket at this point; for other kinds this function leaves that
    // step undone.
    if (kind == 1) socket->CreateSocket();
    // From here the slot holds the socket, and the game refers to it by slot number.
    Network_Slot(slot)->socket = socket;
    Result_Real(result, slot);
}

void F_NetworkCreateServer(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "rrr")) return;
    Network_StartWinsock();
    const int kind = Int(args, 0), port = Int(args, 1), limit = Int(args, 2);
    // Both ends are allowed: 1 and 1014 pass, 0 and 1015 are reported. The test comes before a
    // slot is taken, so a refusal has nothing to undo.
    if (limit < 1 || limit > 1014) {
        Code_Error_Report("Illegal number of clients for server", 0);
        return;
    }
    if (kind == 2) Code_Error_Report("Error: Bluetooth not yet implemented", 0);
    const int slot = Network_AllocSlot();
    if (slot < 0) return;
    auto* server = new xjServer();
    // On failure the server is deleted here and the slot given back. The slot does not point at
    // the server until Init has succeeded, so closing it cannot reach the deleted object.
    if (server->Init(kind, port, limit, false) != 0) {
        delete server;
        Network_CloseSlot(slot);
        return;
    }
    server->SetSlot(slot);
    Network_Slot(slot)->server = server;
    Result_Real(result, slot);
}

// A slot's own socket: connecting a server's listening socket makes no sense.
xjSocket* ClientSocketOf(int slot) {
    NetworkSlot* s = Network_Slot(slot);
    // An unknown slot, an unused one and one without a socket of its own all give null, which
    // Connect turns into -1.
    return s != nullptr && s->used ? s->socket : nullptr;
}

// Shared body of the two connect built-ins, which differ only in whether Network_Connect or
// Network_ConnectRaw is called. The arguments are slot, host text and port.
void Connect(VMValue* result, int32_t argc, VMValue* args, bool handshake) {
    Result_Real(result, 0);
    if (!CheckArgs(argc, args, "rsr")) return;
    Network_StartWinsock();
    xjSocket* socket = ClientSocketOf(Int(args, 0));
    if (socket == nullptr) {
        // Nothing to connect: a failure, never the success value.
        Result_Real(result, -1);
        return;
    }
    const int r = handshake ? Network_Connect(socket, Arg_Text(args, 1), Int(args, 2))
                            : Network_ConnectRaw(socket, Arg_Text(args, 1), Int(args, 2));
    Result_Real(result, r);
}

void F_NetworkConnect(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Connect(result, argc, args, true);
}

void F_NetworkConnectRaw(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Connect(result, argc, args, false);
}

// Shared body of the packet and raw sends. The framed form goes through Network_SendPacket, the
// other hands the bytes straight to the socket's Write. A missing socket or buffer leaves -1
// without an error report.
void Send(VMValue* result, int32_t argc, VMValue* args, bool framed) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "rrr")) return;
    xjSocket* socket = Network_SocketOf(Int(args, 0));
    IBuffer* buffer = Buffer_Get(Int(args, 1));
    if (socket == nullptr || buffer == nullptr) return;
    int count = 0;
    // What goes out is the clamped count, not the size asked for, so a size beyond the buffer
    // sends just what it holds.
    const uint8_t* bytes = BufferBytes(buffer, Int(args, 2), &count);
    Result_Real(result, framed ? Network_SendPacket(socket, bytes, count) : socket->Write(bytes, count));
}

void F_NetworkSendPacket(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Send(result, argc, args, true);
}

void F_NetworkSendRaw(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Send(result, argc, args, false);
}

void F_NetworkSendBroadcast(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CheckArgs(argc, args, "rrrr")) return;
    Network_StartWinsock();
    // The buffer is checked before the socket: a bad buffer id is reported even if the socket is
    // bad too, while a bad socket alone returns 0 silently.
    IBuffer* buffer = Buffer_Get(Int(args, 2));
    if (buffer == nullptr) {
        Code_Error_Report("Illegal Buffer ID", 0);
        return;
    }
    xjSocket* socket = Network_SocketOf(Int(args, 0));
    if (socket == nullptr) return;
    int count = 0;
    const uint8_t* bytes = BufferBytes(buffer, Int(args, 3), &count);
    Result_Real(result, socket->Broadcast(Int(args, 1), bytes, count));
}

void F_NetworkSendUdp(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    // The order is socket, host text, port, buffer, size; the buffer is therefore argument 3 here,
    // not 1 as in the plain sends.
    if (!CheckArgs(argc, args, "rsrrr")) return;
    xjSocket* socket = Network_SocketOf(Int(args, 0));
    IBuffer* buffer = Buffer_Get(Int(args, 3));
    if (socket == nullptr || buffer == nullptr) return;
    int count = 0;
    const uint8_t* bytes = BufferBytes(buffer, Int(args, 4), &count);
    Result_Real(result, Network_SendPacketTo(socket, Arg_Text(args, 1), Int(args, 2), bytes, count));
}

void F_NetworkResolve(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_String(result, "");
    if (!CheckArgs(argc, args, "s")) return;
    // Resolving needs no slot, so this may be the first networking call a game makes and has to do
    // the startup itself.
    Network_StartWinsock();
    char text[16] = {};
    if (Network_ResolveText(Arg_Text(args, 0), text)) Result_String(result, text);
}

void F_NetworkReceivePacket(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CheckArgs(argc, args, "rrr")) return;
    // The buffer id is checked only to report a bad one; nothing is written to the buffer and the
    // result stays 0.
    if (Buffer_Get(Int(args, 1)) == nullptr) Code_Error_Report("Illegal Buffer ID", 0);
    // Data arrives only as networking events.
}

void F_NetworkDestroy(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "r")) return;
    // The result is not updated after closing, so it is -1 on this path as well.
    Network_CloseSlot(Int(args, 0));
}

void F_NetworkSetTimeout(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CheckArgs(argc, args, "rrr")) return;
    xjSocket* socket = Network_SocketOf(Int(args, 0));
    if (socket == nullptr) return;
    // Any nonzero return from SetTimeouts becomes SOCKET_ERROR_RESULT, so the game sees one
    // failure value.
    Result_Real(result, socket->SetTimeouts(Int(args, 1), Int(args, 2)) == 0 ? 0 : SOCKET_ERROR_RESULT);
}

}  // namespace

void InitNetworkingFunctions() {
    // Empties the slot table before the built-ins that use it are registered.
    Network_ResetSlots();
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Each count must equal the length of the kinds string its routine gives to CheckArgs:
    // network_send_udp has 5 here and "rsrrr" there. Change both together, or calls with the
    // registered count are refused.
    static const Entry entries[] = {
        {"network_create_socket", F_NetworkCreateSocket, 1},
        {"network_create_server", F_NetworkCreateServer, 3},
        {"network_connect", F_NetworkConnect, 3},
        {"network_connect_raw", F_NetworkConnectRaw, 3},
        {"network_send_packet", F_NetworkSendPacket, 3},
        {"network_send_raw", F_NetworkSendRaw, 3},
        {"network_send_broadcast", F_NetworkSendBroadcast, 4},
        {"network_send_udp", F_NetworkSendUdp, 5},
        {"network_resolve", F_NetworkResolve, 1},
        {"network_receive_packet", F_NetworkReceivePacket, 3},
        {"network_destroy", F_NetworkDestroy, 1},
        {"network_set_timeout", F_NetworkSetTimeout, 3},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
