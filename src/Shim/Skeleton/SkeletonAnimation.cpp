// Animations: keyframe timelines with their curves, applied to a skeleton at
// a time and blended, and the animation state that plays, queues and
// cross-fades animations on tracks.
#include <algorithm>
#include <cmath>
#include <set>

#include "Shim/Skeleton/SkeletonRuntime.h"

namespace skel {

namespace {

// SetAnimation and AddAnimation refuse track numbers from here up, which bounds how far Expand can
// grow m_tracks. AddAnimation uses the same number to limit its walk along a queue.
constexpr int kMaxTracks = 1024;
constexpr int kMaxMixDepth = 32;  // entries still fading out on one track

// An angle difference folded into [-180, 180] the way the format's
// runtime does it, so keys half a turn apart keep their direction.
float WrapAngle(float r) { return r - float(16384 - int(16384.499999999996 - double(r) / 360)) * 360; }

// Index of the first key later than time.
size_t NextKey(const std::vector<float>& times, float time) {
    // A key exactly at time counts as reached: with keys at 0, 1 and 2, time 1 gives 2, so the key
    // in force is index 1. From the last key on the result is the number of keys. Callers that
    // subtract one must first check that time is not before the first key.
    return size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin());
}

// Values at time between the surrounding keys; false before the first key.
bool Sample(const Timeline& t, float time, float* out) {
    // On false, out is left untouched and the caller decides whether to go back to the setup
    // value.
    if (t.times.empty() || time < t.times[0]) return false;
    // Values lie key after key, w floats to a key, so out needs room for Width() floats.
    const size_t w = size_t(t.Width()), n = t.times.size();
    if (time >= t.times[n - 1]) {
        std::copy(t.values.begin() + ptrdiff_t((n - 1) * w), t.values.begin() + ptrdiff_t(n * w), out);
        return true;
    }
    // Time is now at or after the first key and before the last, so prev is a valid index and the
    // time between the two keys is above zero for the division.
    const size_t frame = NextKey(t.times, time), prev = frame - 1;
    // The curve stored with the earlier key shapes the span up to the next one.
    const float percent = t.CurvePercent(int(prev), (time - t.times[prev]) / (t.times[frame] - t.times[prev]));
    for (size_t k = 0; k < w; ++k) {
        const float a = t.values[prev * w + k], b = t.values[frame * w + k];
        out[k] = a + (b - a) * percent;
    }
    return true;
}

// The rotation key value at time, relative to the setup rotation.
bool SampleRotation(const Timeline& t, float time, float* out) {
    if (t.times.empty() || time < t.times[0]) return false;
    const size_t n = t.times.size();
    if (time >= t.times[n - 1]) {
        *out = t.values[n - 1];
        return true;
    }
    const size_t frame = NextKey(t.times, time), prev = frame - 1;
    const float percent = t.CurvePercent(int(prev), (time - t.times[prev]) / (t.times[frame] - t.times[prev]));
    // The difference is wrapped so that the turn takes the short way: from 170 to -170 the raw
    // -340 becomes 20, and halfway gives 180. The result can pass 180, so callers wrap again after
    // adding the setup rotation.
    const float from = t.values[prev];
    *out = from + WrapAngle(t.values[frame] - from) * percent;
    return true;
}

// Blends a property toward a keyed value: from setup or from its current value.
void Blend(float* value, float setup, float keyed, float alpha, bool setupPose) {
    // With setup 10, key 20, current value 16 and alpha 0.5, blending from setup gives 15 and from
    // the current value 18. The setup branch ignores what the last frame left in the value. Full
    // alpha copies the key, so no rounding remains.
    if (alpha == 1) *value = keyed;
    else if (setupPose) *value = setup + (keyed - setup) * alpha;
    else *value += (keyed - *value) * alpha;
}

// Fires the keys after lastTime up to and including time. The lower end is left out because the
// call that reached it has fired it: with keys at 0, 0.5 and 1, going from 0.5 to 1 fires just the
// last.
void ApplyEvents(const Timeline& t, float lastTime, float time, std::vector<Event>* events) {
    if (events == nullptr || t.times.empty()) return;
    if (lastTime > time) {  // looped: the end of the last pass, then the start of this one
        // With keys at 0 and 0.9, going from 0.8 to 0.1 first fires 0.9 here. The -1 set
        // afterwards lies before a key at 0, so that one fires too.
        ApplyEvents(t, lastTime, 3.4e38f, events);
        lastTime = -1;
    } else if (lastTime >= t.times.back()) {
        return;
    }
    if (time < t.times[0]) return;
    // When lastTime lies before the first key, nothing has fired in this pass and the scan starts
    // at key 0.
    size_t frame = 0;
    if (lastTime >= t.times[0]) {
        frame = NextKey(t.times, lastTime);
        // Keys at the same time fire together.
        while (frame > 0 && frame < t.times.size() && t.times[frame - 1] == t.times[frame]) --frame;
    }
    for (; frame < t.times.size() && time >= t.times[frame]; ++frame) events->push_back(t.events[frame]);
}

// Deform keys replace or blend the slot's vertex list, and take effect just while the slot shows
// an attachment that accepts the timeline's deform.
void ApplyDeform(const Timeline& t, Skeleton* skeleton, float time, float alpha, bool setupPose) {
    Slot& slot = skeleton->slots[size_t(t.target)];
    // The cast gives null for an empty slot as well as for an attachment without vertices, and
    // both are left alone.
    const auto* shown = dynamic_cast<const VertexAttachment*>(slot.attachment);
    if (shown == nullptr || !shown->AppliesDeform(t.attachment) || t.times.empty()) return;
    if (time < t.times[0]) {
        // An emptied list stands for the undeformed shape; the size check further down then treats
        // it as nothing to blend from.
        if (setupPose) slot.deform.clear();
        return;
    }
    const auto* source = static_cast<const VertexAttachment*>(t.attachment);
    // The first key stands for the rest: the loops below index the other keys up to this count, so
    // all keys of a timeline must have the same length.
    const size_t count = t.deforms[0].size();
    if (count != shown->DeformLength()) return;
    std::vector<float>& v = slot.deform;
    // An empty list, or one of another size, holds no earlier pose of this shape. Full alpha
    // writes the keys straight instead of blending from the values that resize leaves.
    if (v.size() != count) alpha = 1;  // nothing to blend from yet
    v.resize(count);
    std::vector<float> keyed(count);
    const size_t n = t.times.size();
    if (time >= t.times[n - 1]) {
        // Past the last key its shape is held.
        keyed = t.deforms[n - 1];
    } else {
        const size_t frame = NextKey(t.times, time), prev = frame - 1;
        const float percent = t.CurvePercent(int(prev), (time - t.times[prev]) / (t.times[frame] - t.times[prev]));
        const std::vector<float>&a = t.deforms[prev], &b = t.deforms[frame];
        for (size_t i = 0; i < count; ++i) keyed[i] = a[i] + (b[i] - a[i]) * percent;
    }
    for (size_t i = 0; i < count; ++i) {
        // The setup shape: the plain vertices, or no offset when weighted.
        const float setup = source->Weighted() ? 0 : source->vertices[i];
        Blend(&v[i], setup, keyed[i], alpha, setupPose);
    }
}

// The setup order is the identity: position i draws slot i.
void SetupDrawOrder(Skeleton* skeleton) {
    for (size_t i = 0; i < skeleton->drawOrder.size(); ++i) skeleton->drawOrder[i] = int(i);
}

void SetupAttachment(Skeleton* skeleton, int slot) {
    Slot& s = skeleton->slots[size_t(slot)];
    // An empty name in the setup data means the slot starts with nothing shown, so no lookup is
    // made.
    s.SetAttachment(s.data->attachment.empty() ? nullptr : skeleton->GetAttachment(slot, s.data->attachment));
}

// Sets one property from one timeline. With setupPose the blend starts from the setup data, and a
// time before the first key restores setup; without it the value already in the skeleton is the
// base and stays as it is before the first key. lastTime and events matter to event timelines
// alone. Time must already be folded into the animation's length.
void ApplyTimeline(const Timeline& t, Skeleton* skeleton, float lastTime, float time, std::vector<Event>* events,
                   float alpha, bool setupPose, bool mixingOut) {
    // Four floats fit the widest kinds Width() reports, colour and transform mix.
    float v[4];
    switch (t.kind) {
        case Timeline::Rotate: {
            Bone& bone = skeleton->bones[size_t(t.target)];
            if (!SampleRotation(t, time, v)) {
                if (setupPose) bone.rotation = bone.data->rotation;
                return;
            }
            if (setupPose) {
                bone.rotation = bone.data->rotation + WrapAngle(v[0]) * alpha;
            } else {
                // Wrapping the distance from the current rotation makes the bone turn the short
                // way: from 170 toward a target of -170 it moves by 20 times alpha, not by -340.
                const float r = WrapAngle(bone.data->rotation + v[0] - bone.rotation);
                bone.rotation += r * alpha;
            }
            return;
        }
        case Timeline::Translate:
        case Timeline::Shear: {
            Bone& bone = skeleton->bones[size_t(t.target)];
            // Both kinds key an x and y offset that is added to the setup value, so one body
            // serves them through pointers to the chosen pair.
            const bool move = t.kind == Timeline::Translate;
            float* x = move ? &bone.x : &bone.shearX;
            float* y = move ? &bone.y : &bone.shearY;
            const float sx = move ? bone.data->x : bone.data->shearX, sy = move ? bone.data->y : bone.data->shearY;
            if (!Sample(t, time, v)) {
                if (setupPose) *x = sx, *y = sy;
                return;
            }
            if (setupPose) {
                *x = sx + v[0] * alpha;
                *y = sy + v[1] * alpha;
            } else {
                *x += (sx + v[0] - *x) * alpha;
                *y += (sy + v[1] - *y) * alpha;
            }
            return;
        }
        case Timeline::Scale: {
            Bone& bone = skeleton->bones[size_t(t.target)];
            if (!Sample(t, time, v)) {
                if (setupPose) bone.scaleX = bone.data->scaleX, bone.scaleY = bone.data->scaleY;
                return;
            }
            // Scale keys are factors on the setup scale, not offsets: a key of 2 on a setup scale
            // of 0.5 gives 1.
            float x = v[0] * bone.data->scaleX, y = v[1] * bone.data->scaleY;
            // At full weight the key is taken with its own sign, so the sign matching below is
            // skipped.
            if (alpha == 1) {
                bone.scaleX = x;
                bone.scaleY = y;
                return;
            }
            float bx = setupPose ? bone.data->scaleX : bone.scaleX, by = setupPose ? bone.data->scaleY : bone.scaleY;
            // Mixing out keeps the sign of the pose it fades to, else the key's.
            if (mixingOut) {
                // Giving both ends one sign keeps a flipped bone from shrinking through zero. With
                // base 1, key -1 and alpha 0.5, fading out gives 1 and mixing in gives -1, where a
                // plain blend would give 0.
                x = std::copysign(std::fabs(x), bx);
                y = std::copysign(std::fabs(y), by);
            } else {
                bx = std::copysign(std::fabs(bx), x);
                by = std::copysign(std::fabs(by), y);
            }
            bone.scaleX = bx + (x - bx) * alpha;
            bone.scaleY = by + (y - by) * alpha;
            return;
        }
        case Timeline::Colour: {
            Slot& slot = skeleton->slots[size_t(t.target)];
            const Colour& setup = slot.data->colour;
            if (!Sample(t, time, v)) {
                if (setupPose) slot.colour = setup;
                return;
            }
            // Colour keys are absolute values, unlike the offsets and factors of the bone
            // timelines, so they go to Blend as they are.
            Blend(&slot.colour.r, setup.r, v[0], alpha, setupPose);
            Blend(&slot.colour.g, setup.g, v[1], alpha, setupPose);
            Blend(&slot.colour.b, setup.b, v[2], alpha, setupPose);
            Blend(&slot.colour.a, setup.a, v[3], alpha, setupPose);
            return;
        }
        case Timeline::Attachment: {
            // An attachment cannot be blended, so alpha plays no part: the slot gets either the
            // key in force or the setup attachment.
            if ((mixingOut && setupPose) || t.times.empty() || time < t.times[0]) {
                if (setupPose) SetupAttachment(skeleton, t.target);
                return;
            }
            // Time is at or past the first key here, so the index cannot fall below zero. An empty
            // name is a key that hides the attachment.
            const std::string& name = t.names[NextKey(t.times, time) - 1];
            skeleton->slots[size_t(t.target)].SetAttachment(name.empty() ? nullptr
                                                                          : skeleton->GetAttachment(t.target, name));
            return;
        }
        case Timeline::Deform: ApplyDeform(t, skeleton, time, alpha, setupPose); return;
        case Timeline::DrawOrder: {
            if ((mixingOut && setupPose) || t.times.empty() || time < t.times[0]) {
                if (setupPose) SetupDrawOrder(skeleton);
                return;
            }
            const std::vector<int>& order = t.drawOrders[NextKey(t.times, time) - 1];
            // An empty list is a key for the setup order. A list of another length would change
            // the size of drawOrder, so it falls back to setup as well.
            if (order.empty() || order.size() != skeleton->drawOrder.size()) SetupDrawOrder(skeleton);
            else skeleton->drawOrder = order;
            return;
        }
        case Timeline::Events: ApplyEvents(t, lastTime, time, events); return;
        case Timeline::IkMix: {
            IkConstraint& c = skeleton->ikConstraints[size_t(t.target)];
            if (!Sample(t, time, v)) {
                if (setupPose) c.mix = c.data->mix, c.bendDirection = c.data->bendDirection;
                return;
            }
            Blend(&c.mix, c.data->mix, v[0], alpha, setupPose);
            // The bend direction holds from its key to the next.
            const size_t key = std::min(NextKey(t.times, time), t.times.size()) - 1;
            // The direction is read from the stored key, not from v[1]: interpolated between -1
            // and 1 it would take values in between. While mixing out it returns to setup, or
            // stays untouched when something below keys it.
            if (mixingOut && setupPose) c.bendDirection = c.data->bendDirection;
            else if (!mixingOut) c.bendDirection = t.values[key * 2 + 1] < 0 ? -1 : 1;
            return;
        }
        case Timeline::TransformMix: {
            TransformConstraint& c = skeleton->transformConstraints[size_t(t.target)];
            const TransformConstraintData& d = *c.data;
            if (!Sample(t, time, v)) {
                if (setupPose)
                    c.rotateMix = d.rotateMix, c.translateMix = d.translateMix, c.scaleMix = d.scaleMix,
                    c.shearMix = d.shearMix;
                return;
            }
            Blend(&c.rotateMix, d.rotateMix, v[0], alpha, setupPose);
            Blend(&c.translateMix, d.translateMix, v[1], alpha, setupPose);
            Blend(&c.scaleMix, d.scaleMix, v[2], alpha, setupPose);
            Blend(&c.shearMix, d.shearMix, v[3], alpha, setupPose);
            return;
        }
        case Timeline::PathPosition:
        case Timeline::PathSpacing: {
            PathConstraint& c = skeleton->pathConstraints[size_t(t.target)];
            // Position and spacing differ just in the field they write and its setup value.
            const bool position = t.kind == Timeline::PathPosition;
            float* value = position ? &c.position : &c.spacing;
            const float setup = position ? c.data->position : c.data->spacing;
            if (!Sample(t, time, v)) {
                if (setupPose) *value = setup;
                return;
            }
            Blend(value, setup, v[0], alpha, setupPose);
            return;
        }
        case Timeline::PathMix: {
            PathConstraint& c = skeleton->pathConstraints[size_t(t.target)];
            if (!Sample(t, time, v)) {
                if (setupPose) c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
                return;
            }
            Blend(&c.rotateMix, c.data->rotateMix, v[0], alpha, setupPose);
            Blend(&c.translateMix, c.data->translateMix, v[1], alpha, setupPose);
            return;
        }
    }
}

}  // namespace

// --- timelines ---------------------------------------------------------------------------

int Timeline::Width() const {
    // The number of floats one key takes in values. Kinds that give 0 keep their keys in lists of
    // their own, such as names, events, drawOrders or deforms.
    switch (kind) {
        case Rotate:
        case PathPosition:
        case PathSpacing: return 1;
        case Translate:
        case Scale:
        case Shear:
        case IkMix:
        case PathMix: return 2;
        case Colour:
        case TransformMix: return 4;
        default: return 0;
    }
}

// Grows times and curves together, since the curve functions find a key's block at key times
// kBezierSize. Keys must be added in rising time, because NextKey searches by halves. The caller
// adds the matching values.
void Timeline::AddKey(float time) {
    times.push_back(time);
    curves.resize(curves.size() + kBezierSize, 0.0f);
}

// The first float of a key's block is its curve type. Stepped makes CurvePercent return 0, which
// holds this key's value until the next key.
void Timeline::SetStepped(int key) { curves[size_t(key) * kBezierSize] = float(Stepped); }

// Samples the bezier from (0, 0) to (1, 1) through (cx1, cy1) and (cx2, cy2)
// at ten even steps of its parameter by forward differences, keeping the
// nine inner points.
void Timeline::SetCurve(int key, float cx1, float cy1, float cx2, float cy2) {
    // With a step of 0.1, the factors are 3 times its square (0.03), 6 times its cube (0.006) and
    // 3 times the step (0.3). Control points at one third and two thirds on both axes make the
    // higher differences vanish, and the stored points run 0.1, 0.2 up to 0.9.
    const float tmpx = (-cx1 * 2 + cx2) * 0.03f, tmpy = (-cy1 * 2 + cy2) * 0.03f;
    const float dddfx = ((cx1 - cx2) * 3 + 1) * 0.006f, dddfy = ((cy1 - cy2) * 3 + 1) * 0.006f;
    float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
    float dfx = cx1 * 0.3f + tmpx + dddfx * 0.16666667f, dfy = cy1 * 0.3f + tmpy + dddfy * 0.16666667f;
    size_t i = size_t(key) * kBezierSize;
    curves[i++] = float(Bezier);
    float x = dfx, y = dfy;
    // The point is stored before the differences move on, so the first one saved is the step at
    // 0.1. The third difference stays constant, as it does for a cubic.
    for (const size_t n = i + kBezierSize - 1; i < n; i += 2) {
        curves[i] = x;
        curves[i + 1] = y;
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        x += dfx;
        y += dfy;
    }
}

// The eased fraction: linear between the sampled points of the curve.
float Timeline::CurvePercent(int key, float percent) const {
    percent = std::clamp(percent, 0.0f, 1.0f);
    size_t i = size_t(key) * kBezierSize;
    // A key without a curve block is eased linearly.
    if (i >= curves.size()) return percent;
    const float type = curves[i];
    if (type == float(Linear)) return percent;
    if (type == float(Stepped)) return 0;
    ++i;
    float x = 0;
    for (const size_t start = i, n = i + kBezierSize - 1; i < n; i += 2) {
        x = curves[i];
        if (x >= percent) {
            // The first stretch starts at (0, 0), which is not stored. Between points (0.2, 0.5)
            // and (0.4, 0.8), a percent of 0.3 gives 0.65. Two points with the same x would divide
            // by zero, so the later y is taken.
            const float prevX = i == start ? 0 : curves[i - 2], prevY = i == start ? 0 : curves[i - 1];
            return x > prevX ? prevY + (curves[i + 1] - prevY) * (percent - prevX) / (x - prevX) : curves[i + 1];
        }
    }
    // Percent lies past the last stored point, so the final stretch runs to (1, 1), which is not
    // stored either. From (0.9, 0.8), a percent of 0.95 gives 0.9.
    const float y = curves[i - 1];
    return x < 1 ? y + (1 - y) * (percent - x) / (1 - x) : 1;
}

// Timelines with equal ids count as keying the same property. The kind starts at bit 48, the
// target at bit 20, and bits of the attachment's address fill the low end, to tell deforms of one
// slot apart. Event and draw order timelines belong to the whole skeleton, so their target is
// ignored. The address makes ids useless beyond the running process.
int64_t Timeline::PropertyId() const {
    const uint64_t extra = attachment != nullptr ? (reinterpret_cast<uintptr_t>(attachment) >> 3) & 0xFFFFF : 0;
    const int keyed = kind == Events || kind == DrawOrder ? 0 : target;
    return int64_t((uint64_t(kind) << 48) | (uint64_t(uint32_t(keyed)) << 20) | extra);
}

void Animation::Apply(Skeleton* skeleton, float lastTime, float time, bool loop, std::vector<Event>* events,
                      float alpha, bool setupPose, bool mixingOut) const {
    // Both times are folded into one pass. With duration 2, going from 1.9 to 2.1 becomes 1.9 to
    // 0.1, and ApplyEvents takes the later lastTime as a loop. A negative lastTime is kept, so
    // that keys at 0 still fire on a first pass.
    if (loop && duration > 0) {
        time = std::fmod(time, duration);
        // fmod keeps the sign of its input: -0.5 with duration 2 stays -0.5 and becomes 1.5 here.
        if (time < 0) time += duration;
        if (lastTime > 0) lastTime = std::fmod(lastTime, duration);
    }
    for (const Timeline& t : timelines) ApplyTimeline(t, skeleton, lastTime, time, events, alpha, setupPose, mixingOut);
}

// --- animation state -----------------------------------------------------------------------

namespace {

// How a timeline of an entry blends: from the setup pose (nothing below
// keys it), from the current pose (something below does), or held whole
// while the entry fades out under one that keys it too.
enum Mode : uint8_t { First, Subsequent, Hold };

bool Keys(const Animation* a, int64_t id) {
    return std::any_of(a->timelines.begin(), a->timelines.end(),
                       [id](const Timeline& t) { return t.PropertyId() == id; });
}

// A rotation blended toward its key along the way it first turned, so a
// long mix does not swap direction when it passes half a turn.
void ApplyRotateMix(const Timeline& t, Skeleton* skeleton, float time, float alpha, bool setupPose,
                    std::vector<float>& totals, size_t i, bool firstFrame) {
    // Two floats are kept per rotate timeline between frames: totals[i] is the whole turn so far,
    // which may pass 180, and totals[i + 1] the last wrapped difference.
    if (firstFrame) totals[i] = 0;
    if (alpha == 1) {
        ApplyTimeline(t, skeleton, 0, time, nullptr, 1, setupPose, false);
        return;
    }
    Bone& bone = skeleton->bones[size_t(t.target)];
    float keyed;
    if (!SampleRotation(t, time, &keyed)) {
        if (setupPose) bone.rotation = bone.data->rotation;
        return;
    }
    const float r2 = WrapAngle(bone.data->rotation + keyed);
    float r1 = setupPose ? bone.data->rotation : bone.rotation;
    float total, diff = r2 - r1;
    if (diff == 0) {
        // With no difference the turn kept from earlier frames still counts, since it may be a
        // whole number of turns.
        total = totals[i];
    } else {
        diff = WrapAngle(diff);
        float lastTotal, lastDiff;
        if (firstFrame) {
            lastTotal = 0;
            lastDiff = diff;
        } else {
            lastTotal = totals[i];
            lastDiff = totals[i + 1];
        }
        const bool current = diff > 0;
        bool dir = lastTotal >= 0;
        // A cross at 0 (not 180) changes the direction.
        if ((lastDiff > 0) != (diff > 0) && std::fabs(lastDiff) <= 90) {
            // After a turn of 350 with last difference -10, a new difference of 5 has crossed 0.
            // The extra turn added here makes the total 365; without it the total would fall back
            // to 5.
            if (std::fabs(lastTotal) > 180) lastTotal += 360 * (lastTotal > 0 ? 1.0f : -1.0f);
            dir = current;
        }
        // Whole turns are kept and the rest is replaced by the new difference. If the key moves
        // from 170 to 190 over base 0, the difference flips to -170, but the direction stays
        // positive, so 360 is added and the total is 190.
        total = diff + lastTotal - std::fmod(lastTotal, 360.0f);
        if (dir != current) total += 360 * (lastTotal > 0 ? 1.0f : lastTotal < 0 ? -1.0f : 0.0f);
        totals[i] = total;
    }
    totals[i + 1] = diff;
    // The weight applies to the unwrapped turn: a total of 190 at alpha 0.5 gives 95, where the
    // short way would jump to -85.
    r1 += total * alpha;
    bone.rotation = WrapAngle(r1);
}

}  // namespace

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration) {
    // The pair is ordered, so the mix from one animation to another says nothing about the way
    // back.
    if (from != nullptr && to != nullptr) m_mix[{from, to}] = duration;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
    auto it = m_mix.find({from, to});
    // A stored duration of 0 is honoured as a cut; the default serves just pairs that were not
    // set.
    return it != m_mix.end() ? it->second : defaultMix;
}

// trackTime runs on past the end of the animation, because loops and queued entries are measured
// by it. This gives the place within one pass, or the end when not looping.
float TrackEntry::AnimationTime() const {
    const float duration = animation->duration;
    if (loop) {
        // A remainder by zero would not be a number.
        if (duration == 0) return 0;
        float t = std::fmod(trackTime, duration);
        if (t < 0) t += duration;
        return t;
    }
    return std::min(trackTime, duration);
}

TrackEntry* AnimationState::Expand(int track) {
    // Resizing can move the list, so references into m_tracks must be taken after this call. The
    // entries themselves stay where they are. The caller must have checked the track's range.
    if (size_t(track) >= m_tracks.size()) m_tracks.resize(size_t(track) + 1);
    return m_tracks[size_t(track)].get();
}

std::unique_ptr<TrackEntry> AnimationState::NewEntry(const Animation* animation, bool loop,
                                                     const TrackEntry* last) const {
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    // With nothing to mix from, the duration is 0 and the entry starts at full weight.
    entry->mixDuration = last != nullptr ? data->GetMix(last->animation, animation) : 0;
    return entry;
}

void AnimationState::SetCurrent(int track, std::unique_ptr<TrackEntry> entry) {
    std::unique_ptr<TrackEntry>& slot = m_tracks[size_t(track)];
    if (slot != nullptr) {
        // The new entry takes ownership of the old one, so the fade-outs of a track form a chain
        // from newest to oldest.
        entry->mixingFrom = std::move(slot);
        entry->mixTime = 0;
        // An emptied history makes the next ApplyMixingFrom treat the fade-out as a first frame
        // and choose its turning direction afresh.
        entry->mixingFrom->timelinesRotation.clear();
        // Changes faster than the mixes end: the oldest fade-outs go.
        TrackEntry* e = entry.get();
        // The new entry is depth 0, so kMaxMixDepth entries remain behind it and whatever lies
        // further back is destroyed.
        for (int depth = 0; e != nullptr; e = e->mixingFrom.get(), ++depth)
            if (depth == kMaxMixDepth) e->mixingFrom.reset();
    }
    slot = std::move(entry);
    // The next Apply then runs ComputeModes, which sizes timelineMode. A new entry has not been
    // given its modes yet, and Apply indexes them by timeline.
    m_changed = true;
}

TrackEntry* AnimationState::SetAnimation(int track, const Animation* animation, bool loop) {
    if (track < 0 || track >= kMaxTracks || animation == nullptr) return nullptr;
    Expand(track);
    std::unique_ptr<TrackEntry>& slot = m_tracks[size_t(track)];
    if (slot != nullptr) {
        // An entry that was never applied is not mixed from.
        if (slot->nextTrackLast == -1) {
            // The entry that the unapplied one was fading from takes its place; the unapplied one
            // is destroyed along with its queue.
            std::unique_ptr<TrackEntry> from = std::move(slot->mixingFrom);
            slot = std::move(from);
        }
        // Setting an animation replaces whatever was queued behind the current one.
        if (slot != nullptr) slot->next.reset();
    }
    // Created after the swap above, so that the mix duration is looked up for the entry really
    // being faded from.
    std::unique_ptr<TrackEntry> entry = NewEntry(animation, loop, slot.get());
    TrackEntry* result = entry.get();
    SetCurrent(track, std::move(entry));
    return result;
}

TrackEntry* AnimationState::AddAnimation(int track, const Animation* animation, bool loop, float delay) {
    if (track < 0 || track >= kMaxTracks || animation == nullptr) return nullptr;
    TrackEntry* last = Expand(track);
    // On an empty track there is nothing to wait for, so the animation starts at once and delay is
    // not used.
    if (last == nullptr) return SetAnimation(track, animation, loop);
    int depth = 0;
    while (last->next != nullptr && ++depth < kMaxTracks) last = last->next.get();
    // The walk stopped at its limit before the end of the queue, so nothing is added.
    if (last->next != nullptr) return nullptr;
    std::unique_ptr<TrackEntry> entry = NewEntry(animation, loop, last);
    if (delay <= 0) {
        const float duration = last->animation->duration;
        // A delay of zero or less counts from the end of the last entry's present pass, less the
        // mix. With duration 2, trackTime 5, mix 0.5 and delay 0 the result is 5.5, so the fade
        // starts half a second before the pass ends at 6.
        delay = duration != 0 ? delay + duration * (1 + std::floor(last->trackTime / duration)) - entry->mixDuration
                              : 0;
    }
    entry->delay = delay;
    last->next = std::move(entry);
    return last->next.get();
}

void AnimationState::ClearTrack(int track) {
    // This destroys the current entry with its fade-outs and its queue. The place in the list
    // stays, so other track numbers keep their meaning.
    if (track >= 0 && size_t(track) < m_tracks.size()) m_tracks[size_t(track)].reset();
    m_changed = true;
}

TrackEntry* AnimationState::GetCurrent(int track) const {
    return track >= 0 && size_t(track) < m_tracks.size() ? m_tracks[size_t(track)].get() : nullptr;
}

void AnimationState::UpdateMixingFrom(TrackEntry* entry, float delta) {
    TrackEntry* from = entry->mixingFrom.get();
    if (from == nullptr) return;
    // The oldest fade-out is handled first, so a chain comes apart from its far end: an entry is
    // released once it has no mixingFrom of its own.
    UpdateMixingFrom(from, delta);
    // Kept until the full mix has been applied once.
    if (entry->mixTime >= entry->mixDuration && from->mixingFrom == nullptr && entry->mixTime > 0) {
        entry->mixingFrom.reset();
        m_changed = true;
        return;
    }
    // Apply left these values behind; taking them over here starts the next stretch of time where
    // the last applied one ended.
    from->animationLast = from->nextAnimationLast;
    from->trackLast = from->nextTrackLast;
    from->trackTime += delta * from->timeScale;
    // The fade advances at the time scale of the entry fading out, not of the new one.
    entry->mixTime += delta * from->timeScale;
}

void AnimationState::Update(float delta) {
    delta *= timeScale;
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        TrackEntry* current = m_tracks[i].get();
        if (current == nullptr) continue;
        // Taken from the last Apply rather than from trackTime, so several updates between two
        // applies still leave one unbroken stretch for events.
        current->animationLast = current->nextAnimationLast;
        current->trackLast = current->nextTrackLast;
        float currentDelta = delta * current->timeScale;
        if (current->delay > 0) {
            current->delay -= currentDelta;
            if (current->delay > 0) continue;
            // Time beyond the delay is not lost: a delay of 0.1 and a step of 0.3 leave 0.2 to
            // play.
            currentDelta = -current->delay;
            current->delay = 0;
        }
        if (current->next != nullptr) {
            // The queued entry's start has come: it takes over with the leftover time.
            const float nextTime = current->trackLast - current->next->delay;
            if (nextTime >= 0) {
                // The plain pointer stays valid when SetCurrent moves ownership below, since the
                // entry itself does not move.
                TrackEntry* next = current->next.get();
                next->delay = 0;
                next->trackTime = nextTime + delta * next->timeScale;
                // The continue below skips the usual step, so the outgoing entry is advanced here.
                current->trackTime += currentDelta;
                SetCurrent(int(i), std::move(current->next));
                // Runs after SetCurrent, which sets the new entry's mixTime to 0, so this step
                // counts toward its fade and the older ones.
                for (TrackEntry* e = next; e->mixingFrom != nullptr; e = e->mixingFrom.get()) e->mixTime += currentDelta;
                continue;
            }
        }
        UpdateMixingFrom(current, delta);
        current->trackTime += currentDelta;
    }
}

void AnimationState::ComputeModes() {
    m_changed = false;
    // Shared by all tracks and filled in the order Apply works, lower tracks first. Whoever keys a
    // property first blends from setup and the rest blend onto it.
    std::set<int64_t> keyed;
    for (const auto& track : m_tracks) {
        std::vector<TrackEntry*> chain;
        for (TrackEntry* e = track.get(); e != nullptr; e = e->mixingFrom.get()) chain.push_back(e);
        // The oldest fade-out first: what it keys, the later entries blend onto.
        for (size_t k = chain.size(); k-- > 0;) {
            TrackEntry* e = chain[k];
            const TrackEntry* to = k > 0 ? chain[k - 1] : nullptr;
            const std::vector<Timeline>& timelines = e->animation->timelines;
            e->timelineMode.assign(timelines.size(), First);
            for (size_t t = 0; t < timelines.size(); ++t) {
                const int64_t id = timelines[t].PropertyId();
                // Hold keeps a cross-fade between animations keying the same property from sagging
                // toward setup. With setup 0 and both keys 10, halfway through, a fading entry
                // would leave 5 and the new one would raise it to 7.5. Held at 10, the result
                // stays 10.
                if (!keyed.insert(id).second) e->timelineMode[t] = Subsequent;
                else if (to != nullptr && Keys(to->animation, id)) e->timelineMode[t] = Hold;
            }
        }
    }
}

// Applies the fade-outs behind an entry, oldest first, and returns the weight for the entry
// itself. The entry must have a mixingFrom.
float AnimationState::ApplyMixingFrom(TrackEntry* to, Skeleton* skeleton, int track) {
    TrackEntry* from = to->mixingFrom.get();
    if (from->mixingFrom != nullptr) ApplyMixingFrom(from, skeleton, track);
    // A zero duration means a finished mix and must not reach the division.
    const float mix = to->mixDuration == 0 ? 1 : std::min(1.0f, to->mixTime / to->mixDuration);
    const float animationLast = from->animationLast, animationTime = from->AnimationTime();
    const std::vector<Timeline>& timelines = from->animation->timelines;
    const bool firstFrame = from->timelinesRotation.empty();
    if (firstFrame) from->timelinesRotation.assign(timelines.size() * 2, 0.0f);
    for (size_t i = 0; i < timelines.size(); ++i) {
        const Timeline& t = timelines[i];
        const uint8_t mode = from->timelineMode[i];
        const bool setupPose = mode != Subsequent;
        // Held timelines keep full weight until the entry is released; the others give up what the
        // new entry gains.
        const float alpha = mode == Hold ? 1 : 1 - mix;
        if (t.kind == Timeline::Rotate) {
            ApplyRotateMix(t, skeleton, animationTime, alpha, setupPose, from->timelinesRotation, i * 2, firstFrame);
        } else if (t.kind == Timeline::Attachment || t.kind == Timeline::DrawOrder) {
            // Fading out: back to setup, or held until the new entry replaces it.
            if (mode == First) ApplyTimeline(t, skeleton, animationLast, animationTime, nullptr, 1, true, true);
            else if (mode == Hold) ApplyTimeline(t, skeleton, animationLast, animationTime, nullptr, 1, true, false);
        } else if (t.kind != Timeline::Events) {
            // Event timelines are left out, so an entry that is fading out fires no events.
            ApplyTimeline(t, skeleton, animationLast, animationTime, nullptr, alpha, setupPose, true);
        }
    }
    from->nextAnimationLast = animationTime;
    // This also marks the entry as applied, which SetAnimation checks before it mixes from one.
    from->nextTrackLast = from->trackTime;
    return mix;
}

void AnimationState::Apply(Skeleton* skeleton) {
    // The modes must be current before the loops below index them.
    if (m_changed) ComputeModes();
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        TrackEntry* current = m_tracks[i].get();
        // A track still waiting out its delay leaves the skeleton untouched.
        if (current == nullptr || current->delay > 0) continue;
        // The fade-outs go onto the skeleton first, since the current entry blends over what they
        // leave.
        const float mix = current->mixingFrom != nullptr ? ApplyMixingFrom(current, skeleton, int(i)) : 1;
        const float animationLast = current->animationLast, animationTime = current->AnimationTime();
        const std::vector<Timeline>& timelines = current->animation->timelines;
        const bool firstFrame = current->timelinesRotation.empty();
        if (firstFrame) current->timelinesRotation.assign(timelines.size() * 2, 0.0f);
        // The list is shared between tracks, and the listener is told the track number, so it
        // starts empty for this one.
        m_events.clear();
        for (size_t k = 0; k < timelines.size(); ++k) {
            const bool setupPose = current->timelineMode[k] == First;
            if (mix != 1 && timelines[k].kind == Timeline::Rotate)
                ApplyRotateMix(timelines[k], skeleton, animationTime, mix, setupPose, current->timelinesRotation,
                               k * 2, firstFrame);
            else
                ApplyTimeline(timelines[k], skeleton, animationLast, animationTime, &m_events, mix, setupPose, false);
        }
        // Recorded before the listener runs, because it may destroy this entry; current must not
        // be used after the calls.
        current->nextAnimationLast = animationTime;
        current->nextTrackLast = current->trackTime;
        // Last, from a copy: the listener may change the tracks.
        if (listener != nullptr && !m_events.empty()) {
            // A local list keeps the loop intact if the listener applies the state again and
            // refills m_events.
            const std::vector<Event> fired = std::move(m_events);
            m_events.clear();
            for (const Event& e : fired) listener(this, int(i), e);
        }
    }
}

}  // namespace skel
