// Geometry primitives: their field lists and the containment tests. This file
// is built without floating-point contraction: every float step is rounded to
// float, as peers compute it.

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/record/G2RecordFields.h"
#include "records/analytics/G2Shape.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2Shape::recordLayout() {
    using C = G2Shape;
    static constexpr G2RecordField kFields[] = {int8<&C::version>(1).named(u"Version"),
                                                int8<&C::type>(2).named(u"Type")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Shape", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2Point::recordLayout() {
    using C = G2Point;
    static constexpr G2RecordField kFields[] = {int32<&C::x>(10).named(u"x"), int32<&C::y>(11).named(u"y")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Point", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2PointF32::recordLayout() {
    using C = G2PointF32;
    static constexpr G2RecordField kFields[] = {float32<&C::x>(10).named(u"x"), float32<&C::y>(11).named(u"y")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PointF32", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2Line::recordLayout() {
    using C = G2Line;
    static constexpr G2RecordField kFields[] = {record<&C::start>(10).named(u"Start"),
                                                record<&C::end>(11).named(u"End")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Line", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2Rectangle::recordLayout() {
    using C = G2Rectangle;
    static constexpr G2RecordField kFields[] = {record<&C::leftTop>(10).named(u"LeftTop"),
                                                record<&C::bottomRight>(11).named(u"BottomRight")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Rectangle", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2LineF32::recordLayout() {
    using C = G2LineF32;
    static constexpr G2RecordField kFields[] = {record<&C::start>(10).named(u"Start"),
                                                record<&C::end>(11).named(u"End")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2LineF32", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2RectangleF32::recordLayout() {
    using C = G2RectangleF32;
    static constexpr G2RecordField kFields[] = {record<&C::leftTop>(10).named(u"LeftTop"),
                                                record<&C::bottomRight>(11).named(u"BottomRight")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RectangleF32", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2Polygon::recordLayout() {
    using C = G2Polygon;
    static constexpr G2RecordField kFields[] = {records<&C::points>(10).named(u"Point").reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Polygon", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2PolygonF32::recordLayout() {
    using C = G2PolygonF32;
    static constexpr G2RecordField kFields[] = {records<&C::points>(10).named(u"Point").reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PolygonF32", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

G2String G2Point::toString() const {
    return G2String::formatted(u"(%d, %d)", x, y);
}

G2String G2PointF32::toString() const {
    return G2String::formatted(u"(%.3f, %.3f)", static_cast<double>(x), static_cast<double>(y));
}

namespace {

bool between(float v, float a, float b) {
    return (a <= v && v <= b) || (b <= v && v <= a);
}

// Every comparison that meets a NaN is false: a point equal to a (distance 0)
// and any point of a segment of length 0 are never on the segment.
bool onSegment(float pointX, float pointY, float ax, float ay, float bx, float by, float tolerance) {
    if (!between(pointX, ax, bx) || !between(pointY, ay, by)) return false;
    const float dx = bx - ax;
    const float dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float px = pointX - ax;
    const float py = pointY - ay;
    const float distance = std::sqrt(px * px + py * py);
    if (!(std::fabs(px / distance - dx / length) <= tolerance)) return false;
    return std::fabs(py / distance - dy / length) <= tolerance;
}

std::int32_t wrap(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

// Whether p lies left of where the edge from vi to vj crosses p's row, in
// 32-bit integers that wrap around as peers' do. The edge is not horizontal
// (the caller checked that p's row lies between its ends), so the divisor is
// never 0; INT32_MIN / -1, which would trap, gives INT32_MIN.
bool leftOfCrossing(const G2Point& p, const G2Point& vi, const G2Point& vj) {
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const std::int32_t numerator = wrap((u(vj.x) - u(vi.x)) * (u(p.y) - u(vi.y)));
    const std::int32_t divisor = wrap(u(vj.y) - u(vi.y));
    const std::int32_t quotient =
        numerator == std::numeric_limits<std::int32_t>::min() && divisor == -1 ? numerator : numerator / divisor;
    return p.x < wrap(u(vi.x) + u(quotient));
}

bool leftOfCrossing(const G2PointF32& p, const G2PointF32& vi, const G2PointF32& vj) {
    const double x = static_cast<double>(vi.x) + (static_cast<double>(vj.x) - static_cast<double>(vi.x)) *
                                                     (static_cast<double>(p.y) - static_cast<double>(vi.y)) /
                                                     (static_cast<double>(vj.y) - static_cast<double>(vi.y));
    return static_cast<double>(p.x) < x;
}

template <class P>
bool inPolygon(const std::vector<P>& v, const P& p) {
    const std::size_t n = v.size();
    if (n == 0) return false;
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i == 0 ? n - 1 : i - 1;
        if (i < n - 1 && pointOnSegment(p, v[i], v[i + 1], kSegmentTolerance)) return false;
        if ((v[i].y <= p.y && p.y < v[j].y) || (v[j].y <= p.y && p.y < v[i].y)) {
            if (leftOfCrossing(p, v[i], v[j])) inside = !inside;
        }
    }
    if (pointOnSegment(p, v[n - 1], v[0], kSegmentTolerance)) return false;
    return inside;
}

// The shape the other's code names, or null when its class is another.
template <class S>
const S* shapeOf(const G2Shape& other) {
    return dynamic_cast<const S*>(&other);
}

// A rectangle's corners, left-top first and clockwise.
template <class P, class R>
std::vector<P> cornersOf(const R& r) {
    P rightTop = r.leftTop;
    rightTop.x = r.bottomRight.x;
    P leftBottom = r.leftTop;
    leftBottom.y = r.bottomRight.y;
    return {r.leftTop, rightTop, r.bottomRight, leftBottom};
}

template <class P>
bool allInside(const std::vector<P>& polygon, const std::vector<P>& points) {
    for (const P& p : points) {
        if (!pointInPolygon(polygon, p)) return false;
    }
    return true;
}

// The two polygon classes, over their own point, line and rectangle kinds
// (codes first, first + 1, first + 2 and first + 3).
template <class P, class L, class R, class Poly>
bool polygonContains(const std::vector<P>& points, const G2Shape& other, std::int8_t first) {
    switch (other.type - first) {
        case 0:
            if (const auto* point = shapeOf<P>(other)) return pointInPolygon(points, *point);
            return false;
        case 1:
            if (const auto* line = shapeOf<L>(other)) return allInside(points, {line->start, line->end});
            return false;
        case 2:
            if (const auto* rectangle = shapeOf<R>(other)) return allInside(points, cornersOf<P>(*rectangle));
            return false;
        case 3:
            if (const auto* polygon = shapeOf<Poly>(other)) return allInside(points, polygon->points);
            return false;
        default: return false;
    }
}

}  // namespace

bool pointOnSegment(const G2Point& p, const G2Point& a, const G2Point& b, float tolerance) {
    const auto f = [](std::int32_t v) { return static_cast<float>(v); };
    return onSegment(f(p.x), f(p.y), f(a.x), f(a.y), f(b.x), f(b.y), tolerance);
}

bool pointOnSegment(const G2PointF32& p, const G2PointF32& a, const G2PointF32& b, float tolerance) {
    return onSegment(p.x, p.y, a.x, a.y, b.x, b.y, tolerance);
}

bool pointInPolygon(const std::vector<G2Point>& vertices, const G2Point& p) {
    return inPolygon(vertices, p);
}

bool pointInPolygon(const std::vector<G2PointF32>& vertices, const G2PointF32& p) {
    return inPolygon(vertices, p);
}

bool G2Point::contains(const G2Shape&) const {
    return false;
}

bool G2PointF32::contains(const G2Shape&) const {
    return false;
}

bool G2Line::contains(const G2Shape&) const {
    return false;
}

bool G2Rectangle::contains(const G2Shape&) const {
    return false;
}

bool G2LineF32::contains(const G2Shape& other) const {
    const auto on = [this](const G2PointF32& p) { return pointOnSegment(p, start, end, kSegmentTolerance); };
    if (other.type == kPointF32) {
        const auto* point = shapeOf<G2PointF32>(other);
        return point != nullptr && on(*point);
    }
    if (other.type == kLineF32) {
        const auto* line = shapeOf<G2LineF32>(other);
        return line != nullptr && on(line->start) && on(line->end);
    }
    return false;
}

bool G2RectangleF32::toPolygon(G2PolygonF32& polygon) const {
    polygon.points.insert(polygon.points.end(), {leftTop, G2PointF32(leftTop.x, bottomRight.y), bottomRight,
                                                 G2PointF32(bottomRight.x, leftTop.y)});
    return true;
}

bool G2RectangleF32::contains(const G2Shape& other) const {
    if (other.type != kPointF32 && other.type != kLineF32 && other.type != kRectangleF32) return false;
    G2PolygonF32 area;
    toPolygon(area);
    return polygonContains<G2PointF32, G2LineF32, G2RectangleF32, G2PolygonF32>(area.points, other, kPointF32);
}

bool G2Polygon::contains(const G2Shape& other) const {
    return polygonContains<G2Point, G2Line, G2Rectangle, G2Polygon>(points, other, kPoint);
}

bool G2PolygonF32::contains(const G2Shape& other) const {
    return polygonContains<G2PointF32, G2LineF32, G2RectangleF32, G2PolygonF32>(points, other, kPointF32);
}

}  // namespace Ovix
