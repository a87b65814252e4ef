// Skeleton data from its JSON text: bones, slots, skins with their region,
// bounding-box and mesh attachments, events and animations. Names are
// resolved here, so everything after reading holds checked indices.
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Shim/Skeleton/SkeletonRuntime.h"

namespace skel {

namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kMaxItems = 1 << 16;  // bones, slots, keys of one timeline, vertices

struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

json_object* Get(json_object* o, const char* key) {
    json_object* v = nullptr;
    return o != nullptr && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v) ? v
                                                                                                              : nullptr;
}

float Float(json_object* o, const char* key, float fallback) {
    json_object* v = Get(o, key);
    if (v == nullptr || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int)))
        return fallback;
    const double d = json_object_get_double(v);
    if (!std::isfinite(d) || std::fabs(d) > 1e9) throw Bad(std::string("\"") + key + "\" is out of range");
    return float(d);
}

std::string String(json_object* o, const char* key, const std::string& fallback = "") {
    json_object* v = Get(o, key);
    if (v == nullptr || !json_object_is_type(v, json_type_string)) return fallback;
    return std::string(json_object_get_string(v), size_t(json_object_get_string_len(v)));
}

json_object* Array(json_object* o, const char* key) {
    json_object* v = Get(o, key);
    if (v == nullptr) return nullptr;
    if (!json_object_is_type(v, json_type_array)) throw Bad(std::string("\"") + key + "\" is not a list");
    if (json_object_array_length(v) > kMaxItems) throw Bad(std::string("\"") + key + "\" is too long");
    return v;
}

json_object* Object(json_object* o, const char* key) {
    json_object* v = Get(o, key);
    if (v != nullptr && !json_object_is_type(v, json_type_object))
        throw Bad(std::string("\"") + key + "\" is not an object");
    return v;
}

size_t Length(json_object* array) { return array != nullptr ? json_object_array_length(array) : 0; }

// "rrggbbaa" hexadecimal.
Colour ParseColour(const std::string& hex) {
    Colour c;
    if (hex.empty()) return c;
    if (hex.size() != 8) throw Bad("a colour is not 8 hexadecimal digits");
    float channel[4];
    for (int i = 0; i < 4; ++i) {
        char pair[3] = {hex[size_t(i) * 2], hex[size_t(i) * 2 + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        if (*end != '\0') throw Bad("a colour is not 8 hexadecimal digits");
        channel[i] = float(v) / 255.0f;
    }
    return {channel[0], channel[1], channel[2], channel[3]};
}

std::vector<float> Floats(json_object* array) {
    std::vector<float> out;
    for (size_t i = 0; i < Length(array); ++i) {
        json_object* v = json_object_array_get_idx(array, i);
        if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
            throw Bad("a vertex list holds something that is not a number");
        const double d = json_object_get_double(v);
        if (!std::isfinite(d) || std::fabs(d) > 1e9) throw Bad("a vertex is out of range");
        out.push_back(float(d));
    }
    return out;
}

// Plain x, y pairs when the list holds exactly two numbers per vertex, else
// the weighted form: per vertex a bone count and (bone, x, y, weight) each.
void ReadVertices(json_object* map, VertexAttachment* a, int vertexCount, size_t boneCount) {
    const std::vector<float> v = Floats(Array(map, "vertices"));
    if (vertexCount < 0 || size_t(vertexCount) > kMaxItems) throw Bad("a vertex count is out of range");
    a->vertexCount = vertexCount;
    if (v.size() == size_t(vertexCount) * 2) {
        a->vertices = v;
        return;
    }
    size_t i = 0;
    for (int n = 0; n < vertexCount; ++n) {
        if (i >= v.size()) throw Bad("weighted vertices end early");
        const float count = v[i++];
        if (count < 0 || count > float(boneCount) || count != std::floor(count)) throw Bad("a bad bone count");
        a->bones.push_back(int(count));
        for (int k = 0; k < int(count); ++k) {
            if (i + 4 > v.size()) throw Bad("weighted vertices end early");
            const float bone = v[i];
            if (bone < 0 || bone >= float(boneCount) || bone != std::floor(bone)) throw Bad("a bad bone index");
            a->bones.push_back(int(bone));
            a->weights.push_back(v[i + 1]);
            a->weights.push_back(v[i + 2]);
            a->weights.push_back(v[i + 3]);
            i += 4;
        }
    }
    if (i != v.size()) throw Bad("weighted vertices do not match their count");
}

std::unique_ptr<Attachment> ReadAttachment(json_object* map, const std::string& name, const Atlas* atlas,
                                           size_t boneCount) {
    const std::string type = String(map, "type", "region");
    const std::string actual = String(map, "name", name);
    const std::string path = String(map, "path", actual);
    if (type == "region") {
        std::unique_ptr<RegionAttachment> a = NewRegionAttachment(atlas, name, path);
        if (a == nullptr) throw Bad("region \"" + path + "\" is not in the atlas");
        a->x = Float(map, "x", 0);
        a->y = Float(map, "y", 0);
        a->rotation = Float(map, "rotation", 0);
        a->scaleX = Float(map, "scaleX", 1);
        a->scaleY = Float(map, "scaleY", 1);
        a->width = Float(map, "width", 32);
        a->height = Float(map, "height", 32);
        a->UpdateOffset();
        return a;
    }
    if (type == "boundingbox") {
        auto a = std::make_unique<BoundingBoxAttachment>();
        a->type = AttachmentType::BoundingBox;
        a->name = name;
        const size_t values = Length(Array(map, "vertices"));
        const float count = Float(map, "vertexCount", float(values / 2));
        ReadVertices(map, a.get(), int(count), boneCount);
        return a;
    }
    if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
        auto a = std::make_unique<MeshAttachment>();
        a->type = AttachmentType::Mesh;
        a->name = name;
        a->region = atlas != nullptr ? atlas->FindRegion(path) : nullptr;
        if (a->region == nullptr) throw Bad("region \"" + path + "\" is not in the atlas");
        a->regionUVs = Floats(Array(map, "uvs"));
        if (a->regionUVs.size() % 2 != 0) throw Bad("a mesh has an odd number of texture coordinates");
        ReadVertices(map, a.get(), int(a->regionUVs.size() / 2), boneCount);
        for (float t : Floats(Array(map, "triangles"))) {
            if (t < 0 || t >= float(a->vertexCount) || t != std::floor(t)) throw Bad("a bad triangle index");
            a->triangles.push_back(uint16_t(t));
        }
        return a;
    }
    // Kinds this runtime does not pose (paths, points, clipping) are left out.
    return nullptr;
}

// Keys of one timeline: time, values by name, "curve": "stepped".
void ReadKeys(json_object* keys, Timeline* t, const char* const* names, const float* defaults) {
    const size_t n = Length(keys);
    float previous = -1;
    for (size_t i = 0; i < n; ++i) {
        json_object* key = json_object_array_get_idx(keys, i);
        if (!json_object_is_type(key, json_type_object)) throw Bad("a key is not an object");
        const float time = Float(key, "time", 0);
        if (time < 0 || time < previous) throw Bad("key times go backwards");
        previous = time;
        t->times.push_back(time);
        if (t->kind == Timeline::Colour) {
            const Colour c = ParseColour(String(key, "color", "ffffffff"));
            t->values.insert(t->values.end(), {c.r, c.g, c.b, c.a});
        } else {
            for (int k = 0; k < t->Width(); ++k) {
                float v = Float(key, names[k], defaults[k]);
                if (t->kind == Timeline::Rotate && Get(key, "angle") == nullptr) v = Float(key, "value", v);
                t->values.push_back(v);
            }
        }
        t->stepped.push_back(String(key, "curve") == "stepped");
    }
}

void ReadAnimation(json_object* map, const std::string& name, SkeletonData* data) {
    auto anim = std::make_unique<Animation>();
    anim->name = name;
    auto duration = [&](const Timeline& t) {
        if (!t.times.empty() && t.times.back() > anim->duration) anim->duration = t.times.back();
    };
    if (json_object* bones = Object(map, "bones")) {
        json_object_object_foreach(bones, boneName, timelines) {
            const int bone = data->FindBone(boneName);
            if (bone < 0) throw Bad(std::string("animation bone \"") + boneName + "\" does not exist");
            if (!json_object_is_type(timelines, json_type_object)) throw Bad("bone timelines are not an object");
            json_object_object_foreach(timelines, kind, keys) {
                Timeline t;
                t.target = bone;
                static const char* const kRotate[] = {"angle"};
                static const char* const kXY[] = {"x", "y"};
                static const float kZero[] = {0, 0}, kOne[] = {1, 1};
                const float* defaults = kZero;
                const char* const* names = kXY;
                if (std::strcmp(kind, "rotate") == 0) t.kind = Timeline::Rotate, names = kRotate;
                else if (std::strcmp(kind, "translate") == 0) t.kind = Timeline::Translate;
                else if (std::strcmp(kind, "scale") == 0) t.kind = Timeline::Scale, defaults = kOne;
                else continue;  // shear and the rest are not posed here
                if (!json_object_is_type(keys, json_type_array) || json_object_array_length(keys) > kMaxItems)
                    throw Bad("a timeline is not a list");
                ReadKeys(keys, &t, names, defaults);
                duration(t);
                anim->timelines.push_back(std::move(t));
            }
        }
    }
    if (json_object* slots = Object(map, "slots")) {
        json_object_object_foreach(slots, slotName, timelines) {
            const int slot = data->FindSlot(slotName);
            if (slot < 0) throw Bad(std::string("animation slot \"") + slotName + "\" does not exist");
            if (!json_object_is_type(timelines, json_type_object)) throw Bad("slot timelines are not an object");
            json_object_object_foreach(timelines, kind, keys) {
                if (!json_object_is_type(keys, json_type_array) || json_object_array_length(keys) > kMaxItems)
                    throw Bad("a timeline is not a list");
                Timeline t;
                t.target = slot;
                if (std::strcmp(kind, "attachment") == 0) {
                    t.kind = Timeline::Attachment;
                    float previous = -1;
                    for (size_t i = 0; i < Length(keys); ++i) {
                        json_object* key = json_object_array_get_idx(keys, i);
                        const float time = Float(key, "time", 0);
                        if (time < 0 || time < previous) throw Bad("key times go backwards");
                        previous = time;
                        t.times.push_back(time);
                        t.names.push_back(String(key, "name"));
                    }
                } else if (std::strcmp(kind, "color") == 0) {
                    t.kind = Timeline::Colour;
                    ReadKeys(keys, &t, nullptr, nullptr);
                } else {
                    continue;
                }
                duration(t);
                anim->timelines.push_back(std::move(t));
            }
        }
    }
    if (json_object* events = Array(map, "events")) {
        Timeline t;
        t.kind = Timeline::Events;
        float previous = -1;
        for (size_t i = 0; i < Length(events); ++i) {
            json_object* key = json_object_array_get_idx(events, i);
            const EventData* e = data->FindEvent(String(key, "name"));
            if (e == nullptr) throw Bad("an animation names an event that does not exist");
            const float time = Float(key, "time", 0);
            if (time < 0 || time < previous) throw Bad("key times go backwards");
            previous = time;
            t.times.push_back(time);
            t.events.push_back(e);
        }
        duration(t);
        anim->timelines.push_back(std::move(t));
    }
    data->animations.push_back(std::move(anim));
}

void ReadSkin(json_object* slots, const std::string& name, SkeletonData* data, const Atlas* atlas) {
    if (slots != nullptr && !json_object_is_type(slots, json_type_object)) throw Bad("a skin is not an object");
    if (data->FindSkin(name) != nullptr) throw Bad("skin \"" + name + "\" is defined twice");
    auto skin = std::make_unique<Skin>(name);
    if (slots != nullptr) {
        json_object_object_foreach(slots, slotName, attachments) {
            const int slot = data->FindSlot(slotName);
            if (slot < 0) throw Bad(std::string("skin slot \"") + slotName + "\" does not exist");
            if (!json_object_is_type(attachments, json_type_object)) throw Bad("skin attachments are not an object");
            json_object_object_foreach(attachments, attachmentName, map) {
                if (!json_object_is_type(map, json_type_object)) throw Bad("an attachment is not an object");
                std::unique_ptr<Attachment> a = ReadAttachment(map, attachmentName, atlas, data->bones.size());
                if (a != nullptr) skin->Add(slot, attachmentName, std::move(a));
            }
        }
    }
    if (name == "default") data->defaultSkin = skin.get();
    data->skins.push_back(std::move(skin));
}

void Read(json_object* root, SkeletonData* data, const Atlas* atlas) {
    if (!json_object_is_type(root, json_type_object)) throw Bad("the text is not a JSON object");
    json_object* bones = Array(root, "bones");
    for (size_t i = 0; i < Length(bones); ++i) {
        json_object* map = json_object_array_get_idx(bones, i);
        BoneData b;
        b.name = String(map, "name");
        if (b.name.empty() || data->FindBone(b.name) >= 0) throw Bad("a bone without a name of its own");
        const std::string parent = String(map, "parent");
        if (!parent.empty()) {
            b.parent = data->FindBone(parent);
            if (b.parent < 0) throw Bad("parent bone \"" + parent + "\" is not defined before its child");
        } else if (!data->bones.empty()) {
            throw Bad("bone \"" + b.name + "\" has no parent");
        }
        b.length = Float(map, "length", 0);
        b.x = Float(map, "x", 0);
        b.y = Float(map, "y", 0);
        b.rotation = Float(map, "rotation", 0);
        b.scaleX = Float(map, "scaleX", 1);
        b.scaleY = Float(map, "scaleY", 1);
        data->bones.push_back(b);
    }
    if (data->bones.empty()) throw Bad("the skeleton has no bones");
    json_object* slots = Array(root, "slots");
    for (size_t i = 0; i < Length(slots); ++i) {
        json_object* map = json_object_array_get_idx(slots, i);
        SlotData s;
        s.name = String(map, "name");
        if (s.name.empty() || data->FindSlot(s.name) >= 0) throw Bad("a slot without a name of its own");
        s.bone = data->FindBone(String(map, "bone"));
        if (s.bone < 0) throw Bad("slot \"" + s.name + "\" names a bone that does not exist");
        s.colour = ParseColour(String(map, "color"));
        s.attachment = String(map, "attachment");
        data->slots.push_back(s);
    }
    // Skins: an object of skin name to slots, or a list of {name, attachments}.
    if (json_object* skins = Get(root, "skins")) {
        if (json_object_is_type(skins, json_type_object)) {
            json_object_object_foreach(skins, skinName, map) ReadSkin(map, skinName, data, atlas);
        } else if (json_object_is_type(skins, json_type_array)) {
            for (size_t i = 0; i < json_object_array_length(skins) && i < kMaxItems; ++i) {
                json_object* skin = json_object_array_get_idx(skins, i);
                ReadSkin(Object(skin, "attachments"), String(skin, "name"), data, atlas);
            }
        } else {
            throw Bad("\"skins\" is neither an object nor a list");
        }
    }
    if (json_object* events = Object(root, "events")) {
        json_object_object_foreach(events, eventName, map) {
            auto e = std::make_unique<EventData>();
            e->name = eventName;
            e->intValue = int(Float(map, "int", 0));
            e->floatValue = Float(map, "float", 0);
            e->stringValue = String(map, "string");
            data->events.push_back(std::move(e));
        }
    }
    if (json_object* animations = Object(root, "animations")) {
        json_object_object_foreach(animations, animationName, map) {
            if (!json_object_is_type(map, json_type_object)) throw Bad("an animation is not an object");
            ReadAnimation(map, animationName, data);
        }
    }
}

}  // namespace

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

std::unique_ptr<SkeletonData> ReadSkeletonJson(const char* text, size_t length, const Atlas* atlas,
                                               std::string* error) {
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
        *error = std::string("invalid JSON: ") + json_tokener_error_desc(json_tokener_get_error(tok));
        json_tokener_free(tok);
        return nullptr;
    }
    json_tokener_free(tok);
    auto data = std::make_unique<SkeletonData>();
    try {
        Read(root, data.get(), atlas);
    } catch (const Bad& e) {
        *error = e.what();
        data.reset();
    }
    json_object_put(root);
    return data;
}

// --- lookups ---------------------------------------------------------------------

int SkeletonData::FindBone(const std::string& name) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int(i);
    return -1;
}

int SkeletonData::FindSlot(const std::string& name) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return int(i);
    return -1;
}

Skin* SkeletonData::FindSkin(const std::string& name) const {
    for (const auto& s : skins)
        if (s->name == name) return s.get();
    return nullptr;
}

const Animation* SkeletonData::FindAnimation(const std::string& name) const {
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

const EventData* SkeletonData::FindEvent(const std::string& name) const {
    for (const auto& e : events)
        if (e->name == name) return e.get();
    return nullptr;
}

void Skin::Add(int slot, const std::string& attachmentName, std::unique_ptr<Attachment> attachment) {
    m_attachments[{slot, attachmentName}] = std::move(attachment);
}

Attachment* Skin::Get(int slot, const std::string& attachmentName) const {
    auto it = m_attachments.find({slot, attachmentName});
    return it != m_attachments.end() ? it->second.get() : nullptr;
}

}  // namespace skel
