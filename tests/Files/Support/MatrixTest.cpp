/*
 * Checks the 4x4 matrix builders and vector normalisation by applying the matrices to points and
 * by comparing elements. Transform() fixes the convention the expectations rest on: a point is a
 * row vector on the left, At() counts rows and columns from 1, and row 4 holds the translation.
 * Multiply(out, a, b) therefore means a first, then b.
 */
#include "Files/Support/Support_Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Takes the input's w as 1 and ignores the resulting w, so it suits rotations, moves and views but
// not perspective matrices.
Vector3 Transform(const Vector3& v, const Matrix4& m) {
    return {v.x * m.At(1, 1) + v.y * m.At(2, 1) + v.z * m.At(3, 1) + m.At(4, 1),
            v.x * m.At(1, 2) + v.y * m.At(2, 2) + v.z * m.At(3, 2) + m.At(4, 2),
            v.x * m.At(1, 3) + v.y * m.At(2, 3) + v.z * m.At(3, 3) + m.At(4, 3)};
}

void ExpectNear(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tol = 1e-6f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

TEST(Matrix4, AxisRotationsTurnOppositeToRotationAxis) {
    Matrix4 z, axis;
    Matrix4::RotationZ(&z, 90);
    // The two builders disagree in sign: 90 degrees about z takes +x to -y here, but to +y with
    // RotationAxis below.
    ExpectNear(Transform({1, 0, 0}, z), 0, -1, 0);
    Vector3 zAxis = {0, 0, 1};
    Matrix4::RotationAxis(&axis, &zAxis, 90);
    ExpectNear(Transform({1, 0, 0}, axis), 0, 1, 0);

    const struct {
        void (*rotate)(Matrix4*, float);
        Vector3 axis;
    } cases[] = {{Matrix4::RotationX, {1, 0, 0}}, {Matrix4::RotationY, {0, 1, 0}}, {Matrix4::RotationZ, {0, 0, 1}}};
    for (const auto& c : cases) {
        for (float deg : {30.0f, -45.0f, 200.0f}) {
            Matrix4 fixed, general;
            // RotationAxis writes to the axis it is given, so it gets a copy and the table entry
            // stays intact.
            Vector3 a = c.axis;
            c.rotate(&fixed, deg);
            // The negated angle makes up for the opposite turning direction.
            Matrix4::RotationAxis(&general, &a, -deg);
            ExpectMatrixNear(fixed, general);
        }
    }
}

TEST(Matrix4, RotationAxisNormalisesTheCallersAxis) {
    Vector3 unit = {0, 0.6f, 0.8f}, longer = {0, 1.2f, 1.6f};
    Matrix4 a, b;
    Matrix4::RotationAxis(&a, &unit, 33);
    Matrix4::RotationAxis(&b, &longer, 33);
    ExpectMatrixNear(a, b);
    // The caller's vector itself was scaled: (0, 1.2, 1.6) has length 2 and comes back halved.
    ExpectNear(longer, 0, 0.6f, 0.8f);
    EXPECT_EQ(b.At(4, 4), 1.0f);
    EXPECT_EQ(b.At(4, 1), 0.0f);
}

TEST(Matrix4, MultiplyComposesLeftThenRight) {
    Matrix4 r30, r60, both, r90, move, rotateThenMove;
    Matrix4::RotationZ(&r30, 30);
    Matrix4::RotationZ(&r60, 60);
    Matrix4::Multiply(&both, &r30, &r60);
    Matrix4::RotationZ(&r90, 90);
    ExpectMatrixNear(both, r90);

    Matrix4::Identity(&move);
    move.At(4, 1) = 5;
    Matrix4::Multiply(&rotateThenMove, &r90, &move);
    // The order shows in the result: turning (1,0,0) gives (0,-1,0) and moving gives (5,-1,0),
    // while moving first would end at (0,-6,0).
    ExpectNear(Transform({1, 0, 0}, rotateThenMove), 5, -1, 0);
    // This overwrites r90, so rotateThenMove has to be computed before it.
    Matrix4::Multiply(&r90, &r90, &move);  // out may alias an operand
    ExpectMatrixNear(r90, rotateThenMove);
}

TEST(Matrix4, LookAtFromBehindTheOrigin) {
    Vector3 eye = {0, 0, -10}, target = {0, 0, 0}, up = {0, 1, 0};
    Matrix4 view, expected;
    Matrix4::LookAt(&view, &eye, &target, &up);
    Matrix4::Identity(&expected);
    // The camera already looks along +z, so the view is a pure move that brings z = -10 to 0.
    expected.At(4, 3) = 10;
    ExpectMatrixNear(view, expected);

    // Here up is neither unit length nor perpendicular to the viewing direction (-4,-2,-5), so the
    // builder must normalise and straighten it.
    Vector3 eye2 = {3, 4, 5}, target2 = {-1, 2, 0}, up2 = {0, 0, 7};
    Matrix4::LookAt(&view, &eye2, &target2, &up2);
    ExpectNear(Transform(eye2, view), 0, 0, 0);  // the eye lands on the origin
    Vector3 ahead = Transform(target2, view);
    EXPECT_NEAR(ahead.x, 0, 1e-5f);
    EXPECT_NEAR(ahead.y, 0, 1e-5f);
    // The target lies straight ahead on +z at its distance from the eye, sqrt(45), about 6.71.
    EXPECT_NEAR(ahead.z, std::sqrt(16.0f + 4.0f + 25.0f), 1e-5f);
}

TEST(Matrix4, Projections) {
    Matrix4 m;
    Matrix4::Ortho(&m, 640, 480, 0, 1);
    EXPECT_FLOAT_EQ(m.At(1, 1), 2.0f / 640);
    EXPECT_FLOAT_EQ(m.At(2, 2), 2.0f / 480);
    EXPECT_FLOAT_EQ(m.At(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(m.At(4, 3), 0.0f);
    EXPECT_FLOAT_EQ(m.At(4, 4), 1.0f);

    Matrix4::Perspective(&m, 640, 480, 1, 101);
    EXPECT_FLOAT_EQ(m.At(1, 1), 2.0f / 640);
    EXPECT_FLOAT_EQ(m.At(2, 2), 2.0f / 480);
    // With near 1 and far 101 this is far / (far - near) = 101 / 100; element (4,3) is the same
    // times -near.
    EXPECT_FLOAT_EQ(m.At(3, 3), 1.01f);
    // Copies z into w, which makes the later divide shrink distant points.
    EXPECT_FLOAT_EQ(m.At(3, 4), 1.0f);
    EXPECT_FLOAT_EQ(m.At(4, 3), -1.01f);
    EXPECT_EQ(m.At(4, 4), 0.0f);

    Matrix4::PerspectiveFov(&m, 3.14159265f / 2, 2.0f, 1, 101);
    // Half of the 90 degree angle has tangent 1, so the y scale is 1 and the x scale is that over
    // the aspect of 2.
    EXPECT_NEAR(m.At(2, 2), 1.0f, 1e-6f);
    EXPECT_NEAR(m.At(1, 1), 0.5f, 1e-6f);
    // Depth maps near to 0 and far to 1 after the divide by w.
    for (float z : {1.0f, 101.0f}) {
        // At z = 1 this is 1.01 - 1.01 = 0; at z = 101 it is 102.01 - 1.01 = 101, and dividing by
        // w = 101 gives 1.
        float clipZ = z * m.At(3, 3) + m.At(4, 3), w = z * m.At(3, 4);
        EXPECT_NEAR(clipZ / w, z == 1.0f ? 0.0f : 1.0f, 1e-6f);
    }
}

TEST(Vector3, Normalise) {
    Vector3 v = {3, 0, 4}, out;
    Vector3::Normalise(&v, &out);
    ExpectNear(out, 0.6f, 0, 0.8f);

    double x = 3, y = 4, z = 0;
    Vector3_NormaliseDouble(&x, &y, &z);
    // The reciprocal is taken in single precision, the products in double.
    EXPECT_EQ(x, 3.0 * static_cast<double>(0.2f));
    EXPECT_EQ(y, 4.0 * static_cast<double>(0.2f));
    EXPECT_EQ(z, 0.0);
}

}  // namespace
