// A room record as a saved game holds it, read from damaged bytes: the load
// either succeeds or fails, and the room it filled is dropped cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Files/Base/Globals.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Platform/Hash.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Globals_Construct();
    Object_InitTable();
    Object_Add();  // instances may name object 0
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    Buffer_Standard buffer(bytes.data(), int(bytes.size()), eBuffer_Fixed, 1, false);
    {
        CRoom room;
        room.LoadFromBuffer(&buffer, size > 0 && (data[0] & 1) != 0);
    }
    // Whatever was filed went with the room.
    if (g_InstanceHash->GetCount() != 0) __builtin_trap();
    return 0;
}
