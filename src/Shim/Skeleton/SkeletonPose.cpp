// Posing: bone world transforms, attachment corners, skins, animations
// applied and mixed on tracks, and the bounding polygons of a pose.
#include <algorithm>
#include <cmath>

#include "Shim/Skeleton/SkeletonRuntime.h"

namespace skel {

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr int kMaxTracks = 1024;
bool g_yDown = true;

// An angle difference folded into (-180, 180].
float Wrap(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    if (degrees > 180) degrees -= 360;
    else if (degrees <= -180) degrees += 360;
    return degrees;
}

}  // namespace

void SetYDown(bool down) { g_yDown = down; }
bool YDown() { return g_yDown; }

// --- attachments ---------------------------------------------------------------------

void RegionAttachment::UpdateOffset() {
    if (region == nullptr) return;
    const float ow = region->originalWidth > 0 ? float(region->originalWidth) : 1;
    const float oh = region->originalHeight > 0 ? float(region->originalHeight) : 1;
    const float rsx = width / ow * scaleX, rsy = height / oh * scaleY;
    const float lx = -width / 2 * scaleX + region->offsetX * rsx;
    const float ly = -height / 2 * scaleY + region->offsetY * rsy;
    const float lx2 = lx + float(region->width) * rsx;
    const float ly2 = ly + float(region->height) * rsy;
    const float r = rotation * kDegToRad, c = std::cos(r), s = std::sin(r);
    const float corners[8] = {lx, ly, lx, ly2, lx2, ly2, lx2, ly};  // BL, UL, UR, BR
    for (int i = 0; i < 8; i += 2) {
        offset[i] = corners[i] * c - corners[i + 1] * s + x;
        offset[i + 1] = corners[i] * s + corners[i + 1] * c + y;
    }
}

// Image rows run from the top, local y runs up: the bottom corners take v2.
void RegionAttachment::SetUVs() {
    if (region == nullptr) return;
    const float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
    if (region->rotate) {
        const float r[8] = {u, v, u2, v, u2, v2, u, v2};
        std::copy(r, r + 8, uvs);
    } else {
        const float r[8] = {u, v2, u, v, u2, v, u2, v2};
        std::copy(r, r + 8, uvs);
    }
}

void RegionAttachment::ComputeWorldVertices(const Bone& bone, float out[8]) const {
    for (int i = 0; i < 8; i += 2) {
        out[i] = offset[i] * bone.a + offset[i + 1] * bone.b + bone.worldX;
        out[i + 1] = offset[i] * bone.c + offset[i + 1] * bone.d + bone.worldY;
    }
}

void VertexAttachment::ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot,
                                            std::vector<float>* out) const {
    out->assign(size_t(vertexCount) * 2, 0.0f);
    if (!Weighted()) {
        const Bone& bone = skeleton.bones[size_t(slot.bone)];
        for (size_t i = 0; i + 1 < vertices.size() && i + 1 < out->size(); i += 2) {
            (*out)[i] = vertices[i] * bone.a + vertices[i + 1] * bone.b + bone.worldX;
            (*out)[i + 1] = vertices[i] * bone.c + vertices[i + 1] * bone.d + bone.worldY;
        }
        return;
    }
    size_t b = 0, w = 0;
    for (int v = 0; v < vertexCount && b < bones.size(); ++v) {
        float wx = 0, wy = 0;
        const int count = bones[b++];
        for (int k = 0; k < count && b < bones.size() && w + 2 < weights.size(); ++k, w += 3) {
            const Bone& bone = skeleton.bones[size_t(bones[b++])];
            const float x = weights[w], y = weights[w + 1], weight = weights[w + 2];
            wx += (x * bone.a + y * bone.b + bone.worldX) * weight;
            wy += (x * bone.c + y * bone.d + bone.worldY) * weight;
        }
        (*out)[size_t(v) * 2] = wx;
        (*out)[size_t(v) * 2 + 1] = wy;
    }
}

// --- bones and the skeleton ---------------------------------------------------------------

void Bone::SetToSetupPose() {
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
}

float Bone::WorldRotation() const { return std::atan2(c, a) / kDegToRad; }
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

Skeleton::Skeleton(SkeletonData* d) : data(d) {
    for (BoneData& bd : data->bones) {
        Bone b{&bd, 0, 0, 0, 1, 1};
        b.SetToSetupPose();
        bones.push_back(b);
    }
    for (const SlotData& sd : data->slots) slots.push_back({&sd, sd.bone, sd.colour, nullptr});
    SetSlotsToSetupPose();
}

void Skeleton::UpdateWorldTransform() {
    const float fx = flipX ? -1.0f : 1.0f;
    const float fy = (flipY ? -1.0f : 1.0f) * (g_yDown ? -1.0f : 1.0f);
    for (Bone& bone : bones) {
        const float r = bone.rotation * kDegToRad, cs = std::cos(r), sn = std::sin(r);
        const float la = cs * bone.scaleX, lb = -sn * bone.scaleY, lc = sn * bone.scaleX, ld = cs * bone.scaleY;
        const int parent = bone.data->parent;
        if (parent < 0) {
            bone.a = la * fx, bone.b = lb * fx;
            bone.c = lc * fy, bone.d = ld * fy;
            bone.worldX = bone.x * fx + x;
            bone.worldY = bone.y * fy + y;
            continue;
        }
        // Parents come before their children, so the parent is posed already.
        const Bone& p = bones[size_t(parent)];
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
    }
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone& b : bones) b.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        s.colour = s.data->colour;
        s.attachment = s.data->attachment.empty() ? nullptr : GetAttachment(int(i), s.data->attachment);
    }
}

void Skeleton::SetSkin(Skin* newSkin) {
    if (newSkin != nullptr) {
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            if (skin != nullptr) {
                if (s.attachment == nullptr) continue;
                if (Attachment* a = newSkin->Get(int(i), s.attachment->name)) s.attachment = a;
            } else if (!s.data->attachment.empty()) {
                if (Attachment* a = newSkin->Get(int(i), s.data->attachment)) s.attachment = a;
            }
        }
    }
    skin = newSkin;
}

Attachment* Skeleton::GetAttachment(int slot, const std::string& name) const {
    if (skin != nullptr)
        if (Attachment* a = skin->Get(slot, name)) return a;
    return data->defaultSkin != nullptr ? data->defaultSkin->Get(slot, name) : nullptr;
}

// --- animations ------------------------------------------------------------------------

namespace {

// The key at or before time: -1 before the first key.
int KeyAt(const std::vector<float>& times, float time) {
    const auto it = std::upper_bound(times.begin(), times.end(), time);
    return int(it - times.begin()) - 1;
}

// The timeline's values at time, between the surrounding keys.
void Sample(const Timeline& t, int key, float time, float* out) {
    const int w = t.Width();
    const size_t i = size_t(key);
    if (i + 1 >= t.times.size() || t.stepped[i]) {
        for (int k = 0; k < w; ++k) out[k] = t.values[i * size_t(w) + size_t(k)];
        return;
    }
    const float span = t.times[i + 1] - t.times[i];
    const float percent = span > 0 ? (time - t.times[i]) / span : 0;
    for (int k = 0; k < w; ++k) {
        const float a = t.values[i * size_t(w) + size_t(k)], b = t.values[(i + 1) * size_t(w) + size_t(k)];
        out[k] = a + ((t.kind == Timeline::Rotate ? Wrap(b - a) : b - a) * percent);
    }
}

void FireEvents(const Timeline& t, float lastTime, float time, std::vector<Event>* events) {
    if (events == nullptr || t.times.empty()) return;
    if (lastTime > time) {  // looped: the end of the last pass, then the start of this one
        FireEvents(t, lastTime, 3.4e38f, events);
        lastTime = -1;
    }
    for (size_t i = 0; i < t.times.size(); ++i)
        if (t.times[i] > lastTime && t.times[i] <= time) events->push_back({t.events[i], t.times[i]});
}

}  // namespace

void Animation::Apply(Skeleton* skeleton, float lastTime, float time, bool loop, std::vector<Event>* events,
                      float alpha) const {
    if (loop && duration > 0) {
        time = std::fmod(time, duration);
        if (time < 0) time += duration;
        if (lastTime > 0) lastTime = std::fmod(lastTime, duration);
    }
    for (const Timeline& t : timelines) {
        if (t.kind == Timeline::Events) {
            FireEvents(t, lastTime, time, events);
            continue;
        }
        const int key = KeyAt(t.times, time);
        if (key < 0) continue;
        float v[4];
        switch (t.kind) {
            case Timeline::Rotate: {
                Bone& bone = skeleton->bones[size_t(t.target)];
                Sample(t, key, time, v);
                bone.rotation += Wrap(bone.data->rotation + v[0] - bone.rotation) * alpha;
                break;
            }
            case Timeline::Translate: {
                Bone& bone = skeleton->bones[size_t(t.target)];
                Sample(t, key, time, v);
                bone.x += (bone.data->x + v[0] - bone.x) * alpha;
                bone.y += (bone.data->y + v[1] - bone.y) * alpha;
                break;
            }
            case Timeline::Scale: {
                Bone& bone = skeleton->bones[size_t(t.target)];
                Sample(t, key, time, v);
                bone.scaleX += (bone.data->scaleX * v[0] - bone.scaleX) * alpha;
                bone.scaleY += (bone.data->scaleY * v[1] - bone.scaleY) * alpha;
                break;
            }
            case Timeline::Colour: {
                Slot& slot = skeleton->slots[size_t(t.target)];
                Sample(t, key, time, v);
                slot.colour.r += (v[0] - slot.colour.r) * alpha;
                slot.colour.g += (v[1] - slot.colour.g) * alpha;
                slot.colour.b += (v[2] - slot.colour.b) * alpha;
                slot.colour.a += (v[3] - slot.colour.a) * alpha;
                break;
            }
            case Timeline::Attachment: {
                const std::string& name = t.names[size_t(key)];
                skeleton->slots[size_t(t.target)].attachment =
                    name.empty() ? nullptr : skeleton->GetAttachment(t.target, name);
                break;
            }
            case Timeline::Events: break;
        }
    }
}

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration) {
    if (from != nullptr && to != nullptr) m_mix[{from, to}] = duration;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
    auto it = m_mix.find({from, to});
    return it != m_mix.end() ? it->second : defaultMix;
}

TrackEntry* AnimationState::SetAnimation(int track, const Animation* animation, bool loop) {
    if (track < 0 || track >= kMaxTracks || animation == nullptr) return nullptr;
    if (size_t(track) >= m_tracks.size()) m_tracks.resize(size_t(track) + 1);
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    std::unique_ptr<TrackEntry>& current = m_tracks[size_t(track)];
    if (current != nullptr && current->animation != nullptr) {
        const float mix = data->GetMix(current->animation, animation);
        if (mix > 0) {
            current->mixingFrom.reset();
            entry->mixDuration = mix;
            entry->mixingFrom = std::move(current);
        }
    }
    current = std::move(entry);
    return current.get();
}

void AnimationState::ClearTrack(int track) {
    if (track >= 0 && size_t(track) < m_tracks.size()) m_tracks[size_t(track)].reset();
}

void AnimationState::Update(float delta) {
    delta *= timeScale;
    for (auto& entry : m_tracks) {
        if (entry == nullptr) continue;
        entry->time += delta;
        if (entry->mixingFrom == nullptr) continue;
        entry->mixingFrom->time += delta;
        entry->mixTime += delta;
        if (entry->mixTime >= entry->mixDuration) entry->mixingFrom.reset();
    }
}

void AnimationState::Apply(Skeleton* skeleton) {
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        TrackEntry* entry = m_tracks[i].get();
        if (entry == nullptr) continue;
        float alpha = 1;
        if (TrackEntry* from = entry->mixingFrom.get()) {
            from->animation->Apply(skeleton, from->lastTime, from->time, from->loop, nullptr, 1);
            from->lastTime = from->time;
            alpha = entry->mixDuration > 0 ? std::clamp(entry->mixTime / entry->mixDuration, 0.0f, 1.0f) : 1;
        }
        m_events.clear();
        entry->animation->Apply(skeleton, entry->lastTime, entry->time, entry->loop, &m_events, alpha);
        entry->lastTime = entry->time;
        if (listener != nullptr)
            for (const Event& e : m_events) listener(this, int(i), e);
    }
}

TrackEntry* AnimationState::GetCurrent(int track) const {
    return track >= 0 && size_t(track) < m_tracks.size() ? m_tracks[size_t(track)].get() : nullptr;
}

// --- bounding polygons ---------------------------------------------------------------------

bool Polygon::ContainsPoint(float x, float y) const {
    const size_t n = vertices.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = vertices[i * 2], yi = vertices[i * 2 + 1];
        const float xj = vertices[j * 2], yj = vertices[j * 2 + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

namespace {

float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool Between(float a, float b, float v) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Segments p1-p2 and p3-p4 meet, touching ends included.
bool SegmentsMeet(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    const float d1 = Cross(x3, y3, x4, y4, x1, y1), d2 = Cross(x3, y3, x4, y4, x2, y2);
    const float d3 = Cross(x1, y1, x2, y2, x3, y3), d4 = Cross(x1, y1, x2, y2, x4, y4);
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
        if (p.vertices.empty()) continue;
        boxes.push_back(box);
        polygons.push_back(std::move(p));
    }
    if (!updateBox) return;
    minX = minY = 3.4e38f;
    maxX = maxY = -3.4e38f;
    for (const Polygon& p : polygons)
        for (size_t i = 0; i + 1 < p.vertices.size(); i += 2) {
            minX = std::min(minX, p.vertices[i]), maxX = std::max(maxX, p.vertices[i]);
            minY = std::min(minY, p.vertices[i + 1]), maxY = std::max(maxY, p.vertices[i + 1]);
        }
    if (polygons.empty()) minX = minY = maxX = maxY = 0;
}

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
