// Skeleton JSON from the fuzzer's bytes, read against a fixed atlas and then
// posed, so every index the reader kept is used once.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Shim/Skeleton/SkeletonRuntime.h"

// Inputs over 1 MiB or refused by the reader end early; the rest go through one skeleton,
// animations first, then skins, then bounds. Locals are destroyed in reverse order, so the parsed
// data outlives the skeleton and animation state built on its raw pointer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const char* const kAtlas = "p.png\nsize: 16,16\nbody\n  xy: 0, 0\n  size: 8, 8\nhand\n  xy: 8, 0\n  size: 4, 4\n";
    skel::Atlas atlas;
    std::string error;
    atlas.Read(kAtlas, std::strlen(kAtlas), "", nullptr, &error);
    std::unique_ptr<skel::SkeletonData> data_ =
        skel::ReadSkeletonJson(reinterpret_cast<const char*>(data), size, &atlas, &error);
    if (data_ == nullptr) return 0;
    skel::Skeleton skeleton(data_.get());
    if (data_->defaultSkin != nullptr) skeleton.SetSkin(data_->defaultSkin);
    skeleton.SetSlotsToSetupPose();
    skel::AnimationStateData stateData(data_.get());
    skel::AnimationState state(&stateData);
    stateData.defaultMix = 0.1f;
    // State and skeleton are not reset between rounds, so each animation meets what the earlier
    // ones left; three animations advance the state by 0.75 in total.
    for (const auto& a : data_->animations) {
        state.SetAnimation(0, a.get(), true);
        state.AddAnimation(1, a.get(), false, 0);
        state.Update(0.25f);
        state.Apply(&skeleton);
        skeleton.UpdateWorldTransform();
    }
    // Only the last skin is still set when the transforms and bounds below are computed.
    for (const auto& s : data_->skins) skeleton.SetSkin(s.get());
    skeleton.UpdateWorldTransform();
    skel::SkeletonBounds bounds;
    bounds.Update(skeleton, true);
    bounds.ContainsPoint(0, 0);
    return 0;
}
