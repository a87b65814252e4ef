// Our skeletal-animation runtime: texture atlases, skeleton data read from
// JSON, posed skeletons with world transforms, animations applied and mixed
// on tracks, and the bounding polygons of a pose.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skel {

struct Bone;
struct Slot;
class Skeleton;

// --- atlas -------------------------------------------------------------------

struct AtlasPage {
    std::string name;
    int width = 0, height = 0;
    int texture = -1;  // texture id; -1 while the page has none
};

struct AtlasRegion {
    std::string name;
    int page = 0;  // index into the atlas's pages
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    bool rotate = false;  // stored turned 90 degrees clockwise on the page
    float offsetX = 0, offsetY = 0;
    int originalWidth = 0, originalHeight = 0;
    int index = -1;
};

// Makes the page's texture (sets texture, width and height) from the page's
// file name joined to the atlas's folder.
using PageTextureLoader = void (*)(AtlasPage* page, const std::string& path);

class Atlas {
public:
    std::vector<AtlasPage> pages;
    std::vector<AtlasRegion> regions;

    const AtlasRegion* FindRegion(const std::string& name) const;
    int PageTexture(const AtlasRegion& region) const;

    // False with error set for a text that is not an atlas; the loader may be null.
    bool Read(const char* text, size_t length, const std::string& folder, PageTextureLoader loader,
              std::string* error);
};

// --- skeleton data -------------------------------------------------------------

struct BoneData {
    std::string name;
    int parent = -1;
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};

struct SlotData {
    std::string name;
    int bone = 0;
    Colour colour;
    std::string attachment;  // setup attachment; empty for none
};

enum class AttachmentType { Region, BoundingBox, Mesh };

struct Attachment {
    AttachmentType type = AttachmentType::Region;
    std::string name;
    virtual ~Attachment() = default;
};

struct RegionAttachment : Attachment {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    const Atlas* atlas = nullptr;
    const AtlasRegion* region = nullptr;
    // Local corners (bottom-left, top-left, top-right, bottom-right) and
    // their texture coordinates, as x, y pairs.
    float offset[8] = {};
    float uvs[8] = {};
    void UpdateOffset();
    void SetUVs();
    // The four corners placed by a bone's world transform.
    void ComputeWorldVertices(const Bone& bone, float out[8]) const;
};

// Vertices relative to one bone, or weighted over several.
struct VertexAttachment : Attachment {
    int vertexCount = 0;
    std::vector<float> vertices;  // x, y pairs, or the weighted form
    std::vector<int> bones;       // weighted: count, then that many bone indices, per vertex
    std::vector<float> weights;   // weighted: x, y, weight per bone entry
    bool Weighted() const { return !bones.empty(); }
    void ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot, std::vector<float>* out) const;
};

struct BoundingBoxAttachment : VertexAttachment {};

// Meshes are read so their skins load whole; the sprite draws regions only.
struct MeshAttachment : VertexAttachment {
    std::vector<float> regionUVs;
    std::vector<uint16_t> triangles;
    const AtlasRegion* region = nullptr;
};

class Skin {
public:
    explicit Skin(std::string n) : name(std::move(n)) {}
    std::string name;
    void Add(int slot, const std::string& name, std::unique_ptr<Attachment> attachment);
    Attachment* Get(int slot, const std::string& name) const;

private:
    std::map<std::pair<int, std::string>, std::unique_ptr<Attachment>> m_attachments;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event {
    const EventData* data;
    float time;
};

// Keyframes: times ascending, each key with up to four values.
struct Timeline {
    enum Kind { Rotate, Translate, Scale, Attachment, Colour, Events } kind = Rotate;
    int target = 0;  // bone or slot index
    std::vector<float> times;
    std::vector<float> values;       // per key: 1 (rotate), 2 (translate, scale) or 4 (colour) values
    std::vector<uint8_t> stepped;    // per key: hold the value until the next key
    std::vector<std::string> names;  // attachment names (empty: none)
    std::vector<const EventData*> events;
    int Width() const { return kind == Rotate ? 1 : kind == Colour ? 4 : kind == Translate || kind == Scale ? 2 : 0; }
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    // Poses the skeleton at time, blended with alpha; events between
    // lastTime (exclusive) and time (inclusive) are appended when asked for.
    void Apply(Skeleton* skeleton, float lastTime, float time, bool loop, std::vector<Event>* events,
               float alpha) const;
};

class SkeletonData {
public:
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations;

    int FindBone(const std::string& name) const;
    int FindSlot(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    const Animation* FindAnimation(const std::string& name) const;
    const EventData* FindEvent(const std::string& name) const;
};

// Reads skeleton JSON against an atlas whose regions the attachments show.
// Every count and index is bounded: a damaged text gives null and an error.
std::unique_ptr<SkeletonData> ReadSkeletonJson(const char* text, size_t length, const Atlas* atlas,
                                               std::string* error);

// Region attachments for names the skeleton data uses, from an atlas.
std::unique_ptr<RegionAttachment> NewRegionAttachment(const Atlas* atlas, const std::string& name,
                                                      const std::string& path);

// --- posed skeleton ----------------------------------------------------------------

// World y grows downward when set: the root is mirrored vertically.
void SetYDown(bool down);
bool YDown();

struct Bone {
    BoneData* data;
    float x, y, rotation, scaleX, scaleY;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    void SetToSetupPose();
    float WorldRotation() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
};

struct Slot {
    const SlotData* data;
    int bone;
    Colour colour;
    Attachment* attachment = nullptr;
};

class Skeleton {
public:
    explicit Skeleton(SkeletonData* data);
    SkeletonData* data;
    std::vector<Bone> bones;
    std::vector<Slot> slots;  // also the draw order
    Skin* skin = nullptr;
    Colour colour;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;

    void UpdateWorldTransform();
    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    // Swaps skins: slots that show an attachment of the old skin take the
    // new skin's attachment of the same name.
    void SetSkin(Skin* newSkin);
    // The current skin's attachment, else the default skin's.
    Attachment* GetAttachment(int slot, const std::string& name) const;
    Bone* RootBone() { return bones.empty() ? nullptr : &bones[0]; }
};

// --- animation state -----------------------------------------------------------------

class AnimationStateData {
public:
    explicit AnimationStateData(const SkeletonData* d) : data(d) {}
    const SkeletonData* data;
    float defaultMix = 0;
    void SetMix(const Animation* from, const Animation* to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;

private:
    std::map<std::pair<const Animation*, const Animation*>, float> m_mix;
};

struct TrackEntry {
    const Animation* animation = nullptr;
    bool loop = false;
    float time = 0, lastTime = -1;
    float mixTime = 0, mixDuration = 0;
    std::unique_ptr<TrackEntry> mixingFrom;
};

class AnimationState {
public:
    explicit AnimationState(AnimationStateData* d) : data(d) {}
    AnimationStateData* data;
    float timeScale = 1;
    void* userData = nullptr;
    // Called for each event the tracks fire while applied.
    void (*listener)(AnimationState* state, int track, const Event& event) = nullptr;

    TrackEntry* SetAnimation(int track, const Animation* animation, bool loop);
    void ClearTrack(int track);
    void Update(float delta);
    void Apply(Skeleton* skeleton);
    TrackEntry* GetCurrent(int track) const;
    int TrackCount() const { return int(m_tracks.size()); }

private:
    std::vector<std::unique_ptr<TrackEntry>> m_tracks;
    std::vector<Event> m_events;
};

// --- bounding polygons ------------------------------------------------------------

struct Polygon {
    std::vector<float> vertices;  // x, y pairs in world space
    bool ContainsPoint(float x, float y) const;
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
};

class SkeletonBounds {
public:
    std::vector<Polygon> polygons;
    std::vector<const BoundingBoxAttachment*> boxes;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Update(const Skeleton& skeleton, bool updateBox);
    bool ContainsPoint(float x, float y) const;
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
};

}  // namespace skel
