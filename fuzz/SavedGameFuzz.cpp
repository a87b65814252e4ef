// The saved-game reader on damaged saves: either the input itself, or
// patches applied to a save of a small running game. A load must either apply
// whole or leave the running game as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Value.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/Hash.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

std::string g_seed;

// Two rooms, the first persistent, an object with instances in both, a global.
void StartSmallGame() {
    if (g_InstanceHash == nullptr) g_InstanceHash = new CHash<CInstance>(512, HASH_DELETE);
    Object_InitTable();
    Room_InitGlobals();
    Room_SetLastInstanceId(100000);
    Run_Init();
    Variable_Global_Init();
    const int32_t object = Object_Add();
    Object_Get(object)->SetName("thing");
    for (int i = 0; i < 2; ++i) {
        const int32_t room = Room_Add();
        Room_Get(room)->m_persistent = i == 0;
        Room_Get(room)->AddInstanceEntry(10 * i, 20, object);
        Room_Get(room)->AddInstanceEntry(30, 40 + i, object);
    }
    std::vector<uint8_t> gen8(112, 0);
    const uint32_t count = 2, first = 0, second = 1;
    std::memcpy(gen8.data() + 100, &count, 4);
    std::memcpy(gen8.data() + 104, &first, 4);
    std::memcpy(gen8.data() + 108, &second, 4);
    Room_LoadOrder(gen8.data(), 8);
    VMValue v = {};
    Value_SetString(&v, "coins");
    Variable_Global_Set(Code_Variable_Find("coins"), -1, &v);
    Value_Free(&v);
    g_Run_Running = true;
    StartGame();
    Run_GotoRoom(1);
    Run_GotoRoom(0);
}

void EndSmallGame() {
    Run_EndGame();
    Run_FreePersistentCopies();
    Run_ClearPendingLists();
    Room_FreeAll();
    Object_FreeEventLists();
    Object_FreeAll();
    g_InstanceHash->Clear(HASH_KEEP);
    Variable_Shutdown();
    Buffer_DeleteAll();
    Run_Cleanup();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Shim_SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return SHIM_IDOK; });
    StartSmallGame();
    const int index = Buffer_Create(1024, eBuffer_Grow, 1);
    Run_SaveToBuffer(index);
    IBuffer* b = Buffer_Get(index);
    g_seed.assign(reinterpret_cast<const char*>(b->m_pData), size_t(b->m_Tell));
    EndSmallGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string save;
    if (size >= 1 && data[0] == 0xFF) {
        save.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        // (offset, value) patches of 3 bytes each on the seed save.
        save = g_seed;
        for (size_t at = 0; at + 3 <= size; at += 3) {
            const size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8) % save.size();
            save[offset] = char(data[at + 2]);
        }
        if (size % 3 == 1) save.resize(save.size() - data[size - 1] % save.size());
    }
    StartSmallGame();
    const int index = Buffer_Create(save.empty() ? 1 : int(save.size()), eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(index);
    if (!save.empty()) b->WriteBytes(save.data(), 1, int(save.size()));
    b->m_Tell = 0;
    Run_QueueLoadBuffer(index);
    Run_ApplyQueuedLoad();
    // Whatever was loaded must hold together for a step.
    Run_Step();
    EndSmallGame();
    return 0;
}
