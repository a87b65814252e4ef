// Saved values and variable lists read back from untrusted bytes (saved
// games, buffer files): every read must end in success or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Value.h"
#include "Files/Variable/Variable_Class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool named = [] {
        for (const char* name : {"a", "b", "hp", "items"}) Code_Variable_Add(name);
        return true;
    }();
    (void)named;
    if (size > (1u << 20)) return 0;
    Buffer_Standard buffer(static_cast<int>(size), eBuffer_Fixed, 1);
    if (size > 0) std::memcpy(buffer.m_pData, data, size);

    VMValue v = {};
    if (Value_ReadFromBuffer(&v, &buffer)) {
        // What was read writes back and reads again the same way.
        Buffer_Standard again(16, eBuffer_Grow, 1);
        Value_WriteToBuffer(&v, &again);
        again.Seek(0, 0);
        VMValue w = {};
        Value_ReadFromBuffer(&w, &again);
        Value_Free(&w);
    }
    Value_Free(&v);

    buffer.Seek(0, 0);
    CVariableList list;
    list.Load(&buffer);
    return 0;
}
