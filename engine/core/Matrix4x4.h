#pragma once
// A 4x4 matrix of floats, column-major as GL reads it, for the cameras' view and
// projection and for transforming points and directions between spaces.
#include <array>

#include "engine/core/Math.h"

namespace engine {

struct Matrix4x4 {
    // m[column * 4 + row]
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4x4 identity() { return {}; }
    float& at(int row, int column) { return m[column * 4 + row]; }
    float at(int row, int column) const { return m[column * 4 + row]; }

    Matrix4x4 operator*(const Matrix4x4& o) const;
    // A point (w = 1), divided by the resulting w when that is not 1.
    Vector3 MultiplyPoint(Vector3 p) const;
    // A point under an affine matrix (no divide).
    Vector3 MultiplyPoint3x4(Vector3 p) const;
    // A direction (w = 0).
    Vector3 MultiplyVector(Vector3 v) const;
    // The general inverse; the identity for a singular matrix.
    Matrix4x4 inverse() const;

    static Matrix4x4 Translate(Vector3 t);
    static Matrix4x4 Scale(Vector3 s);
    static Matrix4x4 Rotate(const Quaternion& q);
    // Translation, rotation and scale, applied scale first.
    static Matrix4x4 TRS(Vector3 t, const Quaternion& r, Vector3 s);
    // GL clip-space projections (z from -1 at near to 1 at far).
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    static Matrix4x4 Perspective(float fovYDegrees, float aspect, float zNear, float zFar);
};

}  // namespace engine
