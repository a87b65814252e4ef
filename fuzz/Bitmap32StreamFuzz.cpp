// Feeds arbitrary bytes to the 32-bit bitmap stream reader, then saves and
// reloads what it built.
#include <cstddef>
#include <cstdint>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Support/Support_Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CStream in(0);
    in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    CBitmap32* bitmap = CBitmap32::CBitmap32_Stream(&in);
    if (bitmap->IsValid() && bitmap->GetData().size != bitmap->GetWidth() * bitmap->GetHeight() * 4)
        __builtin_trap();
    CStream out(0);
    bitmap->Save(&out);
    out.SetPosition(0);
    CBitmap32* again = CBitmap32::CBitmap32_Stream(&out);
    if (again->IsValid() != bitmap->IsValid()) __builtin_trap();
    delete again;
    delete bitmap;
    return 0;
}
