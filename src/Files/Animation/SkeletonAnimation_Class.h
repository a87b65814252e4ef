// Skeleton sprites: the shared skeleton data of a sprite (from the package or
// a ".json" file), the posed skeleton of each instance, frames turned into
// animation time, drawing through the batcher and the collision tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Shim/Skeleton/SkeletonRuntime.h"

class CSprite;
struct Texture;

// The running-byte form the package stores both texts in; each is the other's inverse.
void SkeletonAnimation_Scramble(uint8_t* bytes, size_t length);
void SkeletonAnimation_Unscramble(uint8_t* bytes, size_t length);

// A texture made for atlas pages, with the record it was made as: only that
// record is freed, should the table have let the id go meanwhile.
struct SkeletonPageTexture {
    int id;
    const Texture* record;
};

// The atlas and the skeleton data read against it. A sprite shares them with
// the skeletons its instances pose, so replacing or deleting the sprite never
// frees what an instance is posing; the data's share of the game's skeleton
// memory and its page textures are given back when its last holder lets go.
struct SkeletonSpriteData {
    SkeletonSpriteData() = default;
    SkeletonSpriteData(const SkeletonSpriteData&) = delete;
    SkeletonSpriteData& operator=(const SkeletonSpriteData&) = delete;
    ~SkeletonSpriteData();

    std::unique_ptr<skel::Atlas> atlas;
    std::unique_ptr<skel::SkeletonData> data;  // its attachments point into the atlas, so it goes first
    // The textures of the atlas's pages, each once however many pages share it.
    std::vector<SkeletonPageTexture> pageTextures;
    // The sprite has let go of it (replaced or deleted): instances posing it
    // take the sprite's data anew at their next use.
    bool retired = false;
};

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // The texts and page image as the package holds them (available bytes
    // from data on); false, with nothing loaded, when they do not fit or do not read.
    // What does not read is named on the console with the sprite's name.
    bool LoadFromData(const uint8_t* data, size_t available, int32_t skeletonLength, int32_t atlasLength,
                      int32_t pageSize, int32_t pageWidth, int32_t pageHeight, const char* spriteName);
    // What does not read is named on the console with the file's path.
    bool LoadFromFile(const char* path);
    bool Load(const std::string& baseName, const std::string& folder);
    bool IsLoaded() const { return m_shared != nullptr; }
    // Names on the console, once per sprite, what its skeleton file holds
    // that the runtime reads but cannot apply.
    void ReportUnapplied(const char* spriteName) const;
    void Free();

    void Draw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha) const;
    void DrawAnimation(const char* animation, const char* skin, int frame, float x, float y, float xscale,
                       float yscale, float angle, uint32_t colour, float alpha) const;
    void DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale,
                       float angle) const;
    static void DrawSkeleton(const skel::Skeleton* skeleton, uint32_t colour, float alpha);
    static void DrawCollisionShapes(const skel::SkeletonBounds* bounds);

    skel::SkeletonData* Data() const { return m_shared != nullptr ? m_shared->data.get() : nullptr; }
    const skel::Atlas* GetAtlas() const { return m_shared != nullptr ? m_shared->atlas.get() : nullptr; }
    const std::shared_ptr<SkeletonSpriteData>& Shared() const { return m_shared; }

private:
    void Keep(std::unique_ptr<skel::Atlas> atlas, std::unique_ptr<skel::SkeletonData> data,
              std::vector<SkeletonPageTexture> pageTextures);
    // Set only once atlas and data have both read.
    std::shared_ptr<SkeletonSpriteData> m_shared;
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    ~CSkeletonInstance();

    // A fresh skeleton of the other's data, with its frame and collision flag.
    static CSkeletonInstance* CopyFrom(const CSkeletonInstance* other);
    // Its sprite has since been replaced or deleted.
    bool Stale() const { return m_shared != nullptr && m_shared->retired; }
    // What the game made on the instance itself (the collision drawing flag,
    // the attachments it created) moves over from a stale skeleton.
    void TakeInstanceSettings(CSkeletonInstance* stale);

    void SetAnimation(const char* name);
    void SetAnimationExt(const char* name, int track);
    void Mix(const char* from, const char* to, float duration);
    std::string GetAnimation(int track) const;
    void SetSkin(const char* name);
    std::string GetSkin() const;
    bool SetAttachment(const char* slot, const char* attachment);
    std::string GetAttachment(const char* slot) const;
    void CreateAttachment(const char* name, const CSprite* sprite, int frame, float x, float y, float xscale,
                          float yscale, float rotation);
    bool GetBoneData(const char* bone, int map) const;
    bool SetBoneData(const char* bone, int map);
    bool GetBoneState(const char* bone, int map) const;
    bool SetBoneState(const char* bone, int map);

    void SetFrame(int frame, float x, float y, float xscale, float yscale, float angle);
    // The instance box {left, top, right, bottom} from the posed polygons;
    // false while there are none.
    bool GetBoundingBox(int32_t box[4], int frame, float x, float y, float xscale, float yscale, float angle);
    // The current animation's length in frames at the room's speed.
    int FrameCount() const;

    struct Place {
        int frame;
        float x, y, xscale, yscale, angle;
    };
    bool CollisionPoint(const Place& at, float px, float py);
    bool CollisionLine(const Place& at, float x1, float y1, float x2, float y2);
    bool CollisionRectangle(const Place& at, float x1, float y1, float x2, float y2);
    bool CollisionEllipse(const Place& at, float left, float top, float right, float bottom);
    // The other instance draws a sprite: its pixels inside this skeleton's polygons.
    bool CollisionSprite(const Place& at, const CSprite* sprite, const Place& otherAt, const int32_t otherBox[4]);
    bool CollisionSkeleton(const Place& at, CSkeletonInstance* other, const Place& otherAt);

    int m_frame = 0;
    bool m_drawCollision = false;
    skel::Skeleton* GetSkeleton() const { return m_skeleton.get(); }
    skel::SkeletonBounds* GetBounds() const { return m_bounds.get(); }
    const skel::Animation* CurrentAnimation() const { return m_current; }

private:
    CSkeletonInstance() = default;
    void Init(std::shared_ptr<SkeletonSpriteData> shared);

    // Held first, so it outlives the skeleton, state and bounds made from it.
    std::shared_ptr<SkeletonSpriteData> m_shared;
    std::vector<std::pair<std::unique_ptr<skel::RegionAttachment>, std::unique_ptr<skel::Atlas>>> m_created;
    std::unique_ptr<skel::Skeleton> m_skeleton;
    std::unique_ptr<skel::SkeletonBounds> m_bounds;
    const skel::Animation* m_current = nullptr;
    std::unique_ptr<skel::AnimationStateData> m_stateData;
    std::unique_ptr<skel::AnimationState> m_state;
    skel::SkeletonData* m_data = nullptr;  // m_shared's
};

// True while posing raises an instance's event: game code then runs while
// callers hold skeleton instances, so none may be deleted.
bool SkeletonAnimation_PoseEventRunning();

// The atlas page and file callbacks of the runtime.
void Skeleton_CreateAtlasPageTexture(skel::AtlasPage* page, const std::string& path);
// Frees a page texture the table still holds as it was made; skeletons
// drawn with it that wait in the batch are drawn first.
void Skeleton_DisposeAtlasPageTexture(const SkeletonPageTexture& texture);
// A block from the runtime's allocator the caller frees; null when the file cannot be opened.
char* Skeleton_ReadFile(const char* path, int* length);
