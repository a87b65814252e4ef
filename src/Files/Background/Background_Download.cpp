// Backgrounds from a web address: the image arrives through an HTTP request
// whose completion decodes it into the slot and raises the image-load event.
#include <cstring>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Base/Console.h"
#include "Files/Graphics_API/GIF_Main.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Networking/Http.h"
#include "Platform/MemoryManager.h"

namespace {

// Holds the slot's index, not a pointer, because the background may be deleted or replaced while
// the request runs.
struct Download {
    int index;
    int flags;  // bit 0 transparent, bit 1 smooth, bit 2 preload
};

// Answers 60 on every path. The map is filled before the checks, so a failed request has one too,
// and its slot keeps what it had.
int Complete(HTTP_REQ_CONTEXT* c, void* user, int32_t* map) {
    const auto* d = static_cast<Download*>(user);
    const int size = c->m_received;
    const char* url = c->m_pURL ? c->m_pURL : "";
    *map = Http_ImageLoadMap(c, d->index);
    CBackground* background = Background_Get(d->index);
    if (c->m_status != 200 || size <= 0 || background == nullptr) return 60;
    const unsigned char* b = c->m_pData;
    const bool transparent = d->flags & 1, smooth = d->flags & 2, preload = d->flags & 4;
    // The type comes from the leading bytes, not from the address. Each size test stands before
    // the bytes it guards, and at most one of the three is true. "GIF8" covers both GIF87a and
    // GIF89a.
    const bool jpeg = size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    const bool gif = !jpeg && size >= 4 && std::memcmp(b, "GIF8", 4) == 0;
    const bool png = !jpeg && !gif && size >= 4 && b[0] == 0x89 && std::memcmp(b + 1, "PNG", 3) == 0;
    int w = 0, h = 0;
    // An image beyond the largest texture is made from its header's size alone.
    const bool sized = jpeg  ? JPEG_ReadHeaderSize(b, size, &w, &h)
                       : gif ? GIF_ReadHeaderSize(b, size, &w, &h)
                       : png ? PNG_ReadHeaderSize(b, size, &w, &h)
                             : false;
    if (sized && background->CreateIfOversized(w, h, transparent, smooth, preload)) return 60;
    uint32_t* pixels = nullptr;
    if (jpeg) pixels = DecodeJPEG(b, size, &w, &h);
    else if (gif) pixels = DecodeGIF(b, size, &w, &h);
    else if (png) pixels = DecodePNG(b, size, &w, &h, false);
    if (pixels != nullptr) background->CreateFromImageData(pixels, w, h, transparent, smooth, preload, !transparent);
    else DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
    // PNG pixels belong to their decoder, those of the other two to MemoryManager, so the release
    // must follow the type.
    if (png) FreeDecodedPNG();
    else MemoryManager::Free(pixels);
    return 60;
}

// Frees the block allocated in Background_StartDownload and clears the pointer, so that a repeated
// call deletes nothing.
int Cleanup(HTTP_REQ_CONTEXT* c) {
    delete static_cast<Download*>(c->m_pUserData);
    c->m_pUserData = nullptr;
    return 0;
}

}  // namespace

bool Background_StartDownload(int index, const char* url, int flags) {
    auto* d = new Download{index, flags};
    if (Http_Get(url, -1, Complete, Cleanup, d)) return true;
    // No request was made, so Cleanup will not run and the block is freed here.
    delete d;
    return false;
}
