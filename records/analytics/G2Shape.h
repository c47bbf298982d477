#pragma once
// The geometry of image regions: points, segments, rectangles and polygons in
// 32-bit integer and 32-bit float coordinates. Every shape carries its kind
// code, so that a reader handed a G2Shape can tell what it holds.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Shape : public G2Record<G2Shape> {
public:
    // The kind codes, as they travel in both forms.
    enum Kind : std::int8_t {
        kPoint = 0,
        kLine = 1,
        kRectangle = 2,
        kPolygon = 3,
        kPointF32 = 4,
        kLineF32 = 5,
        kRectangleF32 = 6,
        kPolygonF32 = 7,
    };

    static const G2RecordLayout& recordLayout();

    // Whether this shape contains the other one, judged by the other's kind
    // code; a shape whose class is not the one its code names is not
    // contained. Containment is decided on vertices alone.
    virtual bool contains(const G2Shape& other) const = 0;

    // Layout version of the shape; no reader checks it.
    std::int8_t version = 1;
    // The kind code; a reader takes whatever the archive holds.
    std::int8_t type = kPoint;

protected:
    explicit G2Shape(std::int8_t kind) : type(kind) {}
    G2Shape(const G2Shape&) = default;
    G2Shape& operator=(const G2Shape&) = default;
};

class G2Point : public G2Record<G2Point, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2Point() : G2Record(kPoint) {}

    // A point contains nothing.
    bool contains(const G2Shape& other) const override;
    // "(x, y)"
    G2String toString() const override;

    std::int32_t x = 0;
    std::int32_t y = 0;
};

class G2PointF32 : public G2Record<G2PointF32, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2PointF32() : G2Record(kPointF32) {}
    G2PointF32(float px, float py) : G2Record(kPointF32), x(px), y(py) {}

    // A point contains nothing.
    bool contains(const G2Shape& other) const override;
    // "(x, y)" with three decimals.
    G2String toString() const override;

    // Equality compares the header bytes and the coordinates exactly (0.0
    // equals -0.0, a NaN equals nothing).
    float x = 0.0f;
    float y = 0.0f;
};

// A segment in integer coordinates; only ever the other shape of a polygon's
// containment test.
class G2Line : public G2Record<G2Line, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2Line() : G2Record(kLine) {}

    bool contains(const G2Shape& other) const override;

    G2Point start;
    G2Point end;
};

// An axis-aligned rectangle in integer coordinates; only ever the other shape
// of a polygon's containment test.
class G2Rectangle : public G2Record<G2Rectangle, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2Rectangle() : G2Record(kRectangle) {}

    bool contains(const G2Shape& other) const override;

    G2Point leftTop;
    G2Point bottomRight;
};

class G2LineF32 : public G2Record<G2LineF32, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2LineF32() : G2Record(kLineF32) {}

    // A point on the segment (pointOnSegment), or a segment whose two ends are.
    bool contains(const G2Shape& other) const override;

    G2PointF32 start;
    G2PointF32 end;
};

class G2PolygonF32;

class G2RectangleF32 : public G2Record<G2RectangleF32, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2RectangleF32() : G2Record(kRectangleF32) {}

    // A point, a segment's ends or another rectangle's corners inside the
    // polygon of this rectangle's corners; never a polygon.
    bool contains(const G2Shape& other) const override;
    // Appends the corners to polygon's points: left-top, (left x, bottom y),
    // bottom-right, (right x, top y). The corners' order is not checked.
    bool toPolygon(G2PolygonF32& polygon) const;

    G2PointF32 leftTop;
    G2PointF32 bottomRight;
};

// A closed polygon: the last vertex connects to the first.
class G2Polygon : public G2Record<G2Polygon, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2Polygon() : G2Record(kPolygon) {}

    // Integer points, segments, rectangles and polygons whose vertices all lie
    // inside (pointInPolygon); a polygon without points contains nothing and
    // is contained by every polygon.
    bool contains(const G2Shape& other) const override;

    std::vector<G2Point> points;
};

class G2PolygonF32 : public G2Record<G2PolygonF32, G2Shape> {
public:
    static const G2RecordLayout& recordLayout();

    G2PolygonF32() : G2Record(kPolygonF32) {}

    // As G2Polygon, for the float shapes.
    bool contains(const G2Shape& other) const override;

    std::vector<G2PointF32> points;
};

// The tolerance every caller passes to pointOnSegment: 2^-52 as a float.
inline constexpr float kSegmentTolerance = 0x1p-52f;

// Whether p lies on the segment from a to b: inside the segment's bounding box
// and in the segment's direction as seen from a, within the tolerance. Every
// step is rounded to float (integer points are converted first). A point equal
// to a, and any point of a segment of length 0, is never on it; a point equal
// to b is.
bool pointOnSegment(const G2Point& p, const G2Point& a, const G2Point& b, float tolerance);
bool pointOnSegment(const G2PointF32& p, const G2PointF32& a, const G2PointF32& b, float tolerance);

// Whether p lies inside the closed polygon of the vertices by the crossing
// rule; a point on an edge or a vertex is outside, and no vertices contain
// nothing. The integer form finds each crossing in wrapping 32-bit integer
// arithmetic, the float form in double precision.
bool pointInPolygon(const std::vector<G2Point>& vertices, const G2Point& p);
bool pointInPolygon(const std::vector<G2PointF32>& vertices, const G2PointF32& p);

}  // namespace Ovix
