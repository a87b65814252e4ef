/*
 * Builds a game package in memory as one "FORM" image of tagged chunks, and puts such a package on
 * disk with the files that go beside it. Write hands the project to a Writer, whose Run lays the
 * chunks down one after another in a shared byte image. Early chunks leave zero words and note
 * which text, image or code piece belongs there; the later code, string and texture chunks fill
 * those words in, so the order of calls in Run matters. Problems found while chunks are written
 * are kept in one error text that Run looks at near its end. WriteFiles is a separate second step
 * that goes through temporaries and renames.
 */
#include "PackageWriter.h"

#include "CodeNames.h"
#include "TexturePages.h"

#include "Files/Animation/SkeletonAnimation_Class.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

namespace packwriter {

namespace {

// The low 29 bits of a variable operand hold the distance to the next reference; the three bits
// above are flags that WriteChains must leave alone.
constexpr uint32_t kVarRefMask = 0x1FFFFFFFu;

// Copies the bit pattern rather than converting the value: 1.0f gives 0x3F800000. The memcpy
// avoids reading a float through an integer pointer, which the language leaves undefined.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A growing little-endian byte image with holes filled in later.
class Out {
public:
    // A position in this string is also the offset stored in the package, counted from the "F" of
    // "FORM". Code may append or overwrite, but inserting bytes earlier on would make offsets
    // already written wrong.
    std::string bytes;
    // Places that must hold the offset of a text's first character.
    std::vector<std::pair<size_t, std::string>> textPatches;

    uint32_t Pos() const { return uint32_t(bytes.size()); }
    void U8(uint8_t v) { bytes.push_back(char(v)); }
    // Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) { U32(Bits(v)); }
    void Zeros(size_t n) { bytes.append(n, '\0'); }
    // Appends a zero word and returns its position for a later Set. A hole that is not filled
    // stays 0, which absent shaders and unnamed instances use to mean "none". The position is an
    // index, not a pointer, because the string moves as it grows.
    size_t Hole() {
        size_t at = bytes.size();
        U32(0);
        return at;
    }
    // Overwrites four bytes that are already there and does not grow the image, so `at` must come
    // from a Hole or point at a word already written.
    void Set(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (8 * i));
    }
    // The cast through uint8_t matters: a plain char may be signed, and a byte such as 0xFF would
    // then spread ones over the higher bytes.
    uint32_t Get(size_t at) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
        return v;
    }
    // Writes 0 for now and remembers the place; Writer::WriteSTRG puts in the real offset once the
    // strings have positions. A Text call made after WriteSTRG would stay 0.
    void Text(const std::string& s) { textPatches.emplace_back(Hole(), s); }
    // An absent value is written as 0, while a present but empty string still gets an offset, to
    // an empty text in the string chunk.
    void TextOrNone(const std::optional<std::string>& s) {
        if (s) Text(*s);
        else U32(0);
    }
    // Returns the place of the size word, which EndChunk needs. The tag must have at least four
    // characters, as exactly four are copied.
    size_t BeginChunk(const char* tag) {
        bytes.append(tag, 4);
        return Hole();
    }
    // Pads to a multiple of four first, so the stored size includes the padding. With the size
    // word at 12 and a body ending at 30, the image grows to 32 and the size is 32 - 12 - 4 = 16.
    void EndChunk(size_t sizeHole) {
        while (bytes.size() % 4) U8(0);
        Set(sizeHole, uint32_t(bytes.size() - sizeHole - 4));
    }
};

// A code piece and where it ends up.
struct PlacedCode {
    std::string name;
    std::string source;
    CodeBlob blob;
    // A byte offset that stays 0 until WriteCODE sets it; WriteChains adds 4 * word to it to find
    // an instruction.
    uint32_t start = 0;  // of the bytecode in the package
};

// Holds the state of one package being written. Run moves the finished bytes out, so a Writer
// serves for one run.
class Writer {
public:
    Writer(const Project& p, const Compiler& c)
        : m_p(p), m_compiler(c), m_objectIndex(IndexOf(p.objects)), m_roomIndex(IndexOf(p.rooms)) {}

    bool Run(Output* out, std::string* error);

private:
    // A reference, not a copy: image and shader data are also kept as pointers into the project
    // until their chunks are written, so the project must stay unchanged during Run.
    const Project& m_p;
    const Compiler& m_compiler;
    Out m_out;
    // The string pool in order of first use, with m_stringIndex as its inverse. Bytecode refers to
    // a string by its index here, other chunks by the offset of its first character, so entries
    // may be added but not moved.
    std::vector<std::string> m_strings;
    std::map<std::string, uint32_t> m_stringIndex;
    // A piece's position here is the code index stored in scripts, objects, rooms and timelines,
    // and the order of the CODE entries. Pieces are appended until WriteCODE runs and must not be
    // reordered.
    std::vector<PlacedCode> m_codes;
    std::string m_error;

    // Equal texts share one entry: a second call with the same string returns the first index and
    // adds nothing.
    uint32_t Intern(const std::string& s) {
        auto it = m_stringIndex.find(s);
        if (it != m_stringIndex.end()) return it->second;
        uint32_t index = uint32_t(m_strings.size());
        m_strings.push_back(s);
        m_stringIndex.emplace(s, index);
        return index;
    }

    // The code index of a piece (bytecode packages), -1 for none.
    int32_t AddCode(const std::string& name, const Code& code, bool allowEmpty) {
        // With allowEmpty false, empty code yields -1 and takes no index. With it true, the piece
        // is stored with no words, so that its owner still has an entry of its own.
        if (code.empty() && !allowEmpty) return -1;
        PlacedCode placed;
        placed.name = name;
        placed.source = code.text;
        // Ready-made bytecode wins over text. The text is still kept as the source, which
        // DebugFile writes out.
        if (code.blob) {
            placed.blob = *code.blob;
        } else if (!code.text.empty()) {
            // An empty compiler is acceptable as long as no piece needs compiling, so this is
            // tested here and not at the start.
            if (!m_compiler) {
                Fail("code \"" + name + "\" is script text, and no compiler is available (write a text package)");
                return -1;
            }
            std::string compileError;
            if (!m_compiler(name, code.text, false, &placed.blob, &compileError)) {
                // Code that knows its source line gets a message built from that place; other code
                // is named by its piece name.
                if (code.line > 0) Fail(LocatedCompileError(code, compileError));
                else Fail("code \"" + name + "\" does not compile: " + compileError);
                return -1;
            }
        }
        m_codes.push_back(std::move(placed));
        return int32_t(m_codes.size() - 1);
    }

    // Writes the word that refers to a code piece: its index, or its text.
    void CodeWord(const std::string& name, const Code& code, bool allowEmpty) {
        // In a text package the word is the offset of the source text, or 0 for empty code. In a
        // bytecode package it is a code index, or -1 when AddCode stores nothing.
        if (m_p.textPackage) {
            if (code.blob) Fail("code \"" + name + "\" is ready-made bytecode, which a text package cannot hold");
            if (code.text.empty()) m_out.U32(0);
            else m_out.Text(code.text);
        } else {
            m_out.I32(AddCode(name, code, allowEmpty));
        }
    }

    // Keeps the first message, since later ones may only follow from it. It does not stop the
    // writing: callers go on with a placeholder such as -1, and Run refuses the package at the
    // end.
    void Fail(const std::string& message) {
        if (m_error.empty()) m_error = message;
    }

    // Name to first index: parents, collisions, instances and the room
    // order name objects and rooms by the thousand.
    using NameIndex = std::unordered_map<std::string, int>;
    NameIndex m_objectIndex, m_roomIndex;
    template <typename List>
    static NameIndex IndexOf(const List& list) {
        NameIndex index;
        index.reserve(list.size());
        // try_emplace leaves a name that is already there alone, so for a, b, a the name "a"
        // stands for index 0.
        for (size_t i = 0; i < list.size(); ++i) index.try_emplace(list[i].name, int(i));
        return index;
    }
    // -1 means unknown. The callers that resolve names report it through Fail with the name of the
    // owner.
    static int Find(const NameIndex& index, const std::string& name) {
        const auto at = index.find(name);
        return at != index.end() ? at->second : -1;
    }
    int ObjectIndex(const std::string& name) const { return Find(m_objectIndex, name); }
    int RoomIndex(const std::string& name) const { return Find(m_roomIndex, name); }

    // A list of count offsets, filled as each entry is written.
    template <typename Items, typename Fn>
    void Table(Items& items, Fn writeEntry) {
        // Writes the count, one offset word per item, then the items, setting each offset just
        // before its item is written. Two items at position 100 put the count at 100, the offsets
        // at 104 and 108 and the first item at 112. writeEntry may itself call Table, because
        // everything is appended.
        m_out.U32(uint32_t(items.size()));
        std::vector<size_t> holes;
        for (size_t i = 0; i < items.size(); ++i) holes.push_back(m_out.Hole());
        for (size_t i = 0; i < items.size(); ++i) {
            m_out.Set(holes[i], m_out.Pos());
            writeEntry(items[i], i);
        }
    }

    // Texture pages: every sprite frame and background image has one page
    // entry; the images share pages.
    std::vector<const Image*> m_images;
    // WriteTPAG sets each hole to the offset of that image's page entry, which is unknown until
    // the images are packed.
    std::vector<std::pair<size_t, size_t>> m_pageRefs;  // (hole, image)
    PackedPages m_pages;
    // Runs parallel to m_images; PageRef adds to both together.
    std::vector<bool> m_trim;  // per image: cut to its visible pixels
    // Backgrounds keep their whole image on the page: their pixels are read
    // back from it as they are.
    void PageRef(const Image& image, bool trim = true) {
        // The image's index is the list's size before it is added, so this line must come before
        // the push_back below.
        m_pageRefs.emplace_back(m_out.Hole(), m_images.size());
        // Stores the address, so the image must neither move nor be destroyed until WriteTPAG has
        // packed it.
        m_images.push_back(&image);
        m_trim.push_back(trim);
    }

    void WriteGEN8();
    void WriteOPTN();
    void WriteSPRT();
    void WriteSpriteHeader(const Sprite& sprite, int width, int height, const int box[4]);
    void WriteSkeletonSprite(const Sprite& sprite);
    void WriteVectorSprite(const Sprite& sprite);
    void WriteBGND();
    void WriteFONT();
    // A deque because PageRef keeps pointers to these sheets: adding at the end of a deque leaves
    // existing elements where they are, while a growing vector would move them.
    std::deque<Image> m_fontSheets;  // kept whole on their pages
    void WriteTPAG();
    void WriteTXTR();
    void WriteEXTN();
    void WriteSCPT();
    void WriteSHDR();
    void WriteOBJT();
    void WriteROOM();
    void WriteTMLN();
    void WritePATH();
    void ResolveGlobalvars();
    void WriteCODE();
    void WriteChains(const char* tag, bool variables);
    void WriteSTRG();
    std::string DebugFile() const;
};

// The header grows with the format version, and the room order comes last in each: the nested
// branches add the fields a version has and then write the order.
void Writer::WriteGEN8() {
    const int v = m_p.version;
    std::vector<int32_t> order;
    // Without an explicit order the rooms run in the order the project lists them.
    if (m_p.roomOrder.empty()) {
        for (size_t i = 0; i < m_p.rooms.size(); ++i) order.push_back(int32_t(i));
    } else {
        for (const std::string& name : m_p.roomOrder) {
            int index = RoomIndex(name);
            // Fail does not leave the loop, so -1 is still added; the package is refused later in
            // Run.
            if (index < 0) Fail("the room order names an unknown room \"" + name + "\"");
            order.push_back(index);
        }
    }
    size_t chunk = m_out.BeginChunk("GEN8");
    const size_t base = m_out.Pos();
    m_out.U8(m_p.debug ? 0 : 1);
    m_out.U8(uint8_t(v));
    m_out.Zeros(6);
    m_out.Text(m_p.config);
    // Matches the numbering in WriteROOM, which starts at 100001 and advances for every instance:
    // three instances give 100003 here. Change one and the other must follow.
    const uint32_t lastInstance = 100000 + [&] {
        uint32_t n = 0;
        for (const Room& r : m_p.rooms) n += uint32_t(r.instances.size());
        return n;
    }();
    m_out.U32(lastInstance);
    // The same agreement for tiles, whose numbering in WriteROOM starts at 10000001.
    m_out.U32(10000000 + [&] {
        uint32_t n = 0;
        for (const Room& r : m_p.rooms) n += uint32_t(r.tiles.size());
        return n;
    }());
    m_out.I32(m_p.gameId);
    auto writeOrder = [&] {
        m_out.U32(uint32_t(order.size()));
        for (int32_t r : order) m_out.I32(r);
    };
    if (v < 8) {
        // 24 bytes are written so far, so this adds 12 and the room count lands at +36. With no
        // rooms the order ends at +40 and four more zeros follow; with one room it ends at +44 and
        // none are needed.
        m_out.Zeros(36 - (m_out.Pos() - base));
        writeOrder();
        // The header is read up to the game name's place at +40 in every version.
        if (m_out.Pos() - base < 44) m_out.Zeros(44 - (m_out.Pos() - base));
    } else {
        // The 24 bytes so far and these 16 put the game name at +40.
        m_out.Zeros(16);
        m_out.Text(m_p.name);
        m_out.Zeros(16);
        m_out.I32(m_p.windowWidth);
        m_out.I32(m_p.windowHeight);
        m_out.U32(m_p.optionFlags);
        m_out.Zeros(28);
        if (v <= 9) {
            writeOrder();
        } else {
            m_out.TextOrNone(m_p.displayName);
            if (v == 10) {
                writeOrder();
            } else {
                m_out.Zeros(8);
                if (v == 11) {
                    writeOrder();
                } else {
                    // A 64-bit value as two words, low half first, which gives the same bytes as
                    // one little-endian 64-bit number.
                    m_out.U32(uint32_t(m_p.usageFlags));
                    m_out.U32(uint32_t(m_p.usageFlags >> 32));
                    if (v == 12) {
                        writeOrder();
                    } else {
                        m_out.I32(m_p.steamAppId);
                        writeOrder();
                    }
                }
            }
        }
    }
    m_out.EndChunk(chunk);
}

void Writer::WriteOPTN() {
    const Options& o = m_p.options;
    size_t chunk = m_out.BeginChunk("OPTN");
    // A fixed block of 35 words, addressed by position. A slot not assigned below is written as 0.
    uint32_t f[35] = {};
    f[0] = o.fullScreen;
    f[2] = o.audioEngine;
    f[4] = o.showCursor;
    f[5] = 100;
    f[8] = o.windowColour;
    f[15] = o.altEnter;
    for (int i = 16; i <= 20; ++i) f[i] = 1;
    f[22] = o.freezeWhenInactive;
    f[23] = 1;
    f[29] = 1;
    f[32] = o.abortOnAllErrors;
    f[33] = o.uninitialisedAreErrors;
    for (uint32_t w : f) m_out.U32(w);
    // A text package's code finds the writer's names as the game's own
    // constants, as compiled code finds them folded in.
    std::vector<std::pair<std::string, std::string>> constants;
    if (m_p.textPackage) constants = TextPackageConstants(m_p);
    // The writer's own constants come first and the project's follow in their order.
    constants.insert(constants.end(), o.constants.begin(), o.constants.end());
    m_out.U32(uint32_t(constants.size()));
    for (const auto& [name, value] : constants) {
        m_out.Text(name);
        m_out.Text(value);
    }
    m_out.EndChunk(chunk);
}

// Sprites: the entry's box runs left, right, bottom, top; masks are rows of
// whole bytes, the first pixel in the top bit.
void Writer::WriteSPRT() {
    size_t chunk = m_out.BeginChunk("SPRT");
    Table(m_p.sprites, [&](const Sprite& sp, size_t) {
        if (sp.skeleton) {
            WriteSkeletonSprite(sp);
            return;
        }
        if (sp.vector) {
            WriteVectorSprite(sp);
            return;
        }
        // The first frame sets the size that the others must match; a sprite without frames is 0
        // by 0.
        const int w = sp.frames.empty() ? 0 : sp.frames[0].width;
        const int h = sp.frames.empty() ? 0 : sp.frames[0].height;
        for (const Image& f : sp.frames)
            if (f.width != w || f.height != h || f.pixels.size() != size_t(w) * size_t(h))
                Fail("sprite \"" + sp.name + "\" has frames of different sizes");
        // Must stop here: the code below indexes the pixels of each frame by w and h, and a frame
        // of another size would be read out of bounds. An error from an earlier chunk also ends
        // the entry.
        if (!m_error.empty()) return;
        // A pixel counts as solid when its top byte, the alpha, is not zero: 0x01000000 is solid,
        // 0x00FFFFFF is not.
        auto solid = [&](const Image& f, int x, int y) { return (f.pixels[size_t(y) * size_t(w) + size_t(x)] >> 24) != 0; };
        // Held as left, top, right, bottom, the last two inclusive. The whole frame is the
        // default; mode 2 takes the project's box, and mode 0 on a transparent sprite fits the box
        // to the solid pixels of all frames together.
        int box[4] = {0, 0, w - 1, h - 1};
        if (sp.bboxMode == 2) {
            std::copy(sp.bbox, sp.bbox + 4, box);
        } else if (sp.bboxMode == 0 && sp.transparent) {
            // Starts inside out so that the first solid pixel sets all four sides. In a 16 by 16
            // sprite with solid pixels at (3,4) and (10,12) the box ends as 3, 4, 10, 12. If no
            // pixel is solid, the inverted box remains.
            box[0] = w - 1, box[1] = h - 1, box[2] = 0, box[3] = 0;
            for (const Image& f : sp.frames)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (solid(f, x, y)) {
                            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                        }
        }
        WriteSpriteHeader(sp, w, h, box);
        m_out.I32(int32_t(sp.frames.size()));
        for (const Image& f : sp.frames) PageRef(f);
        // Separate masks give one per frame; a shared mask is the union, where a pixel is set if
        // it is solid in any frame. Any other setting, or a shared mask without frames, writes a
        // count of 0.
        std::vector<std::vector<bool>> masks;
        if (sp.masks == Masks::Separate) {
            for (const Image& f : sp.frames) {
                masks.emplace_back(size_t(w) * size_t(h));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) masks.back()[size_t(y) * size_t(w) + size_t(x)] = solid(f, x, y);
            }
        } else if (sp.masks == Masks::Shared && !sp.frames.empty()) {
            masks.emplace_back(size_t(w) * size_t(h));
            for (const Image& f : sp.frames)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (solid(f, x, y)) masks.back()[size_t(y) * size_t(w) + size_t(x)] = true;
        }
        m_out.U32(uint32_t(masks.size()));
        // Rounds up to whole bytes: a width of 10 needs 2 bytes per row.
        const int rowBytes = (w + 7) / 8;
        for (const std::vector<bool>& m : masks)
            for (int y = 0; y < h; ++y)
                for (int b = 0; b < rowBytes; ++b) {
                    uint8_t byte = 0;
                    for (int bit = 0; bit < 8; ++bit) {
                        const int x = b * 8 + bit;
                        // For a width of 10, x = 9 is bit 1 of the second byte, or 0x40. The test
                        // on x comes first because the last byte may reach past the row, where the
                        // index would hit the next row or leave the mask; those bits stay 0.
                        if (x < w && m[size_t(y) * size_t(w) + size_t(x)]) byte |= uint8_t(0x80 >> bit);
                    }
                    m_out.U8(byte);
                }
        while (m_out.bytes.size() % 4) m_out.U8(0);
    });
    m_out.EndChunk(chunk);
}

// A skeleton sprite: the common words, frame count -1 and kind 2, the five
// sizes, then both texts scrambled and the page image.
// The words every sprite kind begins with: name, size, box (left, right,
// bottom, top), flags and origin.
void Writer::WriteSpriteHeader(const Sprite& sp, int width, int height, const int box[4]) {
    m_out.Text(sp.name);
    m_out.I32(width);
    m_out.I32(height);
    // The box arrives as left, top, right, bottom and is written in another order: 3, 4, 10, 12
    // goes out as 3, 10, 12, 4.
    m_out.I32(box[0]);
    m_out.I32(box[2]);
    m_out.I32(box[3]);
    m_out.I32(box[1]);
    m_out.I32(sp.transparent);
    m_out.I32(sp.smooth);
    m_out.I32(sp.preload);
    m_out.I32(sp.bboxMode);
    m_out.I32(sp.precise);
    m_out.I32(sp.xorigin);
    m_out.I32(sp.yorigin);
}

void Writer::WriteSkeletonSprite(const Sprite& sp) {
    const SkeletonFiles& f = *sp.skeleton;
    // The page's size stands as the sprite's size, and the project's box is used as given,
    // whatever the box mode.
    WriteSpriteHeader(sp, f.pageWidth, f.pageHeight, sp.bbox);
    m_out.I32(-1);
    m_out.I32(0);
    m_out.I32(2);
    m_out.I32(0);
    // The byte lengths come ahead of the data because the three blocks follow one another with no
    // terminator or padding between them.
    m_out.I32(int32_t(f.json.size()));
    m_out.I32(int32_t(f.atlas.size()));
    m_out.I32(int32_t(f.png.size()));
    m_out.I32(f.pageWidth);
    m_out.I32(f.pageHeight);
    for (const std::string* text : {&f.json, &f.atlas}) {
        // Scrambled in a copy, as the project is const. It happens in place, so the length written
        // above still holds.
        std::string scrambled = *text;
        SkeletonAnimation_Scramble(reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
        for (char c : scrambled) m_out.U8(uint8_t(c));
    }
    for (char c : f.png) m_out.U8(uint8_t(c));
    while (m_out.bytes.size() % 4) m_out.U8(0);
}

// A vector sprite: the common words (size and box from its bounds unless the
// box is manual), frame count -1 and kind 1, then its data.
void Writer::WriteVectorSprite(const Sprite& sp) {
    const VectorSprite& v = *sp.vector;
    // Without masks the size comes from the bounds, which are held as left, right, top, bottom;
    // with masks it is the mask's size. Converting to int drops the fraction, so 31.8 becomes 31.
    const int w = v.masks.empty() ? int(v.bounds[1]) : v.maskWidth;
    const int h = v.masks.empty() ? int(v.bounds[3]) : v.maskHeight;
    // Reorders the bounds into the left, top, right, bottom that WriteSpriteHeader takes.
    int box[4] = {int(v.bounds[0]), int(v.bounds[2]), int(v.bounds[1]), int(v.bounds[3])};
    if (sp.bboxMode == 2) std::copy(sp.bbox, sp.bbox + 4, box);
    WriteSpriteHeader(sp, w, h, box);
    m_out.I32(-1);
    m_out.I32(0);
    m_out.I32(1);
    m_out.I32(0);
    for (char c : VectorBytes(v)) m_out.U8(uint8_t(c));
    while (m_out.bytes.size() % 4) m_out.U8(0);
}

void Writer::WriteBGND() {
    size_t chunk = m_out.BeginChunk("BGND");
    Table(m_p.backgrounds, [&](const Background& b, size_t) {
        m_out.Text(b.name);
        m_out.I32(b.transparent);
        m_out.I32(b.smooth);
        m_out.I32(b.preload);
        // A background without an image gets 0 in place of a page entry, and adds nothing to the
        // images to be packed.
        if (b.image) PageRef(*b.image, false);
        else m_out.U32(0);
    });
    m_out.EndChunk(chunk);
}

// Fonts: each entry, then its glyph records; the character table ends the chunk.
void Writer::WriteFONT() {
    size_t chunk = m_out.BeginChunk("FONT");
    Table(m_p.fonts, [&](const Font& f, size_t) {
        std::vector<FontGlyphRecord> glyphs;
        // Built inside m_fontSheets and not in a local, because PageRef keeps the sheet's address
        // until the images are packed.
        Image& sheet = m_fontSheets.emplace_back();
        std::string error;
        if (!BuildFontSheet(f, &sheet, &glyphs, &error)) {
            Fail(error);
            return;
        }
        m_out.Text(f.name);
        if (f.faceName.empty()) m_out.U32(0);
        else m_out.Text(f.faceName);
        m_out.I32(f.size);
        m_out.U32(f.bold);
        m_out.U32(f.italic);
        // Three values in one word: the first character in the low 16 bits, the charset in the
        // next 8, and the antialias level plus one in the top 8. First 32, charset 1 and antialias
        // 1 give 0x02010020.
        m_out.U32(uint32_t(f.first & 0xFFFF) | uint32_t(f.charset & 0xFF) << 16 | uint32_t((f.antialias + 1) & 0xFF) << 24);
        m_out.I32(f.last);
        PageRef(sheet, false);
        m_out.F32(f.scaleX);
        m_out.F32(f.scaleY);
        m_out.U32(uint32_t(glyphs.size()));
        std::vector<size_t> holes;
        for (size_t i = 0; i < glyphs.size(); ++i) holes.push_back(m_out.Hole());
        for (size_t i = 0; i < glyphs.size(); ++i) {
            m_out.Set(holes[i], m_out.Pos());
            const FontGlyphRecord& g = glyphs[i];
            // Eight 16-bit words make 16 bytes per glyph, so the records keep the four-byte
            // alignment without padding.
            for (int16_t v : {int16_t(g.code), g.x, g.y, g.width, g.height, g.shift, g.offset, int16_t(0)}) {
                m_out.U8(uint8_t(uint16_t(v)));
                m_out.U8(uint8_t(uint16_t(v) >> 8));
            }
        }
    });
    // Writes 256 entries however long the project's table is. A code past its end stands for
    // itself: with 128 entries given, 200 maps to 200.
    for (int i = 0; i < 256; ++i) {
        const uint16_t code = size_t(i) < m_p.characterTable.size() ? m_p.characterTable[size_t(i)] : uint16_t(i);
        m_out.U8(uint8_t(code));
        m_out.U8(uint8_t(code >> 8));
    }
    m_out.EndChunk(chunk);
}

// Images are cut to their visible pixels and packed onto shared pages; each
// has one entry of eleven 16-bit words, the last the page's index, which the
// loader turns into a texture id.
void Writer::WriteTPAG() {
    std::string packError;
    // Needs the full list of images, so it runs after sprites, backgrounds and fonts have made
    // their PageRef calls. m_pages is kept because WriteTXTR writes the page files later.
    if (!PackImages(m_images, m_trim, m_p.texturePageSize, m_p.pageFormat, &m_pages, &packError)) {
        Fail(packError);
        return;
    }
    size_t chunk = m_out.BeginChunk("TPAG");
    std::vector<uint32_t> entries;
    Table(m_pages.entries, [&](const PageEntry& e, size_t) {
        // Noted in image order, so that entries[i] is the offset for m_images[i], as the loop at
        // the end of this method expects.
        entries.push_back(m_out.Pos());
        for (int16_t f : {e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight, e.targetX, e.targetY, e.targetWidth,
                          e.targetHeight, e.frameWidth, e.frameHeight, e.page}) {
            m_out.U8(uint8_t(uint16_t(f)));
            m_out.U8(uint8_t(uint16_t(f) >> 8));
        }
        // Eleven words are 22 bytes; these two bring the entry to 24, so the next one starts on a
        // multiple of four.
        m_out.Zeros(2);
    });
    m_out.EndChunk(chunk);
    // Fills the words that PageRef left as 0 in the sprite, background and font chunks.
    for (const auto& [hole, image] : m_pageRefs) m_out.Set(hole, entries[image]);
}

// The pages: flags and the offset of each page's image, the images inside the chunk.
void Writer::WriteTXTR() {
    size_t chunk = m_out.BeginChunk("TXTR");
    // The offsets can be set only after the whole table is down, since the page data follows all
    // the entries.
    std::vector<size_t> dataHoles;
    Table(m_pages.files, [&](const std::string&, size_t) {
        m_out.U32(0);  // flags
        dataHoles.push_back(m_out.Hole());
    });
    for (size_t i = 0; i < m_pages.files.size(); ++i) {
        m_out.Set(dataHoles[i], m_out.Pos());
        m_out.bytes.append(m_pages.files[i]);
        while (m_out.bytes.size() % 4) m_out.U8(0);
    }
    m_out.EndChunk(chunk);
}

void Writer::WriteEXTN() {
    size_t chunk = m_out.BeginChunk("EXTN");
    // Three nested tables: packages, their files, and the functions of each file. Run writes this
    // chunk ahead of the code chunks.
    Table(m_p.extensions, [&](const ExtensionPackage& package, size_t) {
        m_out.Text(package.folder);
        m_out.Text(package.name);
        m_out.Text(package.third);
        Table(package.files, [&](const ExtensionFile& file, size_t) {
            m_out.Text(file.fileName);
            m_out.Text(file.finalFunction);
            m_out.Text(file.initFunction);
            m_out.I32(file.kind);
            Table(file.functions, [&](const ExtensionFunction& f, size_t) {
                m_out.Text(f.name);
                m_out.I32(f.id);
                m_out.I32(f.callConvention);
                m_out.I32(f.resultKind);
                m_out.Text(f.externalName);
                // A count stated by the project wins over the number of listed kinds; without one,
                // two listed kinds write 2. All the listed kinds follow in both cases.
                m_out.I32(f.argCount.value_or(int(f.argKinds.size())));
                for (int kind : f.argKinds) m_out.I32(kind);
            });
        });
    });
    m_out.EndChunk(chunk);
}

void Writer::WriteSCPT() {
    size_t chunk = m_out.BeginChunk("SCPT");
    Table(m_p.scripts, [&](const Script& s, size_t) {
        m_out.Text(s.name);
        // With allowEmpty true, an empty script in a bytecode package still gets a code entry and
        // not -1.
        CodeWord(s.name, s.code, true);
    });
    m_out.EndChunk(chunk);
}

// Each entry: name, type, eight source texts (5 vertex, 6 pixel), attribute names.
void Writer::WriteSHDR() {
    size_t chunk = m_out.BeginChunk("SHDR");
    // Written by hand instead of with Table because an absent shader keeps its slot with offset 0,
    // so the shaders after it hold on to their indexes.
    m_out.U32(uint32_t(m_p.shaders.size()));
    std::vector<size_t> holes;
    for (size_t i = 0; i < m_p.shaders.size(); ++i) holes.push_back(m_out.Hole());
    // Compiled blobs go behind all the entries. The pointers refer to the project's own strings.
    std::vector<std::pair<size_t, const std::string*>> blobHoles;
    for (size_t i = 0; i < m_p.shaders.size(); ++i) {
        const Shader& s = m_p.shaders[i];
        if (s.absent) continue;
        m_out.Set(holes[i], m_out.Pos());
        m_out.Text(s.name);
        // The top bit says that a block version and four blob slots follow the attributes; the
        // type has the other 31 bits. Type 1 with a block version is written as 0x80000001.
        m_out.U32((uint32_t(s.type) & 0x7FFFFFFFu) | (s.blockVersion ? 0x80000000u : 0));
        for (int t = 0; t < 8; ++t) {
            if (t == 4) m_out.Text(s.vertex);
            else if (t == 5) m_out.Text(s.pixel);
            else m_out.U32(0);
        }
        m_out.U32(uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) m_out.Text(a);
        if (!s.blockVersion) continue;
        m_out.U32(s.blockVersion);
        // Always four pairs of offset and size. A missing or empty blob is written as 0 and 0.
        for (size_t b = 0; b < 4; ++b) {
            if (b < s.blobs.size() && !s.blobs[b].empty()) blobHoles.emplace_back(m_out.Hole(), &s.blobs[b]);
            else m_out.U32(0);
            m_out.U32(b < s.blobs.size() ? uint32_t(s.blobs[b].size()) : 0);
        }
    }
    for (const auto& [hole, blob] : blobHoles) {
        m_out.Set(hole, m_out.Pos());
        m_out.bytes.append(*blob);
        while (m_out.bytes.size() % 4) m_out.U8(0);
    }
    m_out.EndChunk(chunk);
}

void Writer::WriteOBJT() {
    size_t chunk = m_out.BeginChunk("OBJT");
    Table(m_p.objects, [&](const Object& o, size_t) {
        // -1 stands for no parent. An unknown parent is also -1, but goes through Fail.
        int parent = -1;
        if (!o.parent.empty()) {
            parent = ObjectIndex(o.parent);
            if (parent < 0) Fail("object \"" + o.name + "\" names an unknown parent \"" + o.parent + "\"");
        }
        m_out.Text(o.name);
        m_out.I32(o.sprite);
        m_out.I32(o.visible);
        m_out.I32(o.solid);
        m_out.I32(o.depth);
        m_out.I32(o.persistent);
        m_out.I32(parent);
        m_out.I32(o.mask);
        if (m_p.version >= 6) {
            m_out.I32(o.physics);
            m_out.I32(o.sensor);
            m_out.I32(o.shape);
            m_out.F32(o.density);
            m_out.F32(o.restitution);
            m_out.I32(o.group);
            m_out.F32(o.linearDamping);
            m_out.F32(o.angularDamping);
            // The point count comes before the words added from version 9 on, and the points
            // themselves come after them.
            m_out.I32(int(o.points.size()));
            if (m_p.version >= 9) {
                m_out.F32(o.friction);
                m_out.I32(o.awake);
                m_out.I32(o.kinematic);
            }
            for (const auto& [x, y] : o.points) {
                m_out.F32(x);
                m_out.F32(y);
            }
        }
        // Event kinds 0 to 11, each a list of (number, one action record).
        std::vector<std::vector<const Event*>> kinds(12);
        // Events are sorted into their kinds and keep the project's order within a kind. All
        // twelve kinds are written, empty ones as a count of 0.
        for (const Event& e : o.events) {
            if (e.kind < 0 || e.kind > 11) {
                Fail("object \"" + o.name + "\" has an event of unknown kind " + std::to_string(e.kind));
                continue;
            }
            kinds[size_t(e.kind)].push_back(&e);
        }
        Table(kinds, [&](const std::vector<const Event*>& list, size_t kind) {
            Table(list, [&](const Event* e, size_t) {
                int number = e->number;
                // A collision event is numbered by the index of the other object, looked up here
                // from its name; other events keep their own number.
                if (!e->collisionWith.empty()) {
                    number = ObjectIndex(e->collisionWith);
                    if (number < 0) Fail("object \"" + o.name + "\" collides with an unknown object \"" + e->collisionWith + "\"");
                }
                m_out.I32(number);
                // One action per event: its offset word points just behind itself, so a hole at
                // 200 holds 204.
                m_out.U32(1);
                size_t actionHole = m_out.Hole();
                m_out.Set(actionHole, m_out.Pos());
                // The action record: the code index at byte 32, the text at byte 60.
                m_out.Zeros(32);
                // Built from the object, the kind and the project's own number, such as
                // "door_3_0". For a collision this is not the object index written above.
                const std::string name = o.name + "_" + std::to_string(kind) + "_" + std::to_string(e->number);
                if (m_p.textPackage) {
                    // -1 at byte 32 says there is no code index; 24 zero bytes then bring the text
                    // word to byte 60. Both branches make a record of 64 bytes.
                    m_out.I32(-1);
                    m_out.Zeros(24);
                    if (e->code.blob) Fail("event \"" + name + "\" is ready-made bytecode, which a text package cannot hold");
                    if (e->code.text.empty()) m_out.U32(0);
                    else m_out.Text(e->code.text);
                } else {
                    m_out.I32(AddCode(name, e->code, true));
                    m_out.Zeros(28);
                }
            });
        });
    });
    m_out.EndChunk(chunk);
}

void Writer::WriteROOM() {
    size_t chunk = m_out.BeginChunk("ROOM");
    // Both counters run on through all the rooms and are not reset, so numbers are not repeated
    // between rooms; WriteGEN8 states their last values.
    int32_t nextId = 100001;
    int32_t nextTileId = 10000001;
    Table(m_p.rooms, [&](const Room& r, size_t) {
        m_out.Text(r.name);
        m_out.TextOrNone(r.caption);
        m_out.I32(r.width);
        m_out.I32(r.height);
        m_out.I32(r.speed);
        m_out.I32(r.persistent);
        m_out.U32(r.colour);
        m_out.I32(r.showColour);
        // A room without creation code gets -1 in a bytecode package and 0 in a text package. It
        // takes no code entry.
        CodeWord("Room." + r.name, r.creation, false);
        // The third bit is inverted: it is set when the display is not cleared. Views on, with
        // both clear settings off, give 1 + 4 = 5.
        m_out.U32((r.views ? 1u : 0u) | (r.clearViews ? 2u : 0u) | (r.clearDisplay ? 0u : 4u));
        // Offsets of the backgrounds, views, instances and tiles, in that order. They are filled
        // in later because further fixed words stand between them and the lists.
        size_t lists[4];
        for (size_t& hole : lists) hole = m_out.Hole();
        m_out.I32(r.physics);
        m_out.Zeros(4 * 4);  // unused words
        m_out.F32(r.gravityX);
        m_out.F32(r.gravityY);
        m_out.F32(r.pixelsToMetres);
        m_out.Set(lists[0], m_out.Pos());
        Table(r.backgrounds, [&](const RoomBackgroundLayer& b, size_t) {
            for (int v : {int(b.visible), int(b.foreground), b.background, b.x, b.y, int(b.htiled), int(b.vtiled),
                          b.hspeed, b.vspeed, int(b.stretch)})
                m_out.I32(v);
        });
        m_out.Set(lists[1], m_out.Pos());
        Table(r.viewList, [&](const RoomView& v, size_t) {
            int follow = -1;
            if (!v.follow.empty()) {
                follow = ObjectIndex(v.follow);
                if (follow < 0) Fail("room \"" + r.name + "\" has a view following an unknown object \"" + v.follow + "\"");
            }
            for (int w : {int(v.visible), v.xview, v.yview, v.wview, v.hview, v.xport, v.yport, v.wport, v.hport,
                          v.hborder, v.vborder, v.hspeed, v.vspeed, follow})
                m_out.I32(w);
        });
        m_out.Set(lists[2], m_out.Pos());
        Table(r.instances, [&](const Instance& in, size_t i) {
            int object = ObjectIndex(in.object);
            if (object < 0) Fail("room \"" + r.name + "\" places an unknown object \"" + in.object + "\"");
            m_out.I32(in.x);
            m_out.I32(in.y);
            m_out.I32(object);
            // An id of 0 means none was given. The counter advances either way: if the second of
            // three instances has its own id, the others get 100001 and 100003.
            m_out.I32(in.id ? in.id : nextId);
            ++nextId;
            // Named by the position in the room, as in "Instance.hall.0". Instances without
            // creation code get no entry.
            CodeWord("Instance." + r.name + "." + std::to_string(i), in.creation, false);
            m_out.F32(in.scaleX);
            m_out.F32(in.scaleY);
            m_out.U32(in.colour);
            m_out.F32(in.rotation);
        });
        m_out.Set(lists[3], m_out.Pos());
        Table(r.tiles, [&](const Tile& t, size_t) {
            for (int v : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth})
                m_out.I32(v);
            // The same rule as for instances: an id given by the project is kept, and the counter
            // still advances.
            m_out.I32(t.id ? t.id : nextTileId);
            ++nextTileId;
            m_out.F32(t.scaleX);
            m_out.F32(t.scaleY);
            m_out.U32(t.colour);
        });
    });
    m_out.EndChunk(chunk);
}

void Writer::WriteTMLN() {
    size_t chunk = m_out.BeginChunk("TMLN");
    Table(m_p.timelines, [&](const Timeline& t, size_t) {
        m_out.Text(t.name);
        // The list holds pairs of time and offset, so Table, which writes offsets alone, does not
        // fit. All the pairs come before the first record.
        m_out.U32(uint32_t(t.moments.size()));
        std::vector<size_t> holes;
        for (const auto& [time, code] : t.moments) {
            m_out.I32(time);
            holes.push_back(m_out.Hole());
        }
        for (size_t i = 0; i < t.moments.size(); ++i) {
            const auto& [time, code] = t.moments[i];
            // An event entry like an object's: number, one action record.
            m_out.Set(holes[i], m_out.Pos());
            // The same 64-byte action record as in WriteOBJT, with the code index at byte 32 and
            // the text at byte 60.
            m_out.Zeros(32);
            const std::string name = "Timeline." + t.name + "." + std::to_string(time);
            if (m_p.textPackage) {
                m_out.I32(-1);
                m_out.Zeros(24);
                if (code.text.empty()) m_out.U32(0);
                else m_out.Text(code.text);
            } else {
                m_out.I32(AddCode(name, code, true));
                m_out.Zeros(28);
            }
        }
    });
    m_out.EndChunk(chunk);
}

void Writer::WritePATH() {
    size_t chunk = m_out.BeginChunk("PATH");
    Table(m_p.paths, [&](const Path& p, size_t) {
        m_out.Text(p.name);
        m_out.I32(p.kind);
        m_out.I32(p.closed);
        m_out.I32(p.precision);
        // The points follow the count directly, three floats each and without offsets.
        m_out.U32(uint32_t(p.points.size()));
        for (const PathPoint& pt : p.points) {
            m_out.F32(pt.x);
            m_out.F32(pt.y);
            m_out.F32(pt.speed);
        }
    });
    m_out.EndChunk(chunk);
}

// A globalvar declaration holds for the whole game once its code is
// compiled, so the package states it: a variable written without an instance
// (-6) whose name some code declares global is global (-5).
void Writer::ResolveGlobalvars() {
    std::set<std::string> globals;
    // Names are gathered from all the code before anything is changed, since a declaration in a
    // later piece also holds for earlier ones.
    for (const PlacedCode& c : m_codes) globals.insert(c.blob.globals.begin(), c.blob.globals.end());
    if (globals.empty()) return;
    constexpr uint32_t kImmediateInstance = 1u << 29, kInstanceId = 1u << 30;
    for (PlacedCode& c : m_codes) {
        for (const CodeBlob::Ref& r : c.blob.variables) {
            // A reference without an operand word is passed over here; WriteChains reports it.
            if (r.word + 1 >= c.blob.words.size() || !globals.count(r.name)) continue;
            uint32_t& word = c.blob.words[r.word];
            const uint32_t operand = c.blob.words[r.word + 1];
            // The operand's flags must say that the instance sits in the instruction itself, in
            // its low 16 bits, where -6 reads 0xFFFA. A push of 0xC005FFFA becomes 0xC005FFFB.
            if ((operand & kImmediateInstance) && !(operand & kInstanceId) && (word & 0xFFFF) == 0xFFFA)
                word = (word & 0xFFFF0000u) | 0xFFFBu;
        }
    }
}

void Writer::WriteCODE() {
    // Must come first, because the loop below copies the instruction words into the package.
    ResolveGlobalvars();
    size_t chunk = m_out.BeginChunk("CODE");
    Table(m_codes, [&](PlacedCode& c, size_t) {
        m_out.Text(c.name);
        m_out.U32(uint32_t(c.blob.words.size() * 4));
        // Points at the first instruction, behind the name and length words. The debug file and
        // the chains rely on the order of m_codes, not on this offset alone.
        c.start = m_out.Pos();
        for (uint32_t w : c.blob.words) m_out.U32(w);
        for (const CodeBlob::Ref& s : c.blob.strings) {
            if (s.word + 1 >= c.blob.words.size()) {
                Fail("code \"" + c.name + "\" has a string operand past its end");
                continue;
            }
            // The operand is the word after the instruction: with the code at 1000 and the
            // instruction at word 3, the index goes to 1000 + 4 * 4 = 1016. It is the string's
            // index in the pool, not an offset.
            m_out.Set(c.start + 4 * (s.word + 1), Intern(s.name));
        }
    });
    m_out.EndChunk(chunk);
}

// One entry per name: (name, reference count, first reference), each
// reference's operand holding the distance to the next.
void Writer::WriteChains(const char* tag, bool variables) {
    // Keeps the names in order of first use, which the map, sorted by name, would lose.
    std::vector<std::string> names;
    std::map<std::string, std::vector<uint32_t>> refs;
    for (const PlacedCode& c : m_codes) {
        for (const CodeBlob::Ref& r : variables ? c.blob.variables : c.blob.functions) {
            if (r.word + 1 >= c.blob.words.size()) {
                Fail("code \"" + c.name + "\" refers to \"" + r.name + "\" past its end");
                continue;
            }
            if (!refs.count(r.name)) names.push_back(r.name);
            // The offset of the instruction in the package. It depends on c.start, so WriteCODE
            // must have run.
            refs[r.name].push_back(c.start + 4 * r.word);
        }
    }
    size_t chunk = m_out.BeginChunk(tag);
    for (const std::string& name : names) {
        std::vector<uint32_t> list = refs[name];
        // Backward chains start at the last reference and run towards the first, so their
        // distances are negative.
        if (m_p.backwardChains) std::reverse(list.begin(), list.end());
        for (size_t i = 0; i < list.size(); ++i) {
            const size_t operand = list[i] + 4;
            // References at 1000, 1040 and 1100 get 40, 60 and 0. Backwards, the one at 1100 gets
            // -60, the one at 1040 gets -40 and the one at 1000 gets 0. The zero ends the chain,
            // and the count written below gives its length.
            const int32_t distance = i + 1 < list.size() ? int32_t(list[i + 1]) - int32_t(list[i]) : 0;
            // A variable operand keeps its three flag bits and takes the distance in the 29 below
            // them, where -60 is stored as 0x1FFFFFC4. A function operand is overwritten whole.
            if (variables)
                m_out.Set(operand, (m_out.Get(operand) & ~kVarRefMask) | (uint32_t(distance) & kVarRefMask));
            else
                m_out.Set(operand, uint32_t(distance));
        }
        m_out.Text(name);
        m_out.U32(uint32_t(list.size()));
        // The instruction's own offset, not that of its operand, which is four bytes further on.
        m_out.U32(list.front());
    }
    m_out.EndChunk(chunk);
}

// Every text the package refers to, each as a length, the bytes and a NUL.
void Writer::WriteSTRG() {
    // New texts are added behind the strings that WriteCODE interned, so the indexes already in
    // the bytecode stay right.
    for (const auto& [at, text] : m_out.textPatches) Intern(text);
    size_t chunk = m_out.BeginChunk("STRG");
    std::vector<uint32_t> firstChar;
    Table(m_strings, [&](const std::string& s, size_t) {
        // The length leaves out the NUL and the padding.
        m_out.U32(uint32_t(s.size()));
        // The text words point at the first character, not at the length: an entry at 500 has its
        // length there and its text at 504.
        firstChar.push_back(m_out.Pos());
        m_out.bytes.append(s);
        m_out.U8(0);
        while (m_out.bytes.size() % 4) m_out.U8(0);
    });
    m_out.EndChunk(chunk);
    // The lookup cannot miss, as the first line of this method interned every one of these texts.
    for (const auto& [at, text] : m_out.textPatches) m_out.Set(at, firstChar[m_stringIndex.at(text)]);
}

// Makes a separate FORM image. Its DBGI and SCPT tables have one entry per piece in m_codes, in
// the same order, so a code index finds its line pairs and its source.
std::string Writer::DebugFile() const {
    Out d;
    d.bytes = "FORM";
    d.U32(0);
    // The same layout as Writer::Table, but written into `d` and run over m_codes.
    auto table = [&](const char* tag, auto writeEntry) {
        size_t chunk = d.BeginChunk(tag);
        d.U32(uint32_t(m_codes.size()));
        std::vector<size_t> holes;
        for (size_t i = 0; i < m_codes.size(); ++i) holes.push_back(d.Hole());
        for (size_t i = 0; i < m_codes.size(); ++i) {
            d.Set(holes[i], d.Pos());
            writeEntry(m_codes[i]);
        }
        d.EndChunk(chunk);
    };
    table("DBGI", [&](const PlacedCode& c) {
        d.U32(uint32_t(c.blob.debugPairs.size()));
        for (uint32_t w : c.blob.debugPairs) d.U32(w);
    });
    table("SCPT", [&](const PlacedCode& c) {
        // An offset to the text right behind this word: at position 300 it holds 304.
        d.U32(d.Pos() + 4);
        d.bytes.append(c.source);
        d.U8(0);
        while (d.bytes.size() % 4) d.U8(0);
    });
    // One name per instance creation code, rooms in order.
    std::vector<const std::string*> names;
    // Uses the same test as AddCode does for instance code, so the names line up one to one with
    // the instance pieces in the package.
    for (const Room& r : m_p.rooms)
        for (const Instance& in : r.instances)
            if (!in.creation.empty()) names.push_back(&in.debugName);
    size_t inst = d.BeginChunk("INST");
    d.U32(uint32_t(names.size()));
    std::vector<size_t> nameHoles;
    for (size_t i = 0; i < names.size(); ++i) nameHoles.push_back(d.Hole());
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i]->empty()) continue;  // the hole stays 0: no name
        d.Set(nameHoles[i], d.Pos());
        d.bytes.append(*names[i]);
        d.U8(0);
        while (d.bytes.size() % 4) d.U8(0);
    }
    d.EndChunk(inst);
    // The size leaves out the tag and the size word itself, eight bytes in all.
    d.Set(4, uint32_t(d.bytes.size() - 8));
    return d.bytes;
}

bool Writer::Run(Output* out, std::string* error) {
    if (m_p.version < 7 || m_p.version > 13) {
        *error = "format version " + std::to_string(m_p.version) + " is not one this writer knows (7 to 13)";
        return false;
    }
    // Objects are referred to by name, and IndexOf keeps the first of two equal names, so
    // references to the second would reach the wrong object.
    std::set<std::string> seen;
    for (const Object& o : m_p.objects)
        if (!seen.insert("object " + o.name).second) Fail("object \"" + o.name + "\" is defined twice");
    m_out.bytes = "FORM";
    m_out.U32(0);
    WriteGEN8();
    if (m_p.writeOptions) WriteOPTN();
    // Before the code's function names are resolved against them.
    if (!m_p.extensions.empty()) WriteEXTN();
    if (!m_p.sprites.empty()) WriteSPRT();
    if (!m_p.backgrounds.empty()) WriteBGND();
    if (!m_p.fonts.empty()) WriteFONT();
    WritePATH();
    WriteSCPT();
    if (!m_p.shaders.empty()) WriteSHDR();
    WriteTMLN();
    WriteOBJT();
    WriteROOM();
    // Comes after the last chunk that calls PageRef.
    if (!m_images.empty()) WriteTPAG();
    // Needs all the code pieces, which scripts, timelines, objects and rooms have added by now.
    // WriteCODE comes before the chains because it places the code. A text package has none of
    // these three chunks, since its code is held as texts.
    if (!m_p.textPackage) {
        WriteCODE();
        WriteChains("VARI", true);
        WriteChains("FUNC", false);
    }
    if (!m_p.sounds.empty()) AppendSoundChunks(&m_out.bytes, SoundsAsAssets(m_p.sounds));
    // Copied byte for byte with the length they came with; EndChunk and its padding are not used
    // here.
    for (const auto& [tag, data] : m_p.extraChunks) {
        if (tag.size() != 4) Fail("chunk tag \"" + tag + "\" is not four letters");
        m_out.bytes.append(tag.substr(0, 4));
        m_out.U32(uint32_t(data.size()));
        m_out.bytes.append(data);
    }
    // Follows every chunk that calls Text or interns a string. The texture chunk after it holds
    // neither.
    WriteSTRG();
    if (!m_images.empty()) WriteTXTR();
    m_out.Set(4, uint32_t(m_out.bytes.size() - 8));
    // The first point at which problems met during the writing are acted on. `out` has not been
    // touched yet.
    if (!m_error.empty()) {
        *error = m_error;
        return false;
    }
    out->package = std::move(m_out.bytes);
    out->debugFile = m_p.textPackage ? std::string() : DebugFile();
    // Files beside the package are found by name alone: two different ones
    // under one name would be one file, and a sound would play another's.
    // The same bytes twice (two sounds naming one file) are one file.
    std::map<std::string, std::pair<std::string, size_t>> owners;  // name -> (whose, index in out->files)
    auto beside = [&](const std::string& name, const std::string& whose, const SharedBytes& bytes) {
        // The stored number is the index the file will have if it is added. When the name was
        // taken, `it` leads to the earlier owner, for the comparison and the message.
        const auto [it, added] = owners.try_emplace(name, whose, out->files.size());
        if (added) out->files.emplace_back(name, bytes);
        if (added || out->files[it->second.second].second == bytes.str()) return true;
        *error = "the " + it->second.first + " and the " + whose + " both go beside the package as " + name +
                 ", and they differ: one would play the other's (give one of them another file name)";
        return false;
    };
    for (const Sound& s : m_p.sounds) {
        if (!s.musicFile.empty() && !beside(MusicFileName(s), "music of sound " + s.name, s.musicFile)) return false;
        if (!s.streamFile.empty() && !beside(s.file, "streamed file of sound " + s.name, s.streamFile)) return false;
    }
    // The project's loose files come after the sounds' files, so a clash here names the sound as
    // the first owner.
    for (const auto& [name, bytes] : m_p.files)
        if (!beside(name, "file " + name, SharedBytes(bytes))) return false;
    return true;
}

}  // namespace

// Returns a copy in which an embedded sound's file name is the sound's name plus its extension.
// Run passes this list to the sound chunks and uses the original one for the files beside the
// package.
std::vector<Sound> SoundsAsAssets(const std::vector<Sound>& sounds) {
    std::vector<Sound> assets = sounds;
    for (Sound& s : assets) {
        const bool streamed = s.kind >= 1 && s.kind <= 100;
        // Sounds without audio data and those of kinds 1 to 100 keep their file name; for a
        // streamed sound, that is the name its file has beside the package.
        if (s.audio.empty() || streamed) continue;
        const size_t dot = s.file.rfind('.');
        const size_t slash = s.file.find_last_of("/\\");
        // A dot counts as an extension only behind the last slash, so "music.v2/theme" has none.
        const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        // The folder is part of the comparison: for the sound "boom", "snd/boom.wav" becomes
        // "boom.wav", while a file named just "boom" is kept. A different name without an
        // extension gets ".wav".
        if (s.file.substr(0, extension ? dot : s.file.size()) != s.name)
            s.file = s.name + (extension ? s.file.substr(dot) : std::string(".wav"));
    }
    return assets;
}

CodeBuilder& CodeBuilder::Word(uint32_t word) {
    m_blob.words.push_back(word);
    return *this;
}
// The value sits in the low 16 bits of the instruction. Without the cast to uint16_t a negative
// value would set the upper bits as well; -1 gives 0xC00FFFFF.
CodeBuilder& CodeBuilder::PushShort(int16_t value) { return Word(0xC00F0000u | uint16_t(value)); }
CodeBuilder& CodeBuilder::PushInt(int32_t value) { return Word(0xC0020000u).Word(uint32_t(value)); }
CodeBuilder& CodeBuilder::PushDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // The low half comes first: 1.0 is followed by 0x00000000 and then 0x3FF00000.
    return Word(0xC0000000u).Word(uint32_t(bits)).Word(uint32_t(bits >> 32));
}
CodeBuilder& CodeBuilder::PushString(const std::string& text) {
    // Recorded before the words are added, so that it names the instruction and its operand is at
    // word + 1, as WriteCODE expects. The zero operand is a placeholder for the string's index.
    m_blob.strings.push_back({uint32_t(m_blob.words.size()), text});
    return Word(0xC0060000u).Word(0);
}
CodeBuilder& CodeBuilder::PushVariable(const std::string& name, int16_t instance) {
    // For instance -6 this is followed by the words 0xC005FFFA and 0xA0000000. WriteChains later
    // puts the distance into the low 29 bits of the second.
    m_blob.variables.push_back({uint32_t(m_blob.words.size()), name});
    // The instance in the immediate, no array index.
    return Word(0xC0050000u | uint16_t(instance)).Word((1u << 29) | (1u << 31));
}
CodeBuilder& CodeBuilder::PopVariable(const std::string& name, int16_t instance, uint8_t valueType) {
    m_blob.variables.push_back({uint32_t(m_blob.words.size()), name});
    // The value's type goes into bits 20 to 23 and the instance into the low 16: type 2 and
    // instance -1 give 0x4125FFFF.
    return Word(0x41000000u | uint32_t(valueType & 0xF) << 20 | 5u << 16 | uint16_t(instance))
        .Word((1u << 29) | (1u << 31));
}
CodeBuilder& CodeBuilder::Call(const std::string& function, uint16_t argc) {
    // The zero operand is replaced by WriteChains with the distance to the next call of the same
    // function.
    m_blob.functions.push_back({uint32_t(m_blob.words.size()), function});
    return Word(0xDA020000u | argc).Word(0);
}
CodeBuilder& CodeBuilder::Convert(uint8_t from, uint8_t to) {
    // The source type is in bits 16 to 19 and the target type in the four above: from 2 to 5 gives
    // 0x03520000.
    return Word(0x03000000u | uint32_t(to & 0xF) << 20 | uint32_t(from & 0xF) << 16);
}
CodeBuilder& CodeBuilder::PopDiscard(uint8_t type) { return Word(0x9F000000u | uint32_t(type & 0xF) << 16); }
CodeBuilder& CodeBuilder::Return() { return Word(0x9D050000u); }
CodeBuilder& CodeBuilder::Exit() { return Word(0x9E020000u); }
CodeBuilder& CodeBuilder::Line(uint32_t sourcePosition) {
    // Marks the instruction that is added next, so it must be called before that one. After three
    // words the recorded byte offset is 12.
    m_blob.debugPairs.push_back(uint32_t(m_blob.words.size() * 4));
    m_blob.debugPairs.push_back(sourcePosition);
    return *this;
}

bool Write(const Project& project, const Compiler& compiler, Output* out, std::string* error) {
    Writer writer(project, compiler);
    return writer.Run(out, error);
}

namespace {

// A file written whole under a name of its own in the folder it goes to,
// then put in place by a rename: a failure on the way leaves the old file.
// The name is ".NAME.PID-N.part"; while it is there the writer holds a lock
// on it (`lock`), so that a later pack can tell one left by a writer that
// was killed from one that is being written.
struct PendingFile {
    // `temporary` is empty when no temporary of this file is on disk; the clean-up in WriteFiles
    // goes by that.
    std::string path, temporary;
    int lock = -1;
};

// A test stops the writer at a named step (LARKSPIRE_PACK_STOP_AT), to kill
// it there: "writing N" half-way through the Nth temporary, "written N"
// once it is whole, "renamed N" once the Nth file is in place.
void StopAt(const char* step, size_t n) {
    // Does nothing unless the variable holds exactly the step and the number, such as "written 2".
    const char* at = std::getenv("LARKSPIRE_PACK_STOP_AT");
    if (at != nullptr && std::string(step) + " " + std::to_string(n) == at) std::raise(SIGSTOP);
}

bool WriteTemporary(PendingFile* file, const std::string& bytes, size_t n, std::string* error) {
    // Counts on through all files and calls of the process, so that it does not use a name twice.
    static unsigned counter = 0;
    const size_t slash = file->path.rfind('/');
    // The temporary is made in the target's own folder because a rename cannot move a file to
    // another file system. "out/game.bin" gets a name like "out/.game.bin.4321-1.part".
    const std::string folder = slash == std::string::npos ? std::string() : file->path.substr(0, slash + 1);
    const std::string base = file->path.substr(folder.size());
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        file->temporary = folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) +
                          ".part";
        // O_EXCL makes the call fail if the name exists, even as a link, so no other file is
        // opened or cut short.
        fd = open(file->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A name already taken is worth another try with the next number; any other error would
        // come back.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = "cannot write " + file->path + " (" + std::strerror(errno) + ")";
        // Cleared so that the clean-up does not remove a file this call did not create.
        file->temporary.clear();
        return false;
    }
    // The lock lives on its own open file, so that closing the written one
    // still reports what writing it back found.
    file->lock = open(file->temporary.c_str(), O_RDONLY | O_CLOEXEC);
    // The lock ends when this descriptor is closed, by Release or by the end of the process. A
    // failure to take it is not an error.
    if (file->lock >= 0) flock(file->lock, LOCK_EX | LOCK_NB);
    // A file written over keeps its permissions.
    struct stat old;
    // Done on the temporary, because the rename replaces the old file together with its
    // permissions.
    if (stat(file->path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
    int cause = 0;
    for (size_t done = 0; cause == 0 && done < bytes.size();) {
        const size_t half = bytes.size() / 2;
        // The first writes stop at half the size so that StopAt has an exact place: for 10 bytes,
        // 5 and then 5. A write may take less than asked, so the loop goes on from `done`.
        const size_t part = done < half ? half - done : bytes.size() - done;
        const ssize_t w = write(fd, bytes.data() + done, part);
        if (w > 0) done += size_t(w);
        else if (w == 0 || errno != EINTR) cause = w == 0 ? EIO : errno;
        if (done == half && w > 0) StopAt("writing", n);
    }
    // Closing can report a write error that had been held back. An earlier cause is kept in
    // preference to it.
    if (close(fd) != 0 && cause == 0) cause = errno;
    if (cause != 0) *error = "cannot write " + file->path + " (" + std::strerror(cause) + ")";
    return cause == 0;
}

// May be called more than once, since the descriptor is set back to -1.
void Release(PendingFile* file) {
    if (file->lock >= 0) close(file->lock);
    file->lock = -1;
}

// The process id in a name of the writer's temporaries (".NAME.PID-N.part");
// 0 for any other name.
pid_t TemporaryOwner(const std::string& name) {
    const std::string end = ".part";
    if (name.size() < 1 + end.size() || name[0] != '.' || name.compare(name.size() - end.size(), end.size(), end) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - end.size());
    // For ".game.bin.4321-1.part" the stem is ".game.bin.4321-1": the last dot is at 9 and the
    // last dash at 14, which leaves "4321" and "1". Dots and dashes inside the file's own name do
    // no harm.
    const size_t dot = stem.rfind('.'), dash = stem.rfind('-');
    // Refuses an empty name, process id or count. The digit test below reads the first character
    // of both numbers and relies on this.
    if (dot == std::string::npos || dot < 2 || dash == std::string::npos || dash < dot + 2 || dash + 1 == stem.size())
        return 0;
    const std::string pid = stem.substr(dot + 1, dash - dot - 1), count = stem.substr(dash + 1);
    auto digits = [](const std::string& t) {
        // std::to_string writes no leading zero for these numbers, so a name with one was not made
        // here. Ten digits fit a long long.
        return t.size() <= 10 && t[0] != '0' && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pid) || !digits(count)) return 0;
    const long long v = std::atoll(pid.c_str());
    return v > 0 && v <= 0x7FFFFFFF ? pid_t(v) : 0;
}

// A pack killed part-way leaves its temporaries: each pack removes those in
// the folders it writes to whose writer is gone. Only the writer's own
// names are touched, and only a plain file of this user that no live
// process of that id owns and no one holds the lock of; anything else stays.
void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    // A folder that cannot be opened is passed over without an error; removing leftovers is not
    // needed for the new files.
    if (dir == nullptr) return;
    const int at = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = TemporaryOwner(name);
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone counts as
        // gone: a refusal for lack of permission means that it is there.
        if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting if the name
        // belongs to a pipe.
        const int fd = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        // Getting the lock shows that no writer holds it. The name is then looked up again and
        // must still lead to the same device and inode, as it could have been given to another
        // file since the open.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlinkat(at, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

// Whether a file may be written at path: absent, or a plain file this user
// may write (a read-only file is left as its owner made it).
bool Writable(const std::string& path, std::string* error) {
    struct stat st;
    // stat follows links, so a link counts as absent when the file it names is.
    if (stat(path.c_str(), &st) != 0) return true;  // made anew; the folder answers when it is written
    if (!S_ISREG(st.st_mode)) {
        *error = "cannot write " + path + " (it is not a plain file)";
        return false;
    }
    // A rename needs write permission for the folder but not for the file, so without this test a
    // read-only file would be replaced.
    if (access(path.c_str(), W_OK) != 0) {
        *error = "cannot write " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool WriteFiles(const Output& out, const std::string& packagePath, std::string* error) {
    const size_t folderEnd = packagePath.rfind('/');
    const std::string folder = folderEnd == std::string::npos ? std::string() : packagePath.substr(0, folderEnd + 1);
    std::string debugPath = packagePath;
    size_t dot = debugPath.rfind('.');
    size_t slash = debugPath.rfind('/');
    // Only a dot behind the last slash is cut off: "out/game.bin" gives "out/game.xjdebug", and
    // "v1.2/game" gives "v1.2/game.xjdebug".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) debugPath.erase(dot);
    debugPath += ".xjdebug";
    // Every file is checked, then written aside, before any is put in place:
    // a refusal or a failure leaves the package and its files as they were.
    // The package goes in last, so the files it names are there before it.
    std::vector<std::pair<PendingFile, const std::string*>> files;
    for (const auto& [name, bytes] : out.files) {
        // The name is joined to the package's folder, so a separator or ".." would lead out of it.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name == "." || name == "..") {
            *error = "a file beside the package needs a plain name: " + name;
            return false;
        }
        if (folder + name == packagePath || folder + name == debugPath) {
            *error = "a file beside the package takes the name of the package or its debug file: " + name;
            return false;
        }
        // Keeps a pointer to the bytes, not a copy, so `out` must stay unchanged until the
        // function returns.
        files.push_back({{folder + name, ""}, &bytes.str()});
    }
    if (!out.debugFile.empty()) files.push_back({{debugPath, ""}, &out.debugFile});
    files.push_back({{packagePath, ""}, &out.package});
    for (auto& [file, bytes] : files) {
        // A link is written through, to the file it names.
        struct stat st;
        // A rename onto a link would replace the link itself, so the path is changed to the real
        // file first. If the link cannot be resolved, the path stays as it is.
        char* target = lstat(file.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? realpath(file.path.c_str(), nullptr)
                                                                                  : nullptr;
        if (target != nullptr) file.path = target;
        std::free(target);
        if (!Writable(file.path, error)) return false;
    }
    // Taken after the links are resolved, since that is where the temporaries go. A path without a
    // slash gives an empty folder, which RemoveStaleTemporaries reads as the current one.
    std::set<std::string> folders;
    for (auto& [file, bytes] : files) folders.insert(file.path.substr(0, file.path.rfind('/') + 1));
    for (const std::string& f : folders) RemoveStaleTemporaries(f);
    // Removes the temporaries that are still there and lets go of the locks. A file already
    // renamed has an empty temporary name and is left in place.
    auto dropTemporaries = [&] {
        for (auto& [file, bytes] : files) {
            if (!file.temporary.empty()) unlink(file.temporary.c_str());
            Release(&file);
        }
    };
    // The whole set is written before the first rename, so a full disk, for example, shows while
    // the old files are still untouched.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!WriteTemporary(&files[i].first, *files[i].second, i + 1, error)) return dropTemporaries(), false;
        StopAt("written", i + 1);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        PendingFile& file = files[i].first;
        if (rename(file.temporary.c_str(), file.path.c_str()) != 0) {
            *error = "cannot write " + file.path + " (" + std::strerror(errno) + ")";
            return dropTemporaries(), false;
        }
        // The name no longer exists after the rename; clearing it keeps a later clean-up from
        // trying to remove it.
        file.temporary.clear();
        Release(&file);
        StopAt("renamed", i + 1);
    }
    // A package without debug data must not keep the debug file of an earlier one, whose entries
    // would describe other code. That there may be none to remove is ignored.
    if (out.debugFile.empty()) std::remove(debugPath.c_str());
    return true;
}

}  // namespace packwriter
