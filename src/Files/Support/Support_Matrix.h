// Vectors and 4x4 matrices in the device's conventions: left-handed, row
// vectors multiplied on the left (v x M), matrices stored row by row with the
// translation in m41..m43. All arithmetic is single precision.
#pragma once

struct Vector3 {
    float x, y, z;

    // out = v / |v|; a zero vector is not guarded against.
    static void Normalise(const Vector3* v, Vector3* out);
    static Vector3 Cross(const Vector3& a, const Vector3& b);
    static float Dot(const Vector3& a, const Vector3& b);
};

struct Matrix4 {
    float m[16];  // m11, m12, m13, m14, m21, ...

    float& At(int row, int col) { return m[(row - 1) * 4 + (col - 1)]; }  // 1-based, as m11..m44
    float At(int row, int col) const { return m[(row - 1) * 4 + (col - 1)]; }

    static void Identity(Matrix4* out);
    // out = a x b; out may be a or b.
    static void Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
    static void RotationX(Matrix4* out, float degrees);
    static void RotationY(Matrix4* out, float degrees);
    static void RotationZ(Matrix4* out, float degrees);
    // Normalises the caller's axis in place first. Turns the opposite way from
    // the X, Y and Z rotations about the same axis.
    static void RotationAxis(Matrix4* out, Vector3* axis, float degrees);
    static void LookAt(Matrix4* out, const Vector3* eye, const Vector3* target, const Vector3* up);
    static void PerspectiveFov(Matrix4* out, float fovRadians, float aspect, float zNear, float zFar);
    static void Perspective(Matrix4* out, float width, float height, float zNear, float zFar);
    static void Ortho(Matrix4* out, float width, float height, float zNear, float zFar);
};

// Normalises three doubles in place through a single-precision reciprocal of
// the length; the transform built-ins' axis rotations rely on its rounding.
void Vector3_NormaliseDouble(double* x, double* y, double* z);
void Vector3_NormaliseDouble(Vector3* v);
