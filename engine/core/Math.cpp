/*
 * Turns degree angles into quaternions, rotates vectors by them and reads the angles back; Euler()
 * and eulerAngles() share one rotation order and must change together.
 */
#include "engine/core/Math.h"

namespace engine {
namespace {
constexpr float kDeg2Rad = 3.14159265358979323846f / 180.0f;
constexpr float kRad2Deg = 180.0f / 3.14159265358979323846f;

// fmod keeps the sign of its input, so a negative remainder gets one more turn: -90 becomes 270,
// while 450 becomes 90.
float Normalize360(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    return a;
}
}  // namespace

// Needs a unit quaternion; with any other length the result is not a pure rotation.
Vector3 Quaternion::operator*(Vector3 v) const {
    // v' = q v q^-1, expanded
    float x2 = x * 2, y2 = y * 2, z2 = z * 2;
    float xx = x * x2, yy = y * y2, zz = z * z2, xy = x * y2, xz = x * z2, yz = y * z2;
    float wx = w * x2, wy = w * y2, wz = w * z2;
    return {(1 - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
            (xy + wz) * v.x + (1 - (xx + zz)) * v.y + (yz - wx) * v.z,
            (xz - wy) * v.x + (yz + wx) * v.y + (1 - (xx + yy)) * v.z};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    float hx = xDeg * kDeg2Rad * 0.5f, hy = yDeg * kDeg2Rad * 0.5f, hz = zDeg * kDeg2Rad * 0.5f;
    Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
    Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
    Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
    // The rightmost factor acts on a vector first, so swapping factors changes the rotation.
    return qy * qx * qz;
}

Vector3 Quaternion::eulerAngles() const {
    // Inverse of Euler(): rotation order z, x, y.
    float sinX = 2 * (w * x - y * z);
    float ex;
    // Rounding can push sinX just past 1, where asin gives NaN, so the angle is pinned to 90 or
    // -90 (returned as 270).
    if (std::fabs(sinX) >= 1)
        ex = std::copysign(90.0f, sinX);
    else
        ex = std::asin(sinX) * kRad2Deg;
    float ey = std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y)) * kRad2Deg;
    float ez = std::atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z)) * kRad2Deg;
    return {Normalize360(ex), Normalize360(ey), Normalize360(ez)};
}

}  // namespace engine
