// 3D models: the model table, the sixteen command adders, drawing through
// per-texture recordings and the text model file.
#include "Files/Graphics/Graphics_3D_Model.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Files/Code/Code_Operator.h"
#include "Files/Code/Value.h"
#include "Files/Graphics/Graphics_3DPrimitive.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/GraphicsRecorder.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// The values run from 0 to 15 in declaration order, index kIntegerSlots and are written to model
// files by ModelText, so reordering or inserting a kind would change the meaning of saved files. A
// new kind needs a matching table entry, a larger MODEL_COMMAND_KINDS and a case in Replay.
enum : int32_t {
    CMD_BEGIN,
    CMD_END,
    CMD_VERTEX,
    CMD_VERTEX_COLOUR,
    CMD_VERTEX_TEXTURE,
    CMD_VERTEX_TEXTURE_COLOUR,
    CMD_VERTEX_NORMAL,
    CMD_VERTEX_NORMAL_COLOUR,
    CMD_VERTEX_NORMAL_TEXTURE,
    CMD_VERTEX_NORMAL_TEXTURE_COLOUR,
    CMD_BLOCK,
    CMD_CYLINDER,
    CMD_CONE,
    CMD_ELLIPSOID,
    CMD_WALL,
    CMD_FLOOR,
};

// Which slots of each kind hold integers (bit s: slot s, counted from 0).
constexpr uint32_t kIntegerSlots[MODEL_COMMAND_KINDS] = {
    0, 0, 0, 1u << 3, 0, 1u << 5, 0, 1u << 6, 0, 1u << 8, 0, (1u << 8) | (1u << 9), (1u << 8) | (1u << 9), 1u << 8,
    0, 0,
};

// Owns two things: the command block, and a linked list of recordings made from it, one for each
// texture argument drawn so far. Clear drops both together, because a recording is only a replayed
// form of the commands.
struct C3DModel {
    int count = 0;
    int capacity = 0;
    // Only the first count entries are filled. The block may move when Add grows it, so a pointer
    // into it must not be kept across an Add.
    ModelCommand* commands = nullptr;  // memory-manager block of capacity commands
    // New recordings join at the tail, so walking from head visits them in the order they were
    // made.
    GraphicsRecorder* head = nullptr;
    GraphicsRecorder* tail = nullptr;
    int recordings = 0;

    ~C3DModel() { Clear(); }
    // Leaves the model empty but usable: with count and capacity both 0, the next Add starts a new
    // block.
    void Clear() {
        if (commands != nullptr) MemoryManager::Free(commands);
        commands = nullptr;
        count = capacity = 0;
        while (head != nullptr) {
            // The link is read before the delete, since it lives inside the recording being freed.
            GraphicsRecorder* next = head->next;
            delete head;  // frees its lists and buffers
            head = next;
        }
        tail = nullptr;
        recordings = 0;
    }
};

// A model's id is its index here. A destroyed model leaves a null entry, so the ids of the others
// do not shift, and a C3DModel stays at its address when the vector grows because only the owning
// pointers move.
std::vector<std::unique_ptr<C3DModel>> g_models;

// Null for a negative id, an id past the table and the id of a destroyed model; the public
// functions rely on this one test.
C3DModel* Model(int id) {
    if (id < 0 || size_t(id) >= g_models.size()) return nullptr;
    return g_models[size_t(id)].get();
}

// A new command at the end of the model, its slots zero; null for a bad id.
ModelCommand* Add(int id, int32_t kind) {
    C3DModel* m = Model(id);
    if (m == nullptr) return nullptr;
    // Doubles the block when it is full. An empty model gets 2 * 16 = 32 commands, then 64, then
    // 128; a loaded model with 5 commands and capacity 5 grows to 10.
    if (m->count >= m->capacity) {
        const int grown = 2 * (m->count == 0 ? 16 : m->count);
        m->commands = static_cast<ModelCommand*>(
            MemoryManager::ReAlloc(m->commands, size_t(grown) * sizeof(ModelCommand), __FILE__, __LINE__));
        m->capacity = grown;
    }
    ModelCommand* c = &m->commands[m->count++];
    // The block from ReAlloc is not assumed to be zero. Slots that an adder leaves alone must read
    // 0, because ModelText writes all ten of them.
    std::memset(c, 0, sizeof *c);
    c->kind = kind;
    return c;
}

// Fills the slots from 0 upwards in list order. A null command is passed over, so adders can hand
// over the result of Add unchecked; the list may hold at most ten values, as nothing here limits
// s.
void Floats(ModelCommand* c, std::initializer_list<float> values) {
    if (c == nullptr) return;
    int s = 0;
    for (float f : values) c->slot[s++].f = f;
}

// Shared by block, wall and floor, whose commands have the same eight float slots and no integer
// slots.
void Box(int id, int32_t kind, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
         float vrepeat) {
    Floats(Add(id, kind), {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat});
}

// The texture a recording binds: looked up again at each draw, so a texture
// freed since the recording was made is never bound.
// Told apart as every texture argument is, not by the old split at 65536:
// the table hands out ids past it, which drew nothing under that split, and
// an entry's handle never equals an id.
Texture* TextureOf(int64_t argument) {
    const TextureReference ref = GR_Texture_Resolve(argument);
    // Null covers both an argument that does not resolve and the -1 that stands for no texture.
    return ref.valid && ref.id >= 0 ? GR_Texture_Get_Record(ref.id) : nullptr;
}

// Every finished primitive goes to the open recording while a model replays;
// the batch gets it back however the replay ends.
class RecordingScope {
public:
    // The lambda captures nothing, so it converts to the plain function pointer the sink needs;
    // the recorder travels as the context instead. The recorder must outlive this scope.
    explicit RecordingScope(GraphicsRecorder* r) {
        GR_3D_Set_Primitive_Sink(
            [](void* context, int kind, int n, const VertexXYZNCUV* v, const uint8_t* drawColoured) {
                static_cast<GraphicsRecorder*>(context)->AddPrimitive(kind, n, v, drawColoured);
            },
            r);
    }
    ~RecordingScope() { GR_3D_Set_Primitive_Sink(nullptr, nullptr); }
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;
};

// Replays the commands into the builder; whether any took the draw colour.
bool Replay(const C3DModel& m, int64_t texture) {
    // Stays false when the commands carry their own colours throughout, which lets
    // GR_3D_Model_Draw skip recolouring.
    bool tookDrawColour = false;
    for (int i = 0; i < m.count; ++i) {
        const ModelCommand& c = m.commands[i];
        auto f = [&c](int s) { return c.slot[s].f; };
        auto n = [&c](int s) { return c.slot[s].i; };
        switch (c.kind) {
            // The primitive kind is kept as a float in slot 0, so it is rounded back to an integer
            // here. The texture is not part of the command but comes from the draw call, which is
            // why each texture argument needs its own recording.
            case CMD_BEGIN: GR_3D_Primitive_Begin(Code_RoundToInt32(double(f(0))), texture); break;
            case CMD_END: GR_3D_Primitive_End(); break;
            case CMD_VERTEX: GR_3D_Vertex(f(0), f(1), f(2)); break;
            case CMD_VERTEX_COLOUR: GR_3D_Vertex_Colour(f(0), f(1), f(2), n(3), f(4)); break;
            case CMD_VERTEX_TEXTURE: GR_3D_Vertex_Texture(f(0), f(1), f(2), f(3), f(4)); break;
            case CMD_VERTEX_TEXTURE_COLOUR:
                GR_3D_Vertex_Texture_Colour(f(0), f(1), f(2), f(3), f(4), n(5), f(6));
                break;
            case CMD_VERTEX_NORMAL: GR_3D_Vertex_Normal(f(0), f(1), f(2), f(3), f(4), f(5)); break;
            case CMD_VERTEX_NORMAL_COLOUR:
                GR_3D_Vertex_Normal_Colour(f(0), f(1), f(2), f(3), f(4), f(5), n(6), f(7));
                break;
            case CMD_VERTEX_NORMAL_TEXTURE:
                GR_3D_Vertex_Normal_Texture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
                break;
            case CMD_VERTEX_NORMAL_TEXTURE_COLOUR:
                GR_3D_Vertex_Normal_Texture_Colour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), n(8), f(9));
                break;
            case CMD_BLOCK: GR_3D_Draw_Block(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
            // Slot 8 holds closed as 0 or 1 and slot 9 holds the steps, both as integers; reading
            // them through f() would reinterpret their bits as a float.
            case CMD_CYLINDER:
                GR_3D_Draw_Cylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), n(8) != 0, n(9));
                break;
            case CMD_CONE:
                GR_3D_Draw_Cone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), n(8) != 0, n(9));
                break;
            case CMD_ELLIPSOID:
                GR_3D_Draw_Ellipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), n(8));
                break;
            case CMD_WALL: GR_3D_Draw_Wall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
            case CMD_FLOOR: GR_3D_Draw_Floor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
            // An unknown kind loaded from a file is skipped here but stays in the model for
            // saving.
            default: break;
        }
        // These are the commands with no colour slot. The shapes belong here too, since their
        // calls pass no colour; begin and end add no vertices and do not count.
        switch (c.kind) {
            case CMD_VERTEX:
            case CMD_VERTEX_TEXTURE:
            case CMD_VERTEX_NORMAL:
            case CMD_VERTEX_NORMAL_TEXTURE:
            case CMD_BLOCK:
            case CMD_CYLINDER:
            case CMD_CONE:
            case CMD_ELLIPSOID:
            case CMD_WALL:
            case CMD_FLOOR: tookDrawColour = true; break;
            default: break;
        }
    }
    return tookDrawColour;
}

// Writes the line "100", the command count, then one line per command with its kind and all ten
// slots. GR_3D_Model_Load_Bytes reads back this layout, so the two must change together.
std::string ModelText(const C3DModel& m) {
    std::string text = "100\r\n" + std::to_string(m.count) + "\r\n";
    // The longest number fits: the largest float has 39 digits, and with a sign, the point, four
    // decimals and the leading space it takes 46 characters.
    char field[64];
    for (int i = 0; i < m.count; ++i) {
        const ModelCommand& c = m.commands[i];
        std::snprintf(field, sizeof field, "%d", c.kind);
        text += field;
        // The range test comes before the table lookup because a loaded file can hold a kind
        // outside 0 to 15; the slots of such a kind are all written as floats.
        const uint32_t ints = c.kind >= 0 && c.kind < MODEL_COMMAND_KINDS ? kIntegerSlots[c.kind] : 0;
        for (int s = 0; s < 10; ++s) {
            // Integer slots must be read through i, or their bits would print as an unrelated
            // float. A steps value of 24 comes out as "24.0000", and a double holds every int32_t
            // exactly.
            const double value = (ints >> s) & 1u ? double(c.slot[s].i) : double(c.slot[s].f);
            std::snprintf(field, sizeof field, " %10.4f", value);
            text += field;
        }
        text += "\r\n";
    }
    return text;
}

// The model file's line reader: terminators are LF, CR and NUL; a run of
// them is skipped before a line, and an empty line reads as absent.
class LineReader {
public:
    // Keeps only a pointer to the data, so the buffer must outlive the reader.
    LineReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Next(std::string* line) {
        while (m_pos < m_size && IsEnd(m_data[m_pos])) ++m_pos;
        const size_t start = m_pos;
        while (m_pos < m_size && !IsEnd(m_data[m_pos])) ++m_pos;
        // Leading terminators were skipped above, so an empty result can only mean the end of the
        // data.
        if (m_pos == start) return false;
        // The copy gives the parsers a string that ends in NUL, which the raw file data need not
        // do.
        line->assign(reinterpret_cast<const char*>(m_data + start), m_pos - start);
        return true;
    }

private:
    static bool IsEnd(uint8_t b) { return b == '\n' || b == '\r' || b == 0; }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// "%d %f %f ... %f": the kind and all ten numbers, or false. A kind this
// reader does not know is kept with its numbers as floats: it draws nothing
// and saves back as it was. A kind beyond 32 bits is damage.
bool ParseCommand(const std::string& line, ModelCommand* c) {
    const char* p = line.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise reject a good line.
    errno = 0;
    const long long kind = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || kind < INT32_MIN || kind > INT32_MAX) return false;
    c->kind = int32_t(kind);
    const uint32_t ints = kind >= 0 && kind < MODEL_COMMAND_KINDS ? kIntegerSlots[kind] : 0;
    for (int s = 0; s < 10; ++s) {
        // Each number starts where the last one stopped, and strtof skips the spaces between them.
        // If it consumes nothing, the line has fewer than ten numbers and is refused; text after
        // the tenth is ignored.
        p = end;
        const float value = std::strtof(p, &end);
        if (end == p) return false;
        // Integer slots are written with decimals, as in "24.0000", so they are parsed as floats
        // and then truncated. Colours up to 16777215 come back exactly, because a float holds
        // every whole number up to 2^24.
        if ((ints >> s) & 1u)
            c->slot[s].i = Real_TruncToInt32(double(value));
        else
            c->slot[s].f = value;
    }
    return true;
}

// Text without a number, zero and negative counts all give 0. A huge count is capped at INT_MAX,
// so the conversion to int cannot wrap.
int ReadCount(const std::string& line) {
    errno = 0;
    const long long n = std::strtoll(line.c_str(), nullptr, 10);
    if (n <= 0) return 0;
    return n > INT_MAX ? INT_MAX : int(n);
}

}  // namespace

// Takes the lowest free slot first, so the id of a destroyed model can be handed out again: after
// destroying 1 of 0, 1 and 2, the next model is 1.
int GR_3D_Model_Create() {
    for (size_t i = 0; i < g_models.size(); ++i) {
        if (!g_models[i]) {
            g_models[i] = std::make_unique<C3DModel>();
            return int(i);
        }
    }
    // Grows the table 16 entries at a time instead of leaving the step to the vector.
    if (g_models.size() == g_models.capacity()) g_models.reserve(g_models.capacity() + 16);
    g_models.push_back(std::make_unique<C3DModel>());
    return int(g_models.size() - 1);
}

// Resets the entry instead of erasing it, which would shift the ids of all later models.
void GR_3D_Model_Destroy(int id) {
    if (Model(id) != nullptr) g_models[size_t(id)].reset();
}

void GR_3D_Model_Clear(int id) {
    if (C3DModel* m = Model(id)) m->Clear();
}

bool GR_3D_Model_Exists(int id) { return Model(id) != nullptr; }

// Destroying the entries frees their commands and recordings as well. The next model created gets
// id 0 again.
void GR_3D_Model_Free_All() {
    g_models.clear();
    g_models.shrink_to_fit();
}

// The kind goes in as a float, matching the zero entry for this command in kIntegerSlots and the
// rounding in Replay.
void GR_3D_Model_Primitive_Begin(int id, int kind) { Floats(Add(id, CMD_BEGIN), {float(kind)}); }
void GR_3D_Model_Primitive_End(int id) { Add(id, CMD_END); }
void GR_3D_Model_Vertex(int id, float x, float y, float z) { Floats(Add(id, CMD_VERTEX), {x, y, z}); }
void GR_3D_Model_Vertex_Colour(int id, float x, float y, float z, int32_t colour, float alpha) {
    ModelCommand* c = Add(id, CMD_VERTEX_COLOUR);
    // The 0 only holds the place of slot 3, so that alpha lands in slot 4. The colour is then
    // stored as an integer, and its slot must match bit 3 of this kind's kIntegerSlots entry; the
    // other coloured adders work the same way.
    Floats(c, {x, y, z, 0, alpha});
    if (c != nullptr) c->slot[3].i = colour;
}
void GR_3D_Model_Vertex_Texture(int id, float x, float y, float z, float u, float v) {
    Floats(Add(id, CMD_VERTEX_TEXTURE), {x, y, z, u, v});
}
void GR_3D_Model_Vertex_Texture_Colour(int id, float x, float y, float z, float u, float v, int32_t colour,
                                       float alpha) {
    ModelCommand* c = Add(id, CMD_VERTEX_TEXTURE_COLOUR);
    Floats(c, {x, y, z, u, v, 0, alpha});
    if (c != nullptr) c->slot[5].i = colour;
}
void GR_3D_Model_Vertex_Normal(int id, float x, float y, float z, float nx, float ny, float nz) {
    Floats(Add(id, CMD_VERTEX_NORMAL), {x, y, z, nx, ny, nz});
}
void GR_3D_Model_Vertex_Normal_Colour(int id, float x, float y, float z, float nx, float ny, float nz,
                                      int32_t colour, float alpha) {
    ModelCommand* c = Add(id, CMD_VERTEX_NORMAL_COLOUR);
    Floats(c, {x, y, z, nx, ny, nz, 0, alpha});
    if (c != nullptr) c->slot[6].i = colour;
}
void GR_3D_Model_Vertex_Normal_Texture(int id, float x, float y, float z, float nx, float ny, float nz, float u,
                                       float v) {
    Floats(Add(id, CMD_VERTEX_NORMAL_TEXTURE), {x, y, z, nx, ny, nz, u, v});
}
void GR_3D_Model_Vertex_Normal_Texture_Colour(int id, float x, float y, float z, float nx, float ny, float nz,
                                              float u, float v, int32_t colour, float alpha) {
    ModelCommand* c = Add(id, CMD_VERTEX_NORMAL_TEXTURE_COLOUR);
    Floats(c, {x, y, z, nx, ny, nz, u, v, 0, alpha});
    if (c != nullptr) c->slot[8].i = colour;
}
void GR_3D_Model_Block(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat) {
    Box(id, CMD_BLOCK, x1, y1, z1, x2, y2, z2, hrepeat, vrepeat);
}
void GR_3D_Model_Cylinder(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                          float vrepeat, bool closed, int steps) {
    ModelCommand* c = Add(id, CMD_CYLINDER);
    Floats(c, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat});
    // Slots 8 and 9 are the two integer bits set for this kind in kIntegerSlots. They are written
    // after Floats, which fills only slots 0 to 7.
    if (c != nullptr) c->slot[8].i = closed ? 1 : 0, c->slot[9].i = steps;
}
void GR_3D_Model_Cone(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                      float vrepeat, bool closed, int steps) {
    ModelCommand* c = Add(id, CMD_CONE);
    Floats(c, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat});
    if (c != nullptr) c->slot[8].i = closed ? 1 : 0, c->slot[9].i = steps;
}
void GR_3D_Model_Ellipsoid(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                           float vrepeat, int steps) {
    ModelCommand* c = Add(id, CMD_ELLIPSOID);
    Floats(c, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat});
    if (c != nullptr) c->slot[8].i = steps;
}
void GR_3D_Model_Wall(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                      float vrepeat) {
    Box(id, CMD_WALL, x1, y1, z1, x2, y2, z2, hrepeat, vrepeat);
}
void GR_3D_Model_Floor(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat) {
    Box(id, CMD_FLOOR, x1, y1, z1, x2, y2, z2, hrepeat, vrepeat);
}

bool GR_3D_Model_Save(int id, const char* path) {
    const C3DModel* m = Model(id);
    if (m == nullptr || path == nullptr || path[0] == '\0') return false;
    const std::string text = ModelText(*m);
    // The writer takes the length as an int, so longer text is refused before the cast could wrap.
    if (text.size() > size_t(INT_MAX)) return false;
    return _WriteFile(path, text.data(), int(text.size()));
}

bool GR_3D_Model_Load(int id, const char* path) {
    if (Model(id) == nullptr) return false;
    // Clears before reading, so a file that cannot be read also leaves the model empty.
    GR_3D_Model_Clear(id);
    int size = 0;
    unsigned char* bytes = LoadSave_ReadFile(path, &size);
    if (bytes == nullptr) return false;
    const bool ok = GR_3D_Model_Load_Bytes(id, bytes, size_t(size));
    // The parsed commands are copies, so the file's bytes can go whether or not the load
    // succeeded.
    MemoryManager::Free(bytes);
    return ok;
}

bool GR_3D_Model_Load_Bytes(int id, const uint8_t* data, size_t size) {
    C3DModel* m = Model(id);
    if (m == nullptr) return false;
    // Old recordings go along with the old commands; otherwise a later draw would find one by its
    // texture argument and show the previous model.
    m->Clear();
    if (data == nullptr || size == 0) return false;
    LineReader reader(data, size);
    std::string line;
    // The first line must be exactly "100"; even a trailing space makes the load fail.
    if (!reader.Next(&line) || line != "100") return false;
    // A missing count line counts as 0 and loads as an empty model. The 21 bytes below are the
    // shortest possible command: one digit for the kind, then ten times a space and a digit, 1 +
    // 10 * 2.
    const int count = reader.Next(&line) ? ReadCount(line) : 0;
    // Each command line is at least 21 bytes, so a count beyond the data is
    // damage, caught before anything is allocated for it.
    if (size_t(count) > size / 21) return false;
    // The block is made at the exact size, so the loop can store commands without growing it.
    // Capacity then equals count, and the first Add afterwards reallocates.
    if (count > 0) {
        m->commands = static_cast<ModelCommand*>(
            MemoryManager::Alloc(size_t(count) * sizeof(ModelCommand), __FILE__, __LINE__, true));
        m->capacity = count;
    }
    for (int i = 0; i < count; ++i) {
        ModelCommand c{};
        if (!reader.Next(&line) || !ParseCommand(line, &c)) {
            m->Clear();  // never half a model
            return false;
        }
        // Count rises only after a line has parsed, so it never covers an unfilled command. Lines
        // beyond the announced count are not read.
        m->commands[m->count++] = c;
    }
    return true;
}

// Commands are replayed only the first time a texture argument is used; later draws reuse that
// recording until the model is cleared. The position is passed to Draw and not recorded, so one
// recording serves every place the model is drawn.
void GR_3D_Model_Draw(int id, float x, float y, float z, int64_t texture) {
    C3DModel* m = Model(id);
    if (m == nullptr) return;
    // Clearing the marker's bits keeps a real draw colour from being mistaken for
    // RECORDER_COLOUR_FREE.
    const uint32_t drawColour = GR_Get_Colour_ARGB() & ~RECORDER_COLOUR_FREE;
    GraphicsRecorder* r = m->head;
    while (r != nullptr && r->textureArgument != texture) r = r->next;
    if (r != nullptr) {
        // A recording with no draw-coloured vertices is never recoloured; others are recoloured
        // only when the draw colour differs from the one they hold.
        if (r->colour != RECORDER_COLOUR_FREE && r->colour != drawColour) r->Recolour(drawColour);
    } else {
        r = new GraphicsRecorder();
        // Linked into the model before the replay, so the model already owns it and Clear will
        // free it.
        if (m->tail != nullptr) m->tail->next = r; else m->head = r;
        m->tail = r;
        ++m->recordings;
        r->colour = drawColour;
        r->textureArgument = texture;
        bool tookDrawColour;
        {
            // The inner block ends the scope right after the replay, so primitives go to the batch
            // again before the recording is drawn.
            RecordingScope scope(r);
            tookDrawColour = Replay(*m, texture);
        }
        if (!tookDrawColour) r->colour = RECORDER_COLOUR_FREE;
    }
    r->texture = TextureOf(texture);
    r->Draw(x, y, z);
}

// -1 marks a bad id, so it can be told from an empty model, which gives 0.
int GR_3D_Model_Command_Count(int id) {
    const C3DModel* m = Model(id);
    return m != nullptr ? m->count : -1;
}
int GR_3D_Model_Command_Capacity(int id) {
    const C3DModel* m = Model(id);
    return m != nullptr ? m->capacity : -1;
}
// Null for a bad id and also for a model with no block yet. The pointer stays owned by the model
// and goes stale when commands are added, cleared or loaded.
const ModelCommand* GR_3D_Model_Commands(int id) {
    const C3DModel* m = Model(id);
    return m != nullptr ? m->commands : nullptr;
}
int GR_3D_Model_Recording_Count(int id) {
    const C3DModel* m = Model(id);
    return m != nullptr ? m->recordings : 0;
}
// Walks the list from the oldest recording; an index past the end runs off the list and gives
// null.
const GraphicsRecorder* GR_3D_Model_Recording(int id, int index) {
    const C3DModel* m = Model(id);
    if (m == nullptr || index < 0) return nullptr;
    const GraphicsRecorder* r = m->head;
    while (r != nullptr && index-- > 0) r = r->next;
    return r;
}
