// Skeleton data from its JSON text: bones, slots, constraints, skins with
// their attachments, events and animations. Names are resolved here, so
// everything after reading holds checked indices.
#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <unordered_set>

#include "Shim/Skeleton/SkeletonRuntime.h"

namespace skel {

namespace {

// Passed to the JSON parser as its nesting limit. JsonError spells the number out in its message,
// so the two must change together.
constexpr int kMaxDepth = 64;
// This also bounds a mesh's vertex count, so its largest vertex index is 65535 and fits the 16-bit
// triangle list.
constexpr size_t kMaxItems = 1 << 16;  // keys of one timeline, vertices, list entries
// Also small enough for a float to hold each index exactly, which Index depends on when it
// compares floats.
constexpr size_t kMaxBones = 1 << 20;  // bones and slots: reading them is linear
// Deform and draw order keys each hold a whole list (every vertex, every
// slot) however little of it the key writes, a linked mesh copies its
// parent's lists and an event key its event's text: a small text could
// otherwise ask for gigabytes, and a game loads many files. What these may
// hold grows with the text: a floor for small files, then 16 four-byte
// values for each byte.
constexpr size_t kKeyValueFloor = size_t(1) << 20;
constexpr size_t kKeyValuesPerByte = 16;
// The most one file may hold whatever its length: 67,108,864 four-byte values, or 256 MB.
constexpr size_t kMaxKeyValues = size_t(1) << 26;
// The game's files together hold no more than one file may: each small file
// has the floor, and a package of hundreds of copies of one small file
// would otherwise hold gigabytes.
std::atomic<size_t> g_gameKeyValueCap{kMaxKeyValues};
// The sum over the skeletons now alive: Hold adds to it and the SkeletonData destructor takes the
// same amount off.
std::atomic<size_t> g_heldKeyValues{0};

// Thrown by the reading helpers and by Reader for data that cannot be used. ReadSkeletonJson
// catches it and turns its text into the error message.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives null for a missing key, for a parent that is not an object and for a JSON null, which
// json-c represents as a null pointer; an explicit null therefore reads as absent. The result is
// borrowed from the parsed tree and must not be released.
json_object* Get(json_object* o, const char* key) {
    json_object* v = nullptr;
    return o != nullptr && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v) ? v
                                                                                                              : nullptr;
}

bool IsNumber(json_object* v) {
    return v != nullptr && (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int));
}

// Refuses NaN, infinity and anything beyond a thousand million either way. The limit lies below
// the largest 32-bit int, so the int casts made elsewhere on these values cannot overflow.
float Number(json_object* v, const char* what) {
    const double d = json_object_get_double(v);
    if (!std::isfinite(d) || std::fabs(d) > 1e9) throw Bad(std::string("\"") + what + "\" is out of range");
    return float(d);
}

// A missing value and one of the wrong type both give the fallback, but a number out of range
// throws.
float Float(json_object* o, const char* key, float fallback) {
    json_object* v = Get(o, key);
    return IsNumber(v) ? Number(v, key) : fallback;
}

// Accepts JSON true and false alone; a number or a text gives the fallback.
bool Bool(json_object* o, const char* key, bool fallback) {
    json_object* v = Get(o, key);
    return v != nullptr && json_object_is_type(v, json_type_boolean) ? json_object_get_boolean(v) != 0 : fallback;
}

// Takes the length from json-c instead of searching for a terminator, so a zero byte inside the
// text is kept. An empty text in the file stays empty and does not turn into the fallback.
std::string String(json_object* o, const char* key, const std::string& fallback = "") {
    json_object* v = Get(o, key);
    if (v == nullptr || !json_object_is_type(v, json_type_string)) return fallback;
    return std::string(json_object_get_string(v), size_t(json_object_get_string_len(v)));
}

// A missing list gives null, which Length counts as 0, so callers can loop over the result without
// testing it. A value of another type throws, unlike in Float, Bool and String.
json_object* Array(json_object* o, const char* key, size_t limit = kMaxItems) {
    json_object* v = Get(o, key);
    if (v == nullptr) return nullptr;
    if (!json_object_is_type(v, json_type_array)) throw Bad(std::string("\"") + key + "\" is not a list");
    if (json_object_array_length(v) > limit) throw Bad(std::string("\"") + key + "\" is too long");
    return v;
}

// Null means the key is absent or holds a JSON null; any other value that is not an object throws.
json_object* Object(json_object* o, const char* key) {
    json_object* v = Get(o, key);
    if (v != nullptr && !json_object_is_type(v, json_type_object))
        throw Bad(std::string("\"") + key + "\" is not an object");
    return v;
}

// Stricter than Array: the key of the timeline was present, so a JSON null is refused here as
// well.
json_object* Keys(json_object* v) {
    if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) > kMaxItems)
        throw Bad("a timeline is not a list");
    return v;
}

size_t Length(json_object* array) { return array != nullptr ? json_object_array_length(array) : 0; }

// Also refuses a JSON null entry, so callers get an object they can read at once.
json_object* At(json_object* array, size_t i) {
    json_object* v = json_object_array_get_idx(array, i);
    if (v == nullptr || !json_object_is_type(v, json_type_object)) throw Bad("a list entry is not an object");
    return v;
}

// "rrggbbaa" hexadecimal.
Colour ParseColour(const std::string& hex) {
    // An empty text returns a Colour as its constructor leaves it. Otherwise each pair of digits
    // becomes a share of 255: "ff800040" gives red 1, green 128 / 255 = 0.502, blue 0 and alpha 64
    // / 255 = 0.251.
    Colour c;
    if (hex.empty()) return c;
    if (hex.size() != 8) throw Bad("a colour is not 8 hexadecimal digits");
    float channel[4];
    for (int i = 0; i < 4; ++i) {
        char pair[3] = {hex[size_t(i) * 2], hex[size_t(i) * 2 + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // strtol takes a sign or a leading space in front of a number, so a pair like "+f" would
        // count as 15 without the tests on the first character.
        if (*end != '\0' || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') throw Bad("a colour is not 8 hexadecimal digits");
        channel[i] = float(v) / 255.0f;
    }
    return {channel[0], channel[1], channel[2], channel[3]};
}

// A null array gives an empty list. One entry that is not a number fails the whole list, since
// skipping it would shift the values after it.
std::vector<float> Floats(json_object* array) {
    std::vector<float> out;
    for (size_t i = 0; i < Length(array); ++i) {
        json_object* v = json_object_array_get_idx(array, i);
        if (!IsNumber(v)) throw Bad("a number list holds something that is not a number");
        out.push_back(Number(v, "vertices"));
    }
    return out;
}

// Turns a number from the file into an index from 0 to count - 1. With count 3 the value 2 passes,
// while 3, -1 and 1.5 throw. Writing the first test as a negation makes it catch NaN too.
int Index(float v, size_t count, const char* what) {
    if (!(v >= 0) || v >= float(count) || v != std::floor(v)) throw Bad(std::string("a bad ") + what);
    return int(v);
}

// Plain x, y pairs when the list holds exactly two numbers per point, else
// the weighted form: per point a bone count and (bone, x, y, weight) each.
void ReadVertices(json_object* map, VertexAttachment* a, float vertexCount, size_t boneCount) {
    const std::vector<float> v = Floats(Array(map, "vertices"));
    // Tested before the cast, because converting a float outside the range of int is undefined.
    if (!(vertexCount >= 0) || vertexCount > float(kMaxItems)) throw Bad("a vertex count is out of range");
    a->vertexCount = int(vertexCount);
    // The length tells the two forms apart: a weighted point bound to one bone already takes five
    // numbers, so a list that binds its points is longer than two per point.
    if (v.size() == size_t(a->vertexCount) * 2) {
        a->vertices = v;
        return;
    }
    size_t i = 0;
    for (int n = 0; n < a->vertexCount; ++n) {
        if (i >= v.size()) throw Bad("weighted vertices end early");
        // A point may be bound to no bone or to as many as there are, hence the limit of boneCount
        // + 1. The numbers 1, 4, 10, 20, 1 are one point on bone 4: bones receives 1 and 4,
        // weights receives 10, 20 and 1.
        const int count = Index(v[i++], boneCount + 1, "bone count");
        a->bones.push_back(count);
        for (int k = 0; k < count; ++k) {
            // The four numbers of a binding are checked together before the first of them is read.
            if (i + 4 > v.size()) throw Bad("weighted vertices end early");
            a->bones.push_back(Index(v[i], boneCount, "bone index"));
            a->weights.insert(a->weights.end(), {v[i + 1], v[i + 2], v[i + 3]});
            i += 4;
        }
    }
    // Numbers left over mean the vertex count was too small for the list. Points that are bound to
    // no bone at all leave weights empty and are refused as well.
    if (i != v.size() || (a->vertexCount > 0 && a->weights.empty())) throw Bad("weighted vertices do not match their count");
}

// A linked mesh noted while skins are read and completed at the end of that pass. The mesh pointer
// does not own: the skin holds the attachment, whose address stays the same when ownership moves.
// The parent is looked up in the same slot.
struct LinkedMesh {
    MeshAttachment* mesh;
    std::string skin, parent;
    int slot;
};

// Reads one parsed file into the SkeletonData it is given. It borrows the data and the atlas, and
// the skeleton parts it creates go straight into the data. When a step throws, the data is left
// half filled and the caller has to drop it.
class Reader {
public:
    // The budget grows with the text up to the fixed maximum: a file of 10,000 bytes may hold
    // 1,048,576 + 160,000 = 1,208,576 values, and from 4,128,768 bytes on the maximum applies.
    Reader(SkeletonData* data, const Atlas* atlas, size_t textLength)
        : m_data(data),
          m_atlas(atlas),
          m_keyValueBudget(std::min(kMaxKeyValues, kKeyValueFloor + kKeyValuesPerByte * textLength)) {}
    void Read(json_object* root);
    // What the finished skeleton is charged for; the caller passes it to Hold once reading has
    // succeeded.
    size_t KeyValues() const { return m_keyValues; }

private:
    SkeletonData* m_data;
    const Atlas* m_atlas;
    // Filled by ReadAttachment and worked off by Read after the last skin.
    std::vector<LinkedMesh> m_linked;
    // Name lookups over the constraint lists in m_data, used when animations name their
    // constraints. They go with the kept constraints; the refused ones are found in the sets
    // below.
    NameIndex m_ikNames, m_transformNames, m_pathNames;
    size_t m_keyValueBudget;
    size_t m_keyValues = 0;  // four-byte values held by copies so far
    // Charges the values about to be stored. Where the size is known beforehand, the call belongs
    // before the allocation, so an oversized request throws before memory is taken.
    void Spend(size_t values) {
        m_keyValues += values;
        if (m_keyValues > m_keyValueBudget)
            throw Bad("its keys and linked meshes would take more memory than a file of its size may ask for");
        const size_t cap = g_gameKeyValueCap.load();
        // The game's cap can be set below what is already held. Taking the smaller of the two
        // keeps the unsigned subtraction from wrapping: cap 100 with 120 held leaves 0, not a huge
        // number. This file's own values are not among the held ones until Hold is called.
        if (m_keyValues > cap - std::min(cap, HeldKeyValues()))
            throw Bad("its keys and linked meshes would take the game's skeletons past the memory a game may "
                      "hold for them (" + std::to_string(cap * 4 / (1 << 20)) + " MB); free other "
                      "skeleton sprites first");
    }
    // Constraints refused at load: their animation keys are skipped, not errors.
    std::unordered_set<std::string> m_refusedIk, m_refusedTransform, m_refusedPath;

    // For things the file asks for that are passed over or not applied in full. They do not stop
    // the load, and a repeated note is stored once.
    void Note(const std::string& what) { m_data->NoteUnapplied(what); }
    // Names, once each, the keys of an object that the format does not define there.
    void Known(json_object* map, const char* where, const char* const* first, const char* const* last) {
        // Values of another type are passed over in silence, since checking the type is left to
        // the code that reads them.
        if (map == nullptr || !json_object_is_type(map, json_type_object)) return;
        json_object_object_foreach(map, key, value) {
            (void)value;
            // An unknown key is noted instead of refused, so a file with extra fields still loads.
            if (std::none_of(first, last, [&](const char* k) { return std::strcmp(k, key) == 0; }))
                Note(std::string("unknown ") + where + " \"" + key + "\"");
        }
    }
    void Known(json_object* map, const char* where, std::initializer_list<const char*> keys) {
        Known(map, where, keys.begin(), keys.end());
    }
    // A constraint that moves the bone it aims at has no pose to give.
    bool OwnTarget(const std::vector<int>& bones, int targetBone, const char* kind, const std::string& name) {
        if (std::find(bones.begin(), bones.end(), targetBone) == bones.end()) return false;
        // The caller must also put the name into the matching refused set; otherwise animation
        // keys for this constraint would fail the load as naming something that does not exist.
        Note(std::string(kind) + " \"" + name + "\" (its target is one of its own bones; it is left out)");
        return true;
    }
    // FindBone for names that must exist: it throws instead of returning a negative index, so the
    // result can be used directly. The owner text says in the error who named the bone.
    int Bone(const std::string& name, const char* owner) {
        const int b = m_data->FindBone(name);
        if (b < 0) throw Bad(std::string(owner) + " names bone \"" + name + "\" that does not exist");
        return b;
    }
    std::vector<int> BoneList(json_object* map, const char* owner) {
        std::vector<int> out;
        json_object* names = Array(map, "bones");
        for (size_t i = 0; i < Length(names); ++i) {
            json_object* n = json_object_array_get_idx(names, i);
            if (n == nullptr || !json_object_is_type(n, json_type_string)) throw Bad("a bone list holds a non-name");
            out.push_back(Bone(json_object_get_string(n), owner));
        }
        // Guarantees at least one bone, so code that handles a constraint may use bones[0] without
        // a test.
        if (out.empty()) throw Bad(std::string(owner) + " constrains no bone");
        return out;
    }
    // Name, order and constrained bones, as every constraint has them.
    template <class Constraint>
    void Head(json_object* map, const char* owner, Constraint* c) {
        c->name = String(map, "name");
        c->order = int(Float(map, "order", 0));
        c->bones = BoneList(map, owner);
    }
    void ReadBones(json_object* root);
    void ReadSlots(json_object* root);
    void ReadConstraints(json_object* root);
    void ReadSkin(json_object* slots, const std::string& name);
    std::unique_ptr<Attachment> ReadAttachment(json_object* map, const std::string& name, int slot);
    void ReadAnimation(json_object* map, const std::string& name);
    void ReadCurve(json_object* key, Timeline* t, int index);
    // For most timelines names must hold as many entries as the timeline's Width(), and so must
    // defaults. Colour and IK timelines have fixed fields and may pass null for names.
    void ReadKeys(json_object* keys, Timeline* t, const char* const* names, const float* defaults);
    void ReadDeform(json_object* deform, Animation* anim);
    void ReadDrawOrder(json_object* keys, Animation* anim);
};

// A parent has to come before its children in the list, so a bone's parent index is smaller than
// its own and one pass in list order meets parents first. The bone is added at the end of its
// turn, which also keeps it from naming itself as parent.
void Reader::ReadBones(json_object* root) {
    json_object* bones = Array(root, "bones", kMaxBones);
    for (size_t i = 0; i < Length(bones); ++i) {
        json_object* map = At(bones, i);
        // "color" is the editor's own.
        Known(map, "bone key", {"name", "parent", "length", "x", "y", "rotation", "scaleX", "scaleY", "shearX",
                                "shearY", "transform", "inheritRotation", "inheritScale", "color"});
        BoneData b;
        b.name = String(map, "name");
        // Names must be unique because the rest of the file refers to bones by name.
        if (b.name.empty() || m_data->FindBone(b.name) >= 0) throw Bad("a bone without a name of its own");
        const std::string parent = String(map, "parent");
        if (!parent.empty()) {
            b.parent = m_data->FindBone(parent);
            if (b.parent < 0) throw Bad("parent bone \"" + parent + "\" is not defined before its child");
        } else if (!m_data->bones.empty()) {
            throw Bad("bone \"" + b.name + "\" has no parent");
        }
        b.length = Float(map, "length", 0);
        b.x = Float(map, "x", 0);
        b.y = Float(map, "y", 0);
        b.rotation = Float(map, "rotation", 0);
        b.scaleX = Float(map, "scaleX", 1);
        b.scaleY = Float(map, "scaleY", 1);
        b.shearX = Float(map, "shearX", 0);
        b.shearY = Float(map, "shearY", 0);
        const std::string mode = String(map, "transform", "normal");
        static const std::pair<const char*, TransformMode> kModes[] = {
            {"normal", TransformMode::Normal},
            {"onlyTranslation", TransformMode::OnlyTranslation},
            {"noRotationOrReflection", TransformMode::NoRotationOrReflection},
            {"noScale", TransformMode::NoScale},
            {"noScaleOrReflection", TransformMode::NoScaleOrReflection},
        };
        const auto* found = std::find_if(std::begin(kModes), std::end(kModes),
                                         [&](const auto& m) { return mode == m.first; });
        if (found == std::end(kModes)) throw Bad("bone \"" + b.name + "\" has transform \"" + mode + "\"");
        b.mode = found->second;
        // The older form: two flags.
        const bool rotation = Bool(map, "inheritRotation", true), scale = Bool(map, "inheritScale", true);
        // If either flag is false the result replaces the mode read from "transform". Both false
        // give OnlyTranslation, rotation alone NoRotationOrReflection, and scale alone NoScale.
        if (!rotation || !scale)
            b.mode = !rotation && !scale ? TransformMode::OnlyTranslation
                     : !rotation         ? TransformMode::NoRotationOrReflection
                                         : TransformMode::NoScale;
        m_data->bones.push_back(b);
    }
    if (m_data->bones.empty()) throw Bad("the skeleton has no bones");
}

// Needs the bones, as a slot stores its bone's index. A slot's place in this list is also its
// original place in the draw order, from which ReadDrawOrder counts offsets.
void Reader::ReadSlots(json_object* root) {
    json_object* slots = Array(root, "slots", kMaxBones);
    for (size_t i = 0; i < Length(slots); ++i) {
        json_object* map = At(slots, i);
        Known(map, "slot key", {"name", "bone", "color", "dark", "attachment", "blend"});
        SlotData s;
        s.name = String(map, "name");
        if (s.name.empty() || m_data->FindSlot(s.name) >= 0) throw Bad("a slot without a name of its own");
        s.bone = m_data->FindBone(String(map, "bone"));
        if (s.bone < 0) throw Bad("slot \"" + s.name + "\" names a bone that does not exist");
        s.colour = ParseColour(String(map, "color"));
        // Stays a name, because the skins that hold the attachments are read later.
        s.attachment = String(map, "attachment");
        const std::string blend = String(map, "blend", "normal");
        // "normal" assigns nothing and relies on SlotData starting out with the normal blend.
        if (blend == "additive") s.blend = BlendMode::Additive;
        else if (blend == "multiply") s.blend = BlendMode::Multiply;
        else if (blend == "screen") s.blend = BlendMode::Screen;
        else if (blend != "normal") throw Bad("slot \"" + s.name + "\" has blend \"" + blend + "\"");
        if (s.blend != BlendMode::Normal) Note("slot blend \"" + blend + "\" (slots draw with the normal blend)");
        if (Get(map, "dark") != nullptr) Note("slot dark colour (two-colour tint)");
        m_data->slots.push_back(s);
    }
}

// Runs after the bones and slots, whose indices it stores. Refused constraints are not added, so
// an index into one of these lists counts the kept ones and need not match the entry's place in
// the file.
void Reader::ReadConstraints(json_object* root) {
    json_object* ik = Array(root, "ik");
    for (size_t i = 0; i < Length(ik); ++i) {
        json_object* map = At(ik, i);
        Known(map, "IK constraint key", {"name", "order", "bones", "target", "mix", "bendPositive", "compress",
                                         "stretch", "uniform", "softness"});
        IkConstraintData c;
        Head(map, "an IK constraint", &c);
        if (c.bones.size() > 2) throw Bad("IK constraint \"" + c.name + "\" has more than two bones");
        // Two bones must be a direct parent and child, in that order. With bones 3 and 5 listed,
        // bone 5 must have parent 3; a grandchild is refused.
        if (c.bones.size() == 2 && m_data->bones[size_t(c.bones[1])].parent != c.bones[0])
            throw Bad("IK constraint \"" + c.name + "\": the second bone is not the first one's child");
        c.target = Bone(String(map, "target"), "an IK constraint");
        c.mix = Float(map, "mix", 1);
        // The flag becomes a sign, +1 or -1, the same form the keys of an IK timeline store.
        c.bendDirection = Bool(map, "bendPositive", true) ? 1 : -1;
        // These options are noted when switched on; a file that spells out false gets no note.
        for (const char* k : {"compress", "stretch", "uniform"})
            if (Bool(map, k, false)) Note(std::string("IK \"") + k + "\"");
        if (Float(map, "softness", 0) != 0) Note("IK \"softness\"");
        if (OwnTarget(c.bones, c.target, "IK constraint", c.name)) {
            m_refusedIk.insert(c.name);
            continue;
        }
        m_data->ikConstraints.push_back(c);
    }
    json_object* transform = Array(root, "transform");
    for (size_t i = 0; i < Length(transform); ++i) {
        json_object* map = At(transform, i);
        Known(map, "transform constraint key", {"name", "order", "bones", "target", "rotation", "x", "y", "scaleX",
                                                "scaleY", "shearY", "rotateMix", "translateMix", "scaleMix",
                                                "shearMix", "local", "relative"});
        TransformConstraintData c;
        Head(map, "a transform constraint", &c);
        c.target = Bone(String(map, "target"), "a transform constraint");
        c.offsetRotation = Float(map, "rotation", 0);
        c.offsetX = Float(map, "x", 0);
        c.offsetY = Float(map, "y", 0);
        // An omitted scale offset is 0, not 1 as for a bone's scale; the mixes below default to 1.
        c.offsetScaleX = Float(map, "scaleX", 0);
        c.offsetScaleY = Float(map, "scaleY", 0);
        c.offsetShearY = Float(map, "shearY", 0);
        c.rotateMix = Float(map, "rotateMix", 1);
        c.translateMix = Float(map, "translateMix", 1);
        c.scaleMix = Float(map, "scaleMix", 1);
        c.shearMix = Float(map, "shearMix", 1);
        for (const char* k : {"local", "relative"})
            if (Bool(map, k, false)) Note(std::string("transform constraint \"") + k + "\"");
        if (OwnTarget(c.bones, c.target, "transform constraint", c.name)) {
            m_refusedTransform.insert(c.name);
            continue;
        }
        m_data->transformConstraints.push_back(c);
    }
    json_object* path = Array(root, "path");
    for (size_t i = 0; i < Length(path); ++i) {
        json_object* map = At(path, i);
        Known(map, "path constraint key", {"name", "order", "bones", "target", "positionMode", "spacingMode",
                                           "rotateMode", "rotation", "position", "spacing", "rotateMix",
                                           "translateMix"});
        PathConstraintData c;
        Head(map, "a path constraint", &c);
        // A path constraint aims at a slot, not at a bone as the other two kinds do.
        c.target = m_data->FindSlot(String(map, "target"));
        if (c.target < 0) throw Bad("path constraint \"" + c.name + "\" names a slot that does not exist");
        const std::string position = String(map, "positionMode", "percent");
        const std::string spacing = String(map, "spacingMode", "length");
        const std::string rotate = String(map, "rotateMode", "tangent");
        // The default words "percent", "length" and "tangent" assign nothing, so
        // PathConstraintData has to start out with those modes. Changing its initial values would
        // change files that omit the fields.
        if (position == "fixed") c.positionMode = PositionMode::Fixed;
        else if (position != "percent") throw Bad("a bad path position mode");
        if (spacing == "fixed") c.spacingMode = SpacingMode::Fixed;
        else if (spacing == "percent") c.spacingMode = SpacingMode::Percent;
        else if (spacing != "length") throw Bad("a bad path spacing mode");
        if (rotate == "chain") c.rotateMode = RotateMode::Chain;
        else if (rotate == "chainScale") c.rotateMode = RotateMode::ChainScale;
        else if (rotate != "tangent") throw Bad("a bad path rotate mode");
        c.offsetRotation = Float(map, "rotation", 0);
        c.position = Float(map, "position", 0);
        c.spacing = Float(map, "spacing", 0);
        c.rotateMix = Float(map, "rotateMix", 1);
        c.translateMix = Float(map, "translateMix", 1);
        // The path hangs on its slot's bone.
        if (OwnTarget(c.bones, m_data->slots[size_t(c.target)].bone, "path constraint", c.name)) {
            m_refusedPath.insert(c.name);
            continue;
        }
        m_data->pathConstraints.push_back(c);
    }
}

// Builds one attachment of a skin. A type it does not know gives null and a note, and ReadSkin
// then leaves the entry out; bad data in a known type throws. The bones, slots and atlas must be
// ready, since indices and regions are resolved here.
std::unique_ptr<Attachment> Reader::ReadAttachment(json_object* map, const std::string& name, int slot) {
    const std::string type = String(map, "type", "region");
    // The names fall back in a chain: the key in the skin, then "name", then "path". Key "head"
    // with name "head-2" and no path looks up atlas region "head-2", while the attachment itself
    // is still called "head".
    const std::string actual = String(map, "name", name);
    const std::string path = String(map, "path", actual);
    const size_t boneCount = m_data->bones.size();
    // Every attachment may carry the editor's "color"; sizes of meshes are the editor's too.
    if (type == "region") {
        Known(map, "region attachment key",
              {"type", "name", "path", "x", "y", "rotation", "scaleX", "scaleY", "width", "height", "color"});
        std::unique_ptr<RegionAttachment> a = NewRegionAttachment(m_atlas, name, path);
        if (a == nullptr) throw Bad("region \"" + path + "\" is not in the atlas");
        a->x = Float(map, "x", 0);
        a->y = Float(map, "y", 0);
        a->rotation = Float(map, "rotation", 0);
        a->scaleX = Float(map, "scaleX", 1);
        a->scaleY = Float(map, "scaleY", 1);
        a->width = Float(map, "width", 32);
        a->height = Float(map, "height", 32);
        a->colour = ParseColour(String(map, "color"));
        // Comes last so that it works from the final position, size and scale.
        a->UpdateOffset();
        return a;
    }
    // Without a stated count the list is taken as plain pairs, so 8 numbers mean 4 points. A
    // weighted list has to state its count, since half its length says nothing about the points.
    auto vertexCount = [&]() { return Float(map, "vertexCount", float(Length(Array(map, "vertices")) / 2)); };
    if (type == "boundingbox") {
        Known(map, "bounding box key", {"type", "name", "vertexCount", "vertices", "color"});
        auto a = std::make_unique<BoundingBoxAttachment>();
        a->type = AttachmentType::BoundingBox;
        a->name = name;
        ReadVertices(map, a.get(), vertexCount(), boneCount);
        return a;
    }
    if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh" || type == "linkedmesh") {
        if (type == "linkedmesh")
            Known(map, "linked mesh key",
                  {"type", "name", "path", "skin", "parent", "deform", "color", "width", "height"});
        else
            Known(map, "mesh key", {"type", "name", "path", "uvs", "triangles", "vertices", "hull", "edges", "color",
                                    "width", "height"});
        auto a = std::make_unique<MeshAttachment>();
        a->type = AttachmentType::Mesh;
        a->name = name;
        a->atlas = m_atlas;
        // Linked meshes look up their own region too, so one may share its parent's shape and show
        // another picture.
        a->region = m_atlas != nullptr ? m_atlas->FindRegion(path) : nullptr;
        if (a->region == nullptr) throw Bad("region \"" + path + "\" is not in the atlas");
        a->colour = ParseColour(String(map, "color"));
        // Posed and deformed, but the sprite drawing shows region attachments.
        Note("mesh attachments (not drawn: skeleton sprites draw region attachments)");
        if (type == "linkedmesh") {
            a->inheritDeform = Bool(map, "deform", true);
            // The mesh is still empty here: Read copies the geometry once the skins are in. The
            // pointer stays valid when the unique_ptr is moved into the skin, because the object
            // itself does not move.
            m_linked.push_back({a.get(), String(map, "skin", "default"), String(map, "parent"), slot});
            return a;
        }
        a->regionUVs = Floats(Array(map, "uvs"));
        if (a->regionUVs.size() % 2 != 0) throw Bad("a mesh has an odd number of texture coordinates");
        // Texture coordinates come as one pair per vertex, so 8 of them mean 4 vertices, and the
        // vertex list is checked against that number.
        ReadVertices(map, a.get(), float(a->regionUVs.size() / 2), boneCount);
        // Index keeps the value below the vertex count, which is at most 65536, so the 16-bit cast
        // loses nothing.
        for (float t : Floats(Array(map, "triangles")))
            a->triangles.push_back(uint16_t(Index(t, size_t(a->vertexCount), "triangle index")));
        if (a->triangles.size() % 3 != 0) throw Bad("a mesh's triangle list is not in threes");
        // The file counts hull points and hullLength counts coordinates, two per point: a hull of
        // 4 is stored as 8.
        a->hullLength = int(Float(map, "hull", 0)) * 2;
        // Needs the region and regionUVs to be in place, so it follows both.
        a->UpdateUVs();
        return a;
    }
    if (type == "path") {
        Known(map, "path attachment key",
              {"type", "name", "closed", "constantSpeed", "vertexCount", "vertices", "lengths", "color"});
        auto a = std::make_unique<PathAttachment>();
        a->type = AttachmentType::Path;
        a->name = name;
        a->closed = Bool(map, "closed", false);
        a->constantSpeed = Bool(map, "constantSpeed", true);
        ReadVertices(map, a.get(), vertexCount(), boneCount);
        a->lengths = Floats(Array(map, "lengths"));
        // Three points per curve: in handle, anchor, out handle.
        if (a->vertexCount % 3 != 0 || a->vertexCount < 6) throw Bad("path \"" + name + "\" is not whole curves");
        // One length per group of three points: a path of 12 points needs exactly 4.
        if (a->lengths.size() != size_t(a->vertexCount / 3)) throw Bad("path \"" + name + "\" has bad lengths");
        return a;
    }
    if (type == "point") {
        Known(map, "point attachment key", {"type", "name", "x", "y", "rotation", "color"});
        auto a = std::make_unique<PointAttachment>();
        a->type = AttachmentType::Point;
        a->name = name;
        a->x = Float(map, "x", 0);
        a->y = Float(map, "y", 0);
        a->rotation = Float(map, "rotation", 0);
        return a;
    }
    if (type == "clipping") {
        Known(map, "clipping attachment key", {"type", "name", "end", "vertexCount", "vertices", "color"});
        auto a = std::make_unique<ClippingAttachment>();
        a->type = AttachmentType::Clipping;
        a->name = name;
        // An unknown or missing end slot is not an error here; endSlot is then negative.
        a->endSlot = m_data->FindSlot(String(map, "end"));
        ReadVertices(map, a.get(), vertexCount(), boneCount);
        Note("clipping attachment \"" + name + "\" (nothing is clipped)");
        return a;
    }
    Note("attachment type \"" + type + "\"");
    return nullptr;
}

// A null slots object gives an empty skin. The skin is built apart and joins the data when
// complete, with its attachments keyed by slot index and the name used in the file.
void Reader::ReadSkin(json_object* slots, const std::string& name) {
    if (slots != nullptr && !json_object_is_type(slots, json_type_object)) throw Bad("a skin is not an object");
    // A second skin of the same name could not be reached by name, so it is refused.
    if (m_data->FindSkin(name) != nullptr) throw Bad("skin \"" + name + "\" is defined twice");
    auto skin = std::make_unique<Skin>(name);
    if (slots != nullptr) {
        json_object_object_foreach(slots, slotName, attachments) {
            const int slot = m_data->FindSlot(slotName);
            if (slot < 0) throw Bad(std::string("skin slot \"") + slotName + "\" does not exist");
            if (!json_object_is_type(attachments, json_type_object)) throw Bad("skin attachments are not an object");
            json_object_object_foreach(attachments, attachmentName, map) {
                if (!json_object_is_type(map, json_type_object)) throw Bad("an attachment is not an object");
                // A null result is an attachment type that was noted and skipped.
                if (std::unique_ptr<Attachment> a = ReadAttachment(map, attachmentName, slot))
                    skin->Add(slot, attachmentName, std::move(a));
            }
        }
    }
    // A plain pointer into the skin that the list owns. It survives the move below, which passes
    // on ownership and leaves the object where it is.
    if (name == "default") m_data->defaultSkin = skin.get();
    m_data->skins.push_back(std::move(skin));
}

// The key must already have been added to the timeline under this index. Without a curve, or with
// a text other than "stepped", the key keeps the curve AddKey gave it.
void Reader::ReadCurve(json_object* key, Timeline* t, int index) {
    json_object* curve = Get(key, "curve");
    if (curve == nullptr) return;
    if (json_object_is_type(curve, json_type_string)) {
        if (std::strcmp(json_object_get_string(curve), "stepped") == 0) t->SetStepped(index);
        return;
    }
    float c[4];
    if (json_object_is_type(curve, json_type_array)) {
        const std::vector<float> v = Floats(curve);
        if (v.size() != 4) throw Bad("a curve is not four numbers");
        std::copy(v.begin(), v.end(), c);
    } else if (IsNumber(curve)) {  // the later form: the first number, then c2, c3, c4
        // Omitted numbers default to 0, 1 and 1, so "curve": 0.25 with "c3": 0.75 gives the
        // control values 0.25, 0, 0.75, 1.
        c[0] = Number(curve, "curve");
        c[1] = Float(key, "c2", 0);
        c[2] = Float(key, "c3", 1);
        c[3] = Float(key, "c4", 1);
    } else {
        throw Bad("a curve is neither \"stepped\" nor numbers");
    }
    t->SetCurve(index, c[0], c[1], c[2], c[3]);
}

// Keeps key times in ascending order, so the last key is the latest one. Equal times pass. Callers
// start previous at -1, which lets a first key at 0 through, and a missing time counts as 0, which
// fails after a later key.
float KeyTime(json_object* key, float* previous) {
    const float time = Float(key, "time", 0);
    if (time < 0 || time < *previous) throw Bad("key times go backwards");
    *previous = time;
    return time;
}

// Keys of one timeline: time, values by name, curve.
void Reader::ReadKeys(json_object* keys, Timeline* t, const char* const* names, const float* defaults) {
    // The fields a key of this timeline may hold: its time, curve and values.
    static const char* const kTimeline[] = {"rotate", "translate", "scale", "shear", "color", "attachment",
                                            "deform", "draw order", "event", "IK", "transform", "path position",
                                            "path spacing", "path mix"};
    // Room for the five common fields plus the timeline's own. The widest list passed in, the
    // transform mixes, adds four, for nine in all. A timeline with more values needs a larger
    // array.
    const char* fields[12] = {"time", "curve", "c2", "c3", "c4"};
    int known = 5;
    if (t->kind == Timeline::Colour) fields[known++] = "color";
    else if (t->kind == Timeline::IkMix) fields[known++] = "mix", fields[known++] = "bendPositive";
    else
        for (int k = 0; k < t->Width(); ++k) fields[known++] = names[k];
    if (t->kind == Timeline::Rotate) fields[known++] = "value";
    // The label is picked by the numeric value of kind, so the order of kTimeline must follow the
    // order of Timeline::Kind.
    const std::string where = std::string(kTimeline[t->kind]) + " key field";
    float previous = -1;
    for (size_t i = 0; i < Length(keys); ++i) {
        json_object* key = At(keys, i);
        Known(key, where.c_str(), fields, fields + known);
        // The key is added before its values and its curve, because ReadCurve refers to it by
        // index.
        t->AddKey(KeyTime(key, &previous));
        if (t->kind == Timeline::Colour) {
            const Colour c = ParseColour(String(key, "color", "ffffffff"));
            t->values.insert(t->values.end(), {c.r, c.g, c.b, c.a});
        } else if (t->kind == Timeline::IkMix) {
            t->values.push_back(Float(key, "mix", 1));
            t->values.push_back(Bool(key, "bendPositive", true) ? 1.0f : -1.0f);
        } else {
            // The values of all keys lie in one flat list, so a missing field has to store its
            // default; skipping it would shift the keys that follow.
            for (int k = 0; k < t->Width(); ++k) {
                float v = Float(key, names[k], defaults[k]);
                // A rotation may be written as "angle" or "value". "angle" wins when both are
                // present, and with neither the default stays.
                if (t->kind == Timeline::Rotate && Get(key, "angle") == nullptr) v = Float(key, "value", v);
                t->values.push_back(v);
            }
        }
        ReadCurve(key, t, int(i));
    }
}

// Walks skin, slot and attachment names down to the keys and makes one timeline per attachment.
// The timeline keeps a plain pointer to the attachment, so the skins must be complete before this
// runs and stay alive as long as the animation.
void Reader::ReadDeform(json_object* deform, Animation* anim) {
    json_object_object_foreach(deform, skinName, slots) {
        const Skin* skin = m_data->FindSkin(skinName);
        if (skin == nullptr) throw Bad(std::string("deform skin \"") + skinName + "\" does not exist");
        if (!json_object_is_type(slots, json_type_object)) throw Bad("deform slots are not an object");
        json_object_object_foreach(slots, slotName, attachments) {
            const int slot = m_data->FindSlot(slotName);
            if (slot < 0) throw Bad(std::string("deform slot \"") + slotName + "\" does not exist");
            if (!json_object_is_type(attachments, json_type_object)) throw Bad("deform attachments are not an object");
            json_object_object_foreach(attachments, attachmentName, keys) {
                const Attachment* found = skin->Get(slot, attachmentName);
                // The cast gives null for a missing attachment as well as for one without
                // vertices, so one test covers both.
                const auto* a = dynamic_cast<const VertexAttachment*>(found);
                if (a == nullptr) throw Bad(std::string("deform attachment \"") + attachmentName + "\" has no vertices");
                Timeline t;
                t.kind = Timeline::Deform;
                t.target = slot;
                t.attachment = a;
                const size_t length = a->DeformLength();
                // Paid for before the lists are made: 50 keys on an attachment of 200 values cost
                // 10,000, even if each key writes a single number.
                Spend(length * Length(Keys(keys)));
                float previous = -1;
                for (size_t i = 0; i < Length(Keys(keys)); ++i) {
                    json_object* key = At(keys, i);
                    Known(key, "deform key field", {"time", "curve", "c2", "c3", "c4", "offset", "vertices"});
                    t.AddKey(KeyTime(key, &previous));
                    // Values the key does not write stay at zero, meaning no change from the
                    // attachment's own shape.
                    std::vector<float> v(length, 0.0f);
                    json_object* given = Get(key, "vertices");
                    if (given != nullptr) {
                        const std::vector<float> offsets = Floats(Array(key, "vertices"));
                        const float start = Float(key, "offset", 0);
                        // Added up as double because a large float offset could swallow a small
                        // list size. For a length of 8, offset 6 with two values fits and with
                        // three it throws.
                        if (!(start >= 0) || start != std::floor(start) || double(start) + offsets.size() > double(length))
                            throw Bad("deform vertices run past the attachment's");
                        std::copy(offsets.begin(), offsets.end(), v.begin() + ptrdiff_t(start));
                    }
                    // Plain vertices key whole positions; weighted ones offsets.
                    if (!a->Weighted())
                        for (size_t k = 0; k < length; ++k) v[k] += a->vertices[k];
                    t.deforms.push_back(std::move(v));
                    ReadCurve(key, &t, int(i));
                }
                anim->timelines.push_back(std::move(t));
            }
        }
    }
}

// Each key lists the slots that move and by how many places; the others
// keep their order in the places left.
void Reader::ReadDrawOrder(json_object* keys, Animation* anim) {
    // For each key, order[place] becomes the index of the slot drawn at that place. Example with
    // four slots, where slot 0 moves by 2: order[2] = 0 and 1, 2, 3 are unchanged. Filling the
    // free places from the back gives 1, 2, 0, 3.
    Timeline t;
    t.kind = Timeline::DrawOrder;
    const int slotCount = int(m_data->slots.size());
    float previous = -1;
    for (size_t i = 0; i < Length(Keys(keys)); ++i) {
        json_object* key = At(keys, i);
        Known(key, "draw order key field", {"time", "offsets"});
        t.AddKey(KeyTime(key, &previous));
        // A key without "offsets" stores an empty order and costs nothing from the budget.
        std::vector<int> order;
        json_object* offsets = Array(key, "offsets");
        if (offsets != nullptr) {
            if (Length(offsets) > size_t(slotCount)) throw Bad("a draw order moves more slots than there are");
            Spend(size_t(slotCount));
            // -1 marks a place that has not been taken yet.
            order.assign(size_t(slotCount), -1);
            std::vector<int> unchanged;
            int original = 0;
            for (size_t k = 0; k < Length(offsets); ++k) {
                json_object* entry = At(offsets, k);
                Known(entry, "draw order offset field", {"slot", "offset"});
                const int slot = m_data->FindSlot(String(entry, "slot"));
                // Entries must come in ascending slot order, since original moves forward alone.
                // The same test catches an unknown slot, whose index is negative, and a slot
                // listed twice.
                if (slot < original) throw Bad("a draw order names a slot that does not exist or is out of order");
                while (original != slot) unchanged.push_back(original++);
                const float offset = Float(entry, "offset", 0);
                const float place = float(original) + offset;
                // The range is checked before the place is used as an index, and a place already
                // taken is refused, so no two slots share one.
                if (offset != std::floor(offset) || place < 0 || place >= float(slotCount) ||
                    order[size_t(place)] != -1)
                    throw Bad("a draw order moves a slot to a bad place");
                order[size_t(place)] = original++;
            }
            while (original < slotCount) unchanged.push_back(original++);
            // Both the free places and the unchanged slots are used from the back, which keeps the
            // unchanged slots in their original order.
            for (int k = slotCount - 1; k >= 0; --k)
                if (order[size_t(k)] == -1) {
                    if (unchanged.empty()) throw Bad("a draw order does not place every slot");
                    order[size_t(k)] = unchanged.back();
                    unchanged.pop_back();
                }
        }
        // Stored for each key, even when empty, so that drawOrders and the key times share one
        // index.
        t.drawOrders.push_back(std::move(order));
    }
    anim->timelines.push_back(std::move(t));
}

// Turns each section into timelines whose targets are indices or pointers, so bones, slots,
// constraints, skins and events must be read first. Sections may be missing. A name that does not
// exist throws, while an unknown kind of timeline is noted and skipped.
void Reader::ReadAnimation(json_object* map, const std::string& name) {
    Known(map, "animation section",
          {"bones", "slots", "ik", "transform", "paths", "deform", "ffd", "drawOrder", "draworder", "events"});
    auto anim = std::make_unique<Animation>();
    anim->name = name;
    static const char* const kRotate[] = {"angle"};
    static const char* const kXY[] = {"x", "y"};
    static const char* const kTransformMix[] = {"rotateMix", "translateMix", "scaleMix", "shearMix"};
    static const char* const kPathMix[] = {"rotateMix", "translateMix"};
    static const char* const kPosition[] = {"position"};
    static const char* const kSpacing[] = {"spacing"};
    // kZero has two entries and kOne four, so a timeline with more than two values per key cannot
    // take kZero as its defaults.
    static const float kZero[] = {0, 0}, kOne[] = {1, 1, 1, 1};
    auto named = [](json_object* o, const char* what) {
        if (!json_object_is_type(o, json_type_object)) throw Bad(std::string(what) + " timelines are not an object");
    };
    if (json_object* bones = Object(map, "bones")) {
        json_object_object_foreach(bones, boneName, timelines) {
            const int bone = Bone(boneName, "an animation");
            named(timelines, "bone");
            json_object_object_foreach(timelines, kind, keys) {
                Timeline t;
                t.target = bone;
                // Position, rotation and shear fall back to 0, while a scale falls back to 1 in
                // the branch below: a zero there would shrink the bone to nothing.
                const float* defaults = kZero;
                const char* const* names = kXY;
                if (std::strcmp(kind, "rotate") == 0) t.kind = Timeline::Rotate, names = kRotate;
                else if (std::strcmp(kind, "translate") == 0) t.kind = Timeline::Translate;
                else if (std::strcmp(kind, "scale") == 0) t.kind = Timeline::Scale, defaults = kOne;
                else if (std::strcmp(kind, "shear") == 0) t.kind = Timeline::Shear;
                else {
                    Note(std::string("bone timeline \"") + kind + "\"");
                    continue;
                }
                ReadKeys(Keys(keys), &t, names, defaults);
                anim->timelines.push_back(std::move(t));
            }
        }
    }
    if (json_object* slots = Object(map, "slots")) {
        json_object_object_foreach(slots, slotName, timelines) {
            const int slot = m_data->FindSlot(slotName);
            if (slot < 0) throw Bad(std::string("animation slot \"") + slotName + "\" does not exist");
            named(timelines, "slot");
            json_object_object_foreach(timelines, kind, keys) {
                Timeline t;
                t.target = slot;
                if (std::strcmp(kind, "attachment") == 0) {
                    t.kind = Timeline::Attachment;
                    float previous = -1;
                    for (size_t i = 0; i < Length(Keys(keys)); ++i) {
                        json_object* key = At(keys, i);
                        Known(key, "attachment key field", {"time", "name"});
                        t.AddKey(KeyTime(key, &previous));
                        // A missing or null name is stored as an empty text, which keeps names in
                        // step with the key times.
                        t.names.push_back(String(key, "name"));
                    }
                } else if (std::strcmp(kind, "color") == 0) {
                    t.kind = Timeline::Colour;
                    // Colour keys take the "color" field directly, so ReadKeys does not touch the
                    // two null arguments.
                    ReadKeys(Keys(keys), &t, nullptr, nullptr);
                } else {
                    Note(std::string("slot timeline \"") + kind + "\"");
                    continue;
                }
                anim->timelines.push_back(std::move(t));
            }
        }
    }
    // A constraint refused at load keeps its keys out too.
    auto find = [](const NameIndex& index, const auto& list, const std::unordered_set<std::string>& refused,
                   const std::string& name) {
        // Gives the index among the kept constraints. A negative result means the constraint was
        // refused at load and its keys are to be skipped; a name in neither place throws.
        const int c = index.Find(list, [](const auto& d) -> const std::string& { return d.name; }, name);
        if (c < 0 && refused.count(name) == 0)
            throw Bad("animation constraint \"" + name + "\" does not exist");
        return c;
    };
    // Serves the IK and transform sections, whose keys lie directly under the constraint's name.
    // Paths have one more level, the kind of timeline, and are read separately below.
    auto constraintTimelines = [&](const char* key, const NameIndex& index, const auto& list,
                                   const std::unordered_set<std::string>& refused, Timeline::Kind kind,
                                   const char* const* names) {
        json_object* all = Object(map, key);
        if (all == nullptr) return;
        json_object_object_foreach(all, constraintName, keys) {
            const int c = find(index, list, refused, constraintName);
            if (c < 0) continue;
            Timeline t;
            t.kind = kind;
            t.target = c;
            ReadKeys(Keys(keys), &t, names, kOne);
            anim->timelines.push_back(std::move(t));
        }
    };
    constraintTimelines("ik", m_ikNames, m_data->ikConstraints, m_refusedIk, Timeline::IkMix, nullptr);
    constraintTimelines("transform", m_transformNames, m_data->transformConstraints, m_refusedTransform,
                        Timeline::TransformMix, kTransformMix);
    if (json_object* paths = Object(map, "paths")) {
        json_object_object_foreach(paths, pathName, timelines) {
            const int c = find(m_pathNames, m_data->pathConstraints, m_refusedPath, pathName);
            // Checked before the skip, so a malformed entry is an error even for a refused
            // constraint.
            named(timelines, "path");
            if (c < 0) continue;
            json_object_object_foreach(timelines, kind, keys) {
                Timeline t;
                t.target = c;
                const char* const* names = kPathMix;
                if (std::strcmp(kind, "position") == 0) t.kind = Timeline::PathPosition, names = kPosition;
                else if (std::strcmp(kind, "spacing") == 0) t.kind = Timeline::PathSpacing, names = kSpacing;
                else if (std::strcmp(kind, "mix") == 0) t.kind = Timeline::PathMix;
                else {
                    Note(std::string("path timeline \"") + kind + "\"");
                    continue;
                }
                // Mixes default to 1, position and spacing to 0.
                ReadKeys(Keys(keys), &t, names, t.kind == Timeline::PathMix ? kOne : kZero);
                anim->timelines.push_back(std::move(t));
            }
        }
    }
    // Both spellings of the section are accepted, and if a file holds both, both are read.
    for (const char* key : {"deform", "ffd"})
        if (json_object* deform = Object(map, key)) ReadDeform(deform, anim.get());
    for (const char* key : {"drawOrder", "draworder"})
        if (json_object* keys = Get(map, key)) ReadDrawOrder(keys, anim.get());
    if (json_object* events = Array(map, "events")) {
        Timeline t;
        t.kind = Timeline::Events;
        float previous = -1;
        for (size_t i = 0; i < Length(events); ++i) {
            json_object* key = At(events, i);
            Known(key, "event key field", {"time", "name", "int", "float", "string"});
            // The timeline keeps this pointer. It stays valid because events are allocated one by
            // one and the list holds their owners, not the events themselves.
            const EventData* e = m_data->FindEvent(String(key, "name"));
            if (e == nullptr) throw Bad("an animation names an event that does not exist");
            t.AddKey(KeyTime(key, &previous));
            Event fired;
            fired.data = e;
            fired.time = t.times.back();
            // The key's own values override those of the event, and omitted ones are copied from
            // it.
            fired.intValue = int(Float(key, "int", float(e->intValue)));
            fired.floatValue = Float(key, "float", e->floatValue);
            fired.stringValue = String(key, "string", e->stringValue);
            // The budget counts four-byte values, so a text of 400 bytes costs 100. An inherited
            // text is charged for each key, as each holds its own copy.
            Spend(fired.stringValue.size() / 4);
            t.events.push_back(std::move(fired));
        }
        anim->timelines.push_back(std::move(t));
    }
    // Key times ascend within a timeline, so the last time of each is enough to find the
    // animation's duration.
    for (const Timeline& t : anim->timelines)
        if (!t.times.empty()) anim->duration = std::max(anim->duration, t.times.back());
    m_data->animations.push_back(std::move(anim));
}

// The order of the steps follows what refers to what: slots name bones, constraints name both,
// attachments need bones and slots, linked meshes need the skins, and animations name nearly
// everything before them. Moving a step up makes its lookups fail on names that are in the file.
void Reader::Read(json_object* root) {
    if (!json_object_is_type(root, json_type_object)) throw Bad("the text is not a JSON object");
    Known(root, "section", {"skeleton", "bones", "slots", "ik", "transform", "path", "skins", "events", "animations"});
    // All but the version are the editor's own.
    Known(Object(root, "skeleton"), "skeleton key",
          {"hash", "spine", "x", "y", "width", "height", "fps", "images", "audio"});
    m_data->version = String(Object(root, "skeleton"), "spine");
    // Looks at the first character alone: "3.8.99" passes without a note, while "4.0.1" gets one
    // and is still read by the same rules.
    if (!m_data->version.empty() && m_data->version[0] != '3' && m_data->version[0] != '2')
        Note("a file of version " + m_data->version + " (read as version 3.5)");
    ReadBones(root);
    ReadSlots(root);
    ReadConstraints(root);
    // Skins: an object of skin name to slots, or a list of {name, attachments}.
    if (json_object* skins = Get(root, "skins")) {
        if (json_object_is_type(skins, json_type_object)) {
            json_object_object_foreach(skins, skinName, map) ReadSkin(map, skinName);
        } else if (json_object_is_type(skins, json_type_array)) {
            for (size_t i = 0; i < json_object_array_length(skins) && i < kMaxItems; ++i) {
                json_object* skin = At(skins, i);
                Known(skin, "skin key", {"name", "attachments"});
                // An entry without "attachments" gives an empty skin under its name.
                ReadSkin(Object(skin, "attachments"), String(skin, "name"));
            }
        } else {
            throw Bad("\"skins\" is neither an object nor a list");
        }
    }
    // Linked meshes share the vertices of a mesh that may come in a later skin.
    for (const LinkedMesh& l : m_linked) {
        const Skin* skin = m_data->FindSkin(l.skin);
        // The cast also refuses a parent that exists but is some other kind of attachment.
        const auto* parent = skin != nullptr ? dynamic_cast<const MeshAttachment*>(skin->Get(l.slot, l.parent)) : nullptr;
        if (parent == nullptr || parent->parentMesh != nullptr)
            throw Bad("linked mesh \"" + l.mesh->name + "\" has no parent mesh \"" + l.parent + "\"");
        // Charged before the copies below are made. Triangle indices have 16 bits, so two of them
        // count as one four-byte value: 300 indices cost 150.
        Spend(parent->vertices.size() + parent->bones.size() + parent->weights.size() + parent->regionUVs.size() * 2 +
              parent->triangles.size() / 2);
        l.mesh->parentMesh = parent;
        l.mesh->vertexCount = parent->vertexCount;
        l.mesh->vertices = parent->vertices;
        l.mesh->bones = parent->bones;
        l.mesh->weights = parent->weights;
        l.mesh->regionUVs = parent->regionUVs;
        l.mesh->triangles = parent->triangles;
        l.mesh->hullLength = parent->hullLength;
        // Worked out again instead of copied, because the linked mesh may lie in a different atlas
        // region from its parent.
        l.mesh->UpdateUVs();
    }
    if (json_object* events = Object(root, "events")) {
        json_object_object_foreach(events, eventName, map) {
            // Volume and balance go with the audio, named below.
            Known(map, "event key", {"int", "float", "string", "audio", "volume", "balance"});
            // Allocated singly so that its address stays fixed while the list grows; fired events
            // point to it.
            auto e = std::make_unique<EventData>();
            e->name = eventName;
            e->intValue = int(Float(map, "int", 0));
            e->floatValue = Float(map, "float", 0);
            e->stringValue = String(map, "string");
            if (Get(map, "audio") != nullptr) Note("event audio");
            m_data->events.push_back(std::move(e));
        }
    }
    if (json_object* animations = Object(root, "animations")) {
        json_object_object_foreach(animations, animationName, map) {
            if (!json_object_is_type(map, json_type_object)) throw Bad("an animation is not an object");
            ReadAnimation(map, animationName);
        }
    }
}

// What is wrong with a text the JSON reader gave up on, in plain words and
// with the line and column where it did.
std::string JsonError(const char* text, size_t length, json_tokener* tok) {
    // The error and its position are read from the parser, so this must run before the parser is
    // freed.
    const json_tokener_error e = json_tokener_get_error(tok);
    // The reader was still waiting for more when the text ran out.
    if (e == json_tokener_continue) return "the skeleton file ends early, before its JSON is complete";
    // Kept within the text, so the loop below cannot read past its end.
    const size_t at = std::min(json_tokener_get_parse_end(tok), length);
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') ++line, column = 1;
        else ++column;
    }
    const char* what = nullptr;
    switch (e) {
        case json_tokener_error_depth: what = "lists and objects nest deeper than 64 levels"; break;
        case json_tokener_error_parse_eof: what = "the text stops at a zero byte"; break;
        case json_tokener_error_parse_null: what = "a word that is not null"; break;
        case json_tokener_error_parse_boolean: what = "a word that is not true or false"; break;
        case json_tokener_error_parse_number: what = "a number written wrongly"; break;
        case json_tokener_error_parse_array: what = "a list whose entries are not separated by commas"; break;
        case json_tokener_error_parse_object_key_name: what = "an object key that is not in double quotes"; break;
        case json_tokener_error_parse_object_key_sep: what = "an object key without a colon after it"; break;
        case json_tokener_error_parse_object_value_sep: what = "object entries not separated by commas"; break;
        case json_tokener_error_parse_string: what = "a text with a bad escape"; break;
        case json_tokener_error_parse_comment: what = "a comment written wrongly"; break;
        case json_tokener_error_parse_utf8_string: what = "bytes that are not UTF-8 text"; break;
        case json_tokener_error_size: what = "a text too large to read"; break;
        default: what = "a character that does not belong there"; break;
    }
    return "the skeleton file is not valid JSON: " + std::string(what) + " at line " + std::to_string(line) +
           ", column " + std::to_string(column);
}

}  // namespace

// Gives null when there is no atlas or it has no region called path. The caller still has to set
// position, size and scale and then call UpdateOffset. The attachment borrows the atlas and the
// region, so the atlas must outlive it and must not be read again meanwhile.
std::unique_ptr<RegionAttachment> NewRegionAttachment(const Atlas* atlas, const std::string& name,
                                                      const std::string& path) {
    const AtlasRegion* region = atlas != nullptr ? atlas->FindRegion(path) : nullptr;
    if (region == nullptr) return nullptr;
    auto a = std::make_unique<RegionAttachment>();
    a->type = AttachmentType::Region;
    a->name = name;
    a->atlas = atlas;
    a->region = region;
    a->SetUVs();
    return a;
}

// Parses the text into a json-c tree, has a Reader turn the tree into skeleton data and releases
// the tree. On failure it returns null with the reason in *error, which therefore must not be
// null. The result keeps pointers into the atlas, so the atlas has to outlive it.
std::unique_ptr<SkeletonData> ReadSkeletonJson(const char* text, size_t length, const Atlas* atlas,
                                               std::string* error) {
    // The upper bound is there because the parser takes the length as an int.
    if (text == nullptr || length == 0 || length > size_t(INT32_MAX)) {
        *error = "empty skeleton text";
        return nullptr;
    }
    json_tokener* tok = json_tokener_new_ex(kMaxDepth);
    if (tok == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tok, text, int(length));
    if (root == nullptr) {
        *error = JsonError(text, length, tok);
        json_tokener_free(tok);
        return nullptr;
    }
    // The tree does not depend on the parser, which can go before the tree is read.
    json_tokener_free(tok);
    auto data = std::make_unique<SkeletonData>();
    try {
        Reader reader(data.get(), atlas, length);
        reader.Read(root);
        // Counted once the whole file has been read, so a refused file adds nothing to the game's
        // total.
        data->Hold(reader.KeyValues());
    } catch (const Bad& e) {
        *error = e.what();
        // Drops the half-filled skeleton, which makes the return value null.
        data.reset();
    }
    // Runs after success and failure alike. The skeleton has its own copies of the texts and
    // numbers, so nothing in it points into the tree.
    json_object_put(root);
    return data;
}

// --- lookups ---------------------------------------------------------------------

int SkeletonData::FindBone(const std::string& name) const {
    return m_boneNames.Find(bones, [](const BoneData& b) -> const std::string& { return b.name; }, name);
}

int SkeletonData::FindSlot(const std::string& name) const {
    return m_slotNames.Find(slots, [](const SlotData& s) -> const std::string& { return s.name; }, name);
}

// The skin stays owned by the skeleton; null means there is none by that name, which ReadSkin uses
// to detect duplicates.
Skin* SkeletonData::FindSkin(const std::string& name) const {
    const int i = m_skinNames.Find(skins, [](const auto& s) -> const std::string& { return s->name; }, name);
    return i >= 0 ? skins[size_t(i)].get() : nullptr;
}

const Animation* SkeletonData::FindAnimation(const std::string& name) const {
    const int i = m_animationNames.Find(animations, [](const auto& a) -> const std::string& { return a->name; }, name);
    return i >= 0 ? animations[size_t(i)].get() : nullptr;
}

const EventData* SkeletonData::FindEvent(const std::string& name) const {
    const int i = m_eventNames.Find(events, [](const auto& e) -> const std::string& { return e->name; }, name);
    return i >= 0 ? events[size_t(i)].get() : nullptr;
}

// Counted in four-byte values, like the cap it is compared with.
size_t HeldKeyValues() { return g_heldKeyValues.load(); }
// Returns the previous cap so a caller can restore it. Skeletons already loaded are kept even if
// they exceed the new cap; it is the next Spend that refuses.
size_t SetGameKeyValueCap(size_t values) { return g_gameKeyValueCap.exchange(values); }

// Gives back exactly what Hold added for this skeleton, which makes room under the game's cap.
SkeletonData::~SkeletonData() { g_heldKeyValues -= m_heldKeyValues; }

// Raises the global total and this skeleton's share together. The two must stay in step, or the
// destructor would take off a different amount than was added.
void SkeletonData::Hold(size_t keyValues) {
    g_heldKeyValues += keyValues;
    m_heldKeyValues += keyValues;
}

void SkeletonData::NoteUnapplied(const std::string& what) {
    // The set decides whether the note is new, and the list keeps the notes in the order they were
    // first made.
    if (m_noted.insert(what).second) unapplied.push_back(what);
}

// Takes ownership. An attachment already stored under the same slot and name is replaced and
// destroyed, so pointers to it must not be kept across the call.
void Skin::Add(int slot, const std::string& attachmentName, std::unique_ptr<Attachment> attachment) {
    m_attachments[{slot, attachmentName}] = std::move(attachment);
}

// Returns a borrowed pointer, or null when the slot has no attachment of that name in this skin.
Attachment* Skin::Get(int slot, const std::string& attachmentName) const {
    auto it = m_attachments.find({slot, attachmentName});
    return it != m_attachments.end() ? it->second.get() : nullptr;
}

// The map sorts by slot and then by name. An empty name sorts first, so lower_bound lands on the
// slot's first attachment and the loop ends at the next slot. The result is in name order, and
// empty for a slot without attachments.
std::vector<const Attachment*> Skin::ForSlot(int slot) const {
    std::vector<const Attachment*> out;
    for (auto it = m_attachments.lower_bound({slot, std::string()}); it != m_attachments.end() && it->first.first == slot;
         ++it)
        out.push_back(it->second.get());
    return out;
}

}  // namespace skel
