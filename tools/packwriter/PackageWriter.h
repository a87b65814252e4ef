// The package writer: builds a game package (and its debug file) from a
// project held in memory, or read from a project description text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FontWriter.h"
#include "SoundWriter.h"
#include "VectorWriter.h"

namespace packwriter {

// One piece of compiled code before it is placed in the package: the
// instruction words and the places where names are still to be resolved.
struct CodeBlob {
    struct Ref {
        uint32_t word;  // index of the instruction word whose operand refers to the name
        std::string name;
    };
    std::vector<uint32_t> words;
    std::vector<Ref> variables;  // push.v / pop operands: the top 3 bits are kept
    std::vector<Ref> functions;  // call operands
    std::vector<Ref> strings;    // push.s operands: the text, interned into the string table
    std::vector<uint32_t> debugPairs;  // (instruction byte offset, source position) pairs
    // Names this code declares with globalvar: references to them without an
    // instance become global references in every code of the package.
    std::vector<std::string> globals;
};

// Hand assembly of small code, for tests and for code the compiler does not
// produce.
class CodeBuilder {
public:
    CodeBuilder& PushShort(int16_t value);
    CodeBuilder& PushInt(int32_t value);
    CodeBuilder& PushDouble(double value);
    CodeBuilder& PushString(const std::string& text);
    // A simple variable on an instance code (-1 self, -5 global, -7 local...).
    CodeBuilder& PushVariable(const std::string& name, int16_t instance = -1);
    CodeBuilder& PopVariable(const std::string& name, int16_t instance = -1, uint8_t valueType = 5);
    // Calls with argc arguments already pushed as full values.
    CodeBuilder& Call(const std::string& function, uint16_t argc);
    CodeBuilder& Convert(uint8_t from, uint8_t to);
    CodeBuilder& PopDiscard(uint8_t type = 5);
    CodeBuilder& Return();
    CodeBuilder& Exit();
    CodeBuilder& Word(uint32_t word);
    CodeBuilder& Line(uint32_t sourcePosition);  // a debug pair at the next instruction
    const CodeBlob& Blob() const { return m_blob; }

private:
    CodeBlob m_blob;
};

// Code as written in a project: script text, or ready-made code.
struct Code {
    std::string text;
    std::optional<CodeBlob> blob;
    // Where the text stands in a project file, for messages: the file, the
    // line just before the code's first line, and "object X, event Y".
    std::string file{};
    int line = 0;
    std::string context{};
    bool empty() const { return text.empty() && !blob; }
};

// A compile error as "file:line: in object X, event Y: message" when the
// code came from a project file; else the message as it stands.
std::string LocatedCompileError(const Code& code, const std::string& compileError);

// The highest event number a package may hold; the game refuses a package
// with a higher one, or a negative one.
constexpr int kEventNumberLimit = 0xFFFF;
// The highest key whose keyboard, key press and key release events the game
// runs when keys are pressed; a higher one runs only through event_perform.
constexpr int kHighestKeyEvent = 128;

struct Event {
    int kind = 0;
    int number = 0;
    std::string collisionWith;  // a collision event's other object, by name
    Code code;
};

struct Object {
    std::string name;
    std::string parent;  // empty: none
    int sprite = -1;
    int mask = -1;
    bool visible = true;
    bool solid = false;
    int depth = 0;
    bool persistent = false;
    std::vector<Event> events;
    // The physics body description (package version 6 and later).
    bool physics = false;
    bool sensor = false, kinematic = false, awake = true;
    int shape = 0;  // 0 circle, 1 box, 2 polygon
    int group = 0;
    float density = 0.5f, restitution = 0.1f, friction = 0.2f;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    std::vector<std::pair<float, float>> points;
};

struct Instance {
    std::string object;
    int x = 0, y = 0;
    int id = 0;  // 0: handed out in order
    float scaleX = 1, scaleY = 1, rotation = 0;
    uint32_t colour = 0xFFFFFFFF;
    Code creation;
    // The debug file's name for its creation code ("INST"); empty: none.
    std::string debugName;
};

// A background layer of a room (slots 0 to 7 in list order).
struct RoomBackgroundLayer {
    bool visible = true, foreground = false;
    int background = -1;
    int x = 0, y = 0;
    bool htiled = true, vtiled = true;
    int hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct RoomView {
    bool visible = true;
    int xview = 0, yview = 0, wview = 640, hview = 480;
    int xport = 0, yport = 0, wport = 640, hport = 480;
    int hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    std::string follow;  // an object by name; empty: none
};

struct Tile {
    int background = 0;
    int x = 0, y = 0, left = 0, top = 0, width = 16, height = 16, depth = 0;
    int id = 0;  // 0: handed out in order
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
};

struct Room {
    std::string name;
    std::optional<std::string> caption;
    int width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    Code creation;
    std::vector<Instance> instances;
    bool views = false;           // draw through the views
    bool clearViews = false;      // clear to the window colour before the first view
    bool clearDisplay = true;     // clear the screen before the frame
    bool physics = false;
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
    // Written as given, even past the eight slots a room has.
    std::vector<RoomBackgroundLayer> backgrounds;
    std::vector<RoomView> viewList;
    std::vector<Tile> tiles;
};

struct Timeline {
    std::string name;
    std::vector<std::pair<int, Code>> moments;
};

struct PathPoint {
    float x = 0, y = 0, speed = 100;
};
struct Path {
    std::string name;
    int kind = 0;
    bool closed = false;
    int precision = 4;
    std::vector<PathPoint> points;
};

struct Script {
    std::string name;
    Code code;
};

// An image as 0xAARRGGBB words, rows from the top.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Collision masks a sprite carries: none, one shared by every frame (the
// union of the frames), or one per frame. Solid pixels are those with alpha
// above 0.
enum class Masks { None, Shared, Separate };

// The files of a skeleton sprite: skeleton JSON, atlas text, the atlas's one page as PNG.
struct SkeletonFiles {
    std::string json, atlas, png;
    int pageWidth = 0, pageHeight = 0;
};

struct Sprite {
    std::string name;
    std::optional<SkeletonFiles> skeleton;  // a skeleton sprite: no frames
    std::optional<VectorSprite> vector;     // a vector sprite: no frames; its size from its bounds
    int xorigin = 0, yorigin = 0;
    std::vector<Image> frames;  // all the size of the first
    int bboxMode = 0;           // 0 automatic, 1 full image, 2 manual
    int bbox[4] = {0, 0, 0, 0}; // manual box: left, top, right, bottom
    bool transparent = true, smooth = false, preload = true, precise = true;
    Masks masks = Masks::Separate;
};

struct Background {
    std::string name;
    std::optional<Image> image;  // none: no texture-page entry
    bool transparent = false, smooth = false, preload = true;
};

// A shader: HLSL vertex and pixel programs (texts 5 and 6 of its entry).
struct Shader {
    std::string name;
    std::string vertex, pixel;
    int type = 1;
    std::vector<std::string> attributes;
    // A data block after the attribute names: its version (0 writes none) and
    // up to four blobs.
    uint32_t blockVersion = 0;
    std::vector<std::string> blobs;
    bool absent = false;  // the chunk lists a 0 offset in its place
};

struct Options {
    bool fullScreen = false;
    bool audioEngine = false;
    bool showCursor = true;
    uint32_t windowColour = 0xFFFFFF;
    bool altEnter = true;
    bool freezeWhenInactive = false;
    bool abortOnAllErrors = false;
    bool uninitialisedAreErrors = false;
    std::vector<std::pair<std::string, std::string>> constants;
};

// Extension packages: the "EXTN" chunk. A function's argument count is the
// number of its kinds unless given (-1: any number).
struct ExtensionFunction {
    std::string name;          // the name game code calls
    std::string externalName;  // the name in the library
    int id = 0;                // unique over all packages
    int callConvention = 12;   // 12 cdecl, anything else stdcall
    int resultKind = 2;        // 1 string, 2 real
    std::vector<int> argKinds; // 1 string, 2 real
    std::optional<int> argCount;
};
struct ExtensionFile {
    std::string fileName;
    int kind = 1;  // 1 library, 2 script, 3 no data, 4 other
    std::string initFunction, finalFunction;  // empty: none
    std::vector<ExtensionFunction> functions;
};
struct ExtensionPackage {
    std::string name;
    std::string folder;
    std::string third;
    std::vector<ExtensionFile> files;
};

// How the texture pages are stored: PNG as the tool does, or one of the
// other formats the runtime's page loader reads (an 8-bit run-length BMP
// holds pages of at most 256 colours, without alpha).
enum class PageFormat { PNG, BMP, TGA, TGARunLength, BMPRunLength };

struct Project {
    std::string name = "Game";
    std::string config = "Default";
    std::optional<std::string> displayName;
    int version = 13;
    bool debug = false;  // true asks for the remote debugger at start
    int windowWidth = 640, windowHeight = 480;
    uint32_t optionFlags = 0x20;
    int32_t gameId = 0;
    uint64_t usageFlags = 0xFFFFFFFFFFFFFFFFull;
    int32_t steamAppId = 0;
    // Source text in place of bytecode: the runtime compiles it when it loads.
    bool textPackage = false;
    bool writeOptions = true;
    Options options;
    std::vector<Script> scripts;
    std::vector<Object> objects;
    std::vector<Room> rooms;
    std::vector<Timeline> timelines;
    std::vector<Path> paths;
    std::vector<Sprite> sprites;
    std::vector<Background> backgrounds;
    // Fonts: the "FONT" chunk, whose glyph sheets go on the texture pages.
    std::vector<Font> fonts;
    // The chunk's 256-entry character table (font_add_sprite); empty: code i at entry i.
    std::vector<uint16_t> characterTable;
    int texturePageSize = 2048;  // the largest side of a texture page
    PageFormat pageFormat = PageFormat::PNG;
    std::vector<std::string> roomOrder;  // empty: every room in order
    // Sounds: their "SOND" entries and "AUDO" images.
    std::vector<Sound> sounds;
    std::vector<ExtensionPackage> extensions;  // no "EXTN" chunk when empty
    // Further files written beside the package as they are: (name, bytes).
    std::vector<std::pair<std::string, std::string>> files;
    // Shaders: the "SHDR" chunk.
    std::vector<Shader> shaders;
    // Extra chunks appended as they are (tag, data), after the standard ones.
    std::vector<std::pair<std::string, std::string>> extraChunks;
    // Fix-up chains that run from the last reference back to the first.
    bool backwardChains = false;
    // Variables the game sets by other means than its code ("# known NAME"):
    // reading them is not reported.
    std::vector<std::string> knownNames;
};

// Turns script text into code: (name, text, out, error) -> success.
using Compiler = std::function<bool(const std::string& name, const std::string& text, bool expression, CodeBlob* out,
                                    std::string* error)>;

struct Output {
    std::string package;
    std::string debugFile;  // the ".xjdebug" beside the package; empty for a text package
    // Further files written beside the package: (file name, bytes), the
    // bytes shared with the project's sounds.
    std::vector<std::pair<std::string, SharedBytes>> files;
    // What the writer noticed and let pass, each "file:line: warning: ...".
    std::vector<std::string> warnings;
};

// Builds the package; false with *error set when the project cannot be written.
bool Write(const Project& project, const Compiler& compiler, Output* out, std::string* error);

// "1 value", "3 values": a count with its noun, in the plural when it is not one.
std::string CountOf(int64_t count, const std::string& noun);

// Reads a project description; false with *error naming the line. Image
// files it names are read relative to baseDir.
// Messages name fileName ("file:line: message").
bool ParseProject(const std::string& text, Project* project, std::string* error, const std::string& baseDir = "",
                  const std::string& fileName = "");

// Images for projects: a PNG file, a filled rectangle, a filled disc.
bool LoadImageFile(const std::string& path, Image* image, std::string* error);
Image FilledImage(int width, int height, uint32_t argb);
Image DiscImage(int diameter, uint32_t argb);
// The image as PNG file bytes.
std::string EncodePNG(const Image& image);
// The image as a 32-bit BMP file: a version-4 header with an alpha mask,
// rows from the bottom.
std::string EncodeBMP(const Image& image);
// The image as an 8-bit run-length BMP file, rows from the bottom: runs of
// one index (up to 255 pixels), a row end after each row and the image's end
// after the last. Its colour table holds the image's colours (without alpha)
// in order of first use; with `blank`, that colour comes first and the blank
// pixels that end a row are left to the row end (readers give them colour
// 0). Empty when the image has more than 256 colours.
std::string EncodeRunLengthBMP(const Image& image, std::optional<uint32_t> blank = std::nullopt);
// The image as a 32-bit TGA file, rows from the bottom; with run lengths,
// runs of one colour are packed (never across a row).
std::string EncodeTGA(const Image& image, bool runLength);
// The image as a page in that format.
std::string EncodePage(const Image& image, PageFormat format);
// Reads the three files of a skeleton sprite; false with *error set.
bool LoadSkeletonFiles(const std::string& json, const std::string& atlas, const std::string& png,
                       SkeletonFiles* out, std::string* error);

// The sounds as the package holds them: the audio engine finds an asset by
// its file name less the extension, so a sound whose image is in the package
// gets a file name after its own name (a streamed file keeps its name, as it
// is opened by it).
std::vector<Sound> SoundsAsAssets(const std::vector<Sound>& sounds);

// Writes a package and its debug file to disk (the debug file and the
// further files beside it).
bool WriteFiles(const Output& out, const std::string& packagePath, std::string* error);

}  // namespace packwriter
