// Feeds arbitrary bytes to the BMP reader and touches every row it reports.
#include <cstddef>
#include <cstdint>

#include "Files/Platform/TBitmap.h"
#include "Files/Support/Support_Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CStream in(0);
    in.WriteBuffer("BM", 2);  // most inputs should reach the header checks
    in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    TBitmap bmp;
    bmp.LoadFromStream(&in);
    unsigned sum = 0;
    for (int y = 0; y < bmp.GetHeight(); ++y) {
        unsigned char* row = nullptr;
        int bytes = 0;
        bmp.ScanLine(y, &row, &bytes);
        if (row == nullptr) __builtin_trap();  // a loaded image holds all its rows
        for (int x = 0; x < bytes; ++x) sum += row[x];
    }
    TBitmap copy;
    copy.Assign(&bmp);
    return static_cast<int>(sum & 0);
}
