// Feeds arbitrary bytes to the model file reader and adds a command to what it read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Files/Graphics/Graphics_3D_Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int model = GR_3D_Model_Create();
    if (GR_3D_Model_Load_Bytes(model, data, size)) {
        // A loaded model holds every command it announced within its array
        // (kinds the reader does not know are kept as they came), and takes more.
        if (GR_3D_Model_Command_Count(model) != GR_3D_Model_Command_Capacity(model)) __builtin_trap();
        GR_3D_Model_Block(model, 0, 0, 0, 1, 1, 1, 1, 1);
    } else if (GR_3D_Model_Command_Count(model) != 0) {
        __builtin_trap();  // a refused file leaves the model empty
    }
    return 0;
}
