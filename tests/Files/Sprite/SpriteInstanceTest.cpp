#include <gtest/gtest.h>

#include "support/ModelFixture.h"

namespace {

using testsupport::ModelFixture;

// Instances collide by the masks of their sprites (or mask sprites).
class InstanceMasks : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // 16 x 16 frames, origin 0,0; a solid top-left quarter, and a ring.
        Mask(Sprite(0, {1, 0, 0, 15, 15, 0, 0, true}), [](int u, int v) { return u < 8 && v < 8; });
        Mask(Sprite(1, {1, 0, 0, 15, 15, 0, 0, true}), [](int u, int v) { return u == 0 || v == 0 || u == 15 || v == 15; });
        quarter = Object("quarter");
        Object_Get(quarter)->m_spriteIndex = 0;
        ring = Object("ring");
        Object_Get(ring)->m_spriteIndex = 1;
    }
    int32_t quarter = -1, ring = -1;
};

TEST_F(InstanceMasks, BoxesOverlapButPixelsDoNot) {
    CInstance* a = Instance(quarter, 0, 0);
    CInstance* b = Instance(quarter, 8, 8);
    EXPECT_TRUE(a->CollisionInstance(b, false)) << "the boxes overlap";
    EXPECT_FALSE(a->CollisionInstance(b, true));
    EXPECT_FALSE(b->CollisionInstance(a, true));
    b->SetPosition(7, 7);
    EXPECT_TRUE(a->CollisionInstance(b, true));
}

TEST_F(InstanceMasks, TheMaskSpriteStandsInForTheSprite) {
    CInstance* inside = Instance(quarter, 4, 4);  // the quarter sits inside the ring's hole
    CInstance* around = Instance(ring, 0, 0);
    EXPECT_FALSE(around->CollisionInstance(inside, true));
    around->SetMaskIndex(0);  // the ring now collides as a solid quarter
    EXPECT_TRUE(around->CollisionInstance(inside, true));
    EXPECT_TRUE(around->CollisionPoint(3, 3, true));
    around->SetMaskIndex(-1);
    EXPECT_FALSE(around->CollisionPoint(3, 3, true));
    EXPECT_TRUE(around->CollisionLine(-5, 3, 3, 3, true)) << "the line reaches the ring's left edge";
    EXPECT_FALSE(around->CollisionRectangle(2, 2, 12, 12, true));
    EXPECT_TRUE(around->CollisionEllipse(-4, -4, 4, 4, true)) << "the ellipse covers the ring's corner";
}

}  // namespace
