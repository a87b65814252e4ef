// Text decoders that see game-supplied bytes: base64, the UTF-8 helpers, the
// message-text rewrite, trimming, the number readers and the UTF-16
// conversions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Base/UTF8.h"
#include "Files/Base/VCL.h"
#include "Files/Support/Support_Base64.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();  // stops at the first zero byte, as game text does

    int outSize = size > 0 ? data[0] % 64 : 0;
    std::vector<unsigned char> out(static_cast<size_t>(outSize) + 1, 0);
    Base64_Decode(s, outSize, out.data(), size > 1 && (data[1] & 1));

    UTF8_Length(s);
    size_t half = text.size() / 2;
    std::string a = text.substr(0, half), b = text.substr(half);
    UTF8_CompareN(a.c_str(), b.c_str(), static_cast<int>(size % 7));
    UTF8_Find(a.c_str(), b.c_str());

    std::vector<char> buf(s, s + std::strlen(s) + 1);
    String_HashToNewline(buf.data());

    char* field = nullptr;
    Trim(&field, s);
    MemoryManager::Free(field);

    String_ReadDecimal(s);
    String_ToReal(s);

    char16_t* wide = String_ToWide(s);
    char* back = String_FromWide(wide);
    MemoryManager::Free(wide);
    MemoryManager::Free(back);
    return 0;
}
