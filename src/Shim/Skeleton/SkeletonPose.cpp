// Posing: bone world transforms with their inheritance modes and shear,
// attachment vertices, skins, the update order of bones and constraints,
// the IK, transform and path constraints, and the bounding polygons.
#include <algorithm>
#include <cmath>

#include "Shim/Skeleton/SkeletonRuntime.h"

namespace skel {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;
// One flag for every skeleton in the program. ParentFrame, UpdateBoneWorld and UpdateApplied all
// read it, so it must not change between posing a skeleton and undoing that pose; a new value
// shows only once the transforms are computed again.
bool g_yDown = true;

float CosDeg(float d) { return std::cos(d * kDegRad); }
float SinDeg(float d) { return std::sin(d * kDegRad); }

// Takes off or adds one turn at most, so the result lies in -180..180 only for inputs within
// -540..540: 270 becomes -90, but 900 becomes 540. Exactly 180 and -180 stay as they are.
float WrapDegrees(float r) {
    if (r > 180) return r - 360;
    if (r < -180) return r + 360;
    return r;
}

// The same single turn in radians. The difference of two atan2 results is within two pi, so one
// turn is enough for it as long as no large offset is added.
float WrapRadians(float r) {
    if (r > kPi) return r - 2 * kPi;
    if (r < -kPi) return r + 2 * kPi;
    return r;
}

}  // namespace

void SetYDown(bool down) { g_yDown = down; }
bool YDown() { return g_yDown; }

// --- attachments ---------------------------------------------------------------------

void RegionAttachment::UpdateOffset() {
    // Without a region the old offsets stay as they were.
    if (region == nullptr) return;
    // A missing original size counts as 1, which keeps the divisions below finite.
    const float ow = region->originalWidth > 0 ? float(region->originalWidth) : 1;
    const float oh = region->originalHeight > 0 ? float(region->originalHeight) : 1;
    const float rsx = width / ow * scaleX, rsy = height / oh * scaleY;
    // The lower left corner of the packed part: half the full size back from the centre, then in
    // by the trimmed margin. With width 100, original width 50, scale 1 and offsetX 5, rsx is 2
    // and lx is -50 + 10 = -40; a packed width of 30 then puts lx2 at 20.
    const float lx = -width / 2 * scaleX + region->offsetX * rsx;
    const float ly = -height / 2 * scaleY + region->offsetY * rsy;
    const float lx2 = lx + float(region->width) * rsx;
    const float ly2 = ly + float(region->height) * rsy;
    const float r = rotation * kDegRad, c = std::cos(r), s = std::sin(r);
    const float corners[8] = {lx, ly, lx, ly2, lx2, ly2, lx2, ly};  // BL, UL, UR, BR
    for (int i = 0; i < 8; i += 2) {
        // Rotation comes first, about the attachment's own centre, and x and y are added after it,
        // so the offsets end up in the bone's space.
        offset[i] = corners[i] * c - corners[i + 1] * s + x;
        offset[i + 1] = corners[i] * s + corners[i + 1] * c + y;
    }
}

// Image rows run from the top, local y runs up: the bottom corners take v2.
// A turned region lies a quarter counter-clockwise on the page: the image's
// top edge runs up the stored block's left side.
void RegionAttachment::SetUVs() {
    if (region == nullptr) return;
    const float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
    if (region->rotate) {
        // Pairs stand in the corner order of UpdateOffset (BL, UL, UR, BR); offset and uvs are
        // matched by index, so the two orders must change together.
        const float r[8] = {u2, v2, u, v2, u, v, u2, v};
        std::copy(r, r + 8, uvs);
    } else {
        const float r[8] = {u, v2, u, v, u2, v, u2, v2};
        std::copy(r, r + 8, uvs);
    }
}

// Needs the offsets from UpdateOffset and a bone that is already posed; it only carries the four
// stored corners through the bone's matrix.
void RegionAttachment::ComputeWorldVertices(const Bone& bone, float out[8]) const {
    for (int i = 0; i < 8; i += 2) {
        out[i] = offset[i] * bone.a + offset[i + 1] * bone.b + bone.worldX;
        out[i + 1] = offset[i] * bone.c + offset[i + 1] * bone.d + bone.worldY;
    }
}

void MeshAttachment::UpdateUVs() {
    // The size follows regionUVs even without a region, so the uvs then exist but are all zero.
    uvs.assign(regionUVs.size(), 0.0f);
    if (region == nullptr) return;
    const float u = region->u, v = region->v, w = region->u2 - u, h = region->v2 - v;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        if (region->rotate) {
            // The turned case swaps the axes: the image's x runs along the page's v, from the far
            // end back. The image's top left (0, 0) lands on (u, v + h) and its top right (1, 0)
            // on (u, v), as in SetUVs.
            uvs[i] = u + regionUVs[i + 1] * w;
            uvs[i + 1] = v + h - regionUVs[i] * h;
        } else {
            uvs[i] = u + regionUVs[i] * w;
            uvs[i + 1] = v + regionUVs[i + 1] * h;
        }
    }
}

// Start and count are in floats, two to a vertex, and start must be even. A range outside the
// attachment's vertices writes nothing and leaves out as the caller had it.
void VertexAttachment::ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot, int start, int count,
                                            float* out) const {
    if (start < 0 || count < 0 || start % 2 != 0 || start + count > vertexCount * 2) return;
    const std::vector<float>& deform = slot.deform;
    // A deform whose length does not fit this attachment is ignored, and the plain vertices are
    // used.
    const bool deformed = !deform.empty() && deform.size() == DeformLength();
    if (!Weighted()) {
        const Bone& bone = skeleton.bones[size_t(slot.bone)];
        // Unweighted deforms hold whole positions and replace the vertices; weighted ones, further
        // down, hold offsets that are added.
        const std::vector<float>& v = deformed ? deform : vertices;
        for (int i = start, o = 0; o < count; i += 2, o += 2) {
            const float x = v[size_t(i)], y = v[size_t(i) + 1];
            out[o] = x * bone.a + y * bone.b + bone.worldX;
            out[o + 1] = x * bone.c + y * bone.d + bone.worldY;
        }
        return;
    }
    size_t b = 0, w = 0;  // into bones (counts and indices) and bone entries
    // Weighted vertices vary in size, so the start can only be found by walking. With bones {2, 4,
    // 5, 1, 3} and start 2, the first vertex has n = 2, which moves b to 3 (the next count) and w
    // to 2.
    for (int i = 0; i < start; i += 2) {
        const size_t n = size_t(bones[b]);
        b += n + 1;
        w += n;
    }
    for (int o = 0; o < count; o += 2) {
        float wx = 0, wy = 0;
        const int n = bones[b++];
        for (int k = 0; k < n; ++k, ++w) {
            const Bone& bone = skeleton.bones[size_t(bones[b++])];
            float x = weights[w * 3], y = weights[w * 3 + 1];
            const float weight = weights[w * 3 + 2];
            // The deform has one x, y pair for each bone entry, not for each vertex, so it shares
            // the index w with the weights. The offset is added in that bone's space, before its
            // matrix.
            if (deformed) x += deform[w * 2], y += deform[w * 2 + 1];
            wx += (x * bone.a + y * bone.b + bone.worldX) * weight;
            wy += (x * bone.c + y * bone.d + bone.worldY) * weight;
        }
        out[o] = wx;
        out[o + 1] = wy;
    }
}

void VertexAttachment::ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot,
                                            std::vector<float>* out) const {
    // Sizes the output for the full range first, since the call below writes through a bare
    // pointer.
    out->assign(size_t(vertexCount) * 2, 0.0f);
    ComputeWorldVertices(skeleton, slot, 0, vertexCount * 2, out->data());
}

// A deform belongs to the vertices of one attachment, so it is dropped on a change. Setting the
// same attachment again returns early and keeps the deform.
void Slot::SetAttachment(Attachment* a) {
    if (attachment == a) return;
    attachment = a;
    deform.clear();
}

// --- bones and the skeleton ---------------------------------------------------------------

void Bone::SetToSetupPose() {
    // Only the local values are reset; the world matrix keeps its old state until the bone is
    // posed again.
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
    shearX = data->shearX;
    shearY = data->shearY;
}

// The matrix columns are the bone's axes: (a, c) is the x axis and (b, d) the y axis. The scales
// are column lengths, so they cannot be negative and a mirrored bone does not show in them.
float Bone::WorldRotation() const { return std::atan2(c, a) * kRadDeg; }
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

// Bones, slots and constraints keep pointers to elements of the data's lists, so the data must
// outlive the skeleton and those lists must not grow or move meanwhile.
Skeleton::Skeleton(SkeletonData* d) : data(d) {
    m_children.resize(data->bones.size());
    for (size_t i = 0; i < data->bones.size(); ++i) {
        BoneData& bd = data->bones[i];
        Bone b{&bd, 0, 0, 0, 1, 1};
        b.SetToSetupPose();
        bones.push_back(b);
        if (bd.parent >= 0) m_children[size_t(bd.parent)].push_back(int(i));
    }
    for (const SlotData& sd : data->slots) slots.push_back({&sd, sd.bone, sd.colour, nullptr, {}});
    for (const IkConstraintData& c : data->ikConstraints) ikConstraints.push_back({&c, c.mix, c.bendDirection});
    for (const TransformConstraintData& c : data->transformConstraints)
        transformConstraints.push_back({&c, c.rotateMix, c.translateMix, c.scaleMix, c.shearMix});
    for (const PathConstraintData& c : data->pathConstraints)
        pathConstraints.push_back({&c, c.position, c.spacing, c.rotateMix, c.translateMix});
    // Slots come before the cache because UpdateCache looks at each path target's current
    // attachment to find the bones it depends on.
    SetSlotsToSetupPose();
    UpdateCache();
}

// Adds a bone after its parents, unless it is in place already.
void Skeleton::SortBone(int bone) {
    std::vector<int> chain;
    // Climbs only to the first ancestor that is already in place, then adds the chain in reverse.
    // For bones 0 <- 1 <- 4 with 0 sorted, the chain is {4, 1} and the steps added are 1, then 4.
    for (int b = bone; b >= 0 && !bones[size_t(b)].sorted; b = bones[size_t(b)].data->parent) chain.push_back(b);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        bones[size_t(*it)].sorted = true;
        m_cache.push_back({Step::BoneStep, *it});
    }
}

// The bones below a constrained bone are posed again after the constraint.
void Skeleton::SortReset(const std::vector<int>& start) {
    // Clearing the sorted mark lets SortBone add the bone again, so one bone can have several
    // steps in the cache, each one posing it anew.
    std::vector<int> stack(start.begin(), start.end());
    while (!stack.empty()) {
        const int b = stack.back();
        stack.pop_back();
        // An unsorted bone ends the walk down its branch.
        if (!bones[size_t(b)].sorted) continue;
        bones[size_t(b)].sorted = false;
        stack.insert(stack.end(), m_children[size_t(b)].begin(), m_children[size_t(b)].end());
    }
}

// A constraint along a path reads the path's vertices, so the bones that carry them must be posed
// first: the slot's bone for plain vertices, or the listed bones for weighted ones.
void Skeleton::SortPathAttachment(const Attachment* a, int slotBone) {
    if (a == nullptr || a->type != AttachmentType::Path) return;
    const auto* path = static_cast<const PathAttachment*>(a);
    if (!path->Weighted()) {
        SortBone(slotBone);
        return;
    }
    for (size_t i = 0; i < path->bones.size();) {
        // The list holds a count followed by that many bone indices, repeated for each vertex; the
        // extra test on i stops at the end of a list that is cut short.
        const int n = path->bones[i++];
        for (int k = 0; k < n && i < path->bones.size(); ++k) SortBone(path->bones[i++]);
    }
}

// Builds the step list that UpdateWorldTransform plays. For each constraint it adds the bones the
// constraint reads, then the constraint, then unmarks the bones below the ones it moves so that
// they are posed again from the new parents. SetSkin must rerun it, because path attachments
// decide part of the order.
void Skeleton::UpdateCache() {
    m_cache.clear();
    m_cacheReset.clear();
    for (Bone& b : bones) b.sorted = false;
    // Constraints by their order; without orders, IK, then transform, then path.
    struct Item {
        int order;
        Step::Kind kind;
        int index;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < ikConstraints.size(); ++i) items.push_back({ikConstraints[i].data->order, Step::Ik, int(i)});
    for (size_t i = 0; i < transformConstraints.size(); ++i)
        items.push_back({transformConstraints[i].data->order, Step::Transform, int(i)});
    for (size_t i = 0; i < pathConstraints.size(); ++i)
        items.push_back({pathConstraints[i].data->order, Step::Path, int(i)});
    // The sort has to be stable: on equal orders the items keep the sequence in which they were
    // added.
    std::stable_sort(items.begin(), items.end(), [](const Item& l, const Item& r) { return l.order < r.order; });
    auto constrained = [&](const std::vector<int>& list) {
        // Two passes, because one constrained bone may hang below another. With the list {2, 1}
        // and 2 a child of 1, a single pass would mark 2 and then unmark it while handling 1; a
        // later step would pose 2 from its local values and wipe out the constraint's result.
        for (int b : list) SortReset(m_children[size_t(b)]);
        for (int b : list) bones[size_t(b)].sorted = true;
    };
    for (const Item& item : items) {
        if (item.kind == Step::Ik) {
            const IkConstraintData& c = *ikConstraints[size_t(item.index)].data;
            SortBone(c.target);
            // Only the first bone is needed beforehand; in a two-bone IK the solver poses the
            // child itself.
            SortBone(c.bones[0]);
            if (c.bones.size() > 1) {
                const int child = c.bones.back();
                // A child with no bone step so far would enter the solver with applied values left
                // from the previous update. It is listed here so that UpdateWorldTransform reloads
                // them from the local values; a child with a step gets them from that step.
                const bool cached = std::any_of(m_cache.begin(), m_cache.end(), [&](const Step& s) {
                    return s.kind == Step::BoneStep && s.index == child;
                });
                if (!cached) m_cacheReset.push_back(child);
            }
            m_cache.push_back({Step::Ik, item.index});
            // Unmarks all bones below the first one, which includes the child. The child is then
            // marked again, since the solver leaves it posed and another step from its local
            // values would undo the IK.
            SortReset(m_children[size_t(c.bones[0])]);
            bones[size_t(c.bones.back())].sorted = true;
        } else if (item.kind == Step::Transform) {
            const TransformConstraintData& c = *transformConstraints[size_t(item.index)].data;
            SortBone(c.target);
            for (int b : c.bones) SortBone(b);
            m_cache.push_back({Step::Transform, item.index});
            constrained(c.bones);
        } else {
            const PathConstraintData& c = *pathConstraints[size_t(item.index)].data;
            const int slotBone = slots[size_t(c.target)].bone;
            // Path attachments from the current skin, the default skin and the other skins all
            // count, so the order also holds when a different path is put into the slot later.
            // Repeats cost no steps, because SortBone passes over bones already marked.
            if (skin != nullptr)
                for (const Attachment* a : skin->ForSlot(c.target)) SortPathAttachment(a, slotBone);
            if (data->defaultSkin != nullptr && data->defaultSkin != skin)
                for (const Attachment* a : data->defaultSkin->ForSlot(c.target)) SortPathAttachment(a, slotBone);
            for (const auto& s : data->skins)
                for (const Attachment* a : s->ForSlot(c.target)) SortPathAttachment(a, slotBone);
            // The slot may hold an attachment that is in none of the skins, so the current one is
            // looked at as well.
            SortPathAttachment(slots[size_t(c.target)].attachment, slotBone);
            for (int b : c.bones) SortBone(b);
            m_cache.push_back({Step::Path, item.index});
            constrained(c.bones);
        }
    }
    // Adds what is left: bones no constraint asked for and those unmarked below constrained bones.
    for (size_t i = 0; i < bones.size(); ++i) SortBone(int(i));
}

// Plays the cached steps in order. Constraints work on the applied values and the world matrices
// and leave the local pose alone, so calling this again starts from the same pose. UpdateCache
// must have run since the last change to what it reads.
void Skeleton::UpdateWorldTransform() {
    for (int i : m_cacheReset) {
        // These children reach their IK without a bone step of their own, so their applied values
        // are loaded from the local pose here, before any step runs.
        Bone& b = bones[size_t(i)];
        b.ax = b.x, b.ay = b.y, b.arotation = b.rotation, b.ascaleX = b.scaleX, b.ascaleY = b.scaleY;
        b.ashearX = b.shearX, b.ashearY = b.shearY;
        b.appliedValid = true;
    }
    for (const Step& s : m_cache) {
        switch (s.kind) {
            case Step::BoneStep: {
                Bone& b = bones[size_t(s.index)];
                // A bone step starts from the local values, so whatever a constraint did to this
                // bone earlier in the list is overwritten.
                UpdateBoneWorld(b, b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY);
                break;
            }
            case Step::Ik: ApplyIk(ikConstraints[size_t(s.index)]); break;
            case Step::Transform: ApplyTransform(transformConstraints[size_t(s.index)]); break;
            case Step::Path: ApplyPath(pathConstraints[size_t(s.index)]); break;
        }
    }
}

// Fills out with a, b, c, d and an origin: world x = a * lx + b * ly + out[4], and world y = c *
// lx + d * ly + out[5]. A parent bone must already be posed.
void Skeleton::ParentFrame(const Bone& bone, float out[6]) const {
    const int parent = bone.data->parent;
    if (parent < 0) {
        // The root's frame: the skeleton's place, its flips and the y direction.
        out[0] = flipX ? -1.0f : 1.0f;
        out[1] = out[2] = 0;
        // The two y flips cancel: with flipY and the y-down setting both on, or both off, the
        // factor is 1; with just one of them it is -1.
        out[3] = flipY != g_yDown ? -1.0f : 1.0f;
        out[4] = x;
        out[5] = y;
        return;
    }
    const Bone& p = bones[size_t(parent)];
    out[0] = p.a, out[1] = p.b, out[2] = p.c, out[3] = p.d, out[4] = p.worldX, out[5] = p.worldY;
}

namespace {

// The unit frame a no-scale bone hangs in: its rotation as the parent turns
// it, at unit length, and the perpendicular, reflected when asked.
void NoScaleFrame(float pa, float pb, float pc, float pd, float rotation, bool reflect, float z[4]) {
    const float cs = CosDeg(rotation), sn = SinDeg(rotation);
    // Sends the direction of the bone's rotation through the parent's matrix, so a stretched
    // parent still bends the direction even though its length is dropped below.
    float za = pa * cs + pb * sn, zc = pc * cs + pd * sn;
    float s = std::sqrt(za * za + zc * zc);
    // A direction of almost no length is not inverted, which would blow it up; multiplied by its
    // own tiny length it stays close to zero.
    if (s > 0.00001f) s = 1 / s;
    za *= s;
    zc *= s;
    // Measured again after the scaling: about 1 in the usual case and near 0 in the collapsed one,
    // so the perpendicular below gets the same length as the x axis.
    s = std::sqrt(za * za + zc * zc);
    const float r = kPi / 2 + std::atan2(zc, za);
    float zb = std::cos(r) * s, zd = std::sin(r) * s;
    if (reflect) zb = -zb, zd = -zd;
    z[0] = za, z[1] = zb, z[2] = zc, z[3] = zd;
}

}  // namespace

// The one place that turns local values into a world matrix, used both for plain bone steps and by
// the IK with its adjusted rotations. The parent has to be posed first.
void Skeleton::UpdateBoneWorld(Bone& bone, float lx, float ly, float rotation, float sx, float sy, float shx,
                               float shy) {
    // Stores the arguments, not the bone's own local values, so a later constraint starts from
    // what the bone was really posed with.
    bone.ax = lx, bone.ay = ly, bone.arotation = rotation, bone.ascaleX = sx, bone.ascaleY = sy;
    bone.ashearX = shx, bone.ashearY = shy;
    bone.appliedValid = true;
    float p[6];
    ParentFrame(bone, p);
    float pa = p[0], pb = p[1], pc = p[2], pd = p[3];
    // The x axis stands at rotation + shx and the y axis at rotation + 90 + shy. With rotation 30,
    // shx 0 and shy 10, they stand at 30 and 130 degrees, and the scales set their lengths.
    const float rotationY = rotation + 90 + shy;
    float la = CosDeg(rotation + shx) * sx, lb = CosDeg(rotationY) * sy;
    float lc = SinDeg(rotation + shx) * sx, ld = SinDeg(rotationY) * sy;
    // The origin goes through the parent's full matrix in every mode; the modes differ only in a,
    // b, c and d.
    bone.worldX = pa * lx + pb * ly + p[4];
    bone.worldY = pc * lx + pd * ly + p[5];
    // A bone without a parent has nothing to leave out, so its mode is taken as Normal.
    const TransformMode mode = bone.data->parent < 0 ? TransformMode::Normal : bone.data->mode;
    const bool flipY = this->flipY != g_yDown;
    switch (mode) {
        case TransformMode::Normal:
            bone.a = pa * la + pb * lc;
            bone.b = pa * lb + pb * ld;
            bone.c = pc * la + pd * lc;
            bone.d = pc * lb + pd * ld;
            // Returns rather than breaking: the parent's matrix already carries the skeleton's
            // mirror, and the lines after the switch would put it on a second time.
            return;
        case TransformMode::OnlyTranslation:
            // The parent's matrix is left out altogether, and the mirror with it, so this case
            // breaks to the lines that add it back.
            bone.a = la, bone.b = lb, bone.c = lc, bone.d = ld;
            break;
        case TransformMode::NoRotationOrReflection: {
            // The parent's scale and shear without its rotation or reflection,
            // taken from the unmirrored pose: the parent's frame holds the
            // skeleton's mirror, which goes back on once below.
            if (flipX) pa = -pa, pb = -pb;
            if (flipY) pc = -pc, pd = -pd;
            float s = pa * pa + pc * pc, prx;
            if (s > 0.0001f) {
                // Rebuilds the parent as its x axis plus a perpendicular that keeps the same area;
                // fabs drops the reflection. A parent scaled 2 by 3 without rotation has
                // determinant 6, so s = 6 / 4 = 1.5 and pd = 2 * 1.5 = 3.
                s = std::fabs(pa * pd - pb * pc) / s;
                pb = pc * s;
                pd = pa * s;
                prx = std::atan2(pc, pa) * kRadDeg;
            } else {
                // The x axis has collapsed (shorter than 0.01), so the angle has to come from the
                // y axis.
                pa = 0;
                pc = 0;
                prx = 90 - std::atan2(pd, pb) * kRadDeg;
            }
            // The rebuilt frame still turns by prx, so that angle is taken off the bone first.
            // Under an evenly scaled parent at 40 degrees, a bone at 10 is turned to -30 and comes
            // out at 10 in the world.
            const float rx = rotation + shx - prx, ry = rotation + shy - prx + 90;
            la = CosDeg(rx) * sx, lb = CosDeg(ry) * sy, lc = SinDeg(rx) * sx, ld = SinDeg(ry) * sy;
            bone.a = pa * la - pb * lc;
            bone.b = pa * lb - pb * ld;
            bone.c = pc * la + pd * lc;
            bone.d = pc * lb + pd * ld;
            break;
        }
        case TransformMode::NoScale:
        case TransformMode::NoScaleOrReflection: {
            // NoScale keeps a reflection found in the parent's matrix, from whatever bone it
            // comes. The other mode reflects only when exactly one of the skeleton's two flips is
            // in force.
            float z[4];
            NoScaleFrame(pa, pb, pc, pd, rotation,
                         mode == TransformMode::NoScale ? pa * pd - pb * pc < 0 : flipX != flipY, z);
            // The rotation is already in the unit frame, so only the shears and scales are left
            // for the local matrix.
            la = CosDeg(shx) * sx, lb = CosDeg(90 + shy) * sy, lc = SinDeg(shx) * sx, ld = SinDeg(90 + shy) * sy;
            bone.a = z[0] * la + z[1] * lc;
            bone.b = z[0] * lb + z[1] * ld;
            bone.c = z[2] * la + z[3] * lc;
            bone.d = z[2] * lb + z[3] * ld;
            return;
        }
    }
    // Reached by the modes that worked without the skeleton's mirror; a flip in x negates the
    // first row and a flip in y the second.
    if (flipX) bone.a = -bone.a, bone.b = -bone.b;
    if (flipY) bone.c = -bone.c, bone.d = -bone.d;
}

namespace {

// Splits a linear map into rotation, scales and a y shear (no x shear):
// the x axis gives rotation and x scale, the y axis its length and its turn
// past the perpendicular; a reflection goes into a negative y scale.
void Decompose(Bone& bone, float ra, float rb, float rc, float rd) {
    // For the matrix (0 2; 1 0) the x axis points to 90 degrees and the y axis to 0. The
    // determinant is -2, so the y scale becomes -2 and its angle 180, and the y shear is 180 - 90
    // - 90 = 0.
    bone.ashearX = 0;
    bone.ascaleX = std::sqrt(ra * ra + rc * rc);
    bone.ascaleY = std::sqrt(rb * rb + rd * rd);
    // Without a usable x axis the rotation is taken from the y axis instead of from the noise in a
    // near-zero vector.
    bone.arotation = bone.ascaleX > 0.0001f ? std::atan2(rc, ra) * kRadDeg
                                            : 90 - std::atan2(rd, rb) * kRadDeg;
    if (bone.ascaleX <= 0.0001f) bone.ascaleX = 0;
    if (bone.ascaleY <= 0.0001f) {
        bone.ascaleY = 0;
        // A y axis without length has no direction to measure a shear from.
        bone.ashearY = 0;
        return;
    }
    float yAngle = std::atan2(rd, rb) * kRadDeg;
    // Negating the scale turns the axis by half a turn, so the angle gets 180 to describe the same
    // vector.
    if (ra * rd - rb * rc < 0) {
        bone.ascaleY = -bone.ascaleY;
        yAngle += 180;
    }
    bone.ashearY = WrapDegrees(yAngle - bone.arotation - 90);
}

// m^-1 * (a b; c d) into out; false when m cannot be inverted.
bool Undo(const float m[4], float a, float b, float c, float d, float out[4]) {
    const float det = m[0] * m[3] - m[1] * m[2];
    // On failure out is left unwritten, so a caller must test the result unless it has already
    // ruled out a zero determinant.
    if (std::fabs(det) < 1e-12f) return false;
    const float id = 1 / det;
    out[0] = (m[3] * a - m[1] * c) * id;
    out[1] = (m[3] * b - m[1] * d) * id;
    out[2] = (m[0] * c - m[2] * a) * id;
    out[3] = (m[0] * d - m[2] * b) * id;
    return true;
}

}  // namespace

// The inverse of UpdateBoneWorld under the bone's mode: local values that
// give the bone's present world transform back, so a constraint that starts
// from them (an IK) changes nothing when it has nothing to do.
void Skeleton::UpdateApplied(Bone& bone) {
    // Set before anything else, so the early returns below also leave the bone marked as having
    // usable applied values.
    bone.appliedValid = true;
    float p[6];
    ParentFrame(bone, p);
    const float pa = p[0], pb = p[1], pc = p[2], pd = p[3];
    const float det = pa * pd - pb * pc;
    // A flattened parent cannot be inverted, so the local values stand in for all the applied
    // ones.
    if (std::fabs(det) < 1e-12f) {
        bone.ax = bone.x, bone.ay = bone.y, bone.arotation = bone.rotation, bone.ascaleX = bone.scaleX;
        bone.ascaleY = bone.scaleY, bone.ashearX = bone.shearX, bone.ashearY = bone.shearY;
        return;
    }
    const float pid = 1 / det;
    const float dx = bone.worldX - p[4], dy = bone.worldY - p[5];
    // The world origin taken back through the inverse of the parent's matrix. This is the same for
    // each mode, as UpdateBoneWorld also places the origin without regard to the mode.
    bone.ax = dx * pd * pid - dy * pb * pid;
    bone.ay = dy * pa * pid - dx * pc * pid;
    const TransformMode mode = bone.data->parent < 0 ? TransformMode::Normal : bone.data->mode;
    const bool flipY = this->flipY != g_yDown;
    // The world transform with the skeleton's mirror taken off, for the modes
    // that put it back on once at the end.
    const float mx = flipX ? -1.0f : 1.0f, my = flipY ? -1.0f : 1.0f;
    // Multiplying by -1 a second time undoes it, so this is the matrix as it was before the last
    // two lines of UpdateBoneWorld.
    const float ua = bone.a * mx, ub = bone.b * mx, uc = bone.c * my, ud = bone.d * my;
    float r[4];
    switch (mode) {
        case TransformMode::Normal: {
            const float m[4] = {pa, pb, pc, pd};
            // The result needs no test: this is the matrix whose determinant passed the same limit
            // above.
            Undo(m, bone.a, bone.b, bone.c, bone.d, r);
            Decompose(bone, r[0], r[1], r[2], r[3]);
            return;
        }
        case TransformMode::OnlyTranslation:
            Decompose(bone, ua, ub, uc, ud);
            return;
        case TransformMode::NoRotationOrReflection: {
            // world = mirror * stretch * turn(-prx) * local, as UpdateBoneWorld builds it.
            float qa = pa * mx, qb = pb * mx, qc = pc * my, qd = pd * my;
            // Repeats the stretched frame of UpdateBoneWorld step for step, from the parent
            // without its mirror. The two must be changed together, or the inverse no longer fits.
            float s = qa * qa + qc * qc;
            // A collapsed x axis leads to the fallback after the switch, which keeps the origin
            // found above and takes the rest from the local values.
            if (s <= 0.0001f) break;
            s = std::fabs(qa * qd - qb * qc) / s;
            qb = qc * s;
            qd = qa * s;
            const float prx = std::atan2(qc, qa) * kRadDeg;
            const float m[4] = {qa, -qb, qc, qd};
            if (!Undo(m, ua, ub, uc, ud, r)) break;
            const float cs = CosDeg(prx), sn = SinDeg(prx);
            // What Undo returns is still turned by -prx, so it is turned forward by prx before
            // being split.
            Decompose(bone, cs * r[0] - sn * r[2], cs * r[1] - sn * r[3], sn * r[0] + cs * r[2],
                      sn * r[1] + cs * r[3]);
            return;
        }
        case TransformMode::NoScale:
        case TransformMode::NoScaleOrReflection: {
            // The rotation only picks the unit frame the parent turns it to;
            // the one that frame takes the world x axis in is chosen, so the
            // shears and scales are the world transform measured in that frame.
            float local[4];
            const float m[4] = {pa, pb, pc, pd};
            Undo(m, bone.a, bone.b, bone.c, bone.d, local);
            // The angle that the parent's matrix carries onto the bone's world x axis, so
            // NoScaleFrame gives a frame whose x axis lies along the bone's own.
            const float rotation = std::atan2(local[2], local[0]) * kRadDeg;
            float z[4];
            NoScaleFrame(pa, pb, pc, pd, rotation, mode == TransformMode::NoScale ? det < 0 : flipX != flipY, z);
            if (!Undo(z, bone.a, bone.b, bone.c, bone.d, r)) break;
            Decompose(bone, r[0], r[1], r[2], r[3]);
            // In this mode the x shear stands where the rotation stands in the others.
            bone.ashearX = bone.arotation;
            // Decompose measured the y axis at arotation + 90 + ashearY. Here the rotation belongs
            // to the frame, so the y shear has to hold both parts. The real rotation is stored
            // last, because these two lines still need the measured one.
            bone.ashearY += bone.arotation;
            bone.arotation = rotation;
            return;
        }
    }
    bone.arotation = bone.rotation, bone.ascaleX = bone.scaleX, bone.ascaleY = bone.scaleY;
    bone.ashearX = bone.shearX, bone.ashearY = bone.shearY;
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

// Resets the local pose and the constraints' mixes and settings; the world matrices follow at the
// next UpdateWorldTransform.
void Skeleton::SetBonesToSetupPose() {
    for (Bone& b : bones) b.SetToSetupPose();
    for (IkConstraint& c : ikConstraints) c.mix = c.data->mix, c.bendDirection = c.data->bendDirection;
    for (TransformConstraint& c : transformConstraints) {
        c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
        c.scaleMix = c.data->scaleMix, c.shearMix = c.data->shearMix;
    }
    for (PathConstraint& c : pathConstraints) {
        c.position = c.data->position, c.spacing = c.data->spacing;
        c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
    }
}

void Skeleton::SetSlotsToSetupPose() {
    drawOrder.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        // The draw order goes back to the slots' own order.
        drawOrder[i] = int(i);
        Slot& s = slots[i];
        s.colour = s.data->colour;
        // Looked up through the current skin and then the default one, so the same setup name can
        // give different attachments under different skins.
        s.SetAttachment(s.data->attachment.empty() ? nullptr : GetAttachment(int(i), s.data->attachment));
        // SetAttachment keeps the deform when the attachment does not change, so it is cleared
        // here for that case too.
        s.deform.clear();
    }
}

// With a skin already on, each slot's present attachment is swapped for the new skin's one of the
// same name; with none on, the setup names are used. A slot keeps its attachment when the new skin
// has no match, and passing null takes the skin off without touching the slots.
void Skeleton::SetSkin(Skin* newSkin) {
    if (newSkin != nullptr) {
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            if (skin != nullptr) {
                if (s.attachment == nullptr) continue;
                if (Attachment* a = newSkin->Get(int(i), s.attachment->name)) s.SetAttachment(a);
            } else if (!s.data->attachment.empty()) {
                if (Attachment* a = newSkin->Get(int(i), s.data->attachment)) s.SetAttachment(a);
            }
        }
    }
    skin = newSkin;
    // The new skin may bring other path attachments, which depend on other bones, so the order is
    // worked out again.
    UpdateCache();
}

Attachment* Skeleton::GetAttachment(int slot, const std::string& name) const {
    // The current skin hides the default one name by name; names it lacks still come from the
    // default skin.
    if (skin != nullptr)
        if (Attachment* a = skin->Get(slot, name)) return a;
    return data->defaultSkin != nullptr ? data->defaultSkin->Get(slot, name) : nullptr;
}

// --- IK ------------------------------------------------------------------------------

// Turns one bone to point at the target.
void IkApplyOne(Skeleton& s, Bone& bone, float targetX, float targetY, float alpha) {
    // A transform or path constraint changes the world matrix directly and clears this flag, so
    // local values that match it have to be worked out before the IK can add to them.
    if (!bone.appliedValid) s.UpdateApplied(bone);
    float p[6];
    s.ParentFrame(bone, p);
    const float det = p[0] * p[3] - p[1] * p[2];
    // With a flattened parent there is no way back into its space, and the bone stays as it is.
    if (std::fabs(det) < 1e-12f) return;
    const float id = 1 / det, x = targetX - p[4], y = targetY - p[5];
    // The target in the parent's space, measured from the bone's origin, so its angle can be
    // compared with the bone's local rotation.
    const float tx = (x * p[3] - y * p[1]) * id - bone.ax, ty = (y * p[0] - x * p[2]) * id - bone.ay;
    // The turn still missing, not the final angle. For a target at 90 degrees, rotation 30 and no
    // x shear it is 60, and an alpha of 0.5 poses the bone at 60. The shear is taken off because
    // the x axis stands at rotation plus shear.
    float rotationIK = std::atan2(ty, tx) * kRadDeg - bone.ashearX - bone.arotation;
    // A negative x scale makes the bone point backwards, so it needs another half turn to face the
    // target.
    if (bone.ascaleX < 0) rotationIK += 180;
    rotationIK = WrapDegrees(rotationIK);
    s.UpdateBoneWorld(bone, bone.ax, bone.ay, bone.arotation + rotationIK * alpha, bone.ascaleX, bone.ascaleY,
                      bone.ashearX, bone.ashearY);
}

// Bends a parent and child so the child's tip reaches the target (or comes
// as near as the two lengths allow), on the side bendDir names.
void IkApplyTwo(Skeleton& s, Bone& parent, Bone& child, float targetX, float targetY, int bendDir, float alpha) {
    // Even with no mix the child has to be posed here, since UpdateCache marks it as done and
    // relies on this function for its world transform.
    if (alpha == 0) {
        // The child is posed from its applied values: its local ones when
        // nothing posed it yet this update, else what a constraint left.
        if (!child.appliedValid) s.UpdateApplied(child);
        s.UpdateBoneWorld(child, child.ax, child.ay, child.arotation, child.ascaleX, child.ascaleY, child.ashearX,
                          child.ashearY);
        return;
    }
    if (!parent.appliedValid) s.UpdateApplied(parent);
    if (!child.appliedValid) s.UpdateApplied(child);
    const float px = parent.ax, py = parent.ay;
    float psx = parent.ascaleX, psy = parent.ascaleY, csx = child.ascaleX;
    int os1, os2, s2;
    // The solver below works with positive scales. The signs are kept apart: a negative x scale
    // becomes a half turn in os1 or os2, and s2 is -1 when exactly one of the parent's scales is
    // negative, which mirrors the child's angles.
    if (psx < 0) {
        psx = -psx;
        os1 = 180;
        s2 = -1;
    } else {
        os1 = 0;
        s2 = 1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        os2 = 180;
    } else {
        os2 = 0;
    }
    const float cx = child.ax;
    float cy, cwx, cwy, a = parent.a, b = parent.b, c = parent.c, d = parent.d;
    // Unequal parent scales: the child's y offset cannot be kept.
    const bool u = std::fabs(psx - psy) <= 0.0001f;
    // With unequal scales the child's y is dropped to 0 for the solve and also for the pose at the
    // end, so the child then moves onto the parent's x axis.
    if (!u) {
        cy = 0;
        cwx = a * cx + parent.worldX;
        cwy = c * cx + parent.worldY;
    } else {
        cy = child.ay;
        cwx = a * cx + b * cy + parent.worldX;
        cwy = c * cx + d * cy + parent.worldY;
    }
    float pp[6];
    s.ParentFrame(parent, pp);
    a = pp[0], b = pp[1], c = pp[2], d = pp[3];
    const float det = a * d - b * c;
    if (std::fabs(det) < 1e-12f) return;
    const float id = 1 / det;
    float x = targetX - pp[4], y = targetY - pp[5];
    // Both the target and the child's origin are brought into the space the parent is posed in,
    // relative to the parent's origin. The first is the point to reach, and the distance to the
    // second is the length of the upper bone.
    const float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
    x = cwx - pp[4];
    y = cwy - pp[5];
    const float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
    const float l1 = std::sqrt(dx * dx + dy * dy);
    float l2 = child.data->length * csx, a1, a2;
    if (l1 < 0.0001f) {
        // The child sits on the parent's origin: only the parent can turn.
        IkApplyOne(s, parent, targetX, targetY, alpha);
        // The child gets rotation 0, so it simply carries on along the parent that was just
        // turned.
        s.UpdateBoneWorld(child, cx, cy, 0, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
        return;
    }
    if (u) {
        l2 *= psx;
        // The law of cosines for the bend. With both lengths 1 and the target at (1, 1), cs is 0
        // and a2 is 90 degrees for bendDir 1; then a = b = 1 and a1 = atan2(0, 2) = 0, so the
        // parent lies flat and the child stands up. A child without length gets 1, which avoids
        // dividing by zero.
        float cs = l2 > 0 ? (tx * tx + ty * ty - l1 * l1 - l2 * l2) / (2 * l1 * l2) : 1;
        // Out of reach the cosine leaves its range: at distance 3 with lengths 1 and 1 it is 3.5.
        // Clamped to 1 it gives a straight limb toward the target.
        cs = std::clamp(cs, -1.0f, 1.0f);
        a2 = std::acos(cs) * float(bendDir);
        a = l1 + l2 * cs;
        b = l2 * std::sin(a2);
        a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
    } else {
        // An ellipse of reach: solve for the nearest point to the target.
        a = psx * l2;
        b = psy * l2;
        const float aa = a * a, bb = b * b, dd = tx * tx + ty * ty, ta = std::atan2(ty, tx);
        c = bb * l1 * l1 + aa * dd - aa * bb;
        const float c1 = -2 * bb * l1, c2 = bb - aa;
        d = c1 * c1 - 4 * c2 * c;
        bool solved = false;
        if (d >= 0 && c2 != 0) {
            float q = std::sqrt(d);
            // Giving the root the sign of c1 avoids subtracting two nearly equal numbers; the
            // other solution then follows as c / q.
            if (c1 < 0) q = -q;
            q = -(c1 + q) / 2;
            const float r0 = q / c2, r1 = q != 0 ? c / q : r0;
            const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            // A larger r would need a negative square for y, which means this root is no point at
            // the target's distance.
            if (r * r <= dd) {
                y = std::sqrt(dd - r * r) * float(bendDir);
                a1 = ta - std::atan2(y, r);
                // The tip is divided by the parent's scales, because the child's angle is set in
                // the parent's unscaled space.
                a2 = std::atan2(y / psy, (r - l1) / psx);
                solved = true;
            }
        }
        if (!solved) {
            // No point lies at the target's distance, so the nearest and farthest points of the
            // ellipse are found, starting with its two ends on the parent's axis.
            float minAngle = kPi, minX = l1 - a, minDist = minX * minX, minY = 0;
            float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
            // The cosine at which the distance has another extreme, from setting its derivative to
            // zero. For a circle there is none, and the value 2 fails the range test that follows.
            c = aa != bb ? -a * l1 / (aa - bb) : 2;
            if (c >= -1 && c <= 1) {
                c = std::acos(c);
                x = a * std::cos(c) + l1;
                y = b * std::sin(c);
                d = x * x + y * y;
                if (d < minDist) minAngle = c, minDist = d, minX = x, minY = y;
                if (d > maxDist) maxAngle = c, maxDist = d, maxX = x, maxY = y;
            }
            // The squared distance is compared with the middle of the two extremes, so a close
            // target folds the limb and a distant one stretches it.
            if (dd <= (minDist + maxDist) / 2) {
                a1 = ta - std::atan2(minY * float(bendDir), minX);
                a2 = minAngle * float(bendDir);
            } else {
                a1 = ta - std::atan2(maxY * float(bendDir), maxX);
                a2 = maxAngle * float(bendDir);
            }
        }
    }
    // The child's origin may lie off the parent's x axis. That angle is taken from the parent's
    // result and added to the child's, as the solution treats the line between the two origins as
    // the upper bone.
    const float os = std::atan2(cy, cx) * float(s2);
    float rotation = parent.arotation;
    a1 = WrapDegrees((a1 - os) * kRadDeg + float(os1) - rotation);
    // The parent is posed first, because the child's call reads its new world matrix. Its shears
    // are passed as 0, so a sheared parent loses its shear here.
    s.UpdateBoneWorld(parent, px, py, rotation + a1 * alpha, parent.ascaleX, parent.ascaleY, 0, 0);
    rotation = child.arotation;
    // Wrapped before the mix is applied, so a partial alpha turns the short way round.
    a2 = WrapDegrees(((a2 + os) * kRadDeg - child.ashearX) * float(s2) + float(os2) - rotation);
    s.UpdateBoneWorld(child, cx, cy, rotation + a2 * alpha, child.ascaleX, child.ascaleY, child.ashearX,
                      child.ashearY);
}

void Skeleton::ApplyIk(IkConstraint& c) {
    // The target's world place is read as it stands at this step; UpdateCache has put the target's
    // bone before the constraint.
    const Bone& target = bones[size_t(c.data->target)];
    if (c.data->bones.size() == 1)
        IkApplyOne(*this, bones[size_t(c.data->bones[0])], target.worldX, target.worldY, c.mix);
    else
        IkApplyTwo(*this, bones[size_t(c.data->bones[0])], bones[size_t(c.data->bones[1])], target.worldX,
                   target.worldY, c.bendDirection, c.mix);
}

// --- transform constraints -------------------------------------------------------------

// Moves each bone's world transform toward the target's, plus offsets.
void Skeleton::ApplyTransform(TransformConstraint& c) {
    const TransformConstraintData& data = *c.data;
    const Bone& target = bones[size_t(data.target)];
    const float ta = target.a, tb = target.b, tc = target.c, td = target.d;
    // Under a mirrored target angles run the other way, so the offsets change sign with its
    // determinant.
    const float degRadReflect = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
    const float offsetRotation = data.offsetRotation * degRadReflect;
    const float offsetShearY = data.offsetShearY * degRadReflect;
    for (int index : data.bones) {
        Bone& bone = bones[size_t(index)];
        bool modified = false;
        if (c.rotateMix != 0) {
            const float a = bone.a, b = bone.b, cc = bone.c, d = bone.d;
            // Only the turn between the two x axes is mixed, and the bone's matrix is rotated as a
            // whole, so its scale and shear survive.
            const float r = WrapRadians(std::atan2(tc, ta) - std::atan2(cc, a) + offsetRotation) * c.rotateMix;
            const float cs = std::cos(r), sn = std::sin(r);
            bone.a = cs * a - sn * cc;
            bone.b = cs * b - sn * d;
            bone.c = sn * a + cs * cc;
            bone.d = sn * b + cs * d;
            modified = true;
        }
        if (c.translateMix != 0) {
            // The offset is given in the target's own space, so it turns and stretches with the
            // target. The bone then covers a share of the way: from 0 to a goal of 8, a mix of
            // 0.25 gives 2.
            const float wx = data.offsetX * ta + data.offsetY * tb + target.worldX;
            const float wy = data.offsetX * tc + data.offsetY * td + target.worldY;
            bone.worldX += (wx - bone.worldX) * c.translateMix;
            bone.worldY += (wy - bone.worldY) * c.translateMix;
            modified = true;
        }
        // Negative scale and shear mixes do nothing, whereas the rotate and translate parts act on
        // any value but 0.
        if (c.scaleMix > 0) {
            float s = std::sqrt(bone.a * bone.a + bone.c * bone.c);
            float ts = std::sqrt(ta * ta + tc * tc);
            // Turns the length s into a factor for the column. From length 2 toward 4 with no
            // offset and a mix of 0.5 it is (2 + 1) / 2 = 1.5, giving 3. A near-zero column is
            // multiplied by its own tiny length instead of being divided by it.
            if (s > 0.00001f) s = (s + (ts - s + data.offsetScaleX) * c.scaleMix) / s;
            bone.a *= s;
            bone.c *= s;
            s = std::sqrt(bone.b * bone.b + bone.d * bone.d);
            ts = std::sqrt(tb * tb + td * td);
            if (s > 0.00001f) s = (s + (ts - s + data.offsetScaleY) * c.scaleMix) / s;
            bone.b *= s;
            bone.d *= s;
            modified = true;
        }
        if (c.shearMix > 0) {
            const float b = bone.b, d = bone.d, by = std::atan2(d, b);
            // Compares the angle between the two axes in the target and in the bone. Only the
            // bone's y axis is turned, so its rotation stays; this reads the matrix after the
            // rotate and scale parts have changed it.
            float r = WrapRadians(std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone.c, bone.a)));
            r = by + (r + offsetShearY) * c.shearMix;
            const float s = std::sqrt(b * b + d * d);
            bone.b = std::cos(r) * s;
            bone.d = std::sin(r) * s;
            modified = true;
        }
        // The applied values no longer match the matrix. The inverse is left until an IK needs it,
        // as many bones are posed again without it.
        if (modified) bone.appliedValid = false;
    }
}

// --- path constraints ----------------------------------------------------------------------

namespace {

// Continues the path in a straight line before its first point, along the line to the next point;
// p is negative here, so it leads backwards.
void AddBeforePosition(float p, const float* temp, float* out) {
    const float x1 = temp[0], y1 = temp[1], r = std::atan2(temp[3] - y1, temp[2] - x1);
    out[0] = x1 + p * std::cos(r);
    out[1] = y1 + p * std::sin(r);
    out[2] = r;
}

// Here temp holds the last handle and then the end point, and p is the distance past the end.
void AddAfterPosition(float p, const float* temp, float* out) {
    const float x1 = temp[2], y1 = temp[3], r = std::atan2(y1 - temp[1], x1 - temp[0]);
    out[0] = x1 + p * std::cos(r);
    out[1] = y1 + p * std::sin(r);
    out[2] = r;
}

void AddCurvePosition(float p, const float* w, float* out, bool tangents) {
    // At exactly 0 the two points that give the tangent coincide and have no direction, so a tiny
    // step is taken. NaN is caught here too.
    if (p == 0 || std::isnan(p)) p = 0.0001f;
    const float x1 = w[0], y1 = w[1], cx1 = w[2], cy1 = w[3], cx2 = w[4], cy2 = w[5], x2 = w[6], y2 = w[7];
    // The four weights of a cubic curve; they add up to 1, and at p = 0.5 they are 0.125, 0.375,
    // 0.375 and 0.125.
    const float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    const float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    const float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    out[0] = x;
    out[1] = y;
    // The tangent runs from the point at p on the quadratic curve of the first three control
    // points to the point on the cubic; that line touches the cubic there.
    if (tangents)
        out[2] = std::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
}

// A place along a closed path, brought into its length.
float WrapAround(float p, float length) {
    // Written so that a NaN length also ends up here.
    if (!(length > 0)) return 0;
    // fmod keeps the sign of p, so with length 100 a place of -10 stays -10 and becomes 90 in the
    // next line.
    p = std::fmod(p, length);
    return p < 0 ? p + length : p;
}

// Index of the first running length at or past p, with p made a fraction
// of that piece.
int FindPiece(const float* lengths, int count, float* p) {
    // With running lengths {10, 30} and p = 20 this stops at index 1, where the piece begins at 10
    // and is 20 long, so p becomes 0.5. The last piece takes whatever lies beyond it, and a piece
    // without length gives 0.
    int i = 0;
    while (i < count - 1 && *p > lengths[i]) ++i;
    const float prev = i == 0 ? 0 : lengths[i - 1], span = lengths[i] - prev;
    *p = span > 0 ? (*p - prev) / span : 0;
    return i;
}

}  // namespace

// Positions (x, y, rotation) along the path for each space.
static std::vector<float> PathPositions(const Skeleton& s, const Slot& slot, const PathAttachment& path,
                                        std::vector<float>& spaces, float position, bool tangents,
                                        bool percentPosition, bool percentSpacing) {
    const size_t spacesCount = spaces.size();
    // Three floats for each space and two more: with tangents there is no place after the last
    // bone, yet ApplyPath still reads an x and y there.
    std::vector<float> out(spacesCount * 3 + 2, 0.0f);
    const bool closed = path.closed;
    // Each point of the path takes three vertices, or six floats: incoming handle, point, outgoing
    // handle. The division therefore counts points; the number of curves follows from whether the
    // path is closed.
    int verticesLength = path.vertexCount * 2, curveCount = verticesLength / 6;
    float world[8] = {};
    // Percentages become lengths along the path.
    auto toLength = [&](float pathLength) {
        if (percentPosition) position *= pathLength;
        if (percentSpacing)
            for (float& sp : spaces) sp *= pathLength;
    };
    if (!path.constantSpeed) {
        // Here curveCount becomes the index of the last curve. Four points make three open curves,
        // so 4 - 2 = 2, or four closed ones, so 4 - 1 = 3.
        curveCount -= closed ? 1 : 2;
        if (curveCount < 0 || size_t(curveCount) >= path.lengths.size()) return out;
        const float pathLength = path.lengths[size_t(curveCount)];
        toLength(pathLength);
        int prevCurve = -1;  // -2 before the start, -3 after the end
        for (size_t i = 0, o = 0; i < spacesCount; ++i, o += 3) {
            const float space = spaces[i];
            // Spaces are steps from the previous place, so position keeps adding up from bone to
            // bone.
            position += space;
            float p = position;
            if (closed) {
                p = WrapAround(p, pathLength);
            } else if (p < 0) {
                // Skips the first incoming handle and reads the first point with its outgoing
                // handle. The special marks in prevCurve save computing the same vertices for
                // several bones in a row.
                if (prevCurve != -2) prevCurve = -2, path.ComputeWorldVertices(s, slot, 2, 4, world);
                AddBeforePosition(p, world, &out[o]);
                continue;
            } else if (p > pathLength) {
                if (prevCurve != -3) prevCurve = -3, path.ComputeWorldVertices(s, slot, verticesLength - 6, 4, world);
                AddAfterPosition(p - pathLength, world, &out[o]);
                continue;
            }
            // The share of the stored length is used directly as the curve's parameter, so places
            // need not be evenly spread within a curve.
            const int curve = FindPiece(path.lengths.data(), curveCount + 1, &p);
            if (curve != prevCurve) {
                prevCurve = curve;
                // The closing curve is split over the ends of the vertex list: the last point and
                // its outgoing handle, then the first incoming handle and the first point.
                if (closed && curve == curveCount) {
                    path.ComputeWorldVertices(s, slot, verticesLength - 4, 4, world);
                    path.ComputeWorldVertices(s, slot, 0, 4, world + 4);
                } else {
                    path.ComputeWorldVertices(s, slot, curve * 6 + 2, 8, world);
                }
            }
            // A space of 0 puts two places on the same spot, where ApplyPath cannot take a
            // direction from their difference and needs the tangent.
            AddCurvePosition(p, world, &out[o], tangents || (i > 0 && space == 0));
        }
        return out;
    }
    // Constant speed: measure the curves of the world path.
    std::vector<float> w;
    if (closed) {
        verticesLength += 2;
        w.assign(size_t(verticesLength), 0.0f);
        // Reorders the vertices so that the curves follow one another: everything from the first
        // point on, then the very first incoming handle, then the first point again to close the
        // loop.
        path.ComputeWorldVertices(s, slot, 2, verticesLength - 4, w.data());
        path.ComputeWorldVertices(s, slot, 0, 2, w.data() + verticesLength - 4);
        w[size_t(verticesLength) - 2] = w[0];
        w[size_t(verticesLength) - 1] = w[1];
    } else {
        curveCount--;
        // An open path has no use for the first incoming and the last outgoing handle, so both are
        // left out.
        verticesLength -= 4;
        w.assign(size_t(verticesLength), 0.0f);
        path.ComputeWorldVertices(s, slot, 2, verticesLength, w.data());
    }
    if (curveCount <= 0) return out;
    std::vector<float> curves(static_cast<size_t>(curveCount), 0.0f);
    float pathLength = 0;
    float x1 = w[0], y1 = w[1];
    for (int i = 0, k = 2; i < curveCount; ++i, k += 6) {
        const float cx1 = w[size_t(k)], cy1 = w[size_t(k) + 1], cx2 = w[size_t(k) + 2], cy2 = w[size_t(k) + 3];
        const float x2 = w[size_t(k) + 4], y2 = w[size_t(k) + 5];
        // Estimates the curve's length from four chords, at steps of a quarter, by forward
        // differences. The factors come from the step h = 0.25: 3h = 0.75, 3h * h = 0.1875 and 6h
        // * h * h = 0.09375.
        const float tmpx = (x1 - cx1 * 2 + cx2) * 0.1875f, tmpy = (y1 - cy1 * 2 + cy2) * 0.1875f;
        const float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.09375f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.09375f;
        float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
        float dfx = (cx1 - x1) * 0.75f + tmpx + dddfx * 0.16666667f;
        float dfy = (cy1 - y1) * 0.75f + tmpy + dddfy * 0.16666667f;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx, dfy += ddfy, ddfx += dddfx, ddfy += dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx, dfy += ddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx + dddfx, dfy += ddfy + dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        // Running totals, the form FindPiece expects.
        curves[size_t(i)] = pathLength;
        x1 = x2, y1 = y2;
    }
    toLength(pathLength);
    float segments[10] = {};
    float curveLength = 0;
    int prevCurve = -1;
    float c[8] = {};
    for (size_t i = 0, o = 0; i < spacesCount; ++i, o += 3) {
        const float space = spaces[i];
        position += space;
        float p = position;
        if (closed) {
            p = WrapAround(p, pathLength);
        } else if (p < 0) {
            // The list now starts with the first point and its outgoing handle and, when open,
            // ends with the last incoming handle and the last point, so both ends can be read
            // straight from it.
            AddBeforePosition(p, w.data(), &out[o]);
            continue;
        } else if (p > pathLength) {
            AddAfterPosition(p - pathLength, w.data() + verticesLength - 4, &out[o]);
            continue;
        }
        const int curve = FindPiece(curves.data(), curveCount, &p);
        if (curve != prevCurve) {
            // Ten segments of the curve, measured by forward differences.
            prevCurve = curve;
            std::copy(w.begin() + curve * 6, w.begin() + curve * 6 + 8, c);
            // The same scheme with ten steps, h = 0.1, which gives the factors 0.3, 0.03 and
            // 0.006.
            const float tmpx = (c[0] - c[2] * 2 + c[4]) * 0.03f, tmpy = (c[1] - c[3] * 2 + c[5]) * 0.03f;
            const float dddfx = ((c[2] - c[4]) * 3 - c[0] + c[6]) * 0.006f;
            const float dddfy = ((c[3] - c[5]) * 3 - c[1] + c[7]) * 0.006f;
            float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
            float dfx = (c[2] - c[0]) * 0.3f + tmpx + dddfx * 0.16666667f;
            float dfy = (c[3] - c[1]) * 0.3f + tmpy + dddfy * 0.16666667f;
            curveLength = std::sqrt(dfx * dfx + dfy * dfy);
            segments[0] = curveLength;
            for (int k = 1; k < 8; ++k) {
                dfx += ddfx, dfy += ddfy, ddfx += dddfx, ddfy += dddfy;
                curveLength += std::sqrt(dfx * dfx + dfy * dfy);
                segments[k] = curveLength;
            }
            dfx += ddfx, dfy += ddfy;
            curveLength += std::sqrt(dfx * dfx + dfy * dfy);
            segments[8] = curveLength;
            dfx += ddfx + dddfx, dfy += ddfy + dddfy;
            curveLength += std::sqrt(dfx * dfx + dfy * dfy);
            segments[9] = curveLength;
        }
        // Weight by segment length.
        p *= curveLength;
        const int segment = FindPiece(segments, 10, &p);
        AddCurvePosition((float(segment) + p) * 0.1f, c, &out[o], tangents || (i > 0 && space == 0));
    }
    return out;
}

// Places the bones along the path attachment of the target slot.
void Skeleton::ApplyPath(PathConstraint& c) {
    const PathConstraintData& data = *c.data;
    const Slot& slot = slots[size_t(data.target)];
    // The type test is what permits the cast below; a slot that holds some other attachment, or
    // none, turns the constraint off.
    if (slot.attachment == nullptr || slot.attachment->type != AttachmentType::Path) return;
    const auto& path = *static_cast<const PathAttachment*>(slot.attachment);
    const float rotateMix = c.rotateMix, translateMix = c.translateMix;
    const bool translate = translateMix > 0, rotate = rotateMix > 0;
    if (!translate && !rotate) return;
    const bool lengthSpacing = data.spacingMode == SpacingMode::Length;
    const bool tangents = data.rotateMode == RotateMode::Tangent, scale = data.rotateMode == RotateMode::ChainScale;
    // The chain modes aim each bone at the next place, so they need one place more than there are
    // bones.
    const size_t boneCount = data.bones.size(), spacesCount = tangents ? boneCount : boneCount + 1;
    std::vector<float> spaces(spacesCount, 0.0f), lengths(scale ? boneCount : 0, 0.0f);
    const float spacing = c.spacing;
    if (scale || lengthSpacing) {
        // Writes to the entry after the bone, so spaces[0] stays 0 and the first bone sits at the
        // constraint's position itself.
        for (size_t i = 0; i + 1 < spacesCount;) {
            const Bone& bone = bones[size_t(data.bones[i])];
            const float setupLength = bone.data->length;
            const float x = setupLength * bone.a, y = setupLength * bone.c, length = std::sqrt(x * x + y * y);
            if (scale) lengths[i] = length;
            ++i;
            // The spacing is stretched as the bone is. With setup length 50, world length 100 and
            // spacing 10, the length mode gives (50 + 10) * 2 = 120; otherwise it is 10 * 2 = 20.
            // A bone without length gets 0, which avoids the division.
            spaces[i] = setupLength < 0.0001f ? 0
                        : (lengthSpacing ? std::max(0.0f, setupLength + spacing) : spacing) * length / setupLength;
        }
    } else {
        for (size_t i = 1; i < spacesCount; ++i) spaces[i] = spacing;
    }
    const std::vector<float> positions = PathPositions(*this, slot, path, spaces, c.position, tangents,
                                                       data.positionMode == PositionMode::Percent,
                                                       data.spacingMode == SpacingMode::Percent);
    float boneX = positions[0], boneY = positions[1], offsetRotation = data.offsetRotation;
    bool tip;
    // Only the plain chain mode without an offset makes each bone start at the tip of the one
    // before.
    if (offsetRotation == 0) {
        tip = data.rotateMode == RotateMode::Chain;
    } else {
        tip = false;
        const Bone& p = bones[size_t(slot.bone)];
        // The offset changes from degrees to radians here, with its sign turned when the slot's
        // bone is mirrored.
        offsetRotation *= p.a * p.d - p.b * p.c > 0 ? kDegRad : -kDegRad;
    }
    for (size_t i = 0, p = 3; i < boneCount; ++i, p += 3) {
        Bone& bone = bones[size_t(data.bones[i])];
        bone.worldX += (boneX - bone.worldX) * translateMix;
        bone.worldY += (boneY - bone.worldY) * translateMix;
        // The place after this bone's, and the way to it from where the bone starts.
        const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
        if (scale && lengths[i] != 0) {
            // Stretches the bone's x axis to span the gap. For a gap of 30, a length of 20 and a
            // mix of 0.5 the factor is (1.5 - 1) * 0.5 + 1 = 1.25.
            const float s = (std::sqrt(dx * dx + dy * dy) / lengths[i] - 1) * rotateMix + 1;
            bone.a *= s;
            bone.c *= s;
        }
        boneX = x;
        boneY = y;
        if (rotate) {
            const float a = bone.a, b = bone.b, cc = bone.c, d = bone.d;
            float r;
            // With p at the next place, p - 1 is the tangent stored for this bone's own place.
            if (tangents) r = positions[p - 1];
            else if (spaces[i + 1] == 0) r = positions[p + 2];
            else r = std::atan2(dy, dx);
            r -= std::atan2(cc, a);
            if (tip) {
                const float cs = std::cos(r), sn = std::sin(r), length = bone.data->length;
                // Replaces the gap by the rotated bone's real length along the curve's direction,
                // by the share of the mix. At a full mix the next bone starts exactly at this
                // one's tip, so the chain stays joined even if the tip lies off the path.
                boneX += (length * (cs * a - sn * cc) - dx) * rotateMix;
                boneY += (length * (sn * a + cs * cc) - dy) * rotateMix;
            } else {
                r += offsetRotation;
            }
            r = WrapRadians(r) * rotateMix;
            const float cs = std::cos(r), sn = std::sin(r);
            bone.a = cs * a - sn * cc;
            bone.b = cs * b - sn * d;
            bone.c = sn * a + cs * cc;
            bone.d = sn * b + cs * d;
        }
        // The world matrix was changed by hand, so an IK that comes later must first derive the
        // applied values again.
        bone.appliedValid = false;
    }
}

// --- bounding polygons ---------------------------------------------------------------------

bool Polygon::ContainsPoint(float x, float y) const {
    const size_t n = vertices.size() / 2;
    bool inside = false;
    // Without vertices n - 1 wraps to a huge number, but the loop then does not run and j is not
    // used.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = vertices[i * 2], yi = vertices[i * 2 + 1];
        const float xj = vertices[j * 2], yj = vertices[j * 2 + 1];
        // Counts the edges crossed to the right of the point; an odd number means inside.
        // Comparing with > at both ends counts a corner shared by two edges once when the outline
        // passes through it, and skips level edges, so yj - yi is not zero in the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

namespace {

// Twice the signed area of the triangle a, b, c: its sign tells the side of the line a-b on which
// c lies, and 0 means on the line.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool Between(float a, float b, float v) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Segments p1-p2 and p3-p4 meet, touching ends included.
bool SegmentsMeet(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    const float d1 = Cross(x3, y3, x4, y4, x1, y1), d2 = Cross(x3, y3, x4, y4, x2, y2);
    const float d3 = Cross(x1, y1, x2, y2, x3, y3), d4 = Cross(x1, y1, x2, y2, x4, y4);
    // A true crossing: each segment has its ends on opposite sides of the other. The tests after
    // it handle an end lying exactly on the other's line, where it must also fall within that
    // segment's extent; this covers overlapping segments on one line.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    if (d1 == 0 && Between(x3, x4, x1) && Between(y3, y4, y1)) return true;
    if (d2 == 0 && Between(x3, x4, x2) && Between(y3, y4, y2)) return true;
    if (d3 == 0 && Between(x1, x2, x3) && Between(y1, y2, y3)) return true;
    if (d4 == 0 && Between(x1, x2, x4) && Between(y1, y2, y4)) return true;
    return false;
}

}  // namespace

bool Polygon::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    const size_t n = vertices.size() / 2;
    // Starting j at the last vertex includes the closing edge. Only edges are tested, so a segment
    // wholly inside the polygon does not count as meeting it.
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (SegmentsMeet(x1, y1, x2, y2, vertices[j * 2], vertices[j * 2 + 1], vertices[i * 2], vertices[i * 2 + 1]))
            return true;
    return false;
}

void SkeletonBounds::Update(const Skeleton& skeleton, bool updateBox) {
    polygons.clear();
    boxes.clear();
    for (const Slot& slot : skeleton.slots) {
        if (slot.attachment == nullptr || slot.attachment->type != AttachmentType::BoundingBox) continue;
        const auto* box = static_cast<const BoundingBoxAttachment*>(slot.attachment);
        Polygon p;
        box->ComputeWorldVertices(skeleton, slot, &p.vertices);
        // Skipped before either list grows, so polygons[i] always belongs to boxes[i].
        if (p.vertices.empty()) continue;
        boxes.push_back(box);
        polygons.push_back(std::move(p));
    }
    // Without updateBox the four limits keep the values of an earlier call and may not fit the new
    // polygons.
    if (!updateBox) return;
    minX = minY = 3.4e38f;
    maxX = maxY = -3.4e38f;
    for (const Polygon& p : polygons)
        for (size_t i = 0; i + 1 < p.vertices.size(); i += 2) {
            minX = std::min(minX, p.vertices[i]), maxX = std::max(maxX, p.vertices[i]);
            minY = std::min(minY, p.vertices[i + 1]), maxY = std::max(maxY, p.vertices[i + 1]);
        }
    // With no polygons the starting limits would remain inverted, so the box collapses to the
    // origin.
    if (polygons.empty()) minX = minY = maxX = maxY = 0;
}

// Tests the polygons from the last Update, in world coordinates; the surrounding box is not
// consulted.
bool SkeletonBounds::ContainsPoint(float x, float y) const {
    for (const Polygon& p : polygons)
        if (p.ContainsPoint(x, y)) return true;
    return false;
}

bool SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (const Polygon& p : polygons)
        if (p.IntersectsSegment(x1, y1, x2, y2)) return true;
    return false;
}

}  // namespace skel
