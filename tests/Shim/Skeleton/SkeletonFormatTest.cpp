// The skeleton format's posing rules on small hand-written files: bone
// inheritance modes and shear, IK, transform and path constraints, bezier
// curves as the format samples them, draw order, deform, events per loop,
// queued animations, what a file holds that cannot be applied or that the
// format does not define, constraints aimed at their own bone, and files of
// more bones than the old limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Shim/Skeleton/SkeletonFixture.h"
#include "Shim/Skeleton/SkeletonRuntime.h"

namespace {

using namespace skel;

// One 16 x 16 page with a single 8 x 8 region, "sq", which the region and mesh attachments below
// name as their path. Size and place are all it gives. The fixture header has its own kAtlas in
// another namespace; only SampledBezier is brought in from there, so the two names never meet.
constexpr const char* kAtlas = "p.png\nsize: 16,16\nsq\n  xy: 0, 0\n  size: 8, 8\n";

// Gives each test a freshly read atlas and a y axis pointing up, so that expected angles and
// positions can be written as on paper. The y direction is state shared by the whole process, not
// part of a skeleton, so every test has to put it back; a test that wants y down calls SetYDown
// itself and leaves the restoring to TearDown.
class SkeletonFormat : public ::testing::Test {
protected:
    void SetUp() override {
        // The old direction is saved before anything that can fail: googletest runs TearDown even
        // after a fatal failure in SetUp, and it must have the right value to restore.
        m_yDown = YDown();
        SetYDown(false);
        std::string error;
        ASSERT_TRUE(m_atlas.Read(kAtlas, std::strlen(kAtlas), "", nullptr, &error)) << error;
    }
    void TearDown() override { SetYDown(m_yDown); }

    // Parses the text against the fixture's atlas and reports the reader's own error if it is
    // refused. A function that returns a value cannot use ASSERT, so a null still reaches the
    // caller, which has to check the result before using it.
    std::unique_ptr<SkeletonData> Read(const std::string& json) {
        std::string error;
        std::unique_ptr<SkeletonData> d = ReadSkeletonJson(json.data(), json.size(), &m_atlas, &error);
        EXPECT_NE(d, nullptr) << error;
        return d;
    }
    // Looks the bone up by name in the data and returns the posed bone at the same index: the
    // skeleton's bones stand in the order of the data's. The name must exist in the file. The
    // reference points into the skeleton, so a test may keep it and read new values after another
    // UpdateWorldTransform.
    static Bone& Named(Skeleton& s, const char* name) {
        const int i = s.data->FindBone(name);
        EXPECT_GE(i, 0) << name;
        return s.bones[size_t(i)];
    }

    bool m_yDown = true;
    Atlas m_atlas;
};

using skeletonfixture::SampledBezier;

// Poses one child under one parent for each mode and compares the child's matrix with numbers
// worked out by hand. The parent's turn of 90 makes its matrix (0, -3, 2, 0) for a scale of 2 x 3,
// which is also what an unturned child gets in the "normal" mode.
TEST_F(SkeletonFormat, ChildBonesFollowEachInheritanceModeAndShear) {
    // A parent turned 90 degrees and scaled (sx, 3); the child 5 along it.
    struct Row {
        const char* mode;
        float parentScaleX, shearY;
        // The matrix is [a b; c d]: (a, c) is where the bone's x axis points in the world and (b,
        // d) where its y axis points, each with its scale as length.
        float a, b, c, d;
    } rows[] = {
        {"normal", 2, 0, 0, -3, 2, 0},
        {"onlyTranslation", 2, 0, 1, 0, 0, 1},
        // The parent's scale along the world axes, without its turn.
        {"noRotationOrReflection", 2, 0, 3, 0, 0, 2},
        {"noRotationOrReflection", -2, 0, 3, 0, 0, 2},
        // The parent's turn without its scale; reflection kept or dropped.
        {"noScale", 2, 0, 0, -1, 1, 0},
        {"noScale", -2, 0, 0, -1, -1, 0},
        {"noScaleOrReflection", -2, 0, 0, 1, -1, 0},
        // Shear turns the child's y axis a further 45 degrees.
        {"onlyTranslation", 2, 45, 1, -0.70710678f, 0, 0.70710678f},
    };
    for (const Row& r : rows) {
        const std::string json =
            R"({"bones": [{"name": "root"}, {"name": "p", "parent": "root", "rotation": 90, "scaleX": )" +
            std::to_string(r.parentScaleX) + R"(, "scaleY": 3},
               {"name": "c", "parent": "p", "x": 5, "shearY": )" + std::to_string(r.shearY) +
            R"(, "transform": ")" + r.mode + R"("}]})";
        std::unique_ptr<SkeletonData> data = Read(json);
        ASSERT_NE(data, nullptr);
        Skeleton s(data.get());
        // Moving the skeleton shows up in world positions only; the matrices compared below must
        // not change with it.
        s.x = 100;
        s.UpdateWorldTransform();
        const Bone& c = Named(s, "c");
        const std::string what = std::string(r.mode) + " " + std::to_string(r.parentScaleX);
        EXPECT_NEAR(c.a, r.a, 1e-4) << what;
        EXPECT_NEAR(c.b, r.b, 1e-4) << what;
        EXPECT_NEAR(c.c, r.c, 1e-4) << what;
        EXPECT_NEAR(c.d, r.d, 1e-4) << what;
        // Every mode keeps the position the parent gives.
        EXPECT_NEAR(c.worldX, 100, 1e-4) << what;
        // The parent's turn of 90 sends the child's 5 along x up the world's y, stretched by the
        // parent's x scale: 10 for a scale of 2, -10 for -2. The modes change the child's matrix,
        // not where it hangs.
        EXPECT_NEAR(c.worldY, 5 * r.parentScaleX, 1e-4) << what;
    }
    // The older form of the same modes.
    std::unique_ptr<SkeletonData> old = Read(
        R"({"bones": [{"name": "root"}, {"name": "c", "parent": "root", "inheritRotation": false, "inheritScale": false}]})");
    ASSERT_NE(old, nullptr);
    // Switching off both rotation and scale in the older keys leaves only the position to inherit,
    // hence this mode.
    EXPECT_EQ(old->bones[1].mode, TransformMode::OnlyTranslation);
}

// The inheritance modes worked out apart from the runtime, in doubles: a
// pose is made with y up and no flips, and the skeleton's flips and a y
// pointing down mirror that whole pose afterwards.
struct Frame {
    // A 2 x 2 matrix and a position, laid out as in Bone: (a, c) is the x axis, (b, d) the y axis.
    // The default is the identity at the origin.
    double a = 1, b = 0, c = 0, d = 1, x = 0, y = 0;
};

// A bone's world matrix and position against the expected ones.
void ExpectWorld(const Bone& c, const Frame& want, const std::string& what) {
    // The tolerance absorbs the difference between the runtime's pose and these doubles, whose
    // inputs also went through decimal text.
    EXPECT_NEAR(c.a, want.a, 1e-4) << what;
    EXPECT_NEAR(c.b, want.b, 1e-4) << what;
    EXPECT_NEAR(c.c, want.c, 1e-4) << what;
    EXPECT_NEAR(c.d, want.d, 1e-4) << what;
    EXPECT_NEAR(c.worldX, want.x, 1e-4) << what;
    EXPECT_NEAR(c.worldY, want.y, 1e-4) << what;
}

// Multiplies the matrices only, parent on the left, so that the local matrix acts first. The
// position comes out as zero; ChildOf fills it in afterwards.
Frame Times(const Frame& p, const Frame& l) {
    return {p.a * l.a + p.b * l.c, p.a * l.b + p.b * l.d, p.c * l.a + p.d * l.c, p.c * l.b + p.d * l.d, 0, 0};
}

// A counterclockwise turn with y up: Turn(90) sends the x axis to (0, 1) and the y axis to (-1,
// 0).
Frame Turn(double degrees) {
    const double r = degrees * 3.14159265358979323846 / 180;
    return {std::cos(r), -std::sin(r), std::sin(r), std::cos(r), 0, 0};
}

// Rotation plus shear for each axis, then scale.
Frame Local(double rotation, double sx, double sy, double shx, double shy) {
    // Each axis is turned on its own, so shear is simply a difference between the two angles. With
    // no rotation and a shear y of 45 the y axis stands at 135 degrees, (-0.707, 0.707), while the
    // x axis stays at (1, 0). Scale then stretches each finished axis along itself.
    const Frame x = Turn(rotation + shx), y = Turn(rotation + 90 + shy);
    return {x.a * sx, y.a * sy, x.c * sx, y.c * sy, 0, 0};
}

// A bone's setup values in the order BoneJson prints them and the tables below list them; the
// braced rows depend on this order.
struct LocalPose {
    double x, y, rotation, sx, sy, shx, shy;
};

// The expected world frame of a bone under parent p. The mode decides only how the 2 x 2 part is
// made from the parent's matrix and the child's own values; the position is the same sum in all of
// them. The last branch serves both "noScale" and "noScaleOrReflection", which differ in one sign.
Frame ChildOf(const Frame& p, const LocalPose& l, const std::string& mode) {
    Frame w;
    if (mode == "normal") {
        w = Times(p, Local(l.rotation, l.sx, l.sy, l.shx, l.shy));
    } else if (mode == "onlyTranslation") {
        // Nothing of the parent's matrix goes in here; the parent is felt only through the
        // position at the end.
        w = Local(l.rotation, l.sx, l.sy, l.shx, l.shy);
    } else if (mode == "noRotationOrReflection") {
        // Along the parent's x axis: its length, and the area it spans over it.
        const double turn = std::atan2(p.c, p.a) * 180 / 3.14159265358979323846, n = std::hypot(p.a, p.c);
        // The stretch seen from the parent's own x axis: n along it, and the spanned area divided
        // by n across it, which leaves out the parent's shear. The absolute value drops a
        // reflection. For a parent turned 90 and scaled -2 x 3, n is 2 and the other side is 6 / 2
        // = 3.
        const Frame stretch{n, 0, 0, std::fabs(p.a * p.d - p.b * p.c) / n, 0, 0};
        // Turning back, stretching, then turning forward stretches along the parent's axes without
        // turning anything. A parent turned 90 with a stretch of 2 x 3 thus becomes 3 along the
        // world's x and 2 along its y, the numbers of the table in the first test.
        w = Times(Times(Times(Turn(turn), stretch), Turn(-turn)), Local(l.rotation, l.sx, l.sy, l.shx, l.shy));
    } else {
        // The child's x axis as the parent turns it, at unit length, and its
        // perpendicular; a reflected parent reflects it unless told not to.
        const Frame r = Turn(l.rotation);
        // The child's unturned unit x axis goes through its own rotation and then through the
        // whole parent matrix, so the parent's scale and shear still influence its direction; only
        // its length is taken away below.
        double zx = p.a * r.a + p.b * r.c, zy = p.c * r.a + p.d * r.c;
        const double n = std::hypot(zx, zy);
        zx /= n, zy /= n;
        // A negative determinant means that the parent mirrors. "noScale" then turns the
        // perpendicular to the other side, so the child is mirrored too; "noScaleOrReflection"
        // keeps it on the usual side.
        const double side = mode == "noScale" && p.a * p.d - p.b * p.c < 0 ? -1 : 1;
        // The rotation passed to Local is 0 because the child's own rotation is already in (zx,
        // zy); passing it again would turn the child twice. Its scale and shear are still to be
        // applied.
        w = Times(Frame{zx, -zy * side, zy, zx * side, 0, 0}, Local(0, l.sx, l.sy, l.shx, l.shy));
    }
    // The child's offset always goes through the parent's full matrix, scale, shear and reflection
    // included, whatever the mode did to the child's axes.
    w.x = p.a * l.x + p.b * l.y + p.x;
    w.y = p.c * l.x + p.d * l.y + p.y;
    return w;
}

// Mirrors a finished pose about the skeleton's origin and then moves it. The factors are 1 or -1:
// mx acts on the row that yields world x (a, b, x), my on the row for world y (c, d, y). The
// position is added last and is therefore not mirrored itself.
Frame Mirrored(const Frame& f, double mx, double my, double x, double y) {
    return {f.a * mx, f.b * mx, f.c * my, f.d * my, f.x * mx + x, f.y * my + y};
}

// A bone entry; the root has no parent.
std::string BoneJson(const char* name, const char* parent, const LocalPose& l, const char* mode) {
    char text[512];
    // Writes every value, also those equal to the format's defaults, and stops before the closing
    // brace so that the parent key can still be added. %g keeps six significant digits, plenty for
    // the short decimals used here.
    std::snprintf(text, sizeof text,
                  R"({"name": "%s", "x": %g, "y": %g, "rotation": %g, "scaleX": %g, "scaleY": %g, "shearX": %g, )"
                  R"("shearY": %g, "transform": "%s")",
                  name, l.x, l.y, l.rotation, l.sx, l.sy, l.shx, l.shy, mode);
    // Closes the object in both cases, with the parent key in front when there is one.
    return text + (parent != nullptr ? R"(, "parent": ")" + std::string(parent) + R"("})" : std::string("}"));
}

// Runs three parents, five modes, two y directions and four flip combinations, 120 poses, against
// ChildOf and Mirrored. The expected frame is worked out once per parent and mode; the eight
// settings then only mirror it, which is exactly the rule under test.
TEST_F(SkeletonFormat, EveryModeUnderFlipsAndEitherYDirectionMirrorsTheUnflippedPose) {
    const char* modes[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"};
    // The root is turned, unevenly scaled and sheared as well, so the parent's world matrix is
    // more than its local one. Of the parents, the first has no shear, the second has, and the
    // third also mirrors through its negative x scale.
    const LocalPose root{0, 0, 15, 1.25, 0.8, 5, -10};
    const LocalPose parents[] = {{4, 2, 30, 2, 0.5, 0, 0}, {4, 2, 30, 2, 0.5, 12, -8}, {4, 2, -40, -1.5, 0.5, 6, 9}};
    const LocalPose child{3, -1, 20, 1.5, 0.75, 10, -20};
    for (const LocalPose& parent : parents) {
        for (const char* mode : modes) {
            const std::string json = R"({"bones": [)" + BoneJson("root", nullptr, root, "normal") + ", " +
                                     BoneJson("p", "root", parent, "normal") + ", " +
                                     BoneJson("c", "p", child, mode) + "]}";
            std::unique_ptr<SkeletonData> data = Read(json);
            ASSERT_NE(data, nullptr);
            const Frame rootWorld = Local(root.rotation, root.sx, root.sy, root.shx, root.shy);
            const Frame parentWorld = ChildOf(rootWorld, parent, "normal");
            const Frame childWorld = ChildOf(parentWorld, child, mode);
            for (int yDown = 0; yDown < 2; ++yDown) {
                for (int flips = 0; flips < 4; ++flips) {
                    const bool flipX = (flips & 1) != 0, flipY = (flips & 2) != 0;
                    // The file has been read already and one SkeletonData serves both directions,
                    // so the direction has to be set before each Skeleton is made and posed.
                    SetYDown(yDown != 0);
                    Skeleton s(data.get());
                    s.x = 100, s.y = 50, s.flipX = flipX, s.flipY = flipY;
                    s.UpdateWorldTransform();
                    // A flip in y and a y axis pointing down each mirror the pose, so together
                    // they cancel: my is -1 when exactly one of them holds. With flipY and y down,
                    // for example, the pose stands as it would with neither.
                    const Frame want = Mirrored(childWorld, flipX ? -1 : 1, flipY != (yDown != 0) ? -1 : 1, 100, 50);
                    const Bone& c = Named(s, "c");
                    const std::string what = std::string(mode) + " parent rotation " +
                                             std::to_string(parent.rotation) + " shear " +
                                             std::to_string(parent.shx) + " flipX " + std::to_string(flipX) +
                                             " flipY " + std::to_string(flipY) + " yDown " + std::to_string(yDown);
                    ExpectWorld(c, want, what);
                }
            }
        }
    }
    // Worked by hand: a parent turned 30 and scaled 2 x 0.5 under an
    // unturned root, a child turned 20, y down, no flips.
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"},
        {"name": "p", "parent": "root", "rotation": 30, "scaleX": 2, "scaleY": 0.5},
        {"name": "c", "parent": "p", "rotation": 20, "transform": "noRotationOrReflection"}]})");
    ASSERT_NE(data, nullptr);
    SetYDown(true);
    Skeleton s(data.get());
    s.UpdateWorldTransform();
    const Bone& c = Named(s, "c");
    // In the parent's frame the child stands at 20 - 30 = -10. Stretched by 2 x 0.5 its x axis
    // becomes (1.9696, -0.0868), which has length 1.9715 and angle -2.524; turned forward by 30
    // that is 27.476, and y pointing down makes it negative.
    EXPECT_NEAR(c.WorldRotation(), -27.475936, 1e-4);
    EXPECT_NEAR(c.WorldScaleX(), 1.971528, 1e-4);
    // The y axis in the same frame is (0.3473, 0.4924) after the stretch, with a length of 0.6026.
    // Mirroring changes neither length.
    EXPECT_NEAR(c.WorldScaleY(), 0.602558, 1e-4);
}

TEST_F(SkeletonFormat, AnIkOfNoMixAfterAConstraintLeavesEveryModesPoseAsItIs) {
    // A constraint moves the child; an IK of mix 0 on it afterwards (alone or
    // with its parent) starts from the local values recomputed from that
    // world transform, under the child's own mode, and must give the same
    // transforms back.
    const char* modes[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"};
    const LocalPose parents[] = {{0, 0, 90, 2, 1, 0, 0}, {4, 2, 30, 2, 0.5, 12, -8}, {4, 2, -40, -1.5, 0.5, 6, 9}};
    const LocalPose child{3, -1, 20, 1.5, 0.75, 10, -20};
    for (const LocalPose& parent : parents) {
        for (const char* mode : modes) {
            // The poses without an IK, by setting (four flip combinations for each y direction)
            // and by bone (0 the child, 1 its parent). The round with ik == 0 fills the table that
            // the next two rounds compare with, so it has to come first.
            Frame want[8][2] = {};
            // No IK, then one on the child alone, then one on parent and child.
            const char* const iks[] = {"", R"(["c"])", R"(["p", "c"])"};
            for (int ik = 0; ik < 3; ++ik) {
                // The transform constraint has order 0 and the IK order 1, so the IK meets a child
                // already moved to "goal" and no longer where its local values put it. "aim" lies
                // well away from that pose, so an IK that pulled even a little would be seen.
                const std::string json =
                    R"({"bones": [{"name": "root"}, )" + BoneJson("p", "root", parent, "normal") + ", " +
                    BoneJson("c", "p", child, mode) + R"(, {"name": "goal", "parent": "root", "x": 7, "y": 9},
                      {"name": "aim", "parent": "root", "x": -20, "y": 30}],
                    "transform": [{"name": "move", "order": 0, "bones": ["c"], "target": "goal",
                                   "rotateMix": 0, "translateMix": 1, "scaleMix": 0, "shearMix": 0}])" +
                    (ik != 0 ? R"(, "ik": [{"name": "look", "order": 1, "bones": )" + std::string(iks[ik]) +
                                   R"(, "target": "aim", "mix": 0}]})"
                             : std::string("}"));
                std::unique_ptr<SkeletonData> data = Read(json);
                ASSERT_NE(data, nullptr);
                for (int yDown = 0; yDown < 2; ++yDown) {
                    for (int flips = 0; flips < 4; ++flips) {
                        SetYDown(yDown != 0);
                        Skeleton with(data.get());
                        with.x = 100, with.y = 50, with.flipX = (flips & 1) != 0, with.flipY = (flips & 2) != 0;
                        with.UpdateWorldTransform();
                        for (int k = 0; k < 2; ++k) {
                            // The parent is compared as well, even when the IK names the child
                            // alone: recomputing one bone's local values must not disturb the
                            // other.
                            const Bone& c = Named(with, k == 0 ? "c" : "p");
                            if (ik == 0) {
                                // Only recorded in this round; there is nothing to compare with
                                // yet.
                                want[yDown * 4 + flips][k] = {c.a, c.b, c.c, c.d, c.worldX, c.worldY};
                                continue;
                            }
                            const Frame& w = want[yDown * 4 + flips][k];
                            const std::string what =
                                std::string(mode) + " IK on " + iks[ik] + " bone " + (k == 0 ? "c" : "p") +
                                " parent rotation " + std::to_string(parent.rotation) + " flips " +
                                std::to_string(flips) + " yDown " + std::to_string(yDown);
                            ExpectWorld(c, w, what);
                        }
                    }
                }
            }
        }
    }
}

// Two bones of length 10 reach for a target, and the elbow and the tip are checked. For a target
// at (10, 10) both (10, 0) and (0, 10) are elbows at the right distance from either end;
// bendPositive picks between them.
TEST_F(SkeletonFormat, TwoBoneIkReachesTheTargetOnTheChosenSide) {
    struct Row {
        const char* bend;
        float targetX, targetY, mix;
        // Measured from the skeleton's position, which is added in the comparisons below. At a
        // distance of 30 the target is beyond the 10 + 10 the bones can span, so the arm lies
        // straight with its tip at 20.
        float elbowX, elbowY, tipX, tipY;
    } rows[] = {
        {"true", 10, 10, 1, 10, 0, 10, 10},
        {"false", 10, 10, 1, 0, 10, 10, 10},
        {"true", 30, 0, 1, 10, 0, 20, 0},  // out of reach: straight at it
        {"true", 0, 20, 0, 10, 0, 20, 0},  // no mix: the setup pose
    };
    for (const Row& r : rows) {
        const std::string json = R"({"bones": [{"name": "root"},
              {"name": "upper", "parent": "root", "length": 10, "rotation": -30},
              {"name": "lower", "parent": "upper", "x": 10, "length": 10, "rotation": 20},
              {"name": "target", "parent": "root", "x": )" +
                                 std::to_string(r.targetX) + R"(, "y": )" + std::to_string(r.targetY) + R"(}],
            "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "target", "mix": )" +
                                 std::to_string(r.mix) + R"(, "bendPositive": )" + r.bend + "}]}";
        std::unique_ptr<SkeletonData> data = Read(json);
        ASSERT_NE(data, nullptr);
        Skeleton s(data.get());
        s.x = 100;
        s.y = 50;
        s.UpdateWorldTransform();
        const Bone& lower = Named(s, "lower");
        // The tip is no bone of its own: it is 10, the bone's length, along the lower bone's world
        // x axis (a, c). This holds as long as no bone in the chain is scaled.
        const float tipX = lower.worldX + 10 * lower.a, tipY = lower.worldY + 10 * lower.c;
        // With a mix of 0 the target has no pull. The elbow then stands 10 * cos(30) = 8.66 right
        // of the root, and the lower bone at -30 + 20 = -10 degrees.
        if (r.mix == 0) {
            // Setup: upper at -30, lower a further 20.
            EXPECT_NEAR(lower.worldX, 100 + 10 * std::cos(-30 * 3.14159265f / 180), 1e-4);
            EXPECT_NEAR(lower.WorldRotation(), -10, 1e-3);
            continue;
        }
        EXPECT_NEAR(lower.worldX, 100 + r.elbowX, 1e-4) << r.bend << r.targetX;
        EXPECT_NEAR(lower.worldY, 50 + r.elbowY, 1e-4) << r.bend << r.targetX;
        EXPECT_NEAR(tipX, 100 + r.tipX, 1e-4) << r.bend << r.targetX;
        EXPECT_NEAR(tipY, 50 + r.tipY, 1e-4) << r.bend << r.targetX;
    }
}

// Two constraints on separate bones in one skeleton. The aiming bone sits at the origin and its
// target at (-10, 10), a direction of 135 degrees; the follower takes only the leader's rotation
// until its mixes are changed further down.
TEST_F(SkeletonFormat, OneBoneIkAndATransformConstraintTurnTheirBones) {
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"},
          {"name": "aim", "parent": "root", "length": 5},
          {"name": "target", "parent": "root", "x": -10, "y": 10},
          {"name": "leader", "parent": "root", "x": 20, "rotation": 30},
          {"name": "follower", "parent": "root", "y": -20, "rotation": 10, "scaleX": 2}],
        "ik": [{"name": "look", "bones": ["aim"], "target": "target"}],
        "transform": [{"name": "copy", "bones": ["follower"], "target": "leader", "rotation": 15,
                       "rotateMix": 1, "translateMix": 0, "scaleMix": 0, "shearMix": 0}]})");
    ASSERT_NE(data, nullptr);
    Skeleton s(data.get());
    s.UpdateWorldTransform();
    EXPECT_NEAR(Named(s, "aim").WorldRotation(), 135, 1e-3);
    const Bone& follower = Named(s, "follower");
    EXPECT_NEAR(follower.WorldRotation(), 45, 1e-3) << "the leader's 30 and the offset 15";
    EXPECT_NEAR(follower.WorldScaleX(), 2, 1e-4) << "scale not copied";
    EXPECT_NEAR(follower.worldY, -20, 1e-4) << "position not copied";
    // Half the mix goes half the way from its own 10.
    s.transformConstraints[0].rotateMix = 0.5f;
    // The mixes are changed on the skeleton's own constraint, not in the data. The next update
    // must start again from the local pose: 10 + (45 - 10) * 0.5 = 27.5. Starting from the pose of
    // the last update would leave the bone at 45.
    s.transformConstraints[0].translateMix = 1;
    s.UpdateWorldTransform();
    EXPECT_NEAR(follower.WorldRotation(), 27.5, 1e-3);
    // With a full translate mix the follower lands on the leader, at (20, 0), although its
    // rotation goes only half the way.
    EXPECT_NEAR(follower.worldX, 20, 1e-4);
    EXPECT_NEAR(follower.worldY, 0, 1e-4);
}

// The six path points are a handle, the start (0, 0), its handle, the handle of the end, the end
// (30, 0) and a last handle. The bones start off the line and turned, so a result on the line can
// only come from the constraint.
TEST_F(SkeletonFormat, PathConstraintLaysBonesAlongAStraightPath) {
    // One curve from (0, 0) to (30, 0) with its handles on the line.
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"},
          {"name": "b1", "parent": "root", "y": 20, "length": 10, "rotation": 60},
          {"name": "b2", "parent": "b1", "x": 10, "length": 10, "rotation": 30}],
        "slots": [{"name": "track", "bone": "root", "attachment": "line"}],
        "path": [{"name": "follow", "bones": ["b1", "b2"], "target": "track", "positionMode": "fixed",
                  "position": 5}],
        "skins": {"default": {"track": {"line": {"type": "path", "vertexCount": 6, "lengths": [30, 60],
                  "vertices": [-10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0]}}}}})");
    ASSERT_NE(data, nullptr);
    Skeleton s(data.get());
    // The path is an attachment of the slot "track", found through the skin. Skin first, then the
    // slots' setup, then the update: without the first two the constraint has no path to follow.
    s.SetSkin(data->defaultSkin);
    s.SetSlotsToSetupPose();
    s.UpdateWorldTransform();
    const Bone& b1 = Named(s, "b1");
    const Bone& b2 = Named(s, "b2");
    // The first bone sits at the constraint's fixed position, 5 along the path; the second follows
    // at 5 + 10 = 15, the length of the first.
    EXPECT_NEAR(b1.worldX, 5, 1e-3);
    EXPECT_NEAR(b1.worldY, 0, 1e-3);
    EXPECT_NEAR(b1.WorldRotation(), 0, 1e-3);
    EXPECT_NEAR(b2.worldX, 15, 1e-3) << "one bone length further";
    EXPECT_NEAR(b2.worldY, 0, 1e-3);
    EXPECT_NEAR(b2.WorldRotation(), 0, 1e-3);
    // Past the end the line runs on straight.
    s.pathConstraints[0].position = 25;
    // The first bone now stands at 25 and the second at 35, which is 5 beyond the curve's end at
    // 30.
    s.UpdateWorldTransform();
    EXPECT_NEAR(b2.worldX, 35, 1e-3);
    EXPECT_NEAR(b2.worldY, 0, 1e-3);
}

// Checks a key's bezier against SampledBezier, which computes the same ten straight pieces apart
// from the runtime. Comparing with the exact curve instead would miss by the error of the
// sampling. The bone's local rotation is read, so no world update is needed.
TEST_F(SkeletonFormat, BezierKeysFollowTheSampledCurve) {
    const float c[4] = {0.1f, 0.6f, 0.7f, 0.2f};
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
        "animations": {"turn": {"bones": {"b": {"rotate": [
            {"time": 0, "angle": 0, "curve": [0.1, 0.6, 0.7, 0.2]}, {"time": 2, "angle": 100}]}}}}})");
    ASSERT_NE(data, nullptr);
    const Animation* turn = data->FindAnimation("turn");
    for (float time : {0.3f, 1.0f, 1.7f}) {
        // A new skeleton for each time, so that each sample starts from the setup pose and none
        // depends on the one before.
        Skeleton s(data.get());
        turn->Apply(&s, -1, time, false, nullptr, 1);
        // The keys are two seconds apart, so time / 2 is how far along the curve's x the sample
        // lies; the result is the share of the 100 degrees turned.
        const float expected = 100 * SampledBezier(c[0], c[1], c[2], c[3], time / 2);
        EXPECT_NEAR(Named(s, "b").rotation, expected, 1e-3) << time;
        // Guards the test itself: a straight line between the keys would give 50 degrees a second,
        // and at each sampled time the curve must be more than a degree away from it, or the check
        // above would prove nothing.
        EXPECT_GT(std::fabs(expected - 50 * time), 1) << "differs from linear at " << time;
    }
    // The later form of the same curve, and a stepped key.
    std::unique_ptr<SkeletonData> later = Read(R"({"bones": [{"name": "root"}],
        "animations": {"a": {"bones": {"root": {"rotate": [
            {"time": 0, "angle": 0, "curve": 0.1, "c2": 0.6, "c3": 0.7, "c4": 0.2}, {"time": 2, "angle": 100},
            {"time": 3, "angle": 0, "curve": "stepped"}, {"time": 4, "angle": 50}]}}}}})");
    ASSERT_NE(later, nullptr);
    Skeleton s(later.get());
    later->animations[0]->Apply(&s, -1, 1.0f, false, nullptr, 1);
    // Time 1 is halfway between the keys at 0 and 2, hence 0.5.
    EXPECT_NEAR(s.bones[0].rotation, 100 * SampledBezier(c[0], c[1], c[2], c[3], 0.5f), 1e-3);
    later->animations[0]->Apply(&s, -1, 3.9f, false, nullptr, 1);
    // A stepped key holds its value until the next key's time: at 3.9 the angle is still 0, where
    // a straight line would already be at 45.
    EXPECT_NEAR(s.bones[0].rotation, 0, 1e-4);
}

// An offset moves a slot from its place in the setup order, not from its place in the key before,
// and slots without an offset fill the places left. At time 1, "a" goes from 0 to 2 and "b" from 1
// to 0, so "c" takes place 1: the order is b, c, a.
TEST_F(SkeletonFormat, DrawOrderKeysMoveSlotsAndReturnToSetup) {
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"}],
        "slots": [{"name": "a", "bone": "root"}, {"name": "b", "bone": "root"}, {"name": "c", "bone": "root"}],
        "animations": {"swap": {"drawOrder": [
            {"time": 0.5, "offsets": [{"slot": "a", "offset": 1}]},
            {"time": 1, "offsets": [{"slot": "a", "offset": 2}, {"slot": "b", "offset": -1}]},
            {"time": 1.5}]}}})");
    ASSERT_NE(data, nullptr);
    const Animation* swap = data->FindAnimation("swap");
    struct Row {
        float time;
        std::vector<int> order;
    } rows[] = {{0.25f, {0, 1, 2}}, {0.5f, {1, 0, 2}}, {1.2f, {1, 2, 0}}, {1.6f, {0, 1, 2}}};
    // One skeleton runs through all the rows in order, so the last one shows that a key without
    // offsets really undoes the order the row before it left.
    Skeleton s(data.get());
    for (const Row& r : rows) {
        swap->Apply(&s, -1, r.time, false, nullptr, 1, true);
        EXPECT_EQ(s.drawOrder, r.order) << r.time;
    }
    // Offsets that leave a place empty or twice taken are refused.
    for (const char* bad : {R"([{"slot": "a", "offset": 5}])", R"([{"slot": "b", "offset": 0}, {"slot": "a", "offset": 1}])",
                            R"([{"slot": "a", "offset": 1}, {"slot": "b", "offset": 0}])"}) {
        const std::string json = R"({"bones": [{"name": "root"}],
            "slots": [{"name": "a", "bone": "root"}, {"name": "b", "bone": "root"}, {"name": "c", "bone": "root"}],
            "animations": {"x": {"drawOrder": [{"time": 0, "offsets": )" +
                                 std::string(bad) + "}]}}}";
        std::string error;
        // The first list sends "a" to place 5 of three slots. The other two put "a" and "b" both
        // on place 1, once with the unmoved slot listed first and once last, so the clash must be
        // found in either order.
        EXPECT_EQ(ReadSkeletonJson(json.data(), json.size(), &m_atlas, &error), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The box spans -4 to 4 and slides 20 along x within a second. A key without vertices means no
// offset at all, so halfway the box has moved by 10 and spans 6 to 14.
TEST_F(SkeletonFormat, DeformKeysMoveABoundingBox) {
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"}],
        "slots": [{"name": "hit", "bone": "root", "attachment": "box"}],
        "skins": {"default": {"hit": {"box": {"type": "boundingbox", "vertexCount": 4,
                  "vertices": [-4, -4, 4, -4, 4, 4, -4, 4]}}}},
        "animations": {"slide": {"deform": {"default": {"hit": {"box": [
            {"time": 0},
            {"time": 1, "offset": 0, "vertices": [20, 0, 20, 0, 20, 0, 20, 0]}]}}}}}})");
    ASSERT_NE(data, nullptr);
    const Animation* slide = data->FindAnimation("slide");
    Skeleton s(data.get());
    s.SetSkin(data->defaultSkin);
    s.SetSlotsToSetupPose();
    struct Row {
        float time;
        bool atOrigin, atTwenty;
    } rows[] = {{0, true, false}, {0.5f, false, false}, {1, false, true}};
    for (const Row& r : rows) {
        // The order matters: Apply writes the deform into the slot, the update places the bones,
        // and only then can the bounds be measured from both.
        slide->Apply(&s, -1, r.time, false, nullptr, 1, true);
        s.UpdateWorldTransform();
        SkeletonBounds b;
        b.Update(s, true);
        EXPECT_EQ(b.ContainsPoint(-3, 0), r.atOrigin) << r.time;
        // The point 23 is inside only when the full 20 is reached, with the box at 16 to 24, and
        // -3 only when nothing has moved; at half a second both are outside.
        EXPECT_EQ(b.ContainsPoint(23, 0), r.atTwenty) << r.time;
    }
    // A new attachment in the slot drops the deform.
    s.slots[0].SetAttachment(nullptr);
    // The offsets belong to the vertices of one attachment; kept on, they would be applied to the
    // points of whatever the slot shows next.
    EXPECT_TRUE(s.slots[0].deform.empty());
}

// Each weighted point is written as its number of bones and then, for each, bone index, x, y and
// weight. The deform adds to those bone-relative positions. Both the mesh it is keyed for and a
// linked mesh in another skin must move by it.
TEST_F(SkeletonFormat, WeightedMeshesBlendTheirBonesAndLinkedMeshesShareTheDeform) {
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"},
          {"name": "left", "parent": "root", "x": -10}, {"name": "right", "parent": "root", "x": 10, "rotation": 90}],
        "slots": [{"name": "s", "bone": "root", "attachment": "m"}],
        "skins": {"default": {"s": {"m": {"type": "mesh", "path": "sq", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                  "vertices": [1, 1, 0, 0, 1,  2, 1, 0, 0, 0.5, 2, 5, 0, 0.5,  1, 2, 0, 5, 1]}}},
                  "alt": {"s": {"m": {"type": "linkedmesh", "path": "sq", "parent": "m"}}}},
        "animations": {"bend": {"deform": {"default": {"s": {"m": [{"time": 0, "vertices": [1, 0]}]}}}}}})");
    ASSERT_NE(data, nullptr);
    Skeleton s(data.get());
    s.SetSkin(data->defaultSkin);
    s.SetSlotsToSetupPose();
    s.UpdateWorldTransform();
    std::vector<float> world;
    const auto* mesh = static_cast<const VertexAttachment*>(s.slots[0].attachment);
    mesh->ComputeWorldVertices(s, s.slots[0], &world);
    auto near = [&](std::vector<float> expected) {
        // Protects the indexing below. A fatal failure leaves only this lambda; the test itself
        // goes on.
        ASSERT_EQ(world.size(), expected.size());
        for (size_t i = 0; i < world.size(); ++i) EXPECT_NEAR(world[i], expected[i], 1e-4) << i;
    };
    // The middle point is half of (-10, 0) from "left" and half of (10, 5) from "right", whose
    // turn of 90 sends its 5 along x upwards: (0, 2.5). The last point is (0, 5) on "right",
    // turned to (-5, 0) and so at (5, 0).
    near({-10, 0, 0, 2.5f, 5, 0});  // the middle point half on each bone
    const Animation* bend = data->FindAnimation("bend");
    bend->Apply(&s, -1, 0, false, nullptr, 1, true);
    mesh->ComputeWorldVertices(s, s.slots[0], &world);
    // The key lists only two numbers, which move the first point by 1 in x, from -10 to -9. Points
    // it does not reach keep their place.
    near({-9, 0, 0, 2.5f, 5, 0});
    // The linked mesh of another skin takes its parent's deform.
    s.SetSkin(data->FindSkin("alt"));
    // The skin change must have put another attachment in the slot, or the rest would test the
    // same mesh twice. Since it is another, the deform from before is gone and has to be applied
    // again.
    ASSERT_NE(s.slots[0].attachment, mesh);
    EXPECT_TRUE(s.slots[0].deform.empty());
    bend->Apply(&s, -1, 0, false, nullptr, 1, true);
    static_cast<const VertexAttachment*>(s.slots[0].attachment)->ComputeWorldVertices(s, s.slots[0], &world);
    near({-9, 0, 0, 2.5f, 5, 0});
}

// The rotate key at time 1 makes the walk a second long, though its only event stands at 0.5.
// Three seconds in steps of 0.1 pass 0.5, 1.5 and 2.5, so three events are due, however many steps
// fall on either side of each.
TEST_F(SkeletonFormat, EventsReachTheListenerOncePerLoop) {
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"}],
        "events": {"step": {"int": 1, "string": "left"}},
        "animations": {"walk": {"bones": {"root": {"rotate": [{"time": 1, "angle": 0}]}},
                                "events": [{"time": 0.5, "name": "step", "string": "right"}]}}})");
    ASSERT_NE(data, nullptr);
    AnimationStateData stateData(data.get());
    AnimationState state(&stateData);
    // Static because the listener captures nothing and could not reach a local variable. It
    // outlives the test, so it is emptied before use, in case the test is repeated in one process,
    // and again at the end.
    static std::vector<Event> heard;
    heard.clear();
    state.listener = [](AnimationState*, int track, const Event& e) {
        EXPECT_EQ(track, 0);
        heard.push_back(e);
    };
    state.SetAnimation(0, data->FindAnimation("walk"), true);
    Skeleton s(data.get());
    for (int step = 0; step < 30; ++step) {  // three loops of a second
        // Update moves the time on and Apply poses the skeleton, in that order at every step.
        state.Update(0.1f);
        state.Apply(&s);
    }
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].intValue, 1);
    // The key's own string replaces the event's "left"; the int, which the key does not give,
    // comes from the event.
    EXPECT_EQ(heard[0].stringValue, "right");
    heard.clear();
}

// "b" is queued with a delay of 0, which means when "a" ends, at one second. After nine steps of
// 0.1 "a" is still current; three more reach 1.2 and "b" has taken over.
TEST_F(SkeletonFormat, QueuedAnimationsFollowWhenTheCurrentOneEnds) {
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"}],
        "animations": {"a": {"bones": {"root": {"rotate": [{"time": 1, "angle": 10}]}}},
                       "b": {"bones": {"root": {"rotate": [{"time": 0, "angle": 50}]}}}}})");
    ASSERT_NE(data, nullptr);
    AnimationStateData stateData(data.get());
    AnimationState state(&stateData);
    state.SetAnimation(0, data->FindAnimation("a"), false);
    ASSERT_NE(state.AddAnimation(0, data->FindAnimation("b"), true, 0), nullptr);
    Skeleton s(data.get());
    for (int step = 0; step < 9; ++step) state.Update(0.1f), state.Apply(&s);
    EXPECT_EQ(state.GetCurrent(0)->animation->name, "a");
    for (int step = 0; step < 3; ++step) state.Update(0.1f), state.Apply(&s);
    EXPECT_EQ(state.GetCurrent(0)->animation->name, "b");
    // The skeleton shows the 50 degrees of "b" in full, with nothing left of the 10 of "a".
    EXPECT_NEAR(s.bones[0].rotation, 50, 1e-4);
}

// Things the reader knows of or meets but cannot show do not make it refuse the file; it lists
// them in unapplied. Both slots ask for the additive blend, yet the list has it once. The lists
// are compared whole, so order counts: slots, then attachments, then timelines.
TEST_F(SkeletonFormat, WhatCannotBeAppliedIsNamedOnce) {
    std::unique_ptr<SkeletonData> data = Read(R"({"bones": [{"name": "root"}],
        "slots": [{"name": "a", "bone": "root", "blend": "additive"}, {"name": "b", "bone": "root", "blend": "additive"}],
        "skins": {"default": {"a": {"clip": {"type": "clipping", "end": "b", "vertexCount": 3,
                                              "vertices": [0, 0, 1, 0, 0, 1]},
                                     "odd": {"type": "hologram"}}}},
        "animations": {"x": {"bones": {"root": {"flipX": [{"time": 0}]}}}}})");
    ASSERT_NE(data, nullptr);
    const std::vector<std::string> expected = {
        "slot blend \"additive\" (slots draw with the normal blend)",
        "clipping attachment \"clip\" (nothing is clipped)",
        "attachment type \"hologram\"",
        "bone timeline \"flipX\"",
    };
    EXPECT_EQ(data->unapplied, expected);
}

// Every key the format defines, once each: only the mesh (read but not
// drawn) is named.
TEST_F(SkeletonFormat, AFileOfEveryKnownKeyIsSilent) {
    // Holds older and later spellings side by side: "angle" and "value" in rotate keys, the curve
    // as a list and as separate numbers, inheritRotation beside transform. Since unapplied must
    // match exactly, a defined key that the reader begins to report as unknown fails here.
    std::unique_ptr<SkeletonData> data = Read(R"({
        "skeleton": {"hash": "h", "spine": "3.5.51", "x": 0, "y": 0, "width": 8, "height": 8, "fps": 30,
                     "images": "./", "audio": "./"},
        "bones": [{"name": "root", "color": "ff0000ff"},
          {"name": "a", "parent": "root", "length": 5, "x": 1, "y": 2, "rotation": 3, "scaleX": 1, "scaleY": 1,
           "shearX": 0, "shearY": 0, "transform": "normal"},
          {"name": "b", "parent": "a", "x": 5, "inheritRotation": true, "inheritScale": true},
          {"name": "t", "parent": "root", "x": 9}],
        "slots": [{"name": "s", "bone": "a", "color": "ffffffff", "attachment": "r", "blend": "normal"},
                  {"name": "p", "bone": "root", "attachment": "line"}],
        "ik": [{"name": "ik", "order": 0, "bones": ["a", "b"], "target": "t", "mix": 1, "bendPositive": true,
                "compress": false, "stretch": false, "uniform": false, "softness": 0}],
        "transform": [{"name": "tc", "order": 1, "bones": ["b"], "target": "t", "rotation": 0, "x": 0, "y": 0,
                       "scaleX": 0, "scaleY": 0, "shearY": 0, "rotateMix": 0, "translateMix": 0, "scaleMix": 0,
                       "shearMix": 0, "local": false, "relative": false}],
        "path": [{"name": "pc", "order": 2, "bones": ["t"], "target": "p", "positionMode": "percent",
                  "spacingMode": "length", "rotateMode": "tangent", "rotation": 0, "position": 0, "spacing": 0,
                  "rotateMix": 0, "translateMix": 0}],
        "skins": {"default": {
          "s": {"r": {"type": "region", "name": "r", "path": "sq", "x": 0, "y": 0, "rotation": 0, "scaleX": 1,
                      "scaleY": 1, "width": 8, "height": 8, "color": "ffffffff"},
                "box": {"type": "boundingbox", "name": "box", "vertexCount": 3, "vertices": [0, 0, 1, 0, 0, 1],
                        "color": "ffffffff"},
                "m": {"type": "mesh", "name": "m", "path": "sq", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                      "vertices": [0, 0, 1, 0, 0, 1], "hull": 3, "edges": [0, 2], "color": "ffffffff",
                      "width": 8, "height": 8},
                "lm": {"type": "linkedmesh", "name": "lm", "path": "sq", "skin": "default", "parent": "m",
                       "deform": true, "color": "ffffffff", "width": 8, "height": 8},
                "pt": {"type": "point", "name": "pt", "x": 1, "y": 1, "rotation": 0, "color": "ffffffff"}},
          "p": {"line": {"type": "path", "name": "line", "closed": false, "constantSpeed": true, "vertexCount": 6,
                         "vertices": [0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0], "lengths": [5, 10],
                         "color": "ffffffff"}}}},
        "events": {"e": {"int": 1, "float": 1, "string": "x"}},
        "animations": {"all": {
          "bones": {"a": {"rotate": [{"time": 0, "angle": 0, "curve": "stepped"}, {"time": 1, "angle": 10,
                                      "curve": [0.2, 0, 0.8, 1]}, {"time": 2, "value": 5, "curve": 0.2, "c2": 0,
                                      "c3": 0.8, "c4": 1}],
                          "translate": [{"time": 0, "x": 1, "y": 1}], "scale": [{"time": 0, "x": 1, "y": 1}],
                          "shear": [{"time": 0, "x": 0, "y": 0}]}},
          "slots": {"s": {"attachment": [{"time": 0, "name": "r"}], "color": [{"time": 0, "color": "ffffffff"}]}},
          "ik": {"ik": [{"time": 0, "mix": 1, "bendPositive": false}]},
          "transform": {"tc": [{"time": 0, "rotateMix": 1, "translateMix": 1, "scaleMix": 1, "shearMix": 1}]},
          "paths": {"pc": {"position": [{"time": 0, "position": 1}], "spacing": [{"time": 0, "spacing": 1}],
                           "mix": [{"time": 0, "rotateMix": 1, "translateMix": 1}]}},
          "deform": {"default": {"s": {"box": [{"time": 0, "offset": 0, "vertices": [1, 1], "curve": "stepped"}]}}},
          "drawOrder": [{"time": 0, "offsets": [{"slot": "p", "offset": -1}]}],
          "events": [{"time": 0, "name": "e", "int": 2, "float": 2, "string": "y"}]}}})");
    ASSERT_NE(data, nullptr);
    // The file has both a mesh and a linked mesh; the note covers the two with one entry.
    const std::vector<std::string> expected = {"mesh attachments (not drawn: skeleton sprites draw region attachments)"};
    EXPECT_EQ(data->unapplied, expected);
}

// Sections and keys the format does not define are named once each, where
// they stand, and the rest of the file reads.
TEST_F(SkeletonFormat, UnknownSectionsAndKeysAreNamedOnce) {
    // Some repeats are deliberate: "inherit" is on two bones and "ease" on two rotate keys, and
    // each is named once. Whether a key is known depends on where it stands: "softness" is
    // accepted on an IK constraint in the test before, but is unknown in an IK key here.
    std::unique_ptr<SkeletonData> data = Read(R"({
        "skeleton": {"spine": "3.5.51", "referenceScale": 100},
        "bones": [{"name": "root", "inherit": "normal"}, {"name": "a", "parent": "root", "inherit": "normal"}],
        "slots": [{"name": "s", "bone": "a", "glow": 1}],
        "ik": [{"name": "ik", "bones": ["a"], "target": "root", "skin": true}],
        "skins": [{"name": "default", "bones": ["a"], "attachments": {"s": {
          "r": {"path": "sq", "width": 8, "height": 8, "sequence": {"count": 2}}}}}],
        "events": {"e": {"int": 1, "tag": "x"}},
        "physics": [{"name": "wobble", "bone": "a"}],
        "animations": {"x": {
          "sounds": [{"time": 0}],
          "bones": {"a": {"rotate": [{"time": 0, "angle": 1, "ease": 2}, {"time": 1, "ease": 3}]}},
          "ik": {"ik": [{"time": 0, "mix": 1, "softness": 2}]},
          "events": [{"time": 0, "name": "e", "volume": 1}]}}})");
    ASSERT_NE(data, nullptr);
    // Unknown sections of the whole file come first, even though "physics" stands near its end;
    // then follow the skeleton's keys, bones, slots, constraints, skins, events and animations.
    const std::vector<std::string> expected = {
        "unknown section \"physics\"",
        "unknown skeleton key \"referenceScale\"",
        "unknown bone key \"inherit\"",
        "unknown slot key \"glow\"",
        "unknown IK constraint key \"skin\"",
        "unknown skin key \"bones\"",
        "unknown region attachment key \"sequence\"",
        "unknown event key \"tag\"",
        "unknown animation section \"sounds\"",
        "unknown rotate key field \"ease\"",
        "unknown IK key field \"softness\"",
        "unknown event key field \"volume\"",
    };
    EXPECT_EQ(data->unapplied, expected);
    // An unknown key costs only itself: the animation and the constraint that carry one are still
    // read.
    EXPECT_EQ(data->animations.size(), 1u);
    EXPECT_EQ(data->ikConstraints.size(), 1u);
}

// A constraint whose target is one of the bones it moves (for a path: the
// bone its path's slot hangs on) is left out and named; the rest of the
// skeleton, the other constraints and the animations that key it still read.
TEST_F(SkeletonFormat, ConstraintsAimedAtTheirOwnBoneAreLeftOut) {
    // All cases share this skeleton. The slot "p" that holds the path hangs on "b", so a path
    // constraint that moves "b" would move its own path as well.
    const char* const kBones = R"("bones": [{"name": "root"}, {"name": "a", "parent": "root", "rotation": 30},
          {"name": "b", "parent": "a", "x": 10, "rotation": 20}, {"name": "t", "parent": "root", "x": 5, "y": 5}],
        "slots": [{"name": "p", "bone": "b", "attachment": "line"}],
        "skins": {"default": {"p": {"line": {"type": "path", "vertexCount": 6, "lengths": [5, 10],
                  "vertices": [0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0]}}}})";
    // Each case has one faulty constraint, "self", of a different kind, and a good one, "ok". The
    // keys animate "self", so the reader also meets a timeline for a constraint that it has left
    // out.
    struct {
        const char* constraints;
        const char* keys;
        const char* named;
    } cases[] = {
        {R"("ik": [{"name": "self", "bones": ["a", "b"], "target": "b"}, {"name": "ok", "bones": ["a"], "target": "t"}])",
         R"("ik": {"self": [{"time": 0, "mix": 0.5}]})", "IK constraint \"self\""},
        {R"("ik": [{"name": "ok", "bones": ["a"], "target": "t"}],
            "transform": [{"name": "self", "bones": ["b"], "target": "b", "rotation": 45}])",
         R"("transform": {"self": [{"time": 0, "rotateMix": 0.5}]})", "transform constraint \"self\""},
        {R"("ik": [{"name": "ok", "bones": ["a"], "target": "t"}],
            "path": [{"name": "self", "bones": ["b"], "target": "p"}])",
         R"("paths": {"self": {"position": [{"time": 0, "position": 0.5}]}})", "path constraint \"self\""},
    };
    for (const auto& c : cases) {
        const std::string json = std::string("{") + kBones + ", " + c.constraints + R"(, "animations": {"k": {)" +
                                 c.keys + "}}}";
        std::unique_ptr<SkeletonData> data = Read(json);
        ASSERT_NE(data, nullptr) << c.named;
        // Fatal, because the next line reads the first entry; a size of exactly 1 also shows that
        // the keys for "self" add no note of their own.
        ASSERT_EQ(data->unapplied.size(), 1u) << c.named;
        EXPECT_EQ(data->unapplied[0], std::string(c.named) + " (its target is one of its own bones; it is left out)");
        EXPECT_EQ(data->ikConstraints.size() + data->transformConstraints.size() + data->pathConstraints.size(), 1u)
            << "only \"ok\" stays: " << c.named;
        // In the first case "ok" is listed second in the file, so finding it at index 0 shows that
        // the constraint left out keeps no empty place.
        EXPECT_EQ(data->ikConstraints[0].name, "ok");
        // The animation itself stays; only its single timeline, which had nothing to drive, is
        // gone.
        EXPECT_TRUE(data->animations[0]->timelines.empty()) << c.named;
        // The bone keeps its own pose under the remaining constraint.
        Skeleton s(data.get());
        s.SetSkin(data->defaultSkin);
        s.SetSlotsToSetupPose();
        s.UpdateWorldTransform();
        // "a" sits at the origin and "t" at (5, 5), so the IK turns it from its own 30 to 45; "b"
        // adds its setup 20 for 65. Had "self" been applied to "b", this sum would no longer hold.
        EXPECT_NEAR(Named(s, "a").WorldRotation(), 45, 1e-3) << "aimed at t: " << c.named;
        EXPECT_NEAR(Named(s, "b").WorldRotation(), 65, 1e-3) << "its setup 20 on top: " << c.named;
    }
}

// Bones are found by name however many there are: a chain of more bones
// than the old limit reads, each bone under the one before, and poses.
// Keys that hold a whole list, linked meshes that copy their parent's and
// event keys that copy their event's text may ask for memory in proportion
// to the text, not to a fixed cap per file: a game loads many files.
TEST_F(SkeletonFormat, WhatAFileMayMakeTheGameHoldGrowsWithItsText) {
    // A key with an empty list of offsets is 15 characters long but stands for an order of all the
    // slots. 2000 keys over 2000 slots are thus 4 million places, from less than 100 KB of text.
    auto drawOrders = [](int slots, int keys) {
        std::string json = R"({"bones": [{"name": "r"}], "slots": [{"name": "s0", "bone": "r"})";
        for (int i = 1; i < slots; ++i) json += R"(,{"name":"s)" + std::to_string(i) + R"(","bone":"r"})";
        json += R"(], "animations": {"a": {"drawOrder": [{"offsets": []})";
        for (int i = 1; i < keys; ++i) json += R"(,{"offsets":[]})";
        return json + "]}}}";
    };
    // Each linked mesh is one short entry that takes over all of its parent's points: 2000 links
    // to a mesh of 2000 points make 4 million. One triangle is enough, since only the number of
    // points matters.
    auto linkedMeshes = [](int points, int links) {
        std::string json = R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
            "skins": {"default": {"s": {"m": {"type": "mesh", "path": "sq", "uvs": [0, 0)";
        for (int i = 1; i < points; ++i) json += ",0,0";
        json += R"(], "triangles": [0, 0, 0], "vertices": [0, 0)";
        for (int i = 1; i < points; ++i) json += ",0,0";
        json += "]}";
        for (int i = 0; i < links; ++i)
            json += R"(,"l)" + std::to_string(i) + R"(":{"type":"linkedmesh","path":"sq","parent":"m"})";
        return json + "}}}}";
    };
    // The keys give no string, so each one takes the event's. 2000 keys with a text of 50000
    // characters come to 100 million characters from a file of under 80 KB; the small file comes
    // to 100000.
    auto events = [](int textLength, int keys) {
        std::string json = R"({"bones": [{"name": "r"}], "events": {"e": {"string": ")" + std::string(size_t(textLength), 'x') +
                           R"("}}, "animations": {"a": {"events": [{"name": "e"})";
        for (int i = 1; i < keys; ++i) json += R"(,{"name":"e"})";
        return json + "]}}}";
    };
    struct Row {
        const char* what;
        std::string small, large;  // a file of ordinary use, and one that asks for too much
    } rows[] = {
        {"draw order keys", drawOrders(100, 100), drawOrders(2000, 2000)},
        {"linked meshes", linkedMeshes(2000, 10), linkedMeshes(2000, 2000)},
        {"event keys", events(1000, 100), events(50000, 2000)},
    };
    for (const Row& r : rows) {
        std::string error;
        EXPECT_NE(ReadSkeletonJson(r.small.data(), r.small.size(), &m_atlas, &error), nullptr) << r.what << error;
        // Keeps the test honest: the large files are short as text, so they are refused for what
        // they ask to be held and not for their own length.
        EXPECT_LT(r.large.size(), size_t(200000)) << r.what;
        error.clear();
        EXPECT_EQ(ReadSkeletonJson(r.large.data(), r.large.size(), &m_atlas, &error), nullptr) << r.what;
        // All three kinds end in the same message, compared whole, which also rules out a refusal
        // for some other mistake in the generated text.
        EXPECT_EQ(error, "its keys and linked meshes would take more memory than a file of its size may ask for")
            << r.what;
    }
}

TEST_F(SkeletonFormat, LongChainsOfBonesRead) {
    // More than the 65536 values a 16-bit index can tell apart. The bones looked up below, 35000
    // and 41234, are also beyond the signed 16-bit range, so an index cut short anywhere on the
    // way would give a wrong parent or slot bone.
    constexpr int kBones = 66000;
    std::string json = R"({"bones": [{"name": "b0", "x": 3})";
    for (int i = 1; i < kBones; ++i)
        json += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) + R"("})";
    json += R"(], "slots": [{"name": "tip", "bone": "b65999"}, {"name": "mid", "bone": "b35000"}],
        "animations": {"move": {"bones": {"b65999": {"translate": [{"time": 0, "x": 2}]}}}}})";
    std::unique_ptr<SkeletonData> data = Read(json);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->bones.size(), size_t(kBones));
    EXPECT_EQ(data->FindBone("b41234"), 41234);
    EXPECT_EQ(data->bones[41234].parent, 41233);
    EXPECT_EQ(data->slots[size_t(data->FindSlot("mid"))].bone, 35000);
    // One past the last bone: a name that is not there gives -1, not the nearest match.
    EXPECT_EQ(data->FindBone("b66000"), -1);
    Skeleton s(data.get());
    data->FindAnimation("move")->Apply(&s, 0, 0, false, nullptr, 1, true);
    s.UpdateWorldTransform();
    // The bones between have no offset of their own, so the whole chain of parents must pass the
    // root's 3 on to the last bone, where the animation adds 2.
    EXPECT_NEAR(s.bones.back().worldX, 5, 1e-4) << "the root's 3 down the chain and its own 2";
}

}  // namespace
