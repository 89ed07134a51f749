/*
 * Computes length, exact equality, the unit vector and the parallel test, which compares
 * normalised copies, so a zero vector is parallel to nothing.
 */
#include "params/V3D.h"

#include <cmath>

float CV3D::Length() const
{
    return std::sqrt(Dot(*this));
}

int CV3D::IsEqual(const CV3D& a, const CV3D& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z ? 1 : 0;
}

CV3D& CV3D::Normalized(const CV3D& v, CV3D& out)
{
    const float len = v.Length();
    out = len != 0.0f ? v * (1.0f / len) : v;
    return out;
}

int CV3D::IsParallel(const CV3D& a, const CV3D& b)
{
    CV3D na, nb;
    Normalized(a, na);
    Normalized(b, nb);
    return na.Dot(nb) == 1.0f ? 1 : 0;
}
