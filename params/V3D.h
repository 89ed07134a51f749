// Three-float vector of the structure model and of the dialogs that orient structures.
#pragma once

class CV3D {
public:
    CV3D() = default;
    CV3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // 1 when the components are exactly equal (no tolerance: the projection key relies on it).
    static int IsEqual(const CV3D& a, const CV3D& b);
    // v / |v| into out; a zero vector is passed through unchanged.
    static CV3D& Normalized(const CV3D& v, CV3D& out);
    // 1 when the normalised vectors have a dot product of exactly 1 (opposite vectors are not parallel).
    static int IsParallel(const CV3D& a, const CV3D& b);

    float Dot(const CV3D& o) const { return x * o.x + y * o.y + z * o.z; }
    CV3D Cross(const CV3D& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float Length() const;
    CV3D operator*(float s) const { return {x * s, y * s, z * s}; }
    CV3D operator+(const CV3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
    CV3D operator-(const CV3D& o) const { return {x - o.x, y - o.y, z - o.z}; }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
