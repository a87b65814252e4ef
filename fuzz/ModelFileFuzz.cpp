// Feeds arbitrary bytes to the model file reader and writes what it read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Files/Graphics/Graphics_3D_Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int model = GR_3D_Model_Create();
    if (GR_3D_Model_Load_Bytes(model, data, size)) {
        // A loaded model has every command it announced, each of a known kind.
        const ModelCommand* c = GR_3D_Model_Commands(model);
        for (int i = 0; i < GR_3D_Model_Command_Count(model); ++i)
            if (c[i].kind < 0 || c[i].kind >= MODEL_COMMAND_KINDS) __builtin_trap();
        GR_3D_Model_Block(model, 0, 0, 0, 1, 1, 1, 1, 1);
    } else if (GR_3D_Model_Command_Count(model) != 0) {
        __builtin_trap();  // a refused file leaves the model empty
    }
    return 0;
}
