// What sprites and backgrounds need of the texture table: texture ids made
// from their own bitmaps, and texture-page entries (eleven little-endian
// int16 fields, 22 bytes, in the package; a whole texture id once read).
#pragma once

#include <cstdint>
#include <string>

#include "Files/Graphics/Graphics_Texture.h"

class CBitmap32;

constexpr uint32_t kTPageEntrySize = TPAGE_FILE_ENTRY_SIZE;

// Field order of an entry.
enum {
    TPE_SOURCE_X, TPE_SOURCE_Y, TPE_SOURCE_W, TPE_SOURCE_H,
    TPE_TARGET_X, TPE_TARGET_Y, TPE_TARGET_W, TPE_TARGET_H,
    TPE_FRAME_W, TPE_FRAME_H, TPE_TEXTURE,
};

int32_t TPageEntry_Field(const TPageEntry* entry, int field);
// {target x, target y, target x + source width, target y + source height}.
void TPageEntry_FrameBox(const TPageEntry* entry, int32_t box[4]);

// Holds an entry's rectangles to the resource that reads it, in place: its
// frame no larger than the resource, its source and target no larger than the
// frame. An entry written for the resource is left as it is.
void TPageEntry_HoldToSize(TPageEntry* entry, int width, int height);

// Why an entry, held to its resource, cannot stand for a frame, or empty: a
// size below 0 (drawn, it would mirror whatever lies beside it on the page),
// or a target rectangle reaching out of the frame (the frame's box and its
// drawing would disagree). Refused where it is read, as nothing.
std::string TPageEntry_Refusal(const TPageEntry* entry);

// The entry's frame size is one an image could have (as the image decoders
// allow): a frame past it cannot be made, nor is its size to be trusted.
bool TPageEntry_FrameFits(const TPageEntry* entry);

// The part of an entry's frame that its page holds: the source rectangle cut
// to the page and, placed at the target offset, to the frame.
struct TPageFramePart {
    int pageX, pageY;    // its top-left on the page
    int frameX, frameY;  // and in the frame
    int width, height;
};
// False when no pixel of the page lands in the frame.
bool TPageEntry_FramePart(const TPageEntry* entry, int pageWidth, int pageHeight, TPageFramePart* part);
// The part of the entry's source rectangle its page holds, from the source's
// top-left on (frame fields: the place in the source); false when none.
bool TPageEntry_SourcePart(const TPageEntry* entry, int pageWidth, int pageHeight, TPageFramePart* part);
// The part's B, G, R, A bytes read off the entry's page; null when the page
// cannot be read. *none: the page holds nothing of it.
uint8_t* TPageEntry_ReadPart(const TPageEntry* entry, bool wholeSource, TPageFramePart* part, bool* none);
// The box (left, top, right, bottom, in frame pixels) of the part's pixels
// with alpha above 0, from the part's B, G, R, A bytes read off the page
// (rows of part.width); false when it has none.
bool TPageFramePart_SolidBox(const TPageFramePart& part, const uint8_t* bytes, int32_t box[4]);

// The solid box of the entry's frame from its pixels on the page, without an
// image of the whole frame: 1 found, 0 the frame is clear, -1 the page cannot
// be read (or the frame does not fit).
int TPageEntry_ReadSolidBox(const TPageEntry* entry, int32_t box[4]);

// The entry's frame read back from its texture page: a frame-sized image,
// clear where the page holds nothing of it; null when the page cannot be read
// or the frame does not fit.
CBitmap32* TPageEntry_ReadFrame(const TPageEntry* entry);

// Entries of our own over whole bitmaps, one per bitmap, each covering its
// bitmap with the given texture id; freed with Sprite_FreeLocalEntries.
TPageEntry** Sprite_MakeLocalEntries(CBitmap32* const* bitmaps, const int32_t* textures, int count);
void Sprite_FreeLocalEntries(TPageEntry** entries, int count);
