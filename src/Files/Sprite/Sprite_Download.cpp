// Sprites from a web address: the image arrives through an HTTP request whose
// completion decodes it into the slot and raises the image-load event.
#include "Files/Base/Console.h"
#include "Files/Networking/Http.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

struct Download {
    int index, frames, xOrigin, yOrigin;
    int flags;  // bit 0 precise, bit 1 transparent, bit 2 smooth, bit 3 preload
};

int Complete(HTTP_REQ_CONTEXT* c, void* user, int32_t* map) {
    const auto* d = static_cast<Download*>(user);
    const int size = c->m_received;
    const char* url = c->m_pURL ? c->m_pURL : "";
    *map = Http_ImageLoadMap(c, d->index);
    CSprite* sprite = Sprite_Get(d->index);
    if (c->m_status != 200 || size <= 0 || sprite == nullptr) return 60;
    const bool precise = d->flags & 1, transparent = d->flags & 2, smooth = d->flags & 4;
    if (!sprite->LoadImageData(c->m_pData, size, d->frames, precise, transparent, smooth, d->xOrigin, d->yOrigin,
                               !transparent))
        DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
    return 60;
}

int Cleanup(HTTP_REQ_CONTEXT* c) {
    delete static_cast<Download*>(c->m_pUserData);
    c->m_pUserData = nullptr;
    return 0;
}

}  // namespace

bool Sprite_StartDownload(int index, const char* url, int frames, int xOrigin, int yOrigin, int flags) {
    auto* d = new Download{index, frames, xOrigin, yOrigin, flags};
    if (Http_Get(url, -1, Complete, Cleanup, d)) return true;
    delete d;
    return false;
}
