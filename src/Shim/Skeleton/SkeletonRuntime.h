// Our skeletal-animation runtime for the 3.5 generation of the skeleton JSON
// and atlas formats: texture atlases, skeleton data read from JSON, posed
// skeletons with world transforms and constraints, animations applied and
// mixed on tracks, and the bounding polygons of a pose.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    bool rotate = false;  // stored turned 90 degrees counter-clockwise on the page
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

// What a bone takes over from its parent besides the position.
enum class TransformMode { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };

struct BoneData {
    std::string name;
    int parent = -1;
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    TransformMode mode = TransformMode::Normal;
};

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};

enum class BlendMode { Normal, Additive, Multiply, Screen };

struct SlotData {
    std::string name;
    int bone = 0;
    Colour colour;
    std::string attachment;  // setup attachment; empty for none
    BlendMode blend = BlendMode::Normal;
};

struct IkConstraintData {
    std::string name;
    int order = 0;
    std::vector<int> bones;  // one or two: parent first
    int target = 0;          // bone
    float mix = 1;
    int bendDirection = 1;
};

struct TransformConstraintData {
    std::string name;
    int order = 0;
    std::vector<int> bones;
    int target = 0;  // bone
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
};

enum class PositionMode { Fixed, Percent };
enum class SpacingMode { Length, Fixed, Percent };
enum class RotateMode { Tangent, Chain, ChainScale };

struct PathConstraintData {
    std::string name;
    int order = 0;
    std::vector<int> bones;
    int target = 0;  // slot showing the path
    PositionMode positionMode = PositionMode::Percent;
    SpacingMode spacingMode = SpacingMode::Length;
    RotateMode rotateMode = RotateMode::Tangent;
    float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

enum class AttachmentType { Region, BoundingBox, Mesh, Path, Point, Clipping };

struct Attachment {
    AttachmentType type = AttachmentType::Region;
    std::string name;
    virtual ~Attachment() = default;
};

struct RegionAttachment : Attachment {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Colour colour;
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

// Vertices relative to one bone, or weighted over several; a slot's deform
// (when it has one) replaces the plain vertices or offsets the weighted ones.
struct VertexAttachment : Attachment {
    int vertexCount = 0;          // points
    std::vector<float> vertices;  // plain: x, y per point
    std::vector<int> bones;       // weighted: count, then that many bone indices, per point
    std::vector<float> weights;   // weighted: x, y, weight per bone entry
    bool Weighted() const { return !bones.empty(); }
    // Values in a deform key: two per point, or two per bone entry when weighted.
    size_t DeformLength() const { return Weighted() ? weights.size() / 3 * 2 : vertices.size(); }
    // World x, y of count values (two per point) from value start on.
    void ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot, int start, int count, float* out) const;
    void ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot, std::vector<float>* out) const;
    // True when a deform keyed for source also shapes this attachment.
    virtual bool AppliesDeform(const Attachment* source) const { return source == this; }
};

struct BoundingBoxAttachment : VertexAttachment {};

struct MeshAttachment : VertexAttachment {
    std::vector<float> regionUVs;  // per point, 0..1 over the region
    std::vector<float> uvs;        // per point, on the page
    std::vector<uint16_t> triangles;
    const AtlasRegion* region = nullptr;
    const Atlas* atlas = nullptr;
    Colour colour;
    int hullLength = 0;
    const MeshAttachment* parentMesh = nullptr;  // a linked mesh's source
    bool inheritDeform = true;
    void UpdateUVs();
    bool AppliesDeform(const Attachment* source) const override {
        return source == this || (inheritDeform && parentMesh != nullptr && source == parentMesh);
    }
};

struct PathAttachment : VertexAttachment {
    std::vector<float> lengths;  // running length at the end of each curve
    bool closed = false, constantSpeed = true;
};

struct PointAttachment : Attachment {
    float x = 0, y = 0, rotation = 0;
};

struct ClippingAttachment : VertexAttachment {
    int endSlot = -1;
};

class Skin {
public:
    explicit Skin(std::string n) : name(std::move(n)) {}
    std::string name;
    void Add(int slot, const std::string& name, std::unique_ptr<Attachment> attachment);
    Attachment* Get(int slot, const std::string& name) const;
    // Every attachment of one slot.
    std::vector<const Attachment*> ForSlot(int slot) const;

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
    const EventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// Keyframes: times ascending, each key with up to four values and the curve
// that leads to the next key.
struct Timeline {
    enum Kind {
        Rotate, Translate, Scale, Shear,              // bone
        Colour, Attachment, Deform, DrawOrder,        // slot (draw order: none)
        Events,                                       //
        IkMix, TransformMix, PathPosition, PathSpacing, PathMix  // constraint
    } kind = Rotate;
    int target = 0;  // bone, slot or constraint index
    std::vector<float> times;
    std::vector<float> values;  // per key: Width() values
    // Per key: kBezierSize floats; the first is the curve kind, then
    // kBezierSegments - 1 sampled x, y pairs of a bezier.
    static constexpr int kBezierSegments = 10;
    static constexpr int kBezierSize = kBezierSegments * 2 - 1;
    enum CurveKind { Linear = 0, Stepped = 1, Bezier = 2 };
    std::vector<float> curves;
    std::vector<std::string> names;            // attachment names (empty: none)
    std::vector<skel::Event> events;           // event keys
    std::vector<std::vector<int>> drawOrders;  // per key: slot for each draw position; empty: setup order
    std::vector<std::vector<float>> deforms;   // per key
    const struct Attachment* attachment = nullptr;  // the deformed attachment
    int Width() const;
    void AddKey(float time);  // a linear key
    void SetStepped(int key);
    void SetCurve(int key, float cx1, float cy1, float cx2, float cy2);
    // The eased fraction between key and the next at a linear fraction.
    float CurvePercent(int key, float percent) const;
    // Every key kind that says which property of which target it drives.
    int64_t PropertyId() const;
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    // Poses the skeleton at time, blended with alpha from the setup pose
    // (setupPose) or from the current one; events between lastTime
    // (exclusive) and time (inclusive) are appended when asked for.
    // mixingOut: attachments and draw order return to setup.
    void Apply(Skeleton* skeleton, float lastTime, float time, bool loop, std::vector<Event>* events, float alpha,
               bool setupPose = false, bool mixingOut = false) const;
};

// Names to places in a list that only grows and whose entries keep their
// names; each look-up first takes in the entries added since the last one, so
// looking names up while a list is read stays linear. The first of equal names wins.
class NameIndex {
public:
    template <class List, class NameOf>
    int Find(const List& list, NameOf nameOf, const std::string& name) const {
        if (list.size() < m_indexed) m_places.clear(), m_indexed = 0;
        for (; m_indexed < list.size(); ++m_indexed) m_places.emplace(nameOf(list[m_indexed]), int(m_indexed));
        const auto it = m_places.find(name);
        return it != m_places.end() ? it->second : -1;
    }

private:
    mutable std::unordered_map<std::string, int> m_places;
    mutable size_t m_indexed = 0;
};

class SkeletonData {
public:
    SkeletonData() = default;
    ~SkeletonData();
    SkeletonData(const SkeletonData&) = delete;
    SkeletonData& operator=(const SkeletonData&) = delete;

    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations;
    std::vector<IkConstraintData> ikConstraints;
    std::vector<TransformConstraintData> transformConstraints;
    std::vector<PathConstraintData> pathConstraints;
    std::string version;  // "skeleton"."spine"
    // What the file holds that this runtime reads but cannot apply, each
    // named once, for the caller to report.
    std::vector<std::string> unapplied;

    int FindBone(const std::string& name) const;
    int FindSlot(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    const Animation* FindAnimation(const std::string& name) const;
    const EventData* FindEvent(const std::string& name) const;
    void NoteUnapplied(const std::string& what);
    // Counts values held by whole-list keys against the game's share, until deleted.
    void Hold(size_t keyValues);

private:
    size_t m_heldKeyValues = 0;
    NameIndex m_boneNames, m_slotNames, m_skinNames, m_animationNames, m_eventNames;
    std::unordered_set<std::string> m_noted;
};

// Four-byte values that the whole-list keys, linked meshes and event keys of
// every skeleton data alive hold together; the game's share is capped.
size_t HeldKeyValues();
// Sets the game's share (2^26 values, 256 MB, at start); the share before.
size_t SetGameKeyValueCap(size_t values);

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
    float x, y, rotation, scaleX, scaleY, shearX = 0, shearY = 0;
    // The local transform the world transform was last made from; constraints
    // that change the world transform make it stale until recomputed.
    float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    bool appliedValid = false;
    bool sorted = false;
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
    std::vector<float> deform;  // vertices that replace the attachment's; empty for none
    // A different attachment drops the deform of the old one.
    void SetAttachment(Attachment* a);
};

struct IkConstraint {
    const IkConstraintData* data;
    float mix;
    int bendDirection;
};

struct TransformConstraint {
    const TransformConstraintData* data;
    float rotateMix, translateMix, scaleMix, shearMix;
};

struct PathConstraint {
    const PathConstraintData* data;
    float position, spacing, rotateMix, translateMix;
};

class Skeleton {
public:
    explicit Skeleton(SkeletonData* data);
    SkeletonData* data;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<int> drawOrder;  // slot indices, back to front
    std::vector<IkConstraint> ikConstraints;
    std::vector<TransformConstraint> transformConstraints;
    std::vector<PathConstraint> pathConstraints;
    Skin* skin = nullptr;
    Colour colour;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;

    // Bones and constraints in the order they are posed; rebuilt when the
    // skin changes (path constraints follow the skin's path bones).
    void UpdateCache();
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

    // Bone world transform from a local one; the root stands in a frame
    // that holds the skeleton's position, flips and y direction.
    void UpdateBoneWorld(Bone& bone, float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                         float shearY);
    // Recomputes a bone's local transform from its world transform.
    void UpdateApplied(Bone& bone);
    // The parent's world transform {a, b, c, d, worldX, worldY}.
    void ParentFrame(const Bone& bone, float out[6]) const;

private:
    struct Step {
        enum Kind { BoneStep, Ik, Transform, Path } kind;
        int index;
    };
    std::vector<Step> m_cache;
    std::vector<int> m_cacheReset;  // bones whose applied transform restarts from local
    std::vector<std::vector<int>> m_children;
    void SortBone(int bone);
    void SortReset(const std::vector<int>& bones);
    void SortPathAttachment(const Attachment* a, int slotBone);
    void ApplyIk(IkConstraint& c);
    void ApplyTransform(TransformConstraint& c);
    void ApplyPath(PathConstraint& c);
};

// Inverse kinematics on posed bones (exposed for tests of the solver).
void IkApplyOne(Skeleton& s, Bone& bone, float targetX, float targetY, float alpha);
void IkApplyTwo(Skeleton& s, Bone& parent, Bone& child, float targetX, float targetY, int bendDir, float alpha);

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
    float delay = 0;
    float trackTime = 0, trackLast = -1, nextTrackLast = -1;
    float animationLast = -1, nextAnimationLast = -1;
    float timeScale = 1;
    float mixTime = 0, mixDuration = 0;
    std::unique_ptr<TrackEntry> mixingFrom;
    std::unique_ptr<TrackEntry> next;  // queued
    // Per timeline: how it blends (see AnimationState), and the running
    // rotation totals of a mix.
    std::vector<uint8_t> timelineMode;
    std::vector<float> timelinesRotation;
    float AnimationTime() const;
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
    // Queued after the track's last entry: it starts delay seconds after
    // that one started, or (delay <= 0) when it ends, less the mix time.
    TrackEntry* AddAnimation(int track, const Animation* animation, bool loop, float delay);
    void ClearTrack(int track);
    void Update(float delta);
    void Apply(Skeleton* skeleton);
    TrackEntry* GetCurrent(int track) const;
    int TrackCount() const { return int(m_tracks.size()); }

private:
    std::vector<std::unique_ptr<TrackEntry>> m_tracks;
    std::vector<Event> m_events;
    bool m_changed = false;
    TrackEntry* Expand(int track);
    std::unique_ptr<TrackEntry> NewEntry(const Animation* animation, bool loop, const TrackEntry* last) const;
    void SetCurrent(int track, std::unique_ptr<TrackEntry> entry);
    void UpdateMixingFrom(TrackEntry* entry, float delta);
    float ApplyMixingFrom(TrackEntry* entry, Skeleton* skeleton, int track);
    void ComputeModes();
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
