/*
 * Keeps the fonts in one table addressed by index, filled from a package's chunk and then changed
 * by game code that appends, replaces or deletes entries. A font is built completely outside the
 * table and handed over afterwards, so a failed build is just deleted. The table, the FreeType
 * handle and the chunk's character table are shared by all functions here. Font_Init has to run
 * before Font_Load, because it empties the table and forgets the characters, and Font_Shutdown
 * undoes both and allows a fresh start. Textures are made and freed in separate passes over the
 * fonts.
 */
#include "Files/Font/Font_Main.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Base/NamedTable.h"
#include "Files/Font/Font_Class.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

NamedTable<CFontZQ> g_fonts;
FT_Library g_freeType = nullptr;
// Set even when the start fails, so a later Font_Init does not try again until Font_Shutdown has
// cleared it.
bool g_freeTypeTried = false;
uint16_t g_characters[256];
bool g_hasCharacters = false;

int FrameCount(int sprite) {
    const CSprite* s = Sprite_Get(sprite);
    return s ? s->m_numFrames : 0;
}

// The list has one code per frame: first 32 with 3 frames looks up positions 32, 33 and 34. A
// sprite that is not there counts 0 frames and gives an empty list.
std::vector<uint16_t> TableCodes(int sprite, int first) {
    std::vector<uint16_t> codes;
    for (int i = 0; i < FrameCount(sprite); ++i) codes.push_back(Font_CharacterTableEntry(first + i));
    return codes;
}

// Bypasses the character table; the cast keeps the low 16 bits of first + i.
std::vector<uint16_t> DirectCodes(int sprite, int first) {
    std::vector<uint16_t> codes;
    for (int i = 0; i < FrameCount(sprite); ++i) codes.push_back(uint16_t(first + i));
    return codes;
}

// Builds the replacement first, then puts it in the slot: the old font is
// gone only once the new one exists.
bool Replace(int index, CFontZQ* font) {
    // Ownership passes in on both paths: a font that finds no slot is deleted here, so callers
    // must not touch it afterwards.
    if (!g_fonts.InRange(index)) {
        delete font;
        return false;
    }
    // A reference, so the assignment below changes the table itself. Deleting a null slot does
    // nothing, which lets an empty slot be filled.
    CFontZQ*& slot = g_fonts.Slot(index);
    delete slot;
    slot = font;
    return true;
}

}  // namespace

void* Font_FreeTypeLibrary() { return g_freeType; }

void Font_Init() {
    if (!g_freeTypeTried) {
        g_freeTypeTried = true;
        if (FT_Error error = FT_Init_FreeType(&g_freeType)) {
            DebugConsole->Output("Error while initialising FreeType %d\n", int(error));
            g_freeType = nullptr;
        }
    }
    g_fonts.Clear();
    g_hasCharacters = false;
}

bool Font_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    // The size test adds in 64 bits, so a huge count cannot wrap to a small sum. Ten fonts need at
    // least 4 + 40 + 512 = 556 bytes.
    ChunkList list;
    // The count, its offsets and the 512-byte character table must all fit.
    if (!list.Open(data, size) || size < 4 + 4 * uint64_t(list.count) + 512) {
        DebugConsole->Output("FONT chunk is damaged: its font list or character table does not fit\n");
        return false;
    }
    // Reached only after the size test, so a chunk refused above leaves the earlier fonts in
    // place. The slots must exist before the callback below writes to them by index.
    g_fonts.Clear();
    g_fonts.Resize(int(list.count));
    std::memcpy(g_characters, data + size - 512, 512);
    g_hasCharacters = true;
    const bool ok = ChunkList_LoadNamed<CFontZQ>(pkg, list, false, [](int i, CFontZQ* font, const char* name) {
        g_fonts.Slot(i) = font;
        g_fonts.SetName(i, name);
    });
    if (!ok) {
        DebugConsole->Output("FONT chunk is damaged: a font entry or glyph lies outside the package or its sheet\n");
        g_fonts.Clear();
    }
    return ok;
}

uint16_t Font_CharacterTableEntry(int position) {
    // The cast also applies to positions outside the table, so -1 comes back as 65535.
    if (!g_hasCharacters || position < 0 || position > 255) return uint16_t(position);
    return g_characters[position];
}

bool Font_Exists(int index) { return g_fonts.Exists(index); }
const char* Font_GetName(int index) { return g_fonts.GetName(index, ""); }
int Font_Find(const char* name) { return g_fonts.Find(name); }
CFontZQ* Font_Get(int index) { return g_fonts.Get(index); }
int Font_Count() { return g_fonts.Count(); }

int Font_Add(const char* fileName, int size, bool bold, bool italic, int first, int last) {
    // CreateFromFile returns nothing, so a refused texture is noticed by comparing this counter
    // before and after the build.
    const uint64_t refusals = GR_Texture_Refusals();
    auto* font = new CFontZQ;
    font->CreateFromFile(fileName, size, bold, italic, first, last);
    // The table refused its texture (and said so): no font that draws nothing.
    if (GR_Texture_Refusals() != refusals) {
        delete font;
        return -1;
    }
    return g_fonts.Append(font, "__newfont");
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation) {
    auto* font = new CFontZQ;
    font->CreateFromSpriteCodes(sprite, TableCodes(sprite, first), proportional, separation);
    return g_fonts.Append(font, "__newfont");
}

int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation) {
    auto* font = new CFontZQ;
    font->CreateFromSprite(sprite, characters, proportional, separation);
    return g_fonts.Append(font, "__newfont");
}

bool Font_Replace(int index, const char* fileName, int size, bool bold, bool italic, int first, int last) {
    // Tested before the build, so a bad index costs no file read and no texture.
    if (!g_fonts.InRange(index)) return false;
    const uint64_t refusals = GR_Texture_Refusals();
    auto* font = new CFontZQ;
    font->CreateFromFile(fileName, size, bold, italic, first, last);
    // A file that gave no glyphs (missing, not a font, or too large a size,
    // each said on the console) leaves the old font in place and answers
    // false, where putting it in would leave a font that draws nothing; so
    // does a texture the table refused.
    if (font->GetGlyphCount() == 0 || GR_Texture_Refusals() != refusals) {
        delete font;
        return false;
    }
    return Replace(index, font);
}

bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation) {
    if (!g_fonts.InRange(index)) return false;
    auto* font = new CFontZQ;
    font->CreateFromSpriteCodes(sprite, DirectCodes(sprite, first), proportional, separation);
    return Replace(index, font);
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation) {
    if (!g_fonts.InRange(index)) return false;
    auto* font = new CFontZQ;
    font->CreateFromSprite(sprite, characters, proportional, separation);
    return Replace(index, font);
}

bool Font_Delete(int index) {
    if (!g_fonts.Exists(index)) return false;
    g_fonts.DeleteItem(index);
    g_fonts.FreeName(index);
    return true;
}

void Font_InitTextures() {
    for (int i = 0; i < g_fonts.Count(); ++i)
        if (CFontZQ* font = g_fonts.Get(i)) font->CreateTexture();
}

void Font_FreeTextures() {
    for (int i = 0; i < g_fonts.Count(); ++i)
        if (CFontZQ* font = g_fonts.Get(i)) font->FreeTexture();
}

void Font_Shutdown() {
    // The order matters: fonts can hold FreeType faces, and FT_Done_FreeType destroys the faces
    // still open in the library, so the fonts go first.
    Font_FreeTextures();
    g_fonts.Clear();
    g_hasCharacters = false;
    if (g_freeType != nullptr) FT_Done_FreeType(g_freeType);
    g_freeType = nullptr;
    g_freeTypeTried = false;
}
