/*
 * Builds rotation, view and projection matrices for row vectors and supplies the vector arithmetic
 * they need. Each builder fills a whole matrix, so the target needs no earlier contents;
 * transforms are combined with Multiply, where the left factor applies first. Rotations take
 * degrees, but PerspectiveFov takes radians.
 */
#include "Files/Support/Support_Matrix.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDegToRad = 0.017453292f;

void SinCos(float degrees, float* s, float* c) {
    float r = degrees * kDegToRad;
    *s = std::sin(r);
    *c = std::cos(r);
}

}  // namespace

void Vector3::Normalise(const Vector3* v, Vector3* out) {
    // The factor is computed before any component is written, so out may be v. A zero vector gives
    // NaN components.
    float inv = 1.0f / std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    out->x = v->x * inv;
    out->y = v->y * inv;
    out->z = v->z * inv;
}

Vector3 Vector3::Cross(const Vector3& a, const Vector3& b) {
    // The order of the factors sets the sign: x cross y is z, y cross x is -z.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Vector3::Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Matrix4::Identity(Matrix4* out) {
    std::memset(out->m, 0, sizeof out->m);
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

void Matrix4::Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    // Collected in a local matrix, because writing into out directly would spoil factors still to
    // be read when out is a or b.
    Matrix4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a->m[i * 4 + k] * b->m[k * 4 + j];
            r.m[i * 4 + j] = sum;
        }
    }
    *out = r;
}

void Matrix4::RotationX(Matrix4* out, float degrees) {
    float s, c;
    SinCos(degrees, &s, &c);
    Identity(out);
    out->At(2, 2) = c;
    // With row vectors, row 2 is where the y axis goes: 90 degrees turns +y into -z.
    out->At(2, 3) = -s;
    out->At(3, 2) = s;
    out->At(3, 3) = c;
}

void Matrix4::RotationY(Matrix4* out, float degrees) {
    float s, c;
    SinCos(degrees, &s, &c);
    Identity(out);
    out->At(1, 1) = c;
    // Row 1 is the image of the x axis: 90 degrees turns +x into +z.
    out->At(1, 3) = s;
    out->At(3, 1) = -s;
    out->At(3, 3) = c;
}

void Matrix4::RotationZ(Matrix4* out, float degrees) {
    float s, c;
    SinCos(degrees, &s, &c);
    Identity(out);
    out->At(1, 1) = c;
    // 90 degrees turns +x into -y.
    out->At(1, 2) = -s;
    out->At(2, 1) = s;
    out->At(2, 2) = c;
}

void Matrix4::RotationAxis(Matrix4* out, Vector3* axis, float degrees) {
    // The formula below holds only for a unit axis. The caller sees the normalised vector
    // afterwards.
    Vector3_NormaliseDouble(axis);
    float s, c;
    SinCos(degrees, &s, &c);
    float t = 1.0f - c;
    float x = axis->x, y = axis->y, z = axis->z;
    std::memset(out->m, 0, sizeof out->m);
    out->At(1, 1) = t * x * x + c;
    // The sine terms have the opposite signs to RotationZ: about (0, 0, 1), 90 degrees turns +x
    // into +y.
    out->At(1, 2) = t * x * y + s * z;
    out->At(1, 3) = t * x * z - s * y;
    out->At(2, 1) = t * x * y - s * z;
    out->At(2, 2) = t * y * y + c;
    out->At(2, 3) = t * y * z + s * x;
    out->At(3, 1) = t * x * z + s * y;
    out->At(3, 2) = t * y * z - s * x;
    out->At(3, 3) = t * z * z + c;
    out->At(4, 4) = 1.0f;
}

void Matrix4::LookAt(Matrix4* out, const Vector3* eye, const Vector3* target, const Vector3* up) {
    Vector3 dir = {target->x - eye->x, target->y - eye->y, target->z - eye->z};
    Vector3 z, upN, x, y;
    Vector3::Normalise(&dir, &z);
    Vector3::Normalise(up, &upN);
    // up need not be perpendicular to the view direction, as y is recomputed from z and x. It must
    // not be parallel to it, nor may eye equal target, or a zero vector is normalised.
    Vector3 xr = Vector3::Cross(upN, z);
    Vector3::Normalise(&xr, &x);
    Vector3 yr = Vector3::Cross(z, x);
    Vector3::Normalise(&yr, &y);
    float* m = out->m;
    // The camera axes form the columns, which inverts their rotation; the negative dot products
    // below then bring eye to the origin.
    m[0] = x.x, m[1] = y.x, m[2] = z.x, m[3] = 0.0f;
    m[4] = x.y, m[5] = y.y, m[6] = z.y, m[7] = 0.0f;
    m[8] = x.z, m[9] = y.z, m[10] = z.z, m[11] = 0.0f;
    m[12] = -Vector3::Dot(x, *eye);
    m[13] = -Vector3::Dot(y, *eye);
    m[14] = -Vector3::Dot(z, *eye);
    m[15] = 1.0f;
}

void Matrix4::PerspectiveFov(Matrix4* out, float fovRadians, float aspect, float zNear, float zFar) {
    float yScale = 1.0f / std::tan(fovRadians / 2.0f);
    float xScale = yScale / aspect;
    std::memset(out->m, 0, sizeof out->m);
    out->At(1, 1) = xScale;
    out->At(2, 2) = yScale;
    out->At(3, 3) = zFar / (zFar - zNear);
    // Copies view z into w, so the later divide by w shrinks distant points. Together with the
    // depth terms it maps zNear to 0 and zFar to 1: with 1 and 100, z = 100 gives 100 / 100.
    out->At(3, 4) = 1.0f;
    out->At(4, 3) = -zNear * zFar / (zFar - zNear);
}

void Matrix4::Perspective(Matrix4* out, float width, float height, float zNear, float zFar) {
    std::memset(out->m, 0, sizeof out->m);
    // width and height are measured at the near plane, so zNear scales them.
    out->At(1, 1) = 2.0f * zNear / width;
    out->At(2, 2) = 2.0f * zNear / height;
    out->At(3, 3) = zFar / (zFar - zNear);
    out->At(3, 4) = 1.0f;
    out->At(4, 3) = -zNear * zFar / (zFar - zNear);
}

void Matrix4::Ortho(Matrix4* out, float width, float height, float zNear, float zFar) {
    Identity(out);
    out->At(1, 1) = 2.0f / width;
    out->At(2, 2) = 2.0f / height;
    out->At(3, 3) = 1.0f / (zFar - zNear);
    // Shifts depth so that zNear maps to 0 and zFar to 1. w stays 1, so size does not change with
    // distance.
    out->At(4, 3) = zNear / (zNear - zFar);
}

void Vector3_NormaliseDouble(double* x, double* y, double* z) {
    // The squared length is summed in double and only then narrowed; the components are scaled in
    // double.
    float lengthSquared = static_cast<float>(*x * *x + *y * *y + *z * *z);
    float inv = 1.0f / std::sqrt(lengthSquared);
    *x *= inv;
    *y *= inv;
    *z *= inv;
}

void Vector3_NormaliseDouble(Vector3* v) {
    double x = v->x, y = v->y, z = v->z;
    Vector3_NormaliseDouble(&x, &y, &z);
    v->x = static_cast<float>(x);
    v->y = static_cast<float>(y);
    v->z = static_cast<float>(z);
}
