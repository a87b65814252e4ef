// The data-structure text readers: the first byte picks the kind; for the
// hexadecimal forms the remaining bytes are the record itself (written out as
// hex before reading), for maps they are the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_Grid.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Priority.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"
#include "Platform/MemoryManager.h"

namespace {

template <typename T>
void ReadWriteRead(T& s, const std::string& text) {
    if (!s.Read(text.c_str())) return;
    char* again = nullptr;
    s.Write(&again);
    s.Read(again);
    MemoryManager::Free(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * size);
    // A little-endian version word first, so every record kind is reached.
    static const int kVersions[] = {101, 201, 301, 501, 601};
    int kind = data[0] % 6;
    if (kind < 5) {
        int version = kVersions[kind];
        for (int i = 0; i < 4; ++i) {
            unsigned char b = static_cast<unsigned char>(version >> (8 * i));
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
    }
    for (size_t i = 1; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    switch (kind) {
        case 0: { CDS_Stack s; ReadWriteRead(s, hex); break; }
        case 1: {
            CDS_Queue q;
            ReadWriteRead(q, hex);
            while (q.Dequeue() != nullptr) {}
            break;
        }
        case 2: { CDS_List l; ReadWriteRead(l, hex); l.Sort(true); break; }
        case 3: {
            CDS_Priority p;
            ReadWriteRead(p, hex);
            VMValue out{};
            p.DeleteMax(&out);
            Value_Free(&out);
            break;
        }
        case 4: { CDS_Grid g(1, 1); ReadWriteRead(g, hex); g.Sort(0, 1); break; }
        default: {
            std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
            CDS_Map m(16);
            ReadWriteRead(m, text.c_str());
            for (const VMValue* k = m.FindFirst(); k != nullptr; k = m.FindNext(k)) {}
            break;
        }
    }
    DS_FreeAllTables();
    return 0;
}
